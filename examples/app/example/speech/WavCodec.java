package example.speech;

import java.io.File;
import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import javax.sound.sampled.AudioFileFormat;
import javax.sound.sampled.AudioInputStream;
import javax.sound.sampled.AudioSystem;
import javax.sound.sampled.UnsupportedAudioFileException;
import nativeaudio.SpeechCodec;

/**
 * Encodes a WAV file into frames, or decodes frames into a WAV file, with no sound device.
 *
 * <pre>
 * java -cp build/java/nativeaudio.jar:CLASSES example.speech.WavCodec encode IN.wav OUT.enc
 * java -cp build/java/nativeaudio.jar:CLASSES example.speech.WavCodec decode IN.enc OUT.wav
 * </pre>
 */
public final class WavCodec {
    private WavCodec() {
    }

    public static void main(String[] args) throws IOException, UnsupportedAudioFileException {
        if (args.length != 3 || !(args[0].equals("encode") || args[0].equals("decode"))) {
            System.err.println("usage: WavCodec encode IN.wav OUT.enc | decode IN.enc OUT.wav");
            System.exit(2);
        }
        Path in = Path.of(args[1]);
        Path out = Path.of(args[2]);
        if (args[0].equals("encode")) {
            try (AudioInputStream audio = AudioSystem.getAudioInputStream(in.toFile())) {
                Files.write(out, SpeechCodec.encodeAll(audio));
            }
        } else {
            byte[] frames = Files.readAllBytes(in);
            int whole = frames.length - frames.length % SpeechCodec.FRAME_BYTES;
            if (whole < frames.length) {
                System.err.println("ignoring a partial frame of " + (frames.length - whole) + " bytes at the end");
            }
            byte[] wholeFrames = java.util.Arrays.copyOf(frames, whole);
            try (AudioInputStream audio = SpeechCodec.decodeToAudio(wholeFrames)) {
                File file = out.toFile();
                AudioSystem.write(audio, AudioFileFormat.Type.WAVE, file);
            }
        }
    }
}
