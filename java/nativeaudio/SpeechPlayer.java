package nativeaudio;

import java.io.ByteArrayInputStream;
import java.io.IOException;
import java.io.InputStream;
import java.nio.file.Files;
import java.nio.file.Path;
import java.time.Duration;
import java.util.Objects;
import java.util.concurrent.ArrayBlockingQueue;
import java.util.concurrent.BlockingQueue;
import java.util.concurrent.TimeUnit;
import nativeaudio.SpeechException.Reason;

/**
 * Plays encoded speech on the default speaker, or one chosen from {@link AudioDevices}: a
 * file, an array of frames, or a stream of frames.
 *
 * <p>A player starts when it is made and runs until the last frame has been heard, or
 * until {@link #stop()}, {@link #close()} or a failure. It hands the frames to the
 * library on one daemon thread of its own, at the pace the library takes them, and
 * reports the time to a {@link PlaybackListener} on another, so that the listener never
 * holds up the sound. The playback ends with its
 * {@link #completion()}: the duration heard, or a {@link SpeechException} with its
 * {@link SpeechException.Reason} (no speaker, the sound server gone, ...).
 *
 * <p>Durations are whole numbers of 15-ms frames. A playback that runs to its end
 * reports exactly the duration of its frames; one that is stopped reports the frames
 * heard by then, as the library counts them (in steps of 150 ms).
 *
 * <p>Frames are 30 bytes each. Input that ends with part of a frame is refused: an array
 * or file at the call; a stream, whose end is known only when it comes, plays its whole
 * frames and then fails with reason {@code BAD_DATA} without playing the partial one.
 *
 * <p>One player and one {@link SpeechRecorder} may run at the same time, each on a
 * controller of its own in the library; while a player runs, starting another player
 * fails with a {@link SpeechException} of reason {@code BUSY}. The class
 * {@code NativeAudio} and the package never run at once: while a player or recorder
 * runs, {@code NativeAudio}'s starts return false, and while {@code NativeAudio} runs an
 * operation, starting a player fails with reason {@code BUSY}.
 *
 * <p>{@link #setVolume(double)} sets the playback's volume, also while it plays.
 *
 * <p>Each source has a form that takes {@link PlaybackOptions}: the playback device,
 * the listener and the volume in any combination, without a null. The other forms are
 * short forms of it.
 *
 * <p>Close a player when done with it, best with try-with-resources. A player of a file
 * or an array dropped without {@code close()} plays on to its end (the end of its frames),
 * and the native state of the playback is freed then, closed or not; so a program may
 * keep only its {@link #completion()}. A player of a stream, which may never end, is
 * stopped by a cleaner once the garbage collector finds it unreachable, so that it does
 * not hold the library for good: keep such a player while it plays.
 *
 * <p>The methods may be called from any thread; none of them blocks unless it says so.
 * Null arguments are refused with a {@link NullPointerException} naming the parameter,
 * except a device, where null means the default one.
 */
public final class SpeechPlayer extends RunningOperation {
    /** Most bytes the library takes at once: ten frames. */
    private static final int PIECE_BYTES = 300;
    /** Pieces read ahead of the library: about 2.4 s of speech. */
    private static final int READ_AHEAD_PIECES = 16;
    private static final int FRAME_BYTES = SpeechCodec.FRAME_BYTES;

    private final Playback playback;

    private SpeechPlayer(Playback playback) {
        // The cleaner's action holds the playback only, never this player.
        super(playback.runner, playback::stopIfEndless);
        this.playback = playback;
    }

    /**
     * Starts playing an encoded file on the default speaker. Any thread; blocks only to
     * check the file and start the library.
     *
     * @param file a plain run of 30-byte frames
     * @return the running player
     * @throws NullPointerException when {@code file} is null
     * @throws SpeechException at once when the file does not exist ({@code FILE_NOT_FOUND}),
     *     is a folder or cannot be read ({@code FILE_NOT_READABLE}) or ends with part of
     *     a frame ({@code BAD_DATA}), another playback or an operation of the class
     *     {@code NativeAudio} runs ({@code BUSY}), the library
     *     cannot be loaded ({@code LIBRARY_UNAVAILABLE}) or the system has no sound
     *     system ({@code NO_SOUND_SYSTEM}); failures found later fail the
     *     {@link #completion()}
     */
    public static SpeechPlayer play(Path file) throws SpeechException {
        return play(file, PlaybackOptions.defaults());
    }

    /**
     * As {@link #play(Path)}, on a chosen playback device. When the device is removed
     * while it plays, the playback ends with reason {@code DEVICE_REMOVED}.
     *
     * @param file a plain run of 30-byte frames
     * @param speaker a playback device from {@link AudioDevices}
     * @return the running player
     * @throws NullPointerException when {@code file} or {@code speaker} is null
     * @throws IllegalArgumentException when {@code speaker} is a capture device
     * @throws SpeechException as {@link #play(Path)}; a device that is gone fails the
     *     {@link #completion()}
     */
    public static SpeechPlayer play(Path file, AudioDevice speaker) throws SpeechException {
        Objects.requireNonNull(file, "file");
        return play(file, PlaybackOptions.defaults().withSpeaker(speaker));
    }

    /**
     * As {@link #play(Path)}, with the device, listener and volume of {@code options}.
     *
     * @param file a plain run of 30-byte frames
     * @param options the device, the listener and the volume
     * @return the running player
     * @throws NullPointerException when {@code file} or {@code options} is null
     * @throws SpeechException as {@link #play(Path)}; a device that is gone fails the
     *     {@link #completion()}
     */
    public static SpeechPlayer play(Path file, PlaybackOptions options) throws SpeechException {
        Objects.requireNonNull(file, "file");
        Objects.requireNonNull(options, "options");
        long size = readableSize(file);
        refusePartialFrame(size, "the file " + file);
        String name = file.toString();
        Failures.Operation operation = Failures.Operation.playback(file, options.speaker().orElse(null));
        OperationRunner runner = OperationRunner.begin(operation);
        Playback playback = new Playback(runner, options.listener(), false);
        playback.fedFrames = size / FRAME_BYTES;
        return startNative(playback, handle -> AudioNatives.playFile(handle, name, operation.deviceId()),
                options.volumeOrNaN());
    }

    /**
     * As {@link #play(Path)}, reporting to {@code listener}.
     *
     * @param file a plain run of 30-byte frames
     * @param listener told of the time
     * @return the running player
     * @throws NullPointerException when {@code file} or {@code listener} is null
     * @throws SpeechException as {@link #play(Path)}
     */
    public static SpeechPlayer play(Path file, PlaybackListener listener) throws SpeechException {
        return play(file, thin(file, "file", null, listener, Double.NaN));
    }

    /**
     * As {@link #play(Path, PlaybackListener)}, at {@code volume} from the first sound
     * on (see {@link #setVolume(double)}).
     *
     * @param file a plain run of 30-byte frames
     * @param listener told of the time
     * @param volume from 0.0 to 1.0, a linear factor of the amplitude
     * @return the running player
     * @throws NullPointerException when {@code file} or {@code listener} is null
     * @throws IllegalArgumentException when {@code volume} is outside 0.0 to 1.0 or NaN
     * @throws SpeechException as {@link #play(Path)}
     */
    public static SpeechPlayer play(Path file, PlaybackListener listener, double volume) throws SpeechException {
        return play(file, thin(file, "file", null, listener, PlaybackOptions.checkedVolume(volume)));
    }

    /**
     * As {@link #play(Path, PlaybackListener, double)}, on a chosen playback device.
     * When the device is removed while it plays, the playback ends with reason
     * {@code DEVICE_REMOVED}.
     *
     * @param file a plain run of 30-byte frames
     * @param speaker a playback device from {@link AudioDevices}, or null for the default
     * @param listener told of the time
     * @param volume from 0.0 to 1.0, a linear factor of the amplitude
     * @return the running player
     * @throws NullPointerException when {@code file} or {@code listener} is null
     * @throws IllegalArgumentException when {@code volume} is outside 0.0 to 1.0 or NaN,
     *     or {@code speaker} is a capture device
     * @throws SpeechException as {@link #play(Path)}; a device that is gone fails the
     *     {@link #completion()}
     */
    public static SpeechPlayer play(Path file, AudioDevice speaker, PlaybackListener listener, double volume)
            throws SpeechException {
        return play(file, thin(file, "file", speaker, listener, PlaybackOptions.checkedVolume(volume)));
    }

    /**
     * The options of a thin form: its source and listener are checked in the order the
     * forms always have, a null device means the default one and a NaN volume none.
     */
    private static PlaybackOptions thin(Object source, String sourceName, AudioDevice speaker,
            PlaybackListener listener, double volume) {
        Objects.requireNonNull(source, sourceName);
        Objects.requireNonNull(listener, "listener");
        return PlaybackOptions.of(speaker, listener, volume);
    }

    private static long readableSize(Path file) throws SpeechException {
        if (!Files.exists(file)) {
            throw new SpeechException(Reason.FILE_NOT_FOUND, "cannot play " + file + ": it does not exist");
        }
        if (Files.isDirectory(file)) {
            throw new SpeechException(Reason.FILE_NOT_READABLE, "cannot play " + file + ": it is a folder");
        }
        if (!Files.isReadable(file)) {
            throw new SpeechException(Reason.FILE_NOT_READABLE, "cannot play " + file + ": no permission to read it");
        }
        try {
            return Files.size(file);
        } catch (IOException e) {
            throw new SpeechException(Reason.FILE_NOT_READABLE, "cannot play " + file + ": " + e.getMessage(), e);
        }
    }

    /**
     * Starts playing frames from memory on the default speaker. Any thread; blocks only
     * to start the library.
     *
     * @param frames whole 30-byte frames; copied, so the array may change afterwards
     * @return the running player
     * @throws NullPointerException when {@code frames} is null
     * @throws SpeechException when the length is not a multiple of 30 ({@code BAD_DATA}),
     *     another playback or an operation of the class {@code NativeAudio} runs
     *     ({@code BUSY}), the library cannot be loaded
     *     ({@code LIBRARY_UNAVAILABLE}) or the system has no sound system
     *     ({@code NO_SOUND_SYSTEM})
     */
    public static SpeechPlayer play(byte[] frames) throws SpeechException {
        return play(frames, PlaybackOptions.defaults());
    }

    /**
     * As {@link #play(byte[])}, on a chosen playback device. When the device is removed
     * while it plays, the playback ends with reason {@code DEVICE_REMOVED}.
     *
     * @param frames whole 30-byte frames
     * @param speaker a playback device from {@link AudioDevices}
     * @return the running player
     * @throws NullPointerException when {@code frames} or {@code speaker} is null
     * @throws IllegalArgumentException when {@code speaker} is a capture device
     * @throws SpeechException as {@link #play(byte[])}; a device that is gone fails the
     *     {@link #completion()}
     */
    public static SpeechPlayer play(byte[] frames, AudioDevice speaker) throws SpeechException {
        Objects.requireNonNull(frames, "frames");
        return play(frames, PlaybackOptions.defaults().withSpeaker(speaker));
    }

    /**
     * As {@link #play(byte[])}, with the device, listener and volume of {@code options}.
     *
     * @param frames whole 30-byte frames; copied, so the array may change afterwards
     * @param options the device, the listener and the volume
     * @return the running player
     * @throws NullPointerException when {@code frames} or {@code options} is null
     * @throws SpeechException as {@link #play(byte[])}; a device that is gone fails the
     *     {@link #completion()}
     */
    public static SpeechPlayer play(byte[] frames, PlaybackOptions options) throws SpeechException {
        Objects.requireNonNull(frames, "frames");
        Objects.requireNonNull(options, "options");
        refusePartialFrame(frames.length, "the array");
        return playStream(new ByteArrayInputStream(frames.clone()), false, options);
    }

    /**
     * As {@link #play(byte[])}, reporting to {@code listener}.
     *
     * @param frames whole 30-byte frames
     * @param listener told of the time
     * @return the running player
     * @throws NullPointerException when {@code frames} or {@code listener} is null
     * @throws SpeechException as {@link #play(byte[])}
     */
    public static SpeechPlayer play(byte[] frames, PlaybackListener listener) throws SpeechException {
        return play(frames, thin(frames, "frames", null, listener, Double.NaN));
    }

    /**
     * As {@link #play(byte[], PlaybackListener)}, at {@code volume} from the first sound
     * on (see {@link #setVolume(double)}).
     *
     * @param frames whole 30-byte frames
     * @param listener told of the time
     * @param volume from 0.0 to 1.0, a linear factor of the amplitude
     * @return the running player
     * @throws NullPointerException when {@code frames} or {@code listener} is null
     * @throws IllegalArgumentException when {@code volume} is outside 0.0 to 1.0 or NaN
     * @throws SpeechException as {@link #play(byte[])}
     */
    public static SpeechPlayer play(byte[] frames, PlaybackListener listener, double volume) throws SpeechException {
        return play(frames, thin(frames, "frames", null, listener, PlaybackOptions.checkedVolume(volume)));
    }

    /**
     * As {@link #play(byte[], PlaybackListener, double)}, on a chosen playback device.
     * When the device is removed while it plays, the playback ends with reason
     * {@code DEVICE_REMOVED}.
     *
     * @param frames whole 30-byte frames
     * @param speaker a playback device from {@link AudioDevices}, or null for the default
     * @param listener told of the time
     * @param volume from 0.0 to 1.0, a linear factor of the amplitude
     * @return the running player
     * @throws NullPointerException when {@code frames} or {@code listener} is null
     * @throws IllegalArgumentException when {@code volume} is outside 0.0 to 1.0 or NaN,
     *     or {@code speaker} is a capture device
     * @throws SpeechException as {@link #play(byte[])}; a device that is gone fails the
     *     {@link #completion()}
     */
    public static SpeechPlayer play(byte[] frames, AudioDevice speaker, PlaybackListener listener, double volume)
            throws SpeechException {
        return play(frames, thin(frames, "frames", speaker, listener, PlaybackOptions.checkedVolume(volume)));
    }

    /**
     * Starts playing frames read from a stream on the default speaker, on a daemon thread
     * of the player's, which closes the stream when it has read to its end or the
     * playback stops. That thread may block in the stream's {@code read} for as long as
     * the stream does; this call blocks only to start the library.
     *
     * @param frames 30-byte frames until the end of the stream
     * @return the running player
     * @throws NullPointerException when {@code frames} is null
     * @throws SpeechException when another playback or an operation of the class
     *     {@code NativeAudio} runs ({@code BUSY}), the library cannot be loaded
     *     ({@code LIBRARY_UNAVAILABLE}) or the system has no sound system
     *     ({@code NO_SOUND_SYSTEM}); a stream that fails ({@code STREAM_FAILED})
     *     or ends with part of a frame ({@code BAD_DATA}) fails the {@link #completion()}
     */
    public static SpeechPlayer play(InputStream frames) throws SpeechException {
        return play(frames, PlaybackOptions.defaults());
    }

    /**
     * As {@link #play(InputStream)}, on a chosen playback device. When the device is
     * removed while it plays, the playback ends with reason {@code DEVICE_REMOVED}.
     *
     * @param frames 30-byte frames until the end of the stream
     * @param speaker a playback device from {@link AudioDevices}
     * @return the running player
     * @throws NullPointerException when {@code frames} or {@code speaker} is null
     * @throws IllegalArgumentException when {@code speaker} is a capture device
     * @throws SpeechException as {@link #play(InputStream)}; a device that is gone fails
     *     the {@link #completion()}
     */
    public static SpeechPlayer play(InputStream frames, AudioDevice speaker) throws SpeechException {
        Objects.requireNonNull(frames, "frames");
        return play(frames, PlaybackOptions.defaults().withSpeaker(speaker));
    }

    /**
     * As {@link #play(InputStream)}, with the device, listener and volume of
     * {@code options}.
     *
     * @param frames 30-byte frames until the end of the stream
     * @param options the device, the listener and the volume
     * @return the running player
     * @throws NullPointerException when {@code frames} or {@code options} is null
     * @throws SpeechException as {@link #play(InputStream)}; a device that is gone fails
     *     the {@link #completion()}
     */
    public static SpeechPlayer play(InputStream frames, PlaybackOptions options) throws SpeechException {
        Objects.requireNonNull(frames, "frames");
        Objects.requireNonNull(options, "options");
        return playStream(frames, true, options);
    }

    /**
     * As {@link #play(InputStream)}, reporting to {@code listener}.
     *
     * @param frames 30-byte frames until the end of the stream
     * @param listener told of the time
     * @return the running player
     * @throws NullPointerException when {@code frames} or {@code listener} is null
     * @throws SpeechException as {@link #play(InputStream)}
     */
    public static SpeechPlayer play(InputStream frames, PlaybackListener listener) throws SpeechException {
        return play(frames, thin(frames, "frames", null, listener, Double.NaN));
    }

    /**
     * As {@link #play(InputStream, PlaybackListener)}, at {@code volume} from the first
     * sound on (see {@link #setVolume(double)}).
     *
     * @param frames 30-byte frames until the end of the stream
     * @param listener told of the time
     * @param volume from 0.0 to 1.0, a linear factor of the amplitude
     * @return the running player
     * @throws NullPointerException when {@code frames} or {@code listener} is null
     * @throws IllegalArgumentException when {@code volume} is outside 0.0 to 1.0 or NaN
     * @throws SpeechException as {@link #play(InputStream)}
     */
    public static SpeechPlayer play(InputStream frames, PlaybackListener listener, double volume)
            throws SpeechException {
        return play(frames, thin(frames, "frames", null, listener, PlaybackOptions.checkedVolume(volume)));
    }

    /**
     * As {@link #play(InputStream, PlaybackListener, double)}, on a chosen playback
     * device. When the device is removed while it plays, the playback ends with reason
     * {@code DEVICE_REMOVED}.
     *
     * @param frames 30-byte frames until the end of the stream
     * @param speaker a playback device from {@link AudioDevices}, or null for the default
     * @param listener told of the time
     * @param volume from 0.0 to 1.0, a linear factor of the amplitude
     * @return the running player
     * @throws NullPointerException when {@code frames} or {@code listener} is null
     * @throws IllegalArgumentException when {@code volume} is outside 0.0 to 1.0 or NaN,
     *     or {@code speaker} is a capture device
     * @throws SpeechException as {@link #play(InputStream)}; a device that is gone fails
     *     the {@link #completion()}
     */
    public static SpeechPlayer play(InputStream frames, AudioDevice speaker, PlaybackListener listener,
            double volume) throws SpeechException {
        return play(frames, thin(frames, "frames", speaker, listener, PlaybackOptions.checkedVolume(volume)));
    }

    /**
     * @param endless whether the stream may never end (one given by the caller), so that
     *     a player nobody holds any more is stopped by the cleaner
     */
    private static SpeechPlayer playStream(InputStream frames, boolean endless, PlaybackOptions options)
            throws SpeechException {
        Failures.Operation operation = Failures.Operation.playback(null, options.speaker().orElse(null));
        OperationRunner runner = OperationRunner.begin(operation);
        StreamPlayback playback = new StreamPlayback(runner, options.listener(), endless);
        SpeechPlayer player = startNative(playback, handle -> AudioNatives.playBuffer(handle, operation.deviceId()),
                options.volumeOrNaN());
        Thread reader = new Thread(() -> playback.read(frames), "nativeaudio player reader");
        reader.setDaemon(true);
        reader.start();
        return player;
    }

    private static void refusePartialFrame(long length, String what) throws SpeechException {
        if (length % FRAME_BYTES != 0) {
            throw new SpeechException(Reason.BAD_DATA, what + " holds " + length
                    + " bytes, which ends with a partial frame of " + length % FRAME_BYTES + " bytes; frames are "
                    + FRAME_BYTES + " bytes");
        }
    }

    private interface Start {
        boolean start(long handle);
    }

    private static SpeechPlayer startNative(Playback playback, Start start, double volume) throws SpeechException {
        OperationRunner runner = playback.runner;
        boolean started;
        try {
            if (!Double.isNaN(volume)) {
                playback.volume = volume;
                AudioNatives.setVolume(runner.handle(), (float) volume);
            }
            started = start.start(runner.handle());
        } catch (RuntimeException | Error e) {
            runner.abandon();
            throw e;
        }
        if (!started) {
            runner.abandon();
            throw OperationRunner.busy(Failures.Operation.playback(null));
        }
        SpeechPlayer player = new SpeechPlayer(playback);
        playback.reports.start();
        runner.start("nativeaudio player", playback);
        return player;
    }

    /** A playback of a file, which the library reads itself. */
    private static class Playback implements OperationRunner.Driver {
        final OperationRunner runner;
        final long handle;
        final ListenerFeed<Duration> reports;
        /** Whether the frames may never end, so that only the cleaner could stop a player nobody holds. */
        final boolean endless;
        /** Frames given to the library (a file's: all of them). */
        volatile long fedFrames;
        /** The volume last set, 1.0 until then. */
        volatile double volume = 1.0;
        private long reportedFrames = -1;

        Playback(OperationRunner runner, PlaybackListener listener, boolean endless) {
            this.runner = runner;
            this.handle = runner.handle();
            // Only the latest time waits for the listener: the next one includes those skipped.
            this.reports = new ListenerFeed<>("nativeaudio player listener", "listener of the playback", 1,
                    ListenerFeed.WhenFull.REPLACE_OLDEST, listener::elapsed, runner);
            this.endless = endless;
            runner.listenOn(reports.thread());
        }

        /** Run by the cleaner of a player nobody holds: one whose stream may never end would play for ever. */
        void stopIfEndless() {
            if (endless) {
                runner.requestStop();
            }
        }

        @Override
        public void finished() {
            reports.finish();
        }

        @Override
        public OperationReport newReport() {
            return new OperationReport(false, false);
        }

        @Override
        public boolean records() {
            return false;
        }

        @Override
        public void take(OperationReport report) {
            if (!report.timeStepped()) {
                return;
            }
            long heard = Math.min(report.frames(), fedFrames);
            if (heard != reportedFrames) {
                reportedFrames = heard;
                reports.offer(Frames.duration(heard));
            }
        }

        @Override
        public Duration finalDuration(OperationReport last, boolean stopped) {
            // Played to the end, every frame was heard; the library's own count is rounded
            // up to whole slots of 150 ms.
            return Frames.duration(stopped ? Math.min(last.frames(), fedFrames) : fedFrames);
        }
    }

    /**
     * Feeds a playback from memory: the reader thread cuts the stream into pieces, the
     * polling thread offers them to the library, and a refused piece is offered again on
     * a later round. Neither thread waits longer than a polling step at a time.
     */
    private static final class StreamPlayback extends Playback {
        private final BlockingQueue<OperationRunner.Piece> pieces = new ArrayBlockingQueue<>(READ_AHEAD_PIECES);
        private OperationRunner.Piece pending;
        private boolean endSent;

        StreamPlayback(OperationRunner runner, PlaybackListener listener, boolean endless) {
            super(runner, listener, endless);
        }

        @Override
        public OperationRunner.Piece nextPiece() {
            if (pending == null && !endSent) {
                pending = pieces.poll();
            }
            return pending;
        }

        @Override
        public void pieceTaken() {
            fedFrames += pending.length / FRAME_BYTES;
            endSent = pending.last;
            pending = null;
        }

        @Override
        public Duration finalDuration(OperationReport last, boolean stopped) {
            // A stream that did not reach its end was not heard to its end either.
            return super.finalDuration(last, stopped || !endSent);
        }

        /** On the reader thread: reads whole pieces until the end of the stream or a stop. */
        void read(InputStream in) {
            try (in) {
                while (!ended()) {
                    byte[] bytes = in.readNBytes(PIECE_BYTES);
                    int whole = bytes.length - bytes.length % FRAME_BYTES;
                    if (whole > 0 && !put(new OperationRunner.Piece(bytes, whole, false))) {
                        return;
                    }
                    // readNBytes gives fewer bytes only at the end of the stream.
                    if (bytes.length < PIECE_BYTES) {
                        if (whole < bytes.length) {
                            runner.fail(new SpeechException(Reason.BAD_DATA, "the frames end with a partial frame of "
                                    + (bytes.length - whole) + " bytes, which was not played; frames are "
                                    + FRAME_BYTES + " bytes"));
                        }
                        put(new OperationRunner.Piece(new byte[0], 0, true));
                        return;
                    }
                }
            } catch (IOException | RuntimeException e) {
                runner.fail(new SpeechException(Reason.STREAM_FAILED, "reading the frames to play failed: " + e, e));
                runner.requestStop();
            }
        }

        private boolean ended() {
            return runner.stopRequested() || runner.isDone();
        }

        /** Queues the piece for the polling thread; false once the playback ended first. */
        private boolean put(OperationRunner.Piece piece) {
            while (!offer(piece)) {
                if (ended()) {
                    return false;
                }
            }
            // The polling thread may be waiting in the library with nothing to offer.
            runner.wake();
            return true;
        }

        /**
         * Offers the piece for a polling step. The reader thread is the package's: an
         * interrupt (set by the stream's own code, or anyone's) asks for nothing, and
         * the reading goes on.
         */
        private boolean offer(OperationRunner.Piece piece) {
            try {
                return pieces.offer(piece, OperationRunner.POLL_MS, TimeUnit.MILLISECONDS);
            } catch (InterruptedException e) {
                return false;
            }
        }
    }

    /**
     * Sets the volume of this playback while it plays: a linear factor of the amplitude,
     * so 0.5 plays every sample at half its value (−6 dB) and 0.0 is silent. The library
     * scales the decoded samples itself before it hands them to the sound system, so the
     * sound system's own volumes (the stream's, as a mixer shows it, and the speaker's)
     * multiply with it and are left as they are; sound servers remember a stream volume
     * an application sets and give it to its later streams, which this volume does not
     * touch. A change is heard once the sound already handed to the sound system has
     * played: within about half a second. The volume is 1.0 until set. Does not block;
     * does nothing once the playback has ended. May be called from any thread, a
     * listener's included.
     *
     * @param volume from 0.0 to 1.0
     * @throws IllegalArgumentException when {@code volume} is outside 0.0 to 1.0 or NaN
     */
    public void setVolume(double volume) {
        playback.volume = PlaybackOptions.checkedVolume(volume);
        AudioNatives.setVolume(playback.handle, (float) volume);
    }

    /**
     * The volume last set with {@link #setVolume(double)} or given at the start. Any
     * thread; does not block; throws nothing.
     *
     * @return from 0.0 to 1.0; 1.0 when none was set
     */
    public double volume() {
        return playback.volume;
    }
}
