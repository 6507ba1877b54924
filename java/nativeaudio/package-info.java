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
 *     recorder.stopAfter(5.0);
 *     System.out.printf("recorded %.2f s%n", recorder.awaitEnd(Duration.ofSeconds(30)));
 * }
 * try (SpeechPlayer player = SpeechPlayer.play(file)) {
 *     System.out.printf("played %.2f s%n", player.awaitEnd(Duration.ofSeconds(30)));
 * }
 * }</pre>
 *
 * <ul>
 * <li>{@link nativeaudio.SpeechRecorder} records from the default microphone into a file
 * or into memory, reporting time, level and blocks to a
 * {@link nativeaudio.RecordingListener}.</li>
 * <li>{@link nativeaudio.SpeechPlayer} plays a file, an array or a stream of frames on
 * the default speaker, reporting time to a {@link nativeaudio.PlaybackListener}.</li>
 * <li>{@link nativeaudio.SpeechCodec} encodes and decodes without a sound device, also
 * from and to {@link javax.sound.sampled.AudioInputStream}s.</li>
 * <li>{@link nativeaudio.AudioLibrary} tells whether the native library can be loaded.</li>
 * </ul>
 *
 * <p><b>One operation at a time.</b> The library records or plays, never both, and
 * never two of either: while a recorder or player runs, starting another fails with a
 * {@link nativeaudio.SpeechException}. An operation has ended, and the next may start,
 * once its {@code completion()} has completed.
 *
 * <p>Failures reach the program as {@link nativeaudio.SpeechException}s carrying the
 * library's text: thrown at the start when an operation cannot begin, otherwise
 * completing the operation's {@code completion()} exceptionally and thrown by its
 * {@code stop()} and {@code awaitEnd}. No call waits without bound: the polling thread
 * of an operation sleeps in steps of 10 ms, and the waiting methods take a time-out.
 *
 * <p>The native library is loaded on first use: the file named by the system property
 * {@code nativeaudio.library}, else the library on {@code java.library.path} built for
 * this machine, else the copy packed in the jar for the running system (Linux x86-64,
 * and Windows x86-64 and x86 when the jar was built with them), extracted to the folder
 * named by {@code nativeaudio.extract.dir} (default {@code java.io.tmpdir}).
 */
package nativeaudio;
