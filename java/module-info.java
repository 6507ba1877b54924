/**
 * Speech recording, playback and the speech codec through the native library
 * nativeaudio. See the package {@link nativeaudio}. Provides javax.sound readers and
 * writers of encoded speech files ({@link nativeaudio.SpeechFileReader},
 * {@link nativeaudio.SpeechFileWriter}).
 */
module nativeaudio {
    requires transitive java.desktop;

    exports nativeaudio;

    provides javax.sound.sampled.spi.AudioFileReader with nativeaudio.SpeechFileReader;
    provides javax.sound.sampled.spi.AudioFileWriter with nativeaudio.SpeechFileWriter;
}
