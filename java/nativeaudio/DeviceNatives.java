package nativeaudio;

import nativeaudio.internal.NativeLibrary;

/**
 * The sound system's devices and device watches; bound to the native functions when the
 * library is loaded. No Java code runs on a thread of the sound system: a watch counts
 * changes, and a Java thread waits for the count to move.
 */
final class DeviceNatives {
    /** Numbers {@link #listDevices} gives per device: flags, sample rate, channels. */
    static final int NUMBERS_PER_DEVICE = 3;
    static final int DEFAULT_FLAG = 1;
    static final int MONITOR_FLAG = 2;
    /** What {@link #awaitDeviceChange} returns once the sound server went away. */
    static final long WATCH_LOST = -1;
    /** What {@link #awaitDeviceChange} returns for a closed watch. */
    static final long WATCH_CLOSED = -2;

    static {
        NativeLibrary.load();
    }

    private DeviceNatives() {
    }

    /**
     * The capture (true) or playback devices, in the sound system's order, as
     * {@code {String[] ids, String[] names, int[] numbers}}; null with the sound error in
     * {@code error[0]} when they cannot be listed. Bounded by the sound system's limits
     * (a few seconds at most).
     */
    static native Object[] listDevices(boolean capture, int[] error);

    /** A handle of a new watch of both device lists (more than 0), or minus the sound error. */
    static native long watchDevices();

    /**
     * Waits at most {@code timeoutMs} (10 s at most) for the count of changes to pass
     * {@code seen}: the count then, {@code seen} after the time, {@link #WATCH_LOST} or
     * {@link #WATCH_CLOSED}.
     */
    static native long awaitDeviceChange(long handle, long seen, int timeoutMs);

    /** Added to a change's code from {@link #takeDeviceChanges} for a capture device. */
    static final int CAPTURE_CHANGE = 4;

    /**
     * The changes the watch kept since the last take, oldest first, as
     * {@code {String[] ids, int[] codes}}: a code is 0 for a change the system tells
     * nothing more of, 1 a device added, 2 removed, 3 a new default, plus
     * {@link #CAPTURE_CHANGE} for a capture device. Null for a closed watch. Does not block.
     */
    static native Object[] takeDeviceChanges(long handle);

    /** Ends the watch; its waiter returns {@link #WATCH_CLOSED} at once. */
    static native void unwatchDevices(long handle);
}
