import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.ByteArrayInputStream;
import java.io.File;
import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.Arrays;
import java.util.List;
import java.util.concurrent.TimeUnit;
import javax.sound.sampled.AudioFileFormat;
import javax.sound.sampled.AudioInputStream;
import javax.sound.sampled.AudioSystem;
import javax.sound.sampled.UnsupportedAudioFileException;
import nativeaudio.SpeechCodec;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.Timeout;
import org.junit.jupiter.api.io.TempDir;

/**
 * The javax.sound service providers, found by AudioSystem as any program finds them:
 * an encoded file (known by its extension) reads as the speechcodec tool decodes it,
 * AudioSystem.write encodes as the tool does, and what cannot be recognised is refused.
 */
@Timeout(60)
class PackageProviderTest {
    @TempDir
    static Path scratch;
    private static short[] speech;
    private static byte[] frames;
    private static Path encoded;

    @BeforeAll
    static void encode() throws Exception {
        speech = Speech.sample("Front_Center");
        frames = Speech.encode(speech, scratch);
        encoded = Files.write(scratch.resolve("speech." + SpeechCodec.FILE_EXTENSION), frames);
    }

    private static short[] samplesOf(AudioInputStream audio) throws IOException {
        try (audio) {
            assertTrue(audio.getFormat().matches(SpeechCodec.PCM_FORMAT), audio.getFormat().toString());
            return Speech.fromBytes(audio.readAllBytes());
        }
    }

    @Test
    void anEncodedFileReadsAsTheToolDecodesIt() throws Exception {
        short[] tool = Speech.decode(frames, false, scratch);
        AudioInputStream audio = AudioSystem.getAudioInputStream(encoded.toFile());
        assertEquals(tool.length, audio.getFrameLength(), "the length told before reading");
        assertArrayEquals(tool, samplesOf(audio), "from a file");
        assertArrayEquals(tool, samplesOf(AudioSystem.getAudioInputStream(encoded.toUri().toURL())), "from a URL");

        AudioFileFormat format = AudioSystem.getAudioFileFormat(encoded.toFile());
        assertEquals(SpeechCodec.FILE_TYPE, format.getType());
        assertEquals(tool.length, format.getFrameLength());
    }

    @Test
    void audioSystemWriteEncodesAsTheToolDoes() throws Exception {
        File out = scratch.resolve("written.enc").toFile();
        AudioInputStream pcm = new AudioInputStream(new ByteArrayInputStream(Speech.toBytes(speech)),
                SpeechCodec.PCM_FORMAT, speech.length);
        assertTrue(Arrays.asList(AudioSystem.getAudioFileTypes(pcm)).contains(SpeechCodec.FILE_TYPE));
        int written = AudioSystem.write(pcm, SpeechCodec.FILE_TYPE, out);
        assertEquals(frames.length, written);
        assertArrayEquals(frames, Files.readAllBytes(out.toPath()));
    }

    @Test
    void whatCannotBeRecognisedIsRefusedAndDamagedFilesNamed() throws Exception {
        assertThrows(UnsupportedAudioFileException.class,
                () -> AudioSystem.getAudioInputStream(new ByteArrayInputStream(frames)), "a stream of frames");
        Path otherName = Files.write(scratch.resolve("speech.frames"), frames);
        assertThrows(UnsupportedAudioFileException.class, () -> AudioSystem.getAudioInputStream(otherName.toFile()),
                "frames without the extension");
        Path partial = Files.write(scratch.resolve("partial.enc"), Arrays.copyOf(frames, 31));
        IOException damaged = assertThrows(IOException.class, () -> AudioSystem.getAudioInputStream(partial.toFile()));
        assertTrue(damaged.getMessage().contains(partial.toString()), damaged.getMessage());
    }

    @Test
    void onTheModulePathTheModuleProvidesTheReader() throws Exception {
        List<String> command = List.of(TestSetup.javaExecutable().toString(),
                "--module-path", TestSetup.jar().toString(), "--add-modules", "nativeaudio",
                "-cp", TestSetup.testClasses().toString(), "ProviderProbe", encoded.toString());
        Process process = new ProcessBuilder(command).redirectErrorStream(true).start();
        String output = new String(process.getInputStream().readAllBytes(), StandardCharsets.UTF_8).trim();
        assertTrue(process.waitFor(30, TimeUnit.SECONDS), "the probe hangs");
        assertEquals(SpeechCodec.FILE_TYPE + " " + Speech.decode(frames, false, scratch).length, output);
    }
}
