import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertSame;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static org.junit.jupiter.api.Assertions.fail;

import java.io.ByteArrayOutputStream;
import java.io.InputStream;
import java.nio.file.Files;
import java.nio.file.Path;
import java.time.Duration;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.concurrent.TimeUnit;
import java.util.stream.Stream;
import nativeaudio.PcmListener;
import nativeaudio.RecordingListener;
import nativeaudio.SpeechCodec;
import nativeaudio.SpeechException;
import nativeaudio.SpeechPlayer;
import nativeaudio.SpeechRecorder;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.Timeout;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;

/**
 * A recorder and a player of the package at the same time, on the private sound server
 * whose microphone and speaker are separate sinks: the recording is exactly the encoding
 * of what the microphone heard and the speaker hears every sample; the class NativeAudio
 * and the package keep apart; a player's volume on the speaker; the recorder's PCM
 * listener, checked against the frames by encoding its samples again.
 */
@Timeout(120)
class PackageDuplexTest {
    private static final int BLOCK_SAMPLES = 720;
    /** How long the last sound played takes to reach the recording of the speaker. */
    private static final long SPEAKER_LATENCY_MS = 300;

    @TempDir
    static Path scratch;
    /** What the microphone hears, once. */
    private static short[] answer;
    /** About 2.5 s of speech, encoded: the prompt played. */
    private static byte[] prompt;
    private static int speakerFiles;

    @BeforeAll
    static void speech() throws Exception {
        answer = Speech.sample("Front_Center");
        prompt = Speech.encode(Speech.concat(Speech.sample("Front_Left"), Speech.sample("Front_Center")), scratch);
    }

    private static SoundServer.Speaker speaker() throws Exception {
        return new SoundServer.Speaker(scratch.resolve("duplex-speaker-" + (++speakerFiles) + ".raw"));
    }

    /** Collects the PCM blocks a recorder hands over, in order. */
    static final class PcmBlocks implements PcmListener {
        private final List<short[]> blocks = new ArrayList<>();
        private final List<String> threads = new ArrayList<>();

        @Override
        public synchronized void samples(short[] samples) {
            assertEquals(BLOCK_SAMPLES, samples.length);
            blocks.add(samples);
            threads.add(Thread.currentThread().getName());
        }

        synchronized short[] all() {
            return Speech.concat(blocks.toArray(new short[0][]));
        }

        synchronized List<String> threads() {
            return List.copyOf(threads);
        }
    }

    @Test
    void recordsWhilePlayingTheEncodingOfExactlyWhatTheMicrophoneHeardAndTheSpeakerHearsEverySample()
            throws Exception {
        byte[] longPrompt = concat(prompt, prompt, prompt);
        short[] promptDecoded = Speech.decode(longPrompt, true, scratch);
        PcmBlocks pcm = new PcmBlocks();
        PackageRecorderTest.Collected collected = new PackageRecorderTest.Collected();
        byte[] frames;
        short[] heard;
        try (SoundServer.Speaker speaker = speaker();
                SpeechPlayer player = SpeechPlayer.play(longPrompt);
                SpeechRecorder recorder = SpeechRecorder.recordToMemory(collected, pcm)) {
            Eventually.until(() -> collected.lastSeconds() > 0, "the recording's first block");
            Process microphone = SoundServer.speakOnce(answer);
            assertTrue(microphone.waitFor(20, TimeUnit.SECONDS), "the answer was not spoken");
            // The server took the whole answer; it is recorded once the recording is
            // half a second further on (the microphone's and the recorder's latency).
            double spoken = collected.lastSeconds();
            Eventually.until(() -> collected.lastSeconds() >= spoken + 0.5, "the answer's end recorded");
            assertFalse(player.completion().isDone(), "the prompt ended before the answer: nothing overlapped");
            recorder.stop();
            frames = recorder.frames();
            assertEquals(0, recorder.droppedBlocks());
            assertEquals(0, recorder.droppedPcmBlocks());
            PackageAudio.frames(player.awaitEnd(Duration.ofSeconds(30)));
            speaker.awaitFurther(SPEAKER_LATENCY_MS);
            heard = speaker.finish();
        }
        Speech.assertContainsExactly(heard, promptDecoded, "the prompt played while recording");
        short[] captured = pcm.all();
        assertEquals(frames.length / SpeechCodec.FRAME_BYTES * SpeechCodec.FRAME_SAMPLES, captured.length,
                "the PCM listener got other blocks than were recorded");
        try (SpeechCodec codec = new SpeechCodec()) {
            assertArrayEquals(frames, codec.encode(captured), "the listener's samples are not those encoded");
        }
        assertSpeechInSilence(captured, answer);
        assertTrue(pcm.threads().stream().allMatch("nativeaudio recorder pcm"::equals), "threads " + pcm.threads());
    }

    /**
     * {@code captured} is silence, exactly {@code speech}, then silence: the speech sample
     * for sample (where the feed into the microphone fell behind, the server put in a
     * few gaps of silence, which the microphone heard as such), and no other sound.
     */
    private static void assertSpeechInSilence(short[] captured, short[] speech) {
        Speech.assertContainsExactly(captured, speech, "the answer in the recording");
        // A new stream on PipeWire may be handed the last cycle its source kept from
        // sound played before the recording began (up to one 32-ms cycle): the first
        // block, recorded before the answer was spoken, is not counted.
        short[] afterFirstBlock = Arrays.copyOfRange(captured, BLOCK_SAMPLES, captured.length);
        assertEquals(nonZero(speech), nonZero(afterFirstBlock), "samples of other sound than the answer were recorded");
    }

    private static long nonZero(short[] samples) {
        long count = 0;
        for (short sample : samples) {
            count += sample != 0 ? 1 : 0;
        }
        return count;
    }

    private interface NativeStart {
        boolean start();
    }

    @Test
    void nativeAudioAndThePackageNeverRunAtOnce(@TempDir Path dir) throws Exception {
        Path played = dir.resolve("played.enc");
        Files.write(played, prompt);
        Path refusedFile = dir.resolve("refused.enc");
        List<NativeStart> starts = List.of(NativeAudio::RecordBuffer, NativeAudio::PlayBuffer,
                () -> NativeAudio.RecordFile(refusedFile.toString()), () -> NativeAudio.PlayFile(played.toString()));
        assertTrue(NativeAudio.NewJavaClass16k());
        try {
            try (SpeechRecorder recorder = SpeechRecorder.recordToMemory()) {
                for (int i = 0; i < starts.size(); i++) {
                    assertFalse(starts.get(i).start(), "NativeAudio's start " + i + " while a recorder runs");
                }
                assertFalse(Files.exists(refusedFile), "a refused NativeAudio recording created its file");
                assertFalse(recorder.completion().isDone(), "NativeAudio's refused starts ended the recorder");
            }
            // Once the package has ended, NativeAudio starts as it always did, and the
            // package is refused while it runs.
            assertTrue(NativeAudio.RecordBuffer());
            for (Start start : List.<Start>of(() -> SpeechPlayer.play(prompt), SpeechRecorder::recordToMemory)) {
                SpeechException refused = assertThrows(SpeechException.class, start::start);
                assertEquals(SpeechException.Reason.BUSY, refused.reason());
                assertTrue(refused.getMessage().contains("NativeAudio"), refused.getMessage());
            }
            assertTrue(NativeAudio.Stop());
            double[] time = new double[1];
            Eventually.until(() -> NativeAudio.FunIsStopRecording(time), "NativeAudio's stop report");
            try (SpeechPlayer player = SpeechPlayer.play(new byte[300])) {
                player.awaitEnd(Duration.ofSeconds(10));
            }
        } finally {
            NativeAudio.DeleteJavaClass16k();
        }
    }

    private interface Start {
        AutoCloseable start() throws SpeechException;
    }

    @Test
    void aVolumeGivenAtTheStartScalesTheSpeechOnTheSpeaker() throws Exception {
        double full = energy(heardPlaying(Double.NaN));
        double half = energy(heardPlaying(0.5));
        double decibels = 10 * Math.log10(half / full);
        assertEquals(20 * Math.log10(0.5), decibels, 0.5, "volume 0.5 on the speaker");
    }

    private static short[] heardPlaying(double volume) throws Exception {
        try (SoundServer.Speaker speaker = speaker();
                SpeechPlayer player = Double.isNaN(volume) ? SpeechPlayer.play(prompt)
                        : SpeechPlayer.play(prompt, played -> { }, volume)) {
            assertEquals(Double.isNaN(volume) ? 1.0 : volume, player.volume());
            player.awaitEnd(Duration.ofSeconds(20));
            speaker.awaitFurther(SPEAKER_LATENCY_MS);
            return speaker.finish();
        }
    }

    private static double energy(short[] signal) {
        return Speech.energy(signal, 0, signal.length);
    }

    @Test
    void aVolumeSetDuringPlaybackSilencesTheRestAndIsRefusedOutsideItsRange() throws Exception {
        short[] promptDecoded = Speech.decode(prompt, true, scratch);
        short[] heard;
        try (SoundServer.Speaker speaker = speaker()) {
            PackagePlayerTest.PlaybackListenerLog log = new PackagePlayerTest.PlaybackListenerLog();
            try (SpeechPlayer player = SpeechPlayer.play(prompt, log)) {
                for (double wrong : new double[] {-0.1, 1.5, Double.NaN}) {
                    assertThrows(IllegalArgumentException.class, () -> player.setVolume(wrong));
                }
                Eventually.until(() -> log.lastSeconds() >= 0.9, "a second of playback");
                player.setVolume(0.0);
                assertEquals(0.0, player.volume());
                player.awaitEnd(Duration.ofSeconds(20));
            }
            heard = speaker.finish();
        }
        int first = 0;
        while (first < heard.length && heard[first] == 0) {
            first++;
        }
        int second = Speech.SAMPLE_RATE;
        assertTrue(energy(java.util.Arrays.copyOfRange(heard, first, first + second / 2)) > 0, "nothing played");
        // Muted by 1.6 s into the prompt at the latest: the time is reported as heard, and
        // the request reaches the server within milliseconds.
        int mutedFrom = first + second * 16 / 10;
        int end = Math.min(heard.length, first + promptDecoded.length);
        assertTrue(mutedFrom < end, "the prompt is too short for the test");
        for (int i = mutedFrom; i < end; i++) {
            assertEquals(0, heard[i], "sample " + (i - first) + " of the prompt after the volume was set to 0");
        }
    }

    static Stream<Arguments> recordingsWithPcm() {
        return Stream.of(
                Arguments.of("into a file", (RecordingTarget) pcm -> {
                    Path file = Files.createTempFile(scratch, "pcm-", ".enc");
                    return new Recorded(SpeechRecorder.recordToFile(file, new RecordingListener() { }, pcm),
                            () -> Files.readAllBytes(file));
                }),
                Arguments.of("into memory", (RecordingTarget) pcm -> {
                    SpeechRecorder recorder = SpeechRecorder.recordToMemory(new RecordingListener() { }, pcm);
                    return new Recorded(recorder, recorder::frames);
                }),
                Arguments.of("into a stream", (RecordingTarget) pcm -> {
                    SpeechRecorder recorder = SpeechRecorder.recordToStream(new RecordingListener() { }, pcm);
                    ByteArrayOutputStream read = new ByteArrayOutputStream();
                    Thread reader = new Thread(() -> {
                        try (InputStream in = recorder.frameStream()) {
                            in.transferTo(read);
                        } catch (Exception e) {
                            // The test compares what was read.
                        }
                    });
                    reader.start();
                    return new Recorded(recorder, () -> {
                        reader.join(10_000);
                        return read.toByteArray();
                    });
                }));
    }

    private interface RecordingTarget {
        Recorded start(PcmListener pcm) throws Exception;
    }

    private interface FramesRead {
        byte[] read() throws Exception;
    }

    private record Recorded(SpeechRecorder recorder, FramesRead frames) {
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("recordingsWithPcm")
    void thePcmListenerGetsExactlyTheSamplesEncoded(String name, RecordingTarget target) throws Exception {
        PcmBlocks pcm = new PcmBlocks();
        byte[] frames;
        SoundServer.Microphone microphone = new SoundServer.Microphone(answer);
        try {
            Recorded recorded = target.start(pcm);
            try (SpeechRecorder recorder = recorded.recorder()) {
                recorder.stopAfter(1.0);
                recorder.awaitEnd(Duration.ofSeconds(20));
                assertEquals(0, recorder.droppedPcmBlocks());
            }
            frames = recorded.frames().read();
        } finally {
            microphone.close();
        }
        assertTrue(frames.length >= 20 * SpeechRecorder.BLOCK_BYTES, name + ": " + frames.length + " bytes");
        try (SpeechCodec codec = new SpeechCodec()) {
            assertArrayEquals(frames, codec.encode(pcm.all()), name + ": the listener's samples are not those encoded");
        }
    }

    @Test
    void aSlowPcmListenerLosesBlocksOfItsOwnButTheRecordingNone() throws Exception {
        PcmBlocks pcm = new PcmBlocks();
        PcmListener slow = samples -> {
            pcm.samples(samples);
            sleep(400); // the slow listener under test
        };
        byte[] frames;
        int droppedPcm;
        SoundServer.Microphone microphone = new SoundServer.Microphone(answer);
        try (SpeechRecorder recorder = SpeechRecorder.recordToMemory(new RecordingListener() { }, slow)) {
            recorder.stopAfter(4.5);
            Duration duration = recorder.awaitEnd(Duration.ofSeconds(30));
            frames = recorder.frames();
            droppedPcm = recorder.droppedPcmBlocks();
            assertEquals(0, recorder.droppedBlocks(), "the recording lost blocks to a slow PCM listener");
            assertEquals(frames.length / 30, PackageAudio.frames(duration));
        } finally {
            microphone.close();
        }
        // 100 blocks in 4.5 s against 64 queued and one taken every 0.4 s.
        assertTrue(droppedPcm > 0, "no PCM block dropped");
        short[] taken = pcm.all();
        assertTrue(taken.length > 0 && taken.length < frames.length / 30 * 240, taken.length + " samples taken");
        // What the listener got is the start of the recording, in order and unchanged.
        try (SpeechCodec codec = new SpeechCodec()) {
            byte[] encoded = codec.encode(taken);
            assertArrayEquals(java.util.Arrays.copyOf(frames, encoded.length), encoded);
        }
    }

    @Test
    void aPcmListenerThatThrowsStopsTheRecordingWithItsException() throws Exception {
        IllegalStateException thrown = new IllegalStateException("pcm listener fault");
        SoundServer.Microphone microphone = new SoundServer.Microphone(answer);
        try (SpeechRecorder recorder = SpeechRecorder.recordToMemory(new RecordingListener() { }, samples -> {
            throw thrown;
        })) {
            SpeechException failure = PackageAudio.failure(recorder.completion());
            assertEquals(SpeechException.Reason.LISTENER_FAILED, failure.reason());
            assertSame(thrown, failure.getCause());
        } finally {
            microphone.close();
        }
    }

    private static byte[] concat(byte[]... parts) {
        ByteArrayOutputStream all = new ByteArrayOutputStream();
        for (byte[] part : parts) {
            all.writeBytes(part);
        }
        return all.toByteArray();
    }


    private static void sleep(long millis) {
        try {
            Thread.sleep(millis);
        } catch (InterruptedException e) {
            Thread.currentThread().interrupt();
        }
    }
}
