package nativeaudio;

import java.util.Objects;
import java.util.Optional;

/**
 * One change that a watch of the devices ({@link AudioDevices#watchEvents}) reports:
 * which device came, went or became the default, where the sound system tells it
 * (PulseAudio and PipeWire do), or only that the lists changed where it does not. An
 * event is immutable; its methods may be called from any thread, do not block and
 * throw nothing.
 */
public final class DeviceEvent {
    /** What changed. */
    public enum Kind {
        /** The device {@link #deviceId()} came. */
        ADDED,
        /** The device {@link #deviceId()} went. */
        REMOVED,
        /** The device {@link #deviceId()} became the default of its direction. */
        DEFAULT_CHANGED,
        /** A device came or went, or a default changed, and the system tells no more: list again. */
        LIST_CHANGED,
        /** The sound server went away: the watch has ended and reports nothing more. */
        WATCH_LOST
    }

    private final Kind kind;
    private final String deviceId;
    private final boolean capture;

    DeviceEvent(Kind kind, String deviceId, boolean capture) {
        this.kind = kind;
        this.deviceId = deviceId;
        this.capture = capture;
    }

    /**
     * What changed.
     *
     * @return the kind of change
     */
    public Kind kind() {
        return kind;
    }

    /**
     * The device that came, went or became the default, as {@link AudioDevice#id()} gives
     * it (a device that went can no longer be listed: its id is all there is of it).
     *
     * @return the id; empty for {@link Kind#LIST_CHANGED} and {@link Kind#WATCH_LOST}
     */
    public Optional<String> deviceId() {
        return Optional.ofNullable(deviceId);
    }

    /**
     * Whether the device is a capture device (a microphone or a monitor) rather than a
     * playback device.
     *
     * @return true for a capture device; false for a playback device and when the event
     *     names no device
     */
    public boolean isCapture() {
        return capture;
    }

    /**
     * The event as a listener of {@link AudioDevices#watch} is told it.
     *
     * @return {@link DeviceChange#WATCH_LOST} for a lost watch, otherwise
     *     {@link DeviceChange#LIST_CHANGED}
     */
    public DeviceChange change() {
        return kind == Kind.WATCH_LOST ? DeviceChange.WATCH_LOST : DeviceChange.LIST_CHANGED;
    }

    /**
     * Equal to another event of the same kind, device and direction.
     *
     * @param other anything, null included (never equal)
     * @return whether they are equal
     */
    @Override
    public boolean equals(Object other) {
        return other instanceof DeviceEvent that && kind == that.kind && Objects.equals(deviceId, that.deviceId)
                && capture == that.capture;
    }

    /**
     * A hash consistent with {@link #equals(Object)}.
     *
     * @return the hash
     */
    @Override
    public int hashCode() {
        return Objects.hash(kind, deviceId, capture);
    }

    /**
     * The event for a log, such as {@code ADDED playback "usb-headset"}.
     *
     * @return a description
     */
    @Override
    public String toString() {
        return deviceId == null ? kind.name() : kind + (capture ? " capture \"" : " playback \"") + deviceId + "\"";
    }
}
