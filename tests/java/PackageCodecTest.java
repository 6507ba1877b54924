import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.ByteArrayInputStream;
import java.io.ByteArrayOutputStream;
import java.io.IOException;
import java.io.InputStream;
import java.nio.ByteBuffer;
import java.nio.ByteOrder;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.Arrays;
import java.util.ConcurrentModificationException;
import java.util.concurrent.CountDownLatch;
import java.util.concurrent.ExecutorService;
import java.util.concurrent.Executors;
import java.util.concurrent.Future;
import java.util.concurrent.TimeUnit;
import javax.sound.sampled.AudioFileFormat;
import javax.sound.sampled.AudioFormat;
import javax.sound.sampled.AudioInputStream;
import javax.sound.sampled.AudioSystem;
import nativeaudio.SpeechCodec;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.Timeout;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.ValueSource;

/**
 * The Java codec against the speechcodec tool on the same input: identical frames and
 * identical samples, whole-stream and in pieces; and its refusals. No sound server.
 */
@Timeout(60)
class PackageCodecTest {
    @TempDir
    static Path scratch;
    private static short[] speech;

    @BeforeAll
    static void speech() throws IOException {
        speech = Speech.concat(Speech.sample("Front_Center"), Speech.sample("Front_Left"));
    }

    /** Writes 16 kHz mono 16-bit PCM as a WAV file with the JDK's writer. */
    private static Path wav(short[] pcm, String name) throws IOException {
        Path file = scratch.resolve(name);
        AudioInputStream audio = new AudioInputStream(new ByteArrayInputStream(Speech.toBytes(pcm)),
                SpeechCodec.PCM_FORMAT, pcm.length);
        AudioSystem.write(audio, AudioFileFormat.Type.WAVE, file.toFile());
        return file;
    }

    private static short[] samplesOfWav(Path file) throws Exception {
        try (AudioInputStream audio = AudioSystem.getAudioInputStream(file.toFile())) {
            assertTrue(audio.getFormat().matches(SpeechCodec.PCM_FORMAT), audio.getFormat().toString());
            return Speech.fromBytes(audio.readAllBytes());
        }
    }

    /**
     * Lengths around the frame and delay boundaries: the tool pads a partial last frame
     * and adds two frames of silence, and the Java codec must do exactly the same.
     */
    @ParameterizedTest(name = "{0} samples")
    @ValueSource(ints = {1, 239, 240, 241, 480, 4321, 40007})
    void framesAndSamplesEqualTheToolsOnTheSameWav(int length) throws Exception {
        short[] pcm = Arrays.copyOf(speech, length);
        Path wav = wav(pcm, "in-" + length + ".wav");
        Path toolFrames = scratch.resolve("tool-" + length + ".enc");
        Speech.runTool("encode", wav.toString(), toolFrames.toString());
        byte[] expected = Files.readAllBytes(toolFrames);
        assertEquals((pcm.length + 239) / 240 + 2, expected.length / 30, "the tool's frame count");

        byte[] fromWav;
        try (AudioInputStream audio = AudioSystem.getAudioInputStream(wav.toFile())) {
            fromWav = SpeechCodec.encodeAll(audio);
        }
        assertArrayEquals(expected, fromWav, "frames from the WAV");
        assertArrayEquals(expected, SpeechCodec.encodeAll(pcm), "frames from the samples");

        Path toolWav = scratch.resolve("tool-" + length + ".wav");
        Speech.runTool("decode", toolFrames.toString(), toolWav.toString());
        Path javaWav = scratch.resolve("java-" + length + ".wav");
        AudioSystem.write(SpeechCodec.decodeToAudio(expected), AudioFileFormat.Type.WAVE, javaWav.toFile());
        assertArrayEquals(samplesOfWav(toolWav), samplesOfWav(javaWav), "decoded samples, delay trimmed");
        assertArrayEquals(Speech.decode(expected, true, scratch), SpeechCodec.decodeAll(expected, true),
                "decoded samples, delay kept");
    }

    @Test
    void encodingInPiecesOfAnySizeGivesTheSameFrames() {
        byte[] whole = SpeechCodec.encodeAll(speech);
        for (int piece : new int[] {1, 7, 239, 240, 241, 1000}) {
            ByteArrayOutputStream frames = new ByteArrayOutputStream();
            try (SpeechCodec codec = new SpeechCodec()) {
                for (int at = 0; at < speech.length; at += piece) {
                    frames.writeBytes(codec.encode(speech, at, Math.min(piece, speech.length - at)));
                }
                frames.writeBytes(codec.finish());
            }
            assertArrayEquals(whole, frames.toByteArray(), "pieces of " + piece + " samples");
        }
    }

    @Test
    void decodingFrameByFrameContinuesTheStreamAndResetStartsAfresh() {
        byte[] frames = SpeechCodec.encodeAll(speech);
        short[] whole = SpeechCodec.decodeAll(frames, true);
        try (SpeechCodec codec = new SpeechCodec()) {
            short[] first = codec.decode(frames, 0, 30);
            short[] rest = codec.decode(frames, 30, frames.length - 30);
            assertArrayEquals(whole, Speech.concat(first, rest));
            codec.resetDecoder();
            assertArrayEquals(first, codec.decode(frames, 0, 30), "after resetDecoder");
        }
    }

    @Test
    void concealedFramesAreTheToolsForTheSameLosses() throws Exception {
        byte[] frames = SpeechCodec.encodeAll(speech);
        int frameCount = frames.length / SpeechCodec.FRAME_BYTES;
        Path lost = scratch.resolve("lost.txt");
        Files.writeString(lost, "10 30-32 " + (frameCount - 5) + "\n");
        Path in = scratch.resolve("lossy.enc");
        Path out = scratch.resolve("lossy.raw");
        Files.write(in, frames);
        Speech.runTool("decode", "--raw", "--keep-delay", "--lost-frames", lost.toString(), in.toString(), out.toString());
        short[] expected = Speech.fromBytes(Files.readAllBytes(out));

        ByteArrayOutputStream decoded = new ByteArrayOutputStream();
        try (SpeechCodec codec = new SpeechCodec()) {
            for (int i = 0; i < frameCount; i++) {
                boolean isLost = i == 10 || (i >= 30 && i <= 32) || i == frameCount - 5;
                short[] pcm = isLost ? codec.conceal() : codec.decode(frames, i * SpeechCodec.FRAME_BYTES,
                        SpeechCodec.FRAME_BYTES);
                assertEquals(SpeechCodec.FRAME_SAMPLES, pcm.length);
                decoded.writeBytes(Speech.toBytes(pcm));
            }
        }
        SpeechCodec closed = new SpeechCodec();
        closed.close();
        assertThrows(IllegalStateException.class, closed::conceal, "concealing after close");
        assertArrayEquals(expected, Speech.fromBytes(decoded.toByteArray()));
        assertTrue(!Arrays.equals(expected, SpeechCodec.decodeAll(frames, true)), "the losses change the output");
    }

    @Test
    void otherPcmFormatsAreConvertedByTheJdk() throws Exception {
        short[] pcm = Arrays.copyOf(speech, 16000);
        byte[] expected = SpeechCodec.encodeAll(pcm);
        // Big-endian is a lossless conversion: the same frames.
        ByteBuffer bigEndian = ByteBuffer.allocate(pcm.length * 2).order(ByteOrder.BIG_ENDIAN);
        bigEndian.asShortBuffer().put(pcm);
        AudioFormat big = new AudioFormat(16000, 16, 1, true, true);
        assertArrayEquals(expected, SpeechCodec.encodeAll(
                new AudioInputStream(new ByteArrayInputStream(bigEndian.array()), big, pcm.length)));
        // One second at 48 kHz stereo is resampled and mixed down: one second of frames.
        AudioFormat stereo = new AudioFormat(48000, 16, 2, true, false);
        byte[] silence = new byte[48000 * 4];
        byte[] frames = SpeechCodec.encodeAll(new AudioInputStream(new ByteArrayInputStream(silence), stereo, 48000));
        int frameCount = frames.length / 30;
        assertTrue(frameCount >= 16000 / 240 + 1 && frameCount <= 16000 / 240 + 4, frameCount + " frames for 1 s");
    }

    @Test
    void partialFramesAndUseAfterTheEndAreRefused() {
        SpeechCodec codec = new SpeechCodec();
        IllegalArgumentException partial = assertThrows(IllegalArgumentException.class,
                () -> codec.decode(new byte[31]));
        assertTrue(partial.getMessage().contains("partial frame of 1 bytes"), partial.getMessage());
        assertThrows(IndexOutOfBoundsException.class, () -> codec.decode(new byte[60], 40, 30));
        assertThrows(IndexOutOfBoundsException.class, () -> codec.encode(new short[10], 5, 6));
        codec.encode(new short[100]);
        assertEquals(90, codec.finish().length, "the held samples and two frames of silence");
        assertThrows(IllegalStateException.class, () -> codec.encode(new short[240]), "encoding after finish");
        codec.close();
        codec.close();
        assertThrows(IllegalStateException.class, () -> codec.decode(new byte[30]), "decoding after close");
    }

    @Test
    void aSecondThreadIsRefusedAndTheStreamStaysIntact() throws Exception {
        CountDownLatch reading = new CountDownLatch(1);
        CountDownLatch release = new CountDownLatch(1);
        byte[] pcm = Speech.toBytes(Arrays.copyOf(speech, 4800));
        // A stream that stalls halfway, holding the codec inside encode().
        InputStream stalling = new InputStream() {
            private int at;

            @Override
            public int read() throws IOException {
                if (at == pcm.length / 2) {
                    reading.countDown();
                    try {
                        assertTrue(release.await(20, TimeUnit.SECONDS));
                    } catch (InterruptedException e) {
                        throw new IOException(e);
                    }
                }
                return at < pcm.length ? pcm[at++] & 0xFF : -1;
            }
        };
        ExecutorService other = Executors.newSingleThreadExecutor();
        try (SpeechCodec codec = new SpeechCodec()) {
            Future<byte[]> encoding = other.submit(() -> codec.encode(
                    new AudioInputStream(stalling, SpeechCodec.PCM_FORMAT, pcm.length / 2)));
            assertTrue(reading.await(20, TimeUnit.SECONDS));
            ConcurrentModificationException refused = assertThrows(ConcurrentModificationException.class,
                    () -> codec.encode(new short[240]));
            assertTrue(refused.getMessage().contains("not shared between threads"), refused.getMessage());
            assertThrows(ConcurrentModificationException.class, codec::close);
            release.countDown();
            assertArrayEquals(SpeechCodec.encodeAll(Arrays.copyOf(speech, 4800)), encoding.get(20, TimeUnit.SECONDS),
                    "the refused call changed the stream");
        } finally {
            other.shutdownNow();
        }
    }
}
