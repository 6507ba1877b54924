package nativeaudio;

import java.lang.ref.Cleaner;
import java.lang.ref.Reference;
import java.util.Objects;
import java.util.Optional;
import java.util.concurrent.atomic.AtomicBoolean;

/**
 * Plays speech that arrives over a network as it comes: frames with their sequence number
 * and the sender's timestamp, from any thread, in any order, twice or not at all, go into
 * an adaptive jitter buffer, which a native playback thread plays at the speaker's pace in
 * 10-ms blocks. The buffer holds each frame until its turn, conceals a frame that has not
 * come by then (and drops it if it comes later), and keeps its delay at what the measured
 * jitter asks for by stretching or shortening pitch periods; only a few blocks wait at
 * the speaker, so what is heard lags the network by the buffer's delay and a small device
 * margin ({@link #statistics()} tells both).
 *
 * <pre>{@code
 * try (LivePlayer player = new LivePlayer()) {
 *     player.start();
 *     // on the receiving thread, for each frame:
 *     player.offer(sequence, timestamp, frame);
 * }
 * }</pre>
 *
 * <p>Frames are {@value SpeechCodec#FRAME_BYTES} bytes of the library's codec; their
 * sequence numbers count frames (16 bits, wrapping) and their timestamps the sender's
 * 16 kHz samples (32 bits, wrapping; {@value SpeechCodec#FRAME_SAMPLES} per frame).
 * {@link RtpReceiver} derives both from RTP packets.
 *
 * <p>A live player plays on a sound-device stream of its own, beside any
 * {@link SpeechPlayer} or {@link SpeechRecorder}. Close it when done: that stops the
 * playback and frees the native memory. One dropped without {@code close()} is closed by a
 * cleaner once the garbage collector finds it unreachable.
 */
public final class LivePlayer implements AutoCloseable {
    /** What the player did with an offered frame. */
    public enum Outcome {
        /** Held for its turn. */
        STORED,
        /** Dropped: the same frame came before. */
        DUPLICATE,
        /** Dropped: its turn had passed, and it was concealed. */
        LATE,
        /** Dropped: too far ahead of what plays now to hold. */
        OVERFLOW
    }

    private static final Outcome[] OUTCOMES = Outcome.values();
    private static final int MAX_SEQUENCE = 0xFFFF;
    private static final long MAX_TIMESTAMP = 0xFFFF_FFFFL;

    /** The native player; freed by close() or by the cleaner, whichever comes first. */
    private static final class NativePlayer implements Runnable {
        final long handle;
        final AtomicBoolean freed = new AtomicBoolean();

        NativePlayer(long handle) {
            this.handle = handle;
        }

        @Override
        public void run() {
            if (freed.compareAndSet(false, true)) {
                LiveNatives.destroy(handle);
            }
        }
    }

    private final NativePlayer player;
    private final Cleaner.Cleanable cleanable;
    private final Object startLock = new Object();
    private boolean started;
    /** The speaker chosen at start, for the messages; null for the default one. */
    private volatile AudioDevice speaker;

    /**
     * Makes a player with an empty jitter buffer; nothing plays until {@link #start()}.
     * Frames offered before then are held (those still due when it starts are played).
     * Does not block.
     *
     * @throws UnsatisfiedLinkError when the native library cannot be loaded
     *     ({@link AudioLibrary#isAvailable()} tells beforehand)
     * @throws OutOfMemoryError when the native player cannot be allocated
     */
    public LivePlayer() {
        long handle = LiveNatives.create();
        if (handle == 0) {
            throw new OutOfMemoryError("no memory for a native live player");
        }
        player = new NativePlayer(handle);
        cleanable = OperationRunner.CLEANER.register(this, player);
    }

    /**
     * Starts playing on the default speaker; see {@link #start(AudioDevice)}.
     *
     * @throws SpeechException when the speaker cannot be opened ({@code NO_SOUND_SYSTEM},
     *     {@code NO_SOUND_SERVER}, {@code NO_DEVICE}, ...)
     * @throws IllegalStateException when already started, or closed
     */
    public void start() throws SpeechException {
        start(null);
    }

    /**
     * Opens the speaker and starts the native playback thread, which plays from then on:
     * silence until frames come, then the speech. Blocks while the sound system opens the
     * device, a few seconds at most (the sound server's limits). May be called from any
     * thread, once.
     *
     * @param speaker a playback device from {@link AudioDevices#speakers()}, or null for the
     *     default speaker
     * @throws SpeechException when the speaker cannot be opened ({@code NO_SOUND_SYSTEM},
     *     {@code NO_SOUND_SERVER}, {@code NO_DEVICE}, {@code SERVER_NOT_ANSWERING}, ...);
     *     the player may then be started again
     * @throws IllegalArgumentException when {@code speaker} is a capture device
     * @throws IllegalStateException when already started, or closed
     */
    public void start(AudioDevice speaker) throws SpeechException {
        if (speaker != null && speaker.isCapture()) {
            throw new IllegalArgumentException("the device \"" + speaker.name() + "\" records; a player needs a speaker");
        }
        synchronized (startLock) {
            requireOpen();
            if (started) {
                throw new IllegalStateException("the live player is started already");
            }
            try {
                int code = LiveNatives.start(player.handle, speaker == null ? null : speaker.id());
                if (code == LiveNatives.NO_PLAYER) {
                    throw closed();
                }
                if (code != 0) {
                    throw Failures.sound(Failures.Operation.playback(null, speaker), code);
                }
            } finally {
                Reference.reachabilityFence(this);
            }
            started = true;
            this.speaker = speaker;
        }
    }

    /**
     * Offers one frame as it arrives, from any thread; never blocks beyond a few
     * microseconds. The frame is copied before the call returns.
     *
     * @param sequence the frame's sequence number, 0 to 65535
     * @param timestamp the sender's timestamp of the frame's first sample, 16 kHz samples,
     *     0 to 2<sup>32</sup>-1
     * @param frame exactly {@value SpeechCodec#FRAME_BYTES} bytes; any bytes decode
     * @return whether the frame was held or why it was dropped
     * @throws NullPointerException when {@code frame} is null
     * @throws IllegalArgumentException when the frame is not 30 bytes, or the sequence
     *     number or timestamp is out of range
     * @throws IllegalStateException after {@link #close()}
     */
    public Outcome offer(int sequence, long timestamp, byte[] frame) {
        Objects.requireNonNull(frame, "frame");
        if (frame.length != SpeechCodec.FRAME_BYTES) {
            throw new IllegalArgumentException("a frame is " + SpeechCodec.FRAME_BYTES + " bytes, not " + frame.length);
        }
        return offer(sequence, timestamp, frame, 0);
    }

    /**
     * As {@link #offer(int, long, byte[])}, for the frame at {@code offset} in a larger array
     * (the payload of a packet, say).
     *
     * @param sequence the frame's sequence number, 0 to 65535
     * @param timestamp the sender's timestamp of the frame's first sample, 0 to 2<sup>32</sup>-1
     * @param frames an array holding the frame
     * @param offset where its {@value SpeechCodec#FRAME_BYTES} bytes start
     * @return whether the frame was held or why it was dropped
     * @throws NullPointerException when {@code frames} is null
     * @throws IndexOutOfBoundsException when the frame lies outside the array
     * @throws IllegalArgumentException when the sequence number or timestamp is out of range
     * @throws IllegalStateException after {@link #close()}
     */
    public Outcome offer(int sequence, long timestamp, byte[] frames, int offset) {
        Objects.requireNonNull(frames, "frames");
        Objects.checkFromIndexSize(offset, SpeechCodec.FRAME_BYTES, frames.length);
        if (sequence < 0 || sequence > MAX_SEQUENCE) {
            throw new IllegalArgumentException("a sequence number is 0 to 65535, not " + sequence);
        }
        if (timestamp < 0 || timestamp > MAX_TIMESTAMP) {
            throw new IllegalArgumentException("a timestamp is 0 to 2^32-1, not " + timestamp);
        }
        requireOpen();
        try {
            int result = LiveNatives.put(player.handle, frames, offset, sequence, (int) timestamp);
            if (result == LiveNatives.NO_PLAYER) {
                throw closed();
            }
            if (result < 0 || result >= OUTCOMES.length) {
                throw new IllegalStateException("the native player refused a checked frame: " + result);
            }
            return OUTCOMES[result];
        } finally {
            Reference.reachabilityFence(this);
        }
    }

    /**
     * The player's delays and counts now; from any thread, without blocking beyond a few
     * microseconds.
     *
     * @return a snapshot, never null
     * @throws IllegalStateException after {@link #close()}
     */
    public LiveStatistics statistics() {
        return toStatistics(numbers());
    }

    /**
     * The failure that ended the playback, when the speaker failed on its own (the sound
     * server went away, the chosen speaker was removed); offered frames are still taken and
     * counted, but nothing plays. From any thread; does not block.
     *
     * @return the failure, or empty while the player plays (or was not started)
     * @throws IllegalStateException after {@link #close()}
     */
    public Optional<SpeechException> failure() {
        int code = (int) numbers()[LiveNatives.FAILURE];
        if (code == 0) {
            return Optional.empty();
        }
        return Optional.of(Failures.sound(Failures.Operation.playback(null, speaker), code));
    }

    /**
     * Stops the playback at once (what the jitter buffer still holds is not played), closes
     * the speaker and frees the native player. Blocks until the playback thread has ended,
     * bounded by the sound system's limits (a few seconds when the sound server does not
     * answer). From any thread; a second close does nothing. Offers that race with it
     * either are taken or throw {@link IllegalStateException}.
     */
    @Override
    public void close() {
        cleanable.clean();
    }

    private long[] numbers() {
        requireOpen();
        long[] values = new long[LiveNatives.STATISTICS_COUNT];
        try {
            if (!LiveNatives.statistics(player.handle, values)) {
                throw closed();
            }
        } finally {
            Reference.reachabilityFence(this);
        }
        return values;
    }

    private static LiveStatistics toStatistics(long[] v) {
        long samplesPerMs = SpeechCodec.SAMPLE_RATE / 1000;
        return new LiveStatistics((int) v[LiveNatives.CURRENT_DELAY_MS], (int) v[LiveNatives.TARGET_DELAY_MS],
                (int) v[LiveNatives.BUFFERED_MS], (int) v[LiveNatives.DEVICE_DELAY_MS],
                v[LiveNatives.FRAMES_RECEIVED], v[LiveNatives.FRAMES_DECODED], v[LiveNatives.FRAMES_CONCEALED],
                v[LiveNatives.FRAMES_LATE], v[LiveNatives.FRAMES_DUPLICATE], v[LiveNatives.FRAMES_OVERFLOW],
                v[LiveNatives.SAMPLES_EXPANDED] / samplesPerMs, v[LiveNatives.SAMPLES_COMPRESSED] / samplesPerMs,
                v[LiveNatives.UNDERRUN_SAMPLES] / samplesPerMs, v[LiveNatives.BLOCKS_WRITTEN] * LiveNatives.BLOCK_MILLIS);
    }

    private void requireOpen() {
        if (player.freed.get()) {
            throw closed();
        }
    }

    private static IllegalStateException closed() {
        return new IllegalStateException("the live player is closed");
    }
}
