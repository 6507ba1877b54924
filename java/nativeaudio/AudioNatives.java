package nativeaudio;

import nativeaudio.internal.NativeLibrary;

/**
 * The library's recording and playback operations, bound to the native functions when
 * the library is loaded. Each operation of the package runs on a controller of its own,
 * held as a handle from {@link #open()} to {@link #close(long)}; the class
 * {@code NativeAudio} keeps the process's one controller apart from these. A call on a
 * closed handle does nothing and returns false or 0.
 */
final class AudioNatives {
    /** What {@link #open()} returns when memory ran out. */
    static final long OUT_OF_MEMORY = 0;
    /** What {@link #open()} returns while the class {@code NativeAudio} runs an operation. */
    static final long REFUSED_FOR_NATIVE_AUDIO = -1;

    static {
        NativeLibrary.load();
    }

    private AudioNatives() {
    }

    static native int version();

    /**
     * A controller for one operation: its handle, or {@link #OUT_OF_MEMORY} or
     * {@link #REFUSED_FOR_NATIVE_AUDIO}; throws IllegalStateException when the system has
     * no mixer.
     */
    static native long open();

    /** Stops the operation and frees the controller once no call uses it any more. */
    static native void close(long handle);

    // The starts take the identifier of a device (AudioDevice.id()), or null for the default one.

    static native boolean recordFile(long handle, String fileName, String deviceId);

    static native boolean recordBuffer(long handle, String deviceId);

    static native boolean playFile(long handle, String fileName, String deviceId);

    static native boolean playBuffer(long handle, String deviceId);

    /** Pauses what runs; true when it is paused afterwards, false when nothing runs or the device refused. */
    static native boolean pause(long handle);

    /** Resumes what runs; true when it runs unpaused afterwards, false when nothing runs or the device refused. */
    static native boolean resume(long handle);

    /** Stops the operation; blocks for at most about a second. */
    static native boolean stop(long handle);

    /** Ends the current or next {@link #awaitReport} of this handle at once. */
    static native void wake(long handle);

    /**
     * Offers {@code piece[0..pieceLength-1]} (null for none) to a playback from memory,
     * then waits at most {@code timeoutMs} (at once when the piece was taken) for the
     * library to have something to report, or for {@link #wake}, and fills the report's
     * arrays with all there is. {@code flags}: {@link OperationReport#RECORDS},
     * {@link OperationReport#LAST_PIECE}. False, with nothing taken, for a closed handle
     * or arrays too short.
     */
    static native boolean awaitReport(long handle, int timeoutMs, int flags, byte[] piece, int pieceLength,
            long[] fields, byte[] blocks, short[] pcm, byte[] text);

    /** The ordinal of the {@link SpeechException.Reason} of a sound error code. */
    static native int soundFailureReason(int code);

    /** Recordings started afterwards hand each encoded block's samples to the reports. */
    static native boolean tapPcm(long handle);

    /** The playback's volume, a linear factor of the amplitude from 0 to 1. */
    static native boolean setVolume(long handle, float linear);
}
