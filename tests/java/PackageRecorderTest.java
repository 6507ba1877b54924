import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertSame;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.ByteArrayOutputStream;
import java.io.InputStream;
import java.nio.file.Files;
import java.nio.file.Path;
import java.time.Duration;
import java.util.List;
import java.util.concurrent.CompletableFuture;
import java.util.concurrent.CopyOnWriteArrayList;
import java.util.concurrent.TimeUnit;
import java.util.concurrent.atomic.AtomicBoolean;
import java.util.concurrent.atomic.AtomicInteger;
import nativeaudio.RecordingListener;
import nativeaudio.SpeechException;
import nativeaudio.SpeechPlayer;
import nativeaudio.SpeechRecorder;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.Timeout;
import org.junit.jupiter.api.extension.RegisterExtension;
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
    @RegisterExtension
    static final SpeakingMicrophone microphone = new SpeakingMicrophone("Front_Center");

    /** Collects what a recorder reports. */
    static final class Collected implements RecordingListener {
        final List<Duration> times = new CopyOnWriteArrayList<>();
        final List<Integer> levels = new CopyOnWriteArrayList<>();
        final ByteArrayOutputStream blocks = new ByteArrayOutputStream();
        final List<String> threads = new CopyOnWriteArrayList<>();

        @Override
        public void elapsed(Duration recorded) {
            PackageAudio.frames(recorded);
            times.add(recorded);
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
            assertEquals(Duration.ZERO, times.get(0), "the first time");
            for (int i = 1; i < times.size(); i++) {
                assertTrue(times.get(i).compareTo(times.get(i - 1)) > 0, "times out of order: " + times);
            }
        }

        double lastSeconds() {
            return times.isEmpty() ? -1 : PackageAudio.seconds(times.get(times.size() - 1));
        }
    }

    @Test
    void recordingToFileStopsAtTheLimitAndDecodesToTheSpeech(@TempDir Path dir) throws Exception {
        Path file = dir.resolve(RecordingTest.UNUSUAL_NAME);
        Collected collected = new Collected();
        Duration duration;
        try (SpeechRecorder recorder = SpeechRecorder.recordToFile(file, collected)) {
            recorder.stopAfter(2.0);
            duration = recorder.awaitEnd(Duration.ofSeconds(20));
        }
        assertTrue(PackageAudio.seconds(duration) >= 2.0 && PackageAudio.seconds(duration) < 2.2,
                "stopped at " + duration);
        assertEquals(Files.size(file) / 30, PackageAudio.frames(duration), "the duration is the frames in the file");
        collected.assertTimesRiseFromZero();
        assertTrue(collected.levels.stream().anyMatch(level -> level > 5000), "levels " + collected.levels);
        assertEquals(0, collected.blocks.size(), "blocks reported for a file recording");
        assertTrue(collected.threads.stream().allMatch(name -> name.equals("nativeaudio recorder")));
        byte[] frames = Files.readAllBytes(file);
        assertEquals(0, frames.length % SpeechRecorder.BLOCK_BYTES);
        assertTrue(frames.length >= 35 * SpeechRecorder.BLOCK_BYTES, frames.length + " bytes in 2 s");
        PackageAudio.assertDecodesTo(frames, microphone.speech(), scratch);
    }

    @Test
    void recordingToMemoryHandsEveryBlockToTheListenerAndKeepsThemAll() throws Exception {
        Collected collected = new Collected();
        SpeechRecorder recorder = SpeechRecorder.recordToMemory(collected);
        CompletableFuture<Duration> completion = recorder.completion();
        awaitTime(collected, 2.0);
        Duration duration = recorder.stop();
        assertEquals(duration, completion.getNow(null), "stop() and completion() disagree");
        assertEquals(duration, recorder.stop(), "a second stop gives the same time");
        byte[] frames = recorder.frames();
        assertArrayEquals(collected.blocks.toByteArray(), frames, "the listener's blocks and frames() differ");
        assertEquals(frames.length / 30, PackageAudio.frames(duration), "the duration is the frames recorded");
        assertEquals(0, recorder.droppedBlocks(), "blocks dropped in normal operation");
        PackageAudio.assertDecodesTo(frames, microphone.speech(), scratch);
    }

    @Test
    void pauseHoldsTheTimeAndResumeGoesOn() throws Exception {
        Collected collected = new Collected();
        try (SpeechRecorder recorder = SpeechRecorder.recordToMemory(collected)) {
            awaitTime(collected, 0.5);
            recorder.pause();
            assertTrue(recorder.isPaused());
            // A block in flight when paused may still arrive; nothing tells when it has.
            Thread.sleep(150);
            int reports = collected.times.size();
            int blocks = recorder.frames().length;
            Thread.sleep(700); // the pause under test: no time and no block come in it
            assertEquals(reports, collected.times.size(), "the time went on while paused");
            assertEquals(blocks, recorder.frames().length, "blocks arrived while paused");
            recorder.pause();
            assertTrue(recorder.isPaused(), "a second pause must not resume");
            recorder.resume();
            assertFalse(recorder.isPaused());
            double pausedAt = PackageAudio.seconds(collected.times.get(reports - 1));
            awaitTime(collected, pausedAt + 0.3);
            double duration = PackageAudio.seconds(recorder.stop());
            assertTrue(duration < pausedAt + 1.5, "the pause was counted: " + duration + " after " + pausedAt);
        }
    }

    private static void awaitTime(Collected collected, double seconds) {
        Eventually.until(() -> collected.lastSeconds() >= seconds, "recorded time of " + seconds + " s");
    }

    @Test
    void oneRecordingAtATimeBesideAPlaybackAndTheNextMayStartFromTheCompletion(@TempDir Path dir)
            throws Exception {
        Collected collected = new Collected();
        SpeechRecorder recorder = SpeechRecorder.recordToMemory(collected);
        awaitTime(collected, 0.2);
        for (Runnable start : List.<Runnable>of(
                () -> expectBusy(() -> SpeechRecorder.recordToMemory()),
                () -> expectBusy(() -> SpeechRecorder.recordToStream()),
                () -> expectBusy(() -> SpeechRecorder.recordToFile(dir.resolve("other.enc"))))) {
            start.run();
        }
        assertFalse(Files.exists(dir.resolve("other.enc")), "a refused recording created its file");
        try (SpeechPlayer beside = SpeechPlayer.play(new byte[300])) {
            beside.awaitEnd(Duration.ofSeconds(10));
        }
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
            assertTrue(PackageAudio.seconds(second.awaitEnd(Duration.ofSeconds(10))) >= 0.3);
        }
    }

    private interface Start {
        AutoCloseable start() throws SpeechException;
    }

    private static void expectBusy(Start start) {
        SpeechException refused = assertThrows(SpeechException.class, start::start);
        assertEquals(SpeechException.Reason.BUSY, refused.reason(), refused.getMessage());
        assertTrue(refused.getMessage().contains("one recording and one playback at a time"), refused.getMessage());
    }

    @Test
    void aListenerThatThrowsStopsTheRecordingWithItsException() throws Exception {
        IllegalStateException thrown = new IllegalStateException("listener fault");
        SpeechRecorder recorder = SpeechRecorder.recordToMemory(RecordingListener.onElapsed(recorded -> {
            if (recorded.toMillis() >= 300) {
                throw thrown;
            }
        }));
        SpeechException failure = PackageAudio.failure(recorder.completion());
        assertSame(thrown, failure.getCause());
        assertEquals(SpeechException.Reason.LISTENER_FAILED, failure.reason());
        assertSame(failure, assertThrows(SpeechException.class, recorder::stop), "stop() gives the same failure");
        try (SpeechRecorder next = SpeechRecorder.recordToMemory()) {
            next.stopAfter(0.2);
            next.awaitEnd(Duration.ofSeconds(10));
        }
    }

    @Test
    void blocksDroppedWhileThePollingThreadIsHeldBackAreCountedAndReported() throws Exception {
        AtomicInteger reported = new AtomicInteger();
        AtomicBoolean heldBack = new AtomicBoolean();
        RecordingListener listener = RecordingListener.onBlock(block -> {
            if (heldBack.compareAndSet(false, true)) {
                sleep(2000); // holds the polling thread back: the stall under test
            }
        }).andThen(RecordingListener.onDropped(reported::addAndGet));
        Duration duration;
        int dropped;
        byte[] frames;
        try (SpeechRecorder recorder = SpeechRecorder.recordToMemory(listener)) {
            recorder.stopAfter(3.0);
            duration = recorder.awaitEnd(Duration.ofSeconds(20));
            dropped = recorder.droppedBlocks();
            frames = recorder.frames();
        }
        // 2 s held back with room for 450 ms: the library gives a full queue 100 ms before
        // it drops a block, the sound system holds the rest, so some blocks are lost, never
        // more than the 34 of 45 ms that do not fit.
        assertTrue(dropped >= 1 && dropped <= 34, dropped + " blocks dropped");
        assertEquals(dropped, reported.get(), "the listener heard of other drops than the recorder counts");
        assertEquals(frames.length / 30, PackageAudio.frames(duration), "the duration is the frames kept");
    }

    private static void sleep(long millis) {
        try {
            Thread.sleep(millis);
        } catch (InterruptedException e) {
            Thread.currentThread().interrupt();
        }
    }

    @Test
    void aRecordingIntoAStreamCanBeReadAsItHappensAndEnds() throws Exception {
        ByteArrayOutputStream read = new ByteArrayOutputStream();
        List<Duration> times = new CopyOnWriteArrayList<>();
        Duration duration;
        try (SpeechRecorder recorder = SpeechRecorder.recordToStream(RecordingListener.onElapsed(times::add))) {
            InputStream frames = recorder.frameStream();
            assertSame(frames, recorder.frameStream());
            byte[] first = frames.readNBytes(SpeechRecorder.BLOCK_BYTES * 5);
            assertEquals(SpeechRecorder.BLOCK_BYTES * 5, first.length, "the first blocks come while it records");
            assertFalse(recorder.completion().isDone(), "the stream waited for the end");
            read.writeBytes(first);
            recorder.stopAfter(1.5);
            read.writeBytes(frames.readAllBytes());
            duration = recorder.awaitEnd(Duration.ofSeconds(10));
            assertEquals(-1, frames.read(), "the stream stays at its end");
            assertEquals(0, recorder.frames().length, "a stream recording keeps its frames in memory");
        }
        assertEquals(read.size() / 30, PackageAudio.frames(duration), "the duration is the frames streamed");
        assertTrue(PackageAudio.seconds(duration) >= 1.5, "stopped at " + duration);
        PackageAudio.assertDecodesTo(read.toByteArray(), microphone.speech(), scratch);
    }

    @Test
    void closingTheStreamEndsAWaitingReadButNotTheRecording() throws Exception {
        Collected collected = new Collected();
        try (SpeechRecorder recorder = SpeechRecorder.recordToStream(collected)) {
            InputStream frames = recorder.frameStream();
            CompletableFuture<Integer> reader = CompletableFuture.supplyAsync(() -> {
                try {
                    return frames.readAllBytes().length;
                } catch (java.io.IOException e) {
                    throw new java.io.UncheckedIOException(e);
                }
            });
            awaitTime(collected, 1.0);
            frames.close();
            int read = reader.get(5, TimeUnit.SECONDS);
            assertTrue(read > 0 && read % SpeechRecorder.BLOCK_BYTES == 0, read + " bytes read");
            assertFalse(recorder.completion().isDone(), "closing the stream ended the recording");
            assertEquals(-1, frames.read());
            assertTrue(PackageAudio.frames(recorder.stop()) >= read / 30, "the frames read were not all counted");
        }
    }

    @Test
    void stopAfterRefusesWhatIsNoDurationAndNullsAreNamed(@TempDir Path dir) throws Exception {
        try (SpeechRecorder recorder = SpeechRecorder.recordToMemory()) {
            for (double seconds : new double[] {Double.NaN, Double.POSITIVE_INFINITY, Double.NEGATIVE_INFINITY, -0.5}) {
                assertThrows(IllegalArgumentException.class, () -> recorder.stopAfter(seconds), "" + seconds);
            }
            assertThrows(IllegalArgumentException.class, () -> recorder.stopAfter(Duration.ofMillis(-1)));
            assertEquals("limit", assertThrows(NullPointerException.class,
                    () -> recorder.stopAfter((Duration) null)).getMessage());
            assertEquals("timeout", assertThrows(NullPointerException.class,
                    () -> recorder.awaitEnd(null)).getMessage());
            assertThrows(IllegalStateException.class, recorder::frameStream);
            recorder.stopAfter(0.3);
            assertTrue(PackageAudio.seconds(recorder.awaitEnd(Duration.ofSeconds(10))) >= 0.3);
        }
    }
}
