package nativeaudio;

/** What a watch of the devices ({@link AudioDevices#watch}) reports. */
public enum DeviceChange {
    /** A device came or went, or a default changed: list the devices again. */
    LIST_CHANGED,
    /** The sound server went away: the watch has ended and reports nothing more. */
    WATCH_LOST
}
