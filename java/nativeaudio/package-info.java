/**
 * Speech recording, playback and coding through the native library nativeaudio.
 *
 * <p>Sound is 16 kHz, 16-bit, mono, carried as frames of the library's own speech codec:
 * 30 bytes for every 15 ms (16 000 bit/s). Encoded files are a plain run of frames.
 * Recording five seconds into a file and playing it back:
 *
 * <pre>{@code
 * Path file = Path.of("speech.enc");
 * try (SpeechRecorder recorder = SpeechRecorder.recordToFile(file)) {
 *     recorder.stopAfter(Duration.ofSeconds(5));
 *     System.out.println("recorded " + recorder.awaitEnd(Duration.ofSeconds(30)).toMillis() + " ms");
 * }
 * try (SpeechPlayer player = SpeechPlayer.play(file)) {
 *     System.out.println("played " + player.awaitEnd(Duration.ofSeconds(30)).toMillis() + " ms");
 * }
 * }</pre>
 *
 * <p>Durations are {@link java.time.Duration}s of whole 15-ms frames, counted by this
 * package: a recording's is that of the frames it wrote, a playback's that of the frames
 * heard.
 *
 * <ul>
 * <li>{@link nativeaudio.SpeechRecorder} records from the default microphone, or a chosen one, into a file
 * or into memory, reporting time, level and blocks to a
 * {@link nativeaudio.RecordingListener}.</li>
 * <li>{@link nativeaudio.SpeechPlayer} plays a file, an array or a stream of frames on
 * the default speaker or a chosen one, reporting time to a {@link nativeaudio.PlaybackListener}.</li>
 * <li>{@link nativeaudio.AudioDevices} lists the microphones and speakers as
 * {@link nativeaudio.AudioDevice}s, to record from or play on one other than the default,
 * and watches them come and go ({@link nativeaudio.DeviceWatch}).</li>
 * <li>{@link nativeaudio.SpeechCodec} encodes and decodes without a sound device, also
 * from and to {@link javax.sound.sampled.AudioInputStream}s.</li>
 * <li>{@link nativeaudio.AudioLibrary} tells whether the native library can be loaded.</li>
 * </ul>
 *
 * <p><b>One recording and one playback at a time.</b> A recorder and a player may run
 * at once, each on a controller of its own in the library (to play a prompt while the
 * answer is recorded); while a recorder runs, starting another recorder fails with a
 * {@link nativeaudio.SpeechException} of reason {@code BUSY}, and so does a second
 * player. An operation has ended, and the next of its kind may start, once its
 * {@code completion()} has completed. The class {@code NativeAudio} and this package
 * never run at once: while a recorder or player runs, {@code NativeAudio}'s starts
 * return false; while {@code NativeAudio} runs an operation, this package's starts fail
 * with {@code BUSY}.
 *
 * <p>A {@link nativeaudio.PcmListener} hears the 16 kHz PCM a recorder encodes, as it is
 * captured; {@link nativeaudio.SpeechPlayer#setVolume(double)} sets a playback's volume.
 *
 * <p>Failures reach the program as {@link nativeaudio.SpeechException}s with a
 * {@link nativeaudio.SpeechException.Reason} to act on, a message naming what failed and
 * the library's own text: thrown at the call when it is known there (another recording
 * or playback running, no sound system, a missing folder or file, input that is not whole frames),
 * otherwise completing the operation's {@code completion()} exceptionally, once, and
 * thrown by its {@code stop()} and {@code awaitEnd}. The futures handed out are copies:
 * cancelling or completing one changes nothing else. Each copy is completed on a daemon
 * thread of the package's, "nativeaudio completion", one per copy, so the stages added
 * before the end run there, never on the polling thread, and a stage may wait for another
 * copy; a stage added after the end runs on the thread that adds it, as with any
 * completed future.
 *
 * <p>The package's calls wait for a bounded time: the polling thread of an operation
 * sleeps in steps of 10 ms, the waiting methods take a time-out, and {@code stop()} and
 * {@code close()} wait at most ten seconds. Two waits are the caller's to end: a read of a
 * recorder's {@code frameStream()} waits for the next block for as long as the recording
 * runs, so on a paused recording until it resumes, stops or the stream is closed; and a
 * player reading the caller's {@code InputStream} waits in its {@code read} for as long as
 * that stream does (on the player's own thread). The package's threads are its own:
 * an interrupt of one of them (by a listener on its own thread, for example) asks for
 * nothing and is ignored; {@code close()} called with the interrupt flag set still waits
 * for the end within its bound and returns with the flag set.
 *
 * <p>Encoded files read and written through {@link javax.sound.sampled.AudioSystem} are
 * known by the extension {@code .enc} ({@link nativeaudio.SpeechFileReader},
 * {@link nativeaudio.SpeechFileWriter}).
 *
 * <p>The native library is loaded on first use: the file named by the system property
 * {@code nativeaudio.library}, else the library on {@code java.library.path} built for
 * this machine, else the copy packed in the jar for the running system (Linux x86-64,
 * and Linux aarch64 and Windows x86-64 and x86 when the jar was built with them; the jar's
 * file {@code native/systems} lists those it holds), extracted to the folder
 * named by {@code nativeaudio.extract.dir} (default {@code java.io.tmpdir}).
 */
package nativeaudio;
