package nativeaudio;

import java.util.Objects;
import java.util.Optional;
import java.util.OptionalDouble;

/**
 * How a {@link SpeechPlayer} plays, beside what: the playback device, the listener and
 * the volume. Immutable and safe to share between threads: each {@code with} method
 * returns a new object, and none of its methods blocks. Start from {@link #defaults()}:
 *
 * <pre>{@code
 * PlaybackOptions options = PlaybackOptions.defaults().withSpeaker(speaker).withVolume(0.5);
 * try (SpeechPlayer player = SpeechPlayer.play(file, options)) { ... }
 * }</pre>
 *
 * <p>Nulls are refused with a {@link NullPointerException} naming the parameter: what
 * is not set keeps its default.
 */
public final class PlaybackOptions {
    private static final PlaybackListener SILENT = played -> {
    };
    private static final PlaybackOptions DEFAULTS = new PlaybackOptions(null, SILENT, Double.NaN);

    private final AudioDevice speaker;
    private final PlaybackListener listener;
    /** NaN when not set: the playback starts at 1.0. */
    private final double volume;

    private PlaybackOptions(AudioDevice speaker, PlaybackListener listener, double volume) {
        this.speaker = speaker;
        this.listener = listener;
        this.volume = volume;
    }

    /**
     * The default options: the default speaker, a listener that does nothing, the
     * volume 1.0. Any thread; does not block; throws nothing.
     *
     * @return the defaults, the same object on every call
     */
    public static PlaybackOptions defaults() {
        return DEFAULTS;
    }

    /**
     * These options playing on a chosen playback device. When the device is removed
     * while it plays, the playback ends with reason {@code DEVICE_REMOVED}; a device
     * that is gone fails the player's {@link SpeechPlayer#completion()}. Any thread;
     * does not block.
     *
     * @param speaker a playback device from {@link AudioDevices}
     * @return new options
     * @throws NullPointerException when {@code speaker} is null (use
     *     {@link #withDefaultSpeaker()})
     * @throws IllegalArgumentException when {@code speaker} is a capture device
     */
    public PlaybackOptions withSpeaker(AudioDevice speaker) {
        Objects.requireNonNull(speaker, "speaker");
        return new PlaybackOptions(playback(speaker), listener, volume);
    }

    /**
     * These options playing on the default speaker. Any thread; does not block; throws
     * nothing.
     *
     * @return new options
     */
    public PlaybackOptions withDefaultSpeaker() {
        return new PlaybackOptions(null, listener, volume);
    }

    /**
     * These options reporting the time to {@code listener} (see
     * {@link PlaybackListener} for its thread). Any thread; does not block.
     *
     * @param listener told of the time
     * @return new options
     * @throws NullPointerException when {@code listener} is null
     */
    public PlaybackOptions withListener(PlaybackListener listener) {
        Objects.requireNonNull(listener, "listener");
        return new PlaybackOptions(speaker, listener, volume);
    }

    /**
     * These options playing at {@code volume} from the first sound on (see
     * {@link SpeechPlayer#setVolume(double)}). Any thread; does not block.
     *
     * @param volume from 0.0 to 1.0, a linear factor of the amplitude
     * @return new options
     * @throws IllegalArgumentException when {@code volume} is outside 0.0 to 1.0 or NaN
     */
    public PlaybackOptions withVolume(double volume) {
        return new PlaybackOptions(speaker, listener, checkedVolume(volume));
    }

    /**
     * The playback device chosen. Any thread; does not block; throws nothing.
     *
     * @return the device, or empty for the default one
     */
    public Optional<AudioDevice> speaker() {
        return Optional.ofNullable(speaker);
    }

    /**
     * The listener. Any thread; does not block; throws nothing.
     *
     * @return the listener; one that does nothing unless set
     */
    public PlaybackListener listener() {
        return listener;
    }

    /**
     * The volume set. Any thread; does not block; throws nothing.
     *
     * @return the volume from 0.0 to 1.0, or empty when none was set (the playback
     *     then starts at 1.0 and leaves the library's volume alone)
     */
    public OptionalDouble volume() {
        return Double.isNaN(volume) ? OptionalDouble.empty() : OptionalDouble.of(volume);
    }

    /** The volume as a number: NaN when not set. */
    double volumeOrNaN() {
        return volume;
    }

    /** The options as the thin forms of {@link SpeechPlayer} give them: null or NaN for what is not set. */
    static PlaybackOptions of(AudioDevice speaker, PlaybackListener listener, double volume) {
        return new PlaybackOptions(playback(speaker), listener, Double.isNaN(volume) ? volume : checkedVolume(volume));
    }

    static double checkedVolume(double volume) {
        if (!(volume >= 0.0 && volume <= 1.0)) {
            throw new IllegalArgumentException("a volume lies between 0.0 and 1.0: " + volume);
        }
        return volume;
    }

    private static AudioDevice playback(AudioDevice speaker) {
        if (speaker != null && speaker.isCapture()) {
            throw new IllegalArgumentException("cannot play on the capture device " + speaker.id()
                    + ": choose a playback device");
        }
        return speaker;
    }

    /**
     * Equal to other options with an equal device and volume and the same listener. Any
     * thread; does not block; throws nothing.
     *
     * @param other anything, null included (never equal)
     * @return whether they are equal
     */
    @Override
    public boolean equals(Object other) {
        return other instanceof PlaybackOptions that && Objects.equals(speaker, that.speaker)
                && listener == that.listener && Double.compare(volume, that.volume) == 0;
    }

    /**
     * A hash consistent with {@link #equals(Object)}. Any thread; does not block; throws
     * nothing.
     *
     * @return the hash
     */
    @Override
    public int hashCode() {
        return Objects.hash(speaker, System.identityHashCode(listener), volume);
    }

    /**
     * The options for a log. Any thread; does not block; throws nothing.
     *
     * @return a description
     */
    @Override
    public String toString() {
        return "PlaybackOptions[speaker=" + (speaker == null ? "default" : speaker.id())
                + ", listener=" + (listener == SILENT ? "none" : listener)
                + ", volume=" + (Double.isNaN(volume) ? "unset" : volume) + "]";
    }
}
