package nativeaudio;

import nativeaudio.internal.NativeLibrary;

/**
 * The library's recording and playback operations, bound to the native functions when
 * the library is loaded. The same functions serve the class {@code NativeAudio}, so
 * both share the one controller of the process.
 */
final class AudioNatives {
    /** Bytes of the array {@link #takeErrorKind} writes: 256 bytes of text and a zero byte. */
    static final int ERROR_TEXT_BYTES = 257;

    static {
        NativeLibrary.load();
    }

    private AudioNatives() {
    }

    static native int version();

    /** Replaces the controller; throws IllegalStateException when the system has no mixer. */
    static native boolean createController();

    static native boolean deleteController();

    static native boolean recordFile(String fileName);

    static native boolean recordBuffer();

    static native boolean playFile(String fileName);

    static native boolean playBuffer();

    /** True when this call paused, false when it resumed or nothing runs. */
    static native boolean pause();

    static native boolean stop();

    static native boolean getBuffer(byte[] frames);

    static native boolean resetBuffer();

    static native boolean setBuffer(byte[] frames, int length, boolean last);

    static native boolean takePlayStopped(double[] time);

    static native boolean takePlayTime(double[] time);

    static native boolean takeRecordStopped(double[] time);

    static native boolean takeRecordTime(double[] time);

    static native int takePeak();

    static native boolean isBuffering();

    /**
     * The next error text once, as UTF-8 bytes with a zero byte (the record queue's
     * first), and the error's kind: {@code kind[0]} where it came from
     * (0 unknown, 1 sound device, 2 file, 3 memory, 4 operation not ended),
     * {@code kind[1]} that source's code.
     */
    static native boolean takeErrorKind(byte[] text, int[] kind);

    /** Recorded blocks dropped because the queue was full, since the controller was made. */
    static native int droppedBlocks();
}
