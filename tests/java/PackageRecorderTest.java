import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertSame;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.ByteArrayOutputStream;
import java.nio.file.Files;
import java.nio.file.Path;
import java.time.Duration;
import java.util.List;
import java.util.concurrent.CompletableFuture;
import java.util.concurrent.CopyOnWriteArrayList;
import java.util.concurrent.TimeUnit;
import nativeaudio.RecordingListener;
import nativeaudio.SpeechException;
import nativeaudio.SpeechPlayer;
import nativeaudio.SpeechRecorder;
import org.junit.jupiter.api.AfterEach;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.BeforeEach;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.Timeout;
import org.junit.jupiter.api.io.TempDir;

/**
 * SpeechRecorder on the private sound server, whose microphone plays known speech: to
 * file and to memory, the listener's reports, pause and resume, the one-at-a-time rule,
 * a failing listener.
 */
@Timeout(60)
class PackageRecorderTest {
    @TempDir
    static Path scratch;
    private static short[] speech;
    private SoundServer.Microphone microphone;

    @BeforeAll
    static void speech() throws Exception {
        speech = Speech.sample("Front_Center");
    }

    @BeforeEach
    void speak() throws Exception {
        microphone = new SoundServer.Microphone(speech);
    }

    @AfterEach
    void quiet() {
        microphone.close();
    }

    /** Collects what a recorder reports. */
    static final class Collected implements RecordingListener {
        final List<Double> times = new CopyOnWriteArrayList<>();
        final List<Integer> levels = new CopyOnWriteArrayList<>();
        final ByteArrayOutputStream blocks = new ByteArrayOutputStream();
        final List<String> threads = new CopyOnWriteArrayList<>();

        @Override
        public void elapsed(double seconds) {
            times.add(seconds);
            threads.add(Thread.currentThread().getName());
        }

        @Override
        public void level(int peak) {
            levels.add(peak);
        }

        @Override
        public synchronized void block(byte[] frames) {
            assertEquals(SpeechRecorder.BLOCK_BYTES, frames.length);
            blocks.writeBytes(frames);
        }

        void assertTimesRiseFromZero() {
            assertEquals(0.0, times.get(0), "the first time");
            for (int i = 1; i < times.size(); i++) {
                assertTrue(times.get(i) > times.get(i - 1), "times out of order: " + times);
            }
        }
    }

    @Test
    void recordingToFileStopsAtTheLimitAndDecodesToTheSpeech(@TempDir Path dir) throws Exception {
        Path file = dir.resolve(RecordingTest.UNUSUAL_NAME);
        Collected collected = new Collected();
        double duration;
        try (SpeechRecorder recorder = SpeechRecorder.recordToFile(file, collected)) {
            recorder.stopAfter(2.0);
            duration = recorder.awaitEnd(Duration.ofSeconds(20));
        }
        assertTrue(duration >= 2.0 && duration < 2.2, "stopped at " + duration);
        collected.assertTimesRiseFromZero();
        assertTrue(collected.levels.stream().anyMatch(level -> level > 5000), "levels " + collected.levels);
        assertEquals(0, collected.blocks.size(), "blocks reported for a file recording");
        assertTrue(collected.threads.stream().allMatch(name -> name.equals("nativeaudio recorder")));
        byte[] frames = Files.readAllBytes(file);
        assertEquals(0, frames.length % SpeechRecorder.BLOCK_BYTES);
        assertTrue(frames.length >= 35 * SpeechRecorder.BLOCK_BYTES, frames.length + " bytes in 2 s");
        PackageAudio.assertDecodesTo(frames, speech, scratch);
    }

    @Test
    void recordingToMemoryHandsEveryBlockToTheListenerAndKeepsThemAll() throws Exception {
        Collected collected = new Collected();
        SpeechRecorder recorder = SpeechRecorder.recordToMemory(collected);
        CompletableFuture<Double> completion = recorder.completion();
        while (collected.times.isEmpty() || collected.times.get(collected.times.size() - 1) < 2.0) {
            Thread.sleep(20);
        }
        double duration = recorder.stop();
        assertEquals(duration, completion.getNow(null), "stop() and completion() disagree");
        assertEquals(duration, recorder.stop(), "a second stop gives the same time");
        byte[] frames = recorder.frames();
        assertArrayEquals(collected.blocks.toByteArray(), frames, "the listener's blocks and frames() differ");
        int blocks = frames.length / SpeechRecorder.BLOCK_BYTES;
        // The time counts blocks captured; those taken lag it by at most a block in flight.
        assertEquals(duration, blocks * 0.045, 0.1, blocks + " blocks for " + duration + " s");
        PackageAudio.assertDecodesTo(frames, speech, scratch);
    }

    @Test
    void pauseHoldsTheTimeAndResumeGoesOn() throws Exception {
        Collected collected = new Collected();
        try (SpeechRecorder recorder = SpeechRecorder.recordToMemory(collected)) {
            awaitTime(collected, 0.5);
            recorder.pause();
            assertTrue(recorder.isPaused());
            Thread.sleep(150);   // a block in flight may still arrive
            int reports = collected.times.size();
            int blocks = recorder.frames().length;
            Thread.sleep(700);
            assertEquals(reports, collected.times.size(), "the time went on while paused");
            assertEquals(blocks, recorder.frames().length, "blocks arrived while paused");
            recorder.pause();
            assertTrue(recorder.isPaused(), "a second pause must not resume");
            recorder.resume();
            assertFalse(recorder.isPaused());
            double pausedAt = collected.times.get(reports - 1);
            awaitTime(collected, pausedAt + 0.3);
            double duration = recorder.stop();
            assertTrue(duration < pausedAt + 1.5, "the pause was counted: " + duration + " after " + pausedAt);
        }
    }

    private static void awaitTime(Collected collected, double seconds) throws InterruptedException {
        long deadline = System.nanoTime() + TimeUnit.SECONDS.toNanos(10);
        while (collected.times.isEmpty() || collected.times.get(collected.times.size() - 1) < seconds) {
            assertTrue(System.nanoTime() < deadline, "no time of " + seconds + " s; times " + collected.times);
            Thread.sleep(10);
        }
    }

    @Test
    void oneOperationAtATimeAndTheNextMayStartFromTheCompletion(@TempDir Path dir) throws Exception {
        Collected collected = new Collected();
        SpeechRecorder recorder = SpeechRecorder.recordToMemory(collected);
        awaitTime(collected, 0.2);
        for (Runnable start : List.<Runnable>of(
                () -> expectBusy(() -> SpeechRecorder.recordToMemory()),
                () -> expectBusy(() -> SpeechRecorder.recordToFile(dir.resolve("other.enc"))),
                () -> expectBusy(() -> SpeechPlayer.play(new byte[300])))) {
            start.run();
        }
        assertFalse(Files.exists(dir.resolve("other.enc")), "a refused recording created its file");
        awaitTime(collected, 0.6);

        CompletableFuture<SpeechRecorder> next = recorder.completion().thenApply(time -> {
            try {
                return SpeechRecorder.recordToMemory();
            } catch (SpeechException e) {
                throw new AssertionError("the next start from the completion was refused", e);
            }
        });
        recorder.stop();
        try (SpeechRecorder second = next.get(10, TimeUnit.SECONDS)) {
            second.stopAfter(0.3);
            assertTrue(second.awaitEnd(Duration.ofSeconds(10)) >= 0.3);
        }
    }

    private interface Start {
        AutoCloseable start() throws SpeechException;
    }

    private static void expectBusy(Start start) {
        SpeechException refused = assertThrows(SpeechException.class, start::start);
        assertTrue(refused.getMessage().contains("one at a time"), refused.getMessage());
    }

    @Test
    void aListenerThatThrowsStopsTheRecordingWithItsException() throws Exception {
        IllegalStateException thrown = new IllegalStateException("listener fault");
        SpeechRecorder recorder = SpeechRecorder.recordToMemory(new RecordingListener() {
            @Override
            public void elapsed(double seconds) {
                if (seconds >= 0.3) {
                    throw thrown;
                }
            }
        });
        SpeechException failure = PackageAudio.failure(recorder.completion());
        assertSame(thrown, failure.getCause());
        assertSame(failure, assertThrows(SpeechException.class, recorder::stop), "stop() gives the same failure");
        try (SpeechRecorder next = SpeechRecorder.recordToMemory()) {
            next.stopAfter(0.2);
            next.awaitEnd(Duration.ofSeconds(10));
        }
    }
}
