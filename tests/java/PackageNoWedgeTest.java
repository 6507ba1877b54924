import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.ByteArrayInputStream;
import java.nio.file.Files;
import java.nio.file.Path;
import java.time.Duration;
import java.util.concurrent.CompletableFuture;
import java.util.stream.Stream;
import nativeaudio.SpeechPlayer;
import nativeaudio.SpeechRecorder;
import org.junit.jupiter.api.AfterAll;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.Timeout;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;

/**
 * Whatever a program does with the futures it is handed (cancel them, complete them), the
 * operation runs on as if nothing happened, ends with its real duration, closes without
 * an exception, and leaves the library free for the next start: for the recorder into a
 * file, memory and a stream, and the player of a file, an array and a stream.
 */
@Timeout(120)
class PackageNoWedgeTest {
    private static final Duration LIMIT = Duration.ofMillis(600);
    private static final Duration FAKE = Duration.ofSeconds(99);

    @TempDir
    static Path scratch;
    /** 40 frames: 0.6 s. */
    private static final byte[] FRAMES = new byte[40 * 30];
    private static SoundServer.Microphone microphone;

    @BeforeAll
    static void speak() throws Exception {
        microphone = new SoundServer.Microphone(Speech.sample("Front_Center"));
    }

    @AfterAll
    static void quiet() {
        microphone.close();
    }

    /** An operation as the test sees it. */
    interface Operation extends AutoCloseable {
        CompletableFuture<Duration> completion();

        Duration awaitEnd(Duration timeout) throws Exception;

        @Override
        void close();
    }

    interface Start {
        Operation start() throws Exception;
    }

    static Operation recorder(SpeechRecorder recorder) {
        recorder.stopAfter(LIMIT);
        return new Operation() {
            public CompletableFuture<Duration> completion() {
                return recorder.completion();
            }

            public Duration awaitEnd(Duration timeout) throws Exception {
                return recorder.awaitEnd(timeout);
            }

            public void close() {
                recorder.close();
            }
        };
    }

    static Operation player(SpeechPlayer player) {
        return new Operation() {
            public CompletableFuture<Duration> completion() {
                return player.completion();
            }

            public Duration awaitEnd(Duration timeout) throws Exception {
                return player.awaitEnd(timeout);
            }

            public void close() {
                player.close();
            }
        };
    }

    static Stream<Arguments> operations() throws Exception {
        Path file = Files.write(scratch.resolve("frames.enc"), FRAMES);
        return Stream.of(
                Arguments.of("recording to a file", (Start) () -> recorder(
                        SpeechRecorder.recordToFile(scratch.resolve("recorded.enc")))),
                Arguments.of("recording to memory", (Start) () -> recorder(SpeechRecorder.recordToMemory())),
                Arguments.of("recording to a stream", (Start) () -> recorder(SpeechRecorder.recordToStream())),
                Arguments.of("playing a file", (Start) () -> player(SpeechPlayer.play(file))),
                Arguments.of("playing an array", (Start) () -> player(SpeechPlayer.play(FRAMES))),
                Arguments.of("playing a stream", (Start) () -> player(
                        SpeechPlayer.play(new ByteArrayInputStream(FRAMES)))));
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("operations")
    void cancellingOrCompletingAHandedOutFutureChangesNothing(String name, Start start) throws Exception {
        Operation operation = start.start();
        CompletableFuture<Duration> cancelled = operation.completion();
        CompletableFuture<Duration> completed = operation.completion();
        assertTrue(cancelled.cancel(true));
        assertTrue(completed.complete(FAKE));
        assertFalse(operation.completion().isDone(), "a copy handed out later is done already");
        Duration end = operation.awaitEnd(Duration.ofSeconds(20));
        assertTrue(end.compareTo(LIMIT) >= 0 && end.compareTo(Duration.ofSeconds(2)) < 0, "ended with " + end);
        assertEquals(end, operation.completion().get(), "a copy handed out after the end");
        operation.close();

        // Cancelled at once, then closed while it runs: close() throws nothing and frees the library.
        Operation again = start.start();
        again.completion().cancel(true);
        again.close();
        assertTrue(again.completion().isDone(), "closed but not ended");
        try (SpeechRecorder next = SpeechRecorder.recordToMemory()) {
            next.stopAfter(0.1);
            next.awaitEnd(Duration.ofSeconds(10));
        }
    }

    @org.junit.jupiter.api.Test
    void droppedWithoutCloseAPlayerPlaysToItsEndAndAnEndlessRecorderIsStopped() throws Exception {
        CompletableFuture<Duration> played = SpeechPlayer.play(FRAMES).completion();
        CompletableFuture<Duration> limited = null;
        Eventually.until(() -> {
            System.gc();
            return played.isDone();
        }, 10_000, 100, "the end of a dropped player");
        assertEquals(Duration.ofMillis(600), played.get(10, java.util.concurrent.TimeUnit.SECONDS),
                "a dropped player plays all its frames");

        SpeechRecorder withLimit = SpeechRecorder.recordToMemory();
        withLimit.stopAfter(LIMIT);
        limited = withLimit.completion();
        withLimit = null;
        System.gc();
        assertTrue(limited.get(10, java.util.concurrent.TimeUnit.SECONDS).compareTo(LIMIT) >= 0,
                "a dropped recorder with a limit records up to it");

        CompletableFuture<Duration> endless = SpeechRecorder.recordToMemory().completion();
        Eventually.until(() -> {
            System.gc();
            return endless.isDone();
        }, 10_000, 100, "stop of a dropped recorder without a limit: it holds the library");
        try (SpeechRecorder next = SpeechRecorder.recordToMemory()) {
            next.stopAfter(0.1);
            next.awaitEnd(Duration.ofSeconds(10));
        }
    }
}
