package nativeaudio;

import java.util.Objects;

/**
 * A microphone, speaker or other capture or playback device of the sound system, as
 * {@link AudioDevices} lists it, to record from or play to with {@link SpeechRecorder}
 * and {@link SpeechPlayer}. Immutable; two devices are equal when they have the same
 * identifier and direction, whatever the sound system says of them otherwise.
 */
public final class AudioDevice {
    private final String id;
    private final String name;
    private final boolean capture;
    private final boolean isDefault;
    private final boolean monitor;
    private final int sampleRate;
    private final int channels;

    AudioDevice(String id, String name, boolean capture, boolean isDefault, boolean monitor, int sampleRate,
            int channels) {
        this.id = Objects.requireNonNull(id, "id");
        this.name = Objects.requireNonNull(name, "name");
        this.capture = capture;
        this.isDefault = isDefault;
        this.monitor = monitor;
        this.sampleRate = sampleRate;
        this.channels = channels;
    }

    /**
     * The sound system's stable identifier of the device, by which it is opened (on a
     * sound server its source or sink name).
     *
     * @return the identifier, never null
     */
    public String id() {
        return id;
    }

    /**
     * The name to show a user (on a sound server its description).
     *
     * @return the name, never null
     */
    public String name() {
        return name;
    }

    /**
     * Whether the device records (a microphone or a monitor) rather than plays.
     *
     * @return true for a capture device, false for a playback device
     */
    public boolean isCapture() {
        return capture;
    }

    /**
     * Whether the device was the sound system's default of its direction when listed.
     *
     * @return true for the default device
     */
    public boolean isDefault() {
        return isDefault;
    }

    /**
     * Whether the device records what a playback device plays (a sound server's
     * "Monitor of ...") rather than a microphone.
     *
     * @return true for a monitor
     */
    public boolean isMonitor() {
        return monitor;
    }

    /**
     * The device's own sample rate; the sound system converts to and from the library's
     * 16 kHz.
     *
     * @return samples per second, or 0 where the sound system does not tell
     */
    public int sampleRate() {
        return sampleRate;
    }

    /**
     * The device's own number of channels.
     *
     * @return the channels, or 0 where the sound system does not tell
     */
    public int channels() {
        return channels;
    }

    @Override
    public boolean equals(Object other) {
        return other instanceof AudioDevice && ((AudioDevice) other).id.equals(id)
                && ((AudioDevice) other).capture == capture;
    }

    @Override
    public int hashCode() {
        return id.hashCode() * 31 + Boolean.hashCode(capture);
    }

    /**
     * The name, as a list shown to a user wants it.
     *
     * @return {@link #name()}
     */
    @Override
    public String toString() {
        return name;
    }
}
