import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.InputStream;
import java.nio.file.Path;
import java.time.Duration;
import java.util.Arrays;
import java.util.List;
import java.util.concurrent.CompletableFuture;
import java.util.concurrent.CopyOnWriteArrayList;
import java.util.concurrent.TimeUnit;
import java.util.concurrent.atomic.AtomicBoolean;
import java.util.concurrent.atomic.AtomicInteger;
import java.util.function.Supplier;
import java.util.stream.Stream;
import nativeaudio.PlaybackListener;
import nativeaudio.RecordingListener;
import nativeaudio.SpeechException;
import nativeaudio.SpeechPlayer;
import nativeaudio.SpeechRecorder;
import org.junit.jupiter.api.AfterEach;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.Timeout;
import org.junit.jupiter.api.extension.RegisterExtension;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;

/**
 * What users do at the edges of the recorder and player on the private sound server:
 * futures that wait for each other, listeners that throw errors or interrupt their
 * thread, close() with the interrupt flag set, a player dropped while its stream never
 * ends, and a listener that blocks while the sound plays.
 */
@Timeout(90)
class PackageEdgeTest {
    @TempDir
    static Path scratch;
    private static short[] speech;
    /** About 2.5 seconds of speech, encoded. */
    private static byte[] frames;
    @RegisterExtension
    static final SpeakingMicrophone microphone = new SpeakingMicrophone("Front_Center");

    @BeforeAll
    static void encode() throws Exception {
        speech = Speech.concat(Speech.sample("Front_Center"), Speech.sample("Front_Left"));
        frames = Speech.encode(speech, scratch);
    }

    @AfterEach
    void quiet() {
        // A test that fails must not leave its flag for the next.
        Thread.interrupted();
    }

    @Test
    void aStageOfOneCopyMayWaitForAnotherCopyAndRunsOffThePollingThread() throws Exception {
        SpeechRecorder recorder = SpeechRecorder.recordToMemory();
        CompletableFuture<Duration> first = recorder.completion();
        CompletableFuture<Duration> second = recorder.completion();
        List<String> threads = new CopyOnWriteArrayList<>();
        // A stage on the later copy that waits for the earlier one: the JDK completes a
        // future's dependents latest first, so completing both on one thread deadlocks.
        CompletableFuture<Duration> waiting = second.thenApply(duration -> {
            threads.add(Thread.currentThread().getName());
            return first.join();
        });
        recorder.stopAfter(Duration.ofMillis(300));
        Duration recorded = waiting.get(10, TimeUnit.SECONDS);
        assertEquals(recorded, first.get(1, TimeUnit.SECONDS));
        assertEquals(recorded, recorder.awaitEnd(Duration.ofSeconds(1)));
        assertEquals(List.of("nativeaudio completion"), threads, "the thread of the stage");
        // The polling thread was not held: the next recording starts at once.
        try (SpeechRecorder next = SpeechRecorder.recordToMemory()) {
            next.stopAfter(Duration.ZERO);
            next.awaitEnd(Duration.ofSeconds(10));
        }
        // A copy taken after the end is complete when handed out.
        assertTrue(recorder.completion().isDone(), "a copy taken after the end");
        recorder.close();
    }

    /** Something a listener throws: an exception or an error. */
    static Stream<Arguments> thrown() {
        return Stream.of(Arguments.of("RuntimeException", (Supplier<Throwable>) () -> new IllegalStateException("x")),
                Arguments.of("Error", (Supplier<Throwable>) () -> new AssertionError("x")),
                Arguments.of("StackOverflowError", (Supplier<Throwable>) () -> new StackOverflowError("x")));
    }

    private static void sneakyThrow(Throwable thrown) {
        if (thrown instanceof Error error) {
            throw error;
        }
        throw (RuntimeException) thrown;
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("thrown")
    void whateverAListenerThrowsFailsTheOperationAsAListenerFailure(String kind, Supplier<Throwable> thrown)
            throws Exception {
        SpeechRecorder recorder = SpeechRecorder.recordToMemory(new RecordingListener() {
            @Override
            public void elapsed(Duration recorded) {
                sneakyThrow(thrown.get());
            }
        });
        SpeechException recording = PackageAudio.failure(recorder.completion());
        assertEquals(SpeechException.Reason.LISTENER_FAILED, recording.reason(), "recorder: " + recording);
        recorder.close();

        SpeechPlayer player = SpeechPlayer.play(frames, played -> sneakyThrow(thrown.get()));
        SpeechException playback = PackageAudio.failure(player.completion());
        assertEquals(SpeechException.Reason.LISTENER_FAILED, playback.reason(), "player: " + playback);
        player.close();
    }

    @Test
    void listenersThatInterruptTheirThreadStopNothing() throws Exception {
        AtomicInteger pcmBlocks = new AtomicInteger();
        RecordingListener interrupting = new RecordingListener() {
            @Override
            public void elapsed(Duration recorded) {
                Thread.currentThread().interrupt();
            }
        };
        Duration recorded;
        int dropped;
        try (SpeechRecorder recorder = SpeechRecorder.recordToMemory(interrupting, samples -> {
            pcmBlocks.incrementAndGet();
            Thread.currentThread().interrupt();
        })) {
            recorder.stopAfter(Duration.ofMillis(1500));
            recorded = recorder.awaitEnd(Duration.ofSeconds(20));
            dropped = recorder.droppedPcmBlocks();
        }
        assertTrue(recorded.toMillis() >= 1500, "the recording ended early, at " + recorded);
        long blocks = PackageAudio.frames(recorded) / 3;
        assertEquals(blocks, pcmBlocks.get() + dropped, "PCM blocks heard and dropped");
        assertEquals(0, dropped, "PCM blocks dropped");

        PlaybackListener interruptingPlayback = played -> Thread.currentThread().interrupt();
        try (SpeechPlayer player = SpeechPlayer.play(frames, interruptingPlayback)) {
            assertEquals(frames.length / 30, PackageAudio.frames(player.awaitEnd(Duration.ofSeconds(20))),
                    "the playback ended early");
        }
    }

    @Test
    void closeWithTheInterruptFlagSetWaitsForTheEndAndKeepsTheFlag() throws Exception {
        for (int round = 0; round < 3; round++) {
            SpeechRecorder recorder = SpeechRecorder.recordToMemory();
            SpeechPlayer player = SpeechPlayer.play(frames);
            Thread.currentThread().interrupt();
            recorder.close();
            player.close();
            assertTrue(Thread.interrupted(), "close() cleared the interrupt flag");
            assertTrue(recorder.completion().isDone(), "the recording still runs after close()");
            assertTrue(player.completion().isDone(), "the playback still runs after close()");
        }
    }

    /** Silent frames for ever, a few at a time, as a live source gives them. */
    private static InputStream endless() {
        byte[] silence = Arrays.copyOf(frames, 30);
        return new InputStream() {
            private int at;

            @Override
            public int read() {
                int value = silence[at] & 0xFF;
                at = (at + 1) % silence.length;
                return value;
            }
        };
    }

    private static SpeechPlayer startDropped() throws SpeechException {
        return SpeechPlayer.play(endless());
    }

    @Test
    void aPlayerDroppedWhileItsStreamNeverEndsIsStoppedByTheCleaner() throws Exception {
        startDropped();
        long deadline = System.nanoTime() + TimeUnit.SECONDS.toNanos(10);
        while (true) {
            System.gc();
            try (SpeechPlayer next = SpeechPlayer.play(frames)) {
                next.requestStop();
                return;
            } catch (SpeechException e) {
                assertEquals(SpeechException.Reason.BUSY, e.reason(), e.toString());
                assertTrue(System.nanoTime() < deadline, "the dropped player still holds the slot after 10 s");
                Thread.sleep(100);
            }
        }
    }

    /** The longest run of zero samples inside {@code signal}, between its first and last sound. */
    private static int longestInnerSilence(short[] signal) {
        int first = 0;
        while (first < signal.length && signal[first] == 0) {
            first++;
        }
        int longest = 0;
        int run = 0;
        for (int i = first; i < signal.length; i++) {
            run = signal[i] == 0 ? run + 1 : 0;
            if (run > longest && hasSoundAfter(signal, i)) {
                longest = run;
            }
        }
        return longest;
    }

    private static boolean hasSoundAfter(short[] signal, int from) {
        for (int i = from; i < signal.length; i++) {
            if (signal[i] != 0) {
                return true;
            }
        }
        return false;
    }

    @Test
    void aListenerThatBlocksDoesNotHoldUpTheSound() throws Exception {
        byte[] longer = Speech.encode(Speech.concat(speech, speech), scratch);
        short[] decoded = Speech.decode(longer, true, scratch);
        AtomicInteger calls = new AtomicInteger();
        AtomicBoolean blocked = new AtomicBoolean();
        short[] heard;
        try (SoundServer.Speaker speaker = new SoundServer.Speaker(scratch.resolve("blocking-listener.raw"))) {
            // Blocks once the sound is well under way, so that a gap falls inside it.
            try (SpeechPlayer player = SpeechPlayer.play(longer, played -> {
                calls.incrementAndGet();
                if (played.toMillis() >= 1000 && !blocked.getAndSet(true)) {
                    try {
                        Thread.sleep(3000); // the blocking listener under test
                    } catch (InterruptedException e) {
                        Thread.currentThread().interrupt();
                    }
                }
            })) {
                assertEquals(longer.length / 30, PackageAudio.frames(player.awaitEnd(Duration.ofSeconds(30))));
            }
            speaker.awaitFurther(300);
            heard = speaker.finish();
        }
        int gap = longestInnerSilence(heard) - longestInnerSilence(decoded);
        assertTrue(gap < Speech.SAMPLE_RATE / 5, "the speaker heard " + gap * 1000 / Speech.SAMPLE_RATE
                + " ms more silence in one piece than the speech holds");
        assertTrue(calls.get() > 1, "the listener was told once only");
    }
}
