package example;

import nativeaudio.SpeechCodec;
import nativeaudio.SpeechException;

/** Takes the package by its Maven coordinates: prints the frames of 15 ms of silence and a reason. */
public final class Consumer {
    private Consumer() {
    }

    public static void main(String[] args) {
        int frames = SpeechCodec.encodeAll(new short[SpeechCodec.FRAME_SAMPLES]).length / SpeechCodec.FRAME_BYTES;
        System.out.println(frames + " frames, " + SpeechException.Reason.BUSY);
    }
}
