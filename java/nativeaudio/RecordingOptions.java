package nativeaudio;

import java.time.Duration;
import java.util.Objects;
import java.util.Optional;

/**
 * How a {@link SpeechRecorder} records, beside where to: the capture device, the
 * listener, a listener of the PCM and a limit. Immutable and safe to share between
 * threads: each {@code with} method returns a new object, and none of its methods
 * blocks. Start from {@link #defaults()}:
 *
 * <pre>{@code
 * RecordingOptions options = RecordingOptions.defaults()
 *         .withMicrophone(microphone)
 *         .withPcmListener(samples -> recogniser.feed(samples))
 *         .withStopAfter(Duration.ofSeconds(30));
 * try (SpeechRecorder recorder = SpeechRecorder.recordToStream(options)) { ... }
 * }</pre>
 *
 * <p>Nulls are refused with a {@link NullPointerException} naming the parameter: what
 * is not set keeps its default.
 */
public final class RecordingOptions {
    private static final RecordingListener SILENT = new RecordingListener() {
    };
    private static final RecordingOptions DEFAULTS = new RecordingOptions(null, SILENT, null, null);

    private final AudioDevice microphone;
    private final RecordingListener listener;
    private final PcmListener pcmListener;
    private final Duration stopAfter;

    private RecordingOptions(AudioDevice microphone, RecordingListener listener, PcmListener pcmListener,
            Duration stopAfter) {
        this.microphone = microphone;
        this.listener = listener;
        this.pcmListener = pcmListener;
        this.stopAfter = stopAfter;
    }

    /**
     * The default options: the default microphone, a listener that does nothing, no PCM
     * listener, no limit. Any thread; does not block; throws nothing.
     *
     * @return the defaults, the same object on every call
     */
    public static RecordingOptions defaults() {
        return DEFAULTS;
    }

    /**
     * These options recording from a chosen capture device. When the device is removed
     * while it records, the recording ends with reason {@code DEVICE_REMOVED} and keeps
     * every frame recorded until then; a device no longer listed at the start fails the
     * start (see {@link SpeechRecorder#recordToFile(java.nio.file.Path, RecordingOptions)}).
     * Any thread; does not block.
     *
     * @param microphone a capture device from {@link AudioDevices}
     * @return new options
     * @throws NullPointerException when {@code microphone} is null (use
     *     {@link #withDefaultMicrophone()})
     * @throws IllegalArgumentException when {@code microphone} is a playback device
     */
    public RecordingOptions withMicrophone(AudioDevice microphone) {
        Objects.requireNonNull(microphone, "microphone");
        return new RecordingOptions(capture(microphone), listener, pcmListener, stopAfter);
    }

    /**
     * These options recording from the default microphone. Any thread; does not block;
     * throws nothing.
     *
     * @return new options
     */
    public RecordingOptions withDefaultMicrophone() {
        return new RecordingOptions(null, listener, pcmListener, stopAfter);
    }

    /**
     * These options reporting to {@code listener} (see {@link RecordingListener} for its
     * thread). Any thread; does not block.
     *
     * @param listener told of the time, the level, each block and dropped blocks
     * @return new options
     * @throws NullPointerException when {@code listener} is null
     */
    public RecordingOptions withListener(RecordingListener listener) {
        Objects.requireNonNull(listener, "listener");
        return new RecordingOptions(microphone, listener, pcmListener, stopAfter);
    }

    /**
     * These options handing the PCM of each block to {@code pcmListener} as it is
     * encoded (see {@link PcmListener} for its thread and how a slow one is kept from
     * holding up the recording). Any thread; does not block.
     *
     * @param pcmListener given the samples of each block encoded
     * @return new options
     * @throws NullPointerException when {@code pcmListener} is null (use
     *     {@link #withoutPcmListener()})
     */
    public RecordingOptions withPcmListener(PcmListener pcmListener) {
        Objects.requireNonNull(pcmListener, "pcmListener");
        return new RecordingOptions(microphone, listener, pcmListener, stopAfter);
    }

    /**
     * These options without a PCM listener. Any thread; does not block; throws nothing.
     *
     * @return new options
     */
    public RecordingOptions withoutPcmListener() {
        return new RecordingOptions(microphone, listener, null, stopAfter);
    }

    /**
     * These options stopping the recording once it has recorded {@code limit}, as
     * {@link SpeechRecorder#stopAfter(Duration)} does from the start on. Any thread;
     * does not block.
     *
     * @param limit the duration wanted; zero stops at once
     * @return new options
     * @throws NullPointerException when {@code limit} is null (use {@link #withoutLimit()})
     * @throws IllegalArgumentException when {@code limit} is negative
     */
    public RecordingOptions withStopAfter(Duration limit) {
        Objects.requireNonNull(limit, "limit");
        if (limit.isNegative()) {
            throw new IllegalArgumentException("a recording cannot stop after a negative duration: " + limit);
        }
        return new RecordingOptions(microphone, listener, pcmListener, limit);
    }

    /**
     * These options without a limit: the recording runs until stopped. Any thread; does
     * not block; throws nothing.
     *
     * @return new options
     */
    public RecordingOptions withoutLimit() {
        return new RecordingOptions(microphone, listener, pcmListener, null);
    }

    /**
     * The capture device chosen. Any thread; does not block; throws nothing.
     *
     * @return the device, or empty for the default one
     */
    public Optional<AudioDevice> microphone() {
        return Optional.ofNullable(microphone);
    }

    /**
     * The listener. Any thread; does not block; throws nothing.
     *
     * @return the listener; one that does nothing unless set
     */
    public RecordingListener listener() {
        return listener;
    }

    /**
     * The PCM listener. Any thread; does not block; throws nothing.
     *
     * @return the PCM listener, or empty when there is none
     */
    public Optional<PcmListener> pcmListener() {
        return Optional.ofNullable(pcmListener);
    }

    /**
     * The limit. Any thread; does not block; throws nothing.
     *
     * @return the duration after which the recording stops, or empty when it has none
     */
    public Optional<Duration> stopAfter() {
        return Optional.ofNullable(stopAfter);
    }

    /** The options as the thin forms of {@link SpeechRecorder} give them: null for what is not set. */
    static RecordingOptions of(AudioDevice microphone, RecordingListener listener, PcmListener pcmListener) {
        return new RecordingOptions(capture(microphone), listener, pcmListener, null);
    }

    static AudioDevice capture(AudioDevice microphone) {
        if (microphone != null && !microphone.isCapture()) {
            throw new IllegalArgumentException("cannot record from the playback device " + microphone.id()
                    + ": choose a capture device");
        }
        return microphone;
    }

    /**
     * Equal to other options with equal devices, limits and the same listeners. Any
     * thread; does not block; throws nothing.
     *
     * @param other anything, null included (never equal)
     * @return whether they are equal
     */
    @Override
    public boolean equals(Object other) {
        return other instanceof RecordingOptions that && Objects.equals(microphone, that.microphone)
                && listener == that.listener && pcmListener == that.pcmListener
                && Objects.equals(stopAfter, that.stopAfter);
    }

    /**
     * A hash consistent with {@link #equals(Object)}. Any thread; does not block; throws
     * nothing.
     *
     * @return the hash
     */
    @Override
    public int hashCode() {
        return Objects.hash(microphone, System.identityHashCode(listener), System.identityHashCode(pcmListener),
                stopAfter);
    }

    /**
     * The options for a log. Any thread; does not block; throws nothing.
     *
     * @return a description
     */
    @Override
    public String toString() {
        return "RecordingOptions[microphone=" + (microphone == null ? "default" : microphone.id())
                + ", listener=" + (listener == SILENT ? "none" : listener)
                + ", pcmListener=" + (pcmListener == null ? "none" : pcmListener)
                + ", stopAfter=" + (stopAfter == null ? "none" : stopAfter) + "]";
    }
}
