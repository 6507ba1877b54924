import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.ByteArrayInputStream;
import java.io.ByteArrayOutputStream;
import java.io.File;
import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.Arrays;
import java.util.List;
import java.util.concurrent.TimeUnit;
import java.util.stream.Stream;
import javax.sound.sampled.AudioFileFormat;
import javax.sound.sampled.AudioInputStream;
import javax.sound.sampled.AudioSystem;
import javax.sound.sampled.UnsupportedAudioFileException;
import nativeaudio.SpeechCodec;
import nativeaudio.SpeechFileReader;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.Timeout;
import org.junit.jupiter.api.function.Executable;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;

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
        assertThrows(UnsupportedAudioFileException.class, () -> AudioSystem.getAudioInputStream(partial.toFile()),
                "no reader knows a partial frame");
        UnsupportedAudioFileException damaged = assertThrows(UnsupportedAudioFileException.class,
                () -> new SpeechFileReader().getAudioInputStream(partial.toFile()));
        assertTrue(damaged.getMessage().contains(partial.toString()), damaged.getMessage());
    }

    /** A file named *.enc whose bytes are not encoded frames: a partial frame, or another format's header. */
    static Stream<Arguments> notFrames() throws Exception {
        ByteArrayOutputStream wave = new ByteArrayOutputStream();
        AudioSystem.write(new AudioInputStream(new ByteArrayInputStream(Speech.toBytes(speech)),
                SpeechCodec.PCM_FORMAT, speech.length), AudioFileFormat.Type.WAVE, wave);
        byte[] wholeFramesOfWave = Arrays.copyOf(wave.toByteArray(), wave.size() / 30 * 30);
        return Stream.of(Arguments.of("29 bytes", Arrays.copyOf(frames, 29)),
                Arguments.of("a WAVE file", wave.toByteArray()),
                Arguments.of("whole frames' worth of a WAVE file", wholeFramesOfWave),
                Arguments.of("whole frames' worth of an AU file", Arrays.copyOf(au(), 300)));
    }

    private static byte[] au() throws IOException {
        ByteArrayOutputStream au = new ByteArrayOutputStream();
        AudioSystem.write(new AudioInputStream(new ByteArrayInputStream(Speech.toBytes(speech)),
                SpeechCodec.PCM_FORMAT, speech.length), AudioFileFormat.Type.AU, au);
        return au.toByteArray();
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("notFrames")
    void aFileOrUrlNamedEncThatHoldsNoFramesIsRefusedAlikeSoThatOtherReadersMayTry(String what, byte[] bytes)
            throws Exception {
        Path file = Files.write(scratch.resolve("a.enc"), bytes);
        SpeechFileReader reader = new SpeechFileReader();
        List<Executable> reads = List.of(() -> reader.getAudioInputStream(file.toFile()),
                () -> reader.getAudioFileFormat(file.toFile()),
                () -> reader.getAudioInputStream(file.toUri().toURL()),
                () -> reader.getAudioFileFormat(file.toUri().toURL()),
                () -> reader.getAudioInputStream(new ByteArrayInputStream(bytes)));
        for (Executable read : reads) {
            assertThrows(UnsupportedAudioFileException.class, read, what);
        }
    }

    @Test
    void aWaveFileNamedEncReadsThroughTheWaveReader() throws Exception {
        Path file = scratch.resolve("wave.enc");
        AudioSystem.write(new AudioInputStream(new ByteArrayInputStream(Speech.toBytes(speech)),
                SpeechCodec.PCM_FORMAT, speech.length), AudioFileFormat.Type.WAVE, file.toFile());
        assertArrayEquals(speech, samplesOf(AudioSystem.getAudioInputStream(file.toFile())), "from the file");
        assertArrayEquals(speech, samplesOf(AudioSystem.getAudioInputStream(file.toUri().toURL())), "from a URL");
        assertEquals(AudioFileFormat.Type.WAVE, AudioSystem.getAudioFileFormat(file.toFile()).getType());
    }

    @Test
    void aFolderNamedEncIsToldAsAFolder() throws Exception {
        Path folder = Files.createDirectories(scratch.resolve("d.enc"));
        IOException refused = assertThrows(IOException.class,
                () -> new SpeechFileReader().getAudioInputStream(folder.toFile()));
        assertTrue(refused.getMessage().contains("is a folder"), refused.getMessage());
        assertFalse(refused.getMessage().contains("bytes"), refused.getMessage());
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
