package nativeaudio;

import java.io.ByteArrayOutputStream;
import java.nio.file.Path;
import java.time.Duration;
import java.util.Objects;
import java.util.concurrent.CompletableFuture;
import java.util.concurrent.TimeoutException;

/**
 * Records speech from the default microphone, encoded, into a file or into memory.
 *
 * <p>A recorder starts when it is made and runs until {@link #stop()}, {@link #close()},
 * the limit set with {@link #stopAfter(double)}, or a failure. It polls the library on
 * one daemon thread of its own and reports to a {@link RecordingListener}. The recording
 * ends with its {@link #completion()}: the final time in seconds, or a
 * {@link SpeechException} carrying the library's text when it failed (no microphone, a
 * file that cannot be created, the sound server gone).
 *
 * <p>The library runs one operation at a time in a process: while a recorder or a
 * {@link SpeechPlayer} runs, starting another fails with a {@link SpeechException}. Do
 * not use the class {@code NativeAudio} in the same process meanwhile: its
 * {@code NewJavaClass16k} and {@code DeleteJavaClass16k} replace the controller that a
 * recorder uses.
 *
 * <p>The methods may be called from any thread.
 */
public final class SpeechRecorder implements AutoCloseable {
    /** Bytes of one encoded frame, 15 ms of speech. */
    public static final int FRAME_BYTES = 30;
    /** Bytes of one recorded block: three frames, 45 ms. */
    public static final int BLOCK_BYTES = 90;

    private static final RecordingListener SILENT = new RecordingListener() {
    };

    private final OperationRunner runner;
    private final RecordingListener listener;
    private final boolean intoMemory;
    private final ByteArrayOutputStream frames = new ByteArrayOutputStream();
    private volatile double stopAfterSeconds = Double.POSITIVE_INFINITY;

    private SpeechRecorder(OperationRunner runner, RecordingListener listener, boolean intoMemory) {
        this.runner = runner;
        this.listener = listener;
        this.intoMemory = intoMemory;
    }

    /**
     * Starts recording into an encoded file, created or truncated: a plain run of 30-byte
     * frames.
     *
     * @param file the file
     * @return the running recorder
     * @throws SpeechException when another operation runs, the library cannot be loaded,
     *     or the system has no sound mixer; a file that cannot be created fails the
     *     {@link #completion()} instead
     */
    public static SpeechRecorder recordToFile(Path file) throws SpeechException {
        return recordToFile(file, SILENT);
    }

    /**
     * As {@link #recordToFile(Path)}, reporting to {@code listener}.
     *
     * @param file the file
     * @param listener told of the time and level
     * @return the running recorder
     * @throws SpeechException as {@link #recordToFile(Path)}
     */
    public static SpeechRecorder recordToFile(Path file, RecordingListener listener) throws SpeechException {
        Objects.requireNonNull(file, "file");
        Objects.requireNonNull(listener, "listener");
        String name = file.toString();
        return start(listener, false, () -> AudioNatives.recordFile(name));
    }

    /**
     * Starts recording into memory: take the frames with {@link #frames()} or each block
     * as it comes with {@link RecordingListener#block}. The microphone opens after about
     * half a second.
     *
     * @return the running recorder
     * @throws SpeechException when another operation runs, the library cannot be loaded,
     *     or the system has no sound mixer
     */
    public static SpeechRecorder recordToMemory() throws SpeechException {
        return recordToMemory(SILENT);
    }

    /**
     * As {@link #recordToMemory()}, reporting to {@code listener}.
     *
     * @param listener told of the time, level and each block
     * @return the running recorder
     * @throws SpeechException as {@link #recordToMemory()}
     */
    public static SpeechRecorder recordToMemory(RecordingListener listener) throws SpeechException {
        Objects.requireNonNull(listener, "listener");
        return start(listener, true, AudioNatives::recordBuffer);
    }

    private interface Start {
        boolean start();
    }

    private static SpeechRecorder start(RecordingListener listener, boolean intoMemory, Start start)
            throws SpeechException {
        OperationRunner runner = OperationRunner.begin("a recording");
        SpeechRecorder recorder = new SpeechRecorder(runner, listener, intoMemory);
        boolean started;
        try {
            started = start.start();
        } catch (RuntimeException | Error e) {
            runner.abandon();
            throw e;
        }
        if (!started) {
            runner.abandon();
            throw new SpeechException("the library refused to start recording");
        }
        runner.start("nativeaudio recorder", recorder.new Poller());
        return recorder;
    }

    /** Runs on the polling thread. */
    private final class Poller implements OperationRunner.Driver {
        private final byte[] block = new byte[BLOCK_BYTES];

        @Override
        public void poll(double[] time) {
            takeBlocks();
            if (AudioNatives.takeRecordTime(time)) {
                double seconds = time[0];
                int peak = AudioNatives.takePeak();
                runner.deliver(() -> listener.elapsed(seconds));
                runner.deliver(() -> listener.level(peak));
                if (seconds >= stopAfterSeconds) {
                    runner.requestStop();
                }
            }
        }

        // Blocks still queued when the library stops are dropped with it, so take them first.
        @Override
        public void beforeStop() {
            takeBlocks();
        }

        @Override
        public boolean takeStopped(double[] time) {
            return AudioNatives.takeRecordStopped(time);
        }

        private void takeBlocks() {
            if (!intoMemory) {
                return;
            }
            while (AudioNatives.getBuffer(block)) {
                byte[] copy = block.clone();
                synchronized (frames) {
                    frames.write(copy, 0, copy.length);
                }
                runner.deliver(() -> listener.block(copy));
            }
        }
    }

    /**
     * Stops the recording once its time reaches {@code seconds} (at once when it already has).
     *
     * @param seconds the length wanted
     */
    public void stopAfter(double seconds) {
        stopAfterSeconds = seconds;
    }

    /** Pauses the recording; the time stands still. Does nothing when paused or ended. */
    public void pause() {
        runner.pause();
    }

    /** Resumes a paused recording. Does nothing when not paused. */
    public void resume() {
        runner.resume();
    }

    /** @return true while paused */
    public boolean isPaused() {
        return runner.isPaused();
    }

    /** Asks the recording to stop and returns at once; {@link #completion()} tells when it has. */
    public void requestStop() {
        runner.requestStop();
    }

    /**
     * Stops the recording and waits, at most ten seconds, until it has ended.
     *
     * @return the recording's final time in seconds
     * @throws SpeechException when the recording failed, now or before
     * @throws InterruptedException when the waiting thread is interrupted
     * @throws IllegalStateException when called by a listener (use {@link #requestStop()})
     */
    public double stop() throws SpeechException, InterruptedException {
        return runner.stop();
    }

    /**
     * Waits until the recording has ended, by a stop, a limit or a failure.
     *
     * @param timeout the longest wait
     * @return the final time in seconds
     * @throws SpeechException when the recording failed
     * @throws InterruptedException when the waiting thread is interrupted
     * @throws TimeoutException when the recording runs on after {@code timeout}
     */
    public double awaitEnd(Duration timeout) throws SpeechException, InterruptedException, TimeoutException {
        return runner.awaitEnd(timeout);
    }

    /**
     * The end of the recording: completes with the final time in seconds, or
     * exceptionally with a {@link SpeechException}. It completes once the library is idle
     * again, so the next recording or playback may start from its callbacks.
     *
     * @return the future
     */
    public CompletableFuture<Double> completion() {
        return runner.completion();
    }

    /**
     * The frames of a recording into memory taken so far: all of them once it has ended.
     *
     * @return whole blocks of three 30-byte frames; empty for a recording into a file
     */
    public byte[] frames() {
        synchronized (frames) {
            return frames.toByteArray();
        }
    }

    /** Stops the recording if it runs and waits, at most ten seconds, for its end; reports no failure. */
    @Override
    public void close() {
        runner.close();
    }
}
