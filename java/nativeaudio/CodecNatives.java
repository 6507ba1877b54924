package nativeaudio;

import nativeaudio.internal.NativeLibrary;

/** One native codec per handle; bound to the native functions when the library is loaded. */
final class CodecNatives {
    static {
        NativeLibrary.load();
    }

    private CodecNatives() {
    }

    /** A new codec, or 0 when memory ran out. */
    static native long create();

    static native void destroy(long codec);

    /** Encodes {@code frames} frames; false (nothing done) when a range lies outside an array. */
    static native boolean encodeFrames(long codec, short[] pcm, int pcmOffset, int frames, byte[] out, int outOffset);

    /** Decodes {@code frames} frames; false (nothing done) when a range lies outside an array. */
    static native boolean decodeFrames(long codec, byte[] in, int inOffset, int frames, short[] pcm, int pcmOffset);

    /** Conceals one lost frame into 240 samples; false (nothing done) when they do not fit the array. */
    static native boolean concealFrame(long codec, short[] pcm, int pcmOffset);

    static native void resetDecoder(long codec);
}
