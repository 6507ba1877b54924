/**
 * Speech recording, playback and the speech codec through the native library
 * nativeaudio. See the package {@link nativeaudio}.
 */
module nativeaudio {
    requires transitive java.desktop;

    exports nativeaudio;
}
