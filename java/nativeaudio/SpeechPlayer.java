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
import java.util.concurrent.CompletableFuture;
import java.util.concurrent.TimeUnit;
import java.util.concurrent.TimeoutException;

/**
 * Plays encoded speech on the default speaker: a file, an array of frames, or a stream
 * of frames.
 *
 * <p>A player starts when it is made and runs until the last frame has been heard, or
 * until {@link #stop()}, {@link #close()} or a failure. It hands the frames to the
 * library on one daemon thread of its own, at the pace the library takes them, and
 * reports the time to a {@link PlaybackListener}. The playback ends with its
 * {@link #completion()}: the final time in seconds, or a {@link SpeechException}
 * carrying the library's text when it failed (no speaker, a file that cannot be read,
 * the sound server gone).
 *
 * <p>Frames are 30 bytes each. Input that ends with part of a frame is refused: an array
 * or file before anything plays; a stream, whose end is known only when it comes, plays
 * its whole frames and then fails without playing the partial one.
 *
 * <p>The library runs one operation at a time in a process: while a player or a
 * {@link SpeechRecorder} runs, starting another fails with a {@link SpeechException}. Do
 * not use the class {@code NativeAudio} in the same process meanwhile.
 *
 * <p>The methods may be called from any thread.
 */
public final class SpeechPlayer implements AutoCloseable {
    /** Bytes of one encoded frame, 15 ms of speech. */
    public static final int FRAME_BYTES = 30;

    /** Most bytes the library takes at once: ten frames. */
    private static final int PIECE_BYTES = 300;
    /** Pieces read ahead of the library: about 2.4 s of speech. */
    private static final int READ_AHEAD_PIECES = 16;
    private static final PlaybackListener SILENT = seconds -> {
    };

    /** Bytes of a piece; {@code length} 0 with {@code last} ends the stream. */
    private static final class Piece {
        final byte[] bytes;
        final int length;
        final boolean last;

        Piece(byte[] bytes, int length, boolean last) {
            this.bytes = bytes;
            this.length = length;
            this.last = last;
        }
    }

    private final OperationRunner runner;
    private final PlaybackListener listener;

    private SpeechPlayer(OperationRunner runner, PlaybackListener listener) {
        this.runner = runner;
        this.listener = listener;
    }

    /**
     * Starts playing an encoded file.
     *
     * @param file a plain run of 30-byte frames
     * @return the running player
     * @throws SpeechException when another operation runs, the library cannot be loaded,
     *     the system has no sound mixer, or the file ends with part of a frame; a file
     *     that cannot be opened fails the {@link #completion()} instead, with the system's text
     */
    public static SpeechPlayer play(Path file) throws SpeechException {
        return play(file, SILENT);
    }

    /**
     * As {@link #play(Path)}, reporting to {@code listener}.
     *
     * @param file a plain run of 30-byte frames
     * @param listener told of the time
     * @return the running player
     * @throws SpeechException as {@link #play(Path)}
     */
    public static SpeechPlayer play(Path file, PlaybackListener listener) throws SpeechException {
        Objects.requireNonNull(file, "file");
        Objects.requireNonNull(listener, "listener");
        String name = file.toString();
        long size;
        try {
            size = Files.size(file);
        } catch (IOException e) {
            // The library opens the file itself and reports why it cannot, in its own words.
            size = 0;
        }
        refusePartialFrame(size, file.toString());
        OperationRunner runner = OperationRunner.begin("a playback");
        SpeechPlayer player = new SpeechPlayer(runner, listener);
        player.startNative(() -> AudioNatives.playFile(name), player.new FilePoller());
        return player;
    }

    /**
     * Starts playing frames from memory.
     *
     * @param frames whole 30-byte frames; copied, so the array may change afterwards
     * @return the running player
     * @throws SpeechException when another operation runs, the library cannot be loaded,
     *     the system has no sound mixer, or the length is not a multiple of 30
     */
    public static SpeechPlayer play(byte[] frames) throws SpeechException {
        return play(frames, SILENT);
    }

    /**
     * As {@link #play(byte[])}, reporting to {@code listener}.
     *
     * @param frames whole 30-byte frames
     * @param listener told of the time
     * @return the running player
     * @throws SpeechException as {@link #play(byte[])}
     */
    public static SpeechPlayer play(byte[] frames, PlaybackListener listener) throws SpeechException {
        refusePartialFrame(frames.length, "the array");
        return play(new ByteArrayInputStream(frames.clone()), listener);
    }

    /**
     * Starts playing frames read from a stream, on a daemon thread of the player's,
     * which closes the stream when it has read to its end or the playback stops.
     *
     * @param frames 30-byte frames until the end of the stream
     * @return the running player
     * @throws SpeechException when another operation runs, the library cannot be loaded,
     *     or the system has no sound mixer; a stream that fails or ends with part of a
     *     frame fails the {@link #completion()}
     */
    public static SpeechPlayer play(InputStream frames) throws SpeechException {
        return play(frames, SILENT);
    }

    /**
     * As {@link #play(InputStream)}, reporting to {@code listener}.
     *
     * @param frames 30-byte frames until the end of the stream
     * @param listener told of the time
     * @return the running player
     * @throws SpeechException as {@link #play(InputStream)}
     */
    public static SpeechPlayer play(InputStream frames, PlaybackListener listener) throws SpeechException {
        Objects.requireNonNull(frames, "frames");
        Objects.requireNonNull(listener, "listener");
        OperationRunner runner = OperationRunner.begin("a playback");
        SpeechPlayer player = new SpeechPlayer(runner, listener);
        StreamPoller poller = player.new StreamPoller();
        player.startNative(AudioNatives::playBuffer, poller);
        Thread reader = new Thread(() -> poller.read(frames), "nativeaudio player reader");
        reader.setDaemon(true);
        reader.start();
        return player;
    }

    private static void refusePartialFrame(long length, String what) throws SpeechException {
        if (length % FRAME_BYTES != 0) {
            throw new SpeechException(what + " holds " + length + " bytes, which ends with a partial frame of "
                    + length % FRAME_BYTES + " bytes; frames are " + FRAME_BYTES + " bytes");
        }
    }

    private interface Start {
        boolean start();
    }

    private void startNative(Start start, OperationRunner.Driver driver) throws SpeechException {
        boolean started;
        try {
            started = start.start();
        } catch (RuntimeException | Error e) {
            runner.abandon();
            throw e;
        }
        if (!started) {
            runner.abandon();
            throw new SpeechException("the library refused to start playing");
        }
        runner.start("nativeaudio player", driver);
    }

    /** Polls a playback of a file, which the library reads itself. */
    private class FilePoller implements OperationRunner.Driver {
        @Override
        public void poll(double[] time) {
            if (AudioNatives.takePlayTime(time)) {
                double seconds = time[0];
                runner.deliver(() -> listener.elapsed(seconds));
            }
        }

        @Override
        public boolean takeStopped(double[] time) {
            return AudioNatives.takePlayStopped(time);
        }
    }

    /**
     * Feeds a playback from memory: the reader thread cuts the stream into pieces, the
     * polling thread offers them to the library, and a refused piece is offered again on
     * a later round. Neither thread waits longer than a polling step at a time.
     */
    private final class StreamPoller extends FilePoller {
        private final BlockingQueue<Piece> pieces = new ArrayBlockingQueue<>(READ_AHEAD_PIECES);
        private Piece pending;
        private boolean endSent;

        @Override
        public void poll(double[] time) {
            while (!endSent) {
                if (pending == null) {
                    pending = pieces.poll();
                    if (pending == null) {
                        break;
                    }
                }
                if (!AudioNatives.setBuffer(pending.bytes, pending.length, pending.last)) {
                    break;
                }
                endSent = pending.last;
                pending = null;
            }
            super.poll(time);
        }

        /** On the reader thread: reads whole pieces until the end of the stream or a stop. */
        void read(InputStream in) {
            try (in) {
                while (!ended()) {
                    byte[] bytes = in.readNBytes(PIECE_BYTES);
                    int whole = bytes.length - bytes.length % FRAME_BYTES;
                    if (whole > 0 && !put(new Piece(bytes, whole, false))) {
                        return;
                    }
                    // readNBytes gives fewer bytes only at the end of the stream.
                    if (bytes.length < PIECE_BYTES) {
                        if (whole < bytes.length) {
                            runner.fail("the frames end with a partial frame of " + (bytes.length - whole)
                                    + " bytes, which was not played; frames are " + FRAME_BYTES + " bytes", null);
                        }
                        put(new Piece(new byte[0], 0, true));
                        return;
                    }
                }
            } catch (IOException | RuntimeException e) {
                runner.fail("reading the frames failed: " + e.getMessage(), e);
                runner.requestStop();
            }
        }

        private boolean ended() {
            return runner.stopRequested() || runner.completion().isDone();
        }

        private boolean put(Piece piece) {
            try {
                while (!pieces.offer(piece, OperationRunner.POLL_MS, TimeUnit.MILLISECONDS)) {
                    if (ended()) {
                        return false;
                    }
                }
                return true;
            } catch (InterruptedException e) {
                Thread.currentThread().interrupt();
                return false;
            }
        }
    }

    /** Pauses the playback. Does nothing when paused or ended. */
    public void pause() {
        runner.pause();
    }

    /** Resumes a paused playback. Does nothing when not paused. */
    public void resume() {
        runner.resume();
    }

    /** @return true while paused */
    public boolean isPaused() {
        return runner.isPaused();
    }

    /** Asks the playback to stop and returns at once; {@link #completion()} tells when it has. */
    public void requestStop() {
        runner.requestStop();
    }

    /**
     * Stops the playback and waits, at most ten seconds, until it has ended.
     *
     * @return the time played, in seconds
     * @throws SpeechException when the playback failed, now or before
     * @throws InterruptedException when the waiting thread is interrupted
     * @throws IllegalStateException when called by a listener (use {@link #requestStop()})
     */
    public double stop() throws SpeechException, InterruptedException {
        return runner.stop();
    }

    /**
     * Waits until the playback has ended: the last frame heard, a stop or a failure.
     *
     * @param timeout the longest wait
     * @return the time played, in seconds
     * @throws SpeechException when the playback failed
     * @throws InterruptedException when the waiting thread is interrupted
     * @throws TimeoutException when the playback runs on after {@code timeout}
     */
    public double awaitEnd(Duration timeout) throws SpeechException, InterruptedException, TimeoutException {
        return runner.awaitEnd(timeout);
    }

    /**
     * The end of the playback: completes with the time played in seconds once the last
     * frame has been heard (or the playback was stopped), or exceptionally with a
     * {@link SpeechException}. It completes once the library is idle again.
     *
     * @return the future
     */
    public CompletableFuture<Double> completion() {
        return runner.completion();
    }

    /** Stops the playback if it runs and waits, at most ten seconds, for its end; reports no failure. */
    @Override
    public void close() {
        runner.close();
    }
}
