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
    /** Bytes of the array {@link #takeErrorKind} writes: 256 bytes of text and a zero byte. */
    static final int ERROR_TEXT_BYTES = 257;
    /** What {@link #open()} returns when memory ran out. */
    static final long OUT_OF_MEMORY = 0;
    /** What {@link #open()} returns while the class {@code NativeAudio} runs an operation. */
    static final long REFUSED_FOR_NATIVE_AUDIO = -1;
    /** Samples of a block the PCM tap hands over: 45 ms. */
    static final int PCM_BLOCK_SAMPLES = 720;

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

    /** True when this call paused, false when it resumed or nothing runs. */
    static native boolean pause(long handle);

    static native boolean stop(long handle);

    static native boolean getBuffer(long handle, byte[] frames);

    static native boolean setBuffer(long handle, byte[] frames, int length, boolean last);

    static native boolean takePlayStopped(long handle, double[] time);

    static native boolean takePlayTime(long handle, double[] time);

    static native boolean takeRecordStopped(long handle, double[] time);

    static native boolean takeRecordTime(long handle, double[] time);

    static native int takePeak(long handle);

    /**
     * The next error text once, as UTF-8 bytes with a zero byte (the record queue's
     * first), and the error's kind: {@code kind[0]} where it came from
     * (0 unknown, 1 sound device, 2 file, 3 memory, 4 operation not ended),
     * {@code kind[1]} that source's code.
     */
    static native boolean takeErrorKind(long handle, byte[] text, int[] kind);

    /** Recorded blocks dropped because the queue was full. */
    static native int droppedBlocks(long handle);

    /** Recordings started afterwards hand each encoded block's samples to {@link #takePcm}. */
    static native boolean tapPcm(long handle);

    /** The samples of the oldest encoded block into samples[0..719]. */
    static native boolean takePcm(long handle, short[] samples);

    /** Tapped blocks dropped because they were not taken in time. */
    static native int droppedPcmBlocks(long handle);

    /** The playback's volume, a linear factor of the amplitude from 0 to 1. */
    static native boolean setVolume(long handle, float linear);
}
