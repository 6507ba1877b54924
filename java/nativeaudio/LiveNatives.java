package nativeaudio;

import nativeaudio.internal.NativeLibrary;

/**
 * Live players: a jitter buffer and its playback engine per handle; bound to the native
 * functions when the library is loaded.
 */
final class LiveNatives {
    /** What {@link #put} returns for a handle that is closed. */
    static final int NO_PLAYER = -1;
    /** What {@link #put} returns when the frame lies outside the array. */
    static final int OUTSIDE_ARRAY = -2;

    // The numbers statistics writes, in this order.
    static final int CURRENT_DELAY_MS = 0;
    static final int TARGET_DELAY_MS = 1;
    static final int BUFFERED_MS = 2;
    static final int DEVICE_DELAY_MS = 3;
    static final int FRAMES_RECEIVED = 4;
    static final int FRAMES_DECODED = 5;
    static final int FRAMES_CONCEALED = 6;
    static final int FRAMES_LATE = 7;
    static final int FRAMES_DUPLICATE = 8;
    static final int FRAMES_OVERFLOW = 9;
    static final int SAMPLES_EXPANDED = 10;
    static final int SAMPLES_COMPRESSED = 11;
    static final int UNDERRUN_SAMPLES = 12;
    static final int BLOCKS_WRITTEN = 13;
    static final int FAILURE = 14;
    static final int STATISTICS_COUNT = 15;
    /** Milliseconds of one block the playback writes. */
    static final int BLOCK_MILLIS = 10;

    static {
        NativeLibrary.load();
    }

    private LiveNatives() {
    }

    /** A new player with an empty jitter buffer and nothing playing, or 0 when memory ran out. */
    static native long create();

    /** Stops the playback (bounded by the sound system's limits) and frees the player. */
    static native void destroy(long player);

    /**
     * Opens the speaker (null: the default one) and starts playing; blocks for the opening.
     * 0, {@link #NO_PLAYER}, or the sound error.
     */
    static native int start(long player, String deviceId);

    /**
     * Puts the 30-byte frame at {@code offset} into the jitter buffer, arriving now: the
     * buffer's outcome (0 stored, 1 duplicate, 2 late, 3 overflow), {@link #NO_PLAYER} or
     * {@link #OUTSIDE_ARRAY}.
     */
    static native int put(long player, byte[] frame, int offset, int sequence, int timestamp);

    /** Writes {@link #STATISTICS_COUNT} numbers; false for a closed player or a short array. */
    static native boolean statistics(long player, long[] out);
}
