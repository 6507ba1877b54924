import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertSame;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.nio.file.Files;
import java.nio.file.Path;
import java.time.Duration;
import java.util.stream.Stream;
import nativeaudio.SpeechException;
import nativeaudio.SpeechPlayer;
import nativeaudio.SpeechRecorder;
import org.junit.jupiter.api.AfterAll;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.Timeout;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;

/**
 * Failures of the package's recorder and player: no sound server, the server killed, a
 * file that cannot be created or found. Each arrives once, as a SpeechException with the
 * library's text, through completion(), stop() and awaitEnd alike; the library is idle
 * afterwards and the next start is accepted. This run owns its sound server.
 */
@Timeout(90)
class PackageFailureTest {
    private static final String SERVER_LOST = "The connection to the sound server was lost.";

    @TempDir
    static Path scratch;
    private static byte[] frames;

    @BeforeAll
    static void server() throws Exception {
        SoundServer.start();
        frames = Speech.encode(Speech.concat(Speech.sample("Front_Center"), Speech.sample("Front_Left"),
                Speech.sample("Front_Right")), scratch);
    }

    @AfterAll
    static void noServer() throws Exception {
        SoundServer.stop();
    }

    interface Start {
        AutoCloseable start() throws Exception;
    }

    /** Waits for the failure of an operation; asserts every way of asking gives that one. */
    private static SpeechException failedOnce(AutoCloseable operation) throws Exception {
        if (operation instanceof SpeechRecorder) {
            SpeechRecorder recorder = (SpeechRecorder) operation;
            SpeechException failure = PackageAudio.failure(recorder.completion());
            assertSame(failure, assertThrows(SpeechException.class, () -> recorder.awaitEnd(Duration.ofSeconds(1))));
            assertSame(failure, assertThrows(SpeechException.class, recorder::stop));
            recorder.close();
            return failure;
        }
        SpeechPlayer player = (SpeechPlayer) operation;
        SpeechException failure = PackageAudio.failure(player.completion());
        assertSame(failure, assertThrows(SpeechException.class, () -> player.awaitEnd(Duration.ofSeconds(1))));
        assertSame(failure, assertThrows(SpeechException.class, player::stop));
        player.close();
        return failure;
    }

    static Stream<Arguments> operations() {
        return Stream.of(
                Arguments.of("recording to memory", (Start) SpeechRecorder::recordToMemory),
                Arguments.of("recording to a file", (Start) () -> SpeechRecorder.recordToFile(
                        scratch.resolve("no-server.enc"))),
                Arguments.of("playing an array", (Start) () -> SpeechPlayer.play(frames)),
                Arguments.of("playing a file", (Start) () -> SpeechPlayer.play(
                        Files.write(scratch.resolve("no-server-play.enc"), frames))));
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("operations")
    void withoutSoundServerTheFailureArrivesOnceAndTheNextStartIsAccepted(String name, Start start)
            throws Exception {
        SoundServer.stop();
        try {
            String text = failedOnce(start.start()).getMessage();
            assertFalse(text.isBlank(), "an empty error text");
            assertEquals(text, failedOnce(start.start()).getMessage(), "the second start");
        } finally {
            SoundServer.start();
        }
    }

    @Test
    void serverKilledWhileRecordingAndWhilePlaying() throws Exception {
        SpeechRecorder recorder = SpeechRecorder.recordToMemory();
        Thread.sleep(800);
        SoundServer.kill();
        try {
            assertEquals(SERVER_LOST, failedOnce(recorder).getMessage());
        } finally {
            SoundServer.start();
        }
        SpeechPlayer player = SpeechPlayer.play(frames);
        Thread.sleep(500);
        SoundServer.kill();
        try {
            assertEquals(SERVER_LOST, failedOnce(player).getMessage());
        } finally {
            SoundServer.start();
        }
        try (SpeechPlayer next = SpeechPlayer.play(java.util.Arrays.copyOf(frames, 900))) {
            assertEquals(0.45, next.awaitEnd(Duration.ofSeconds(10)), 0.3, "the next playback runs to its end");
        }
    }

    @Test
    void filesThatCannotBeCreatedOrFoundGiveTheSystemText(@TempDir Path dir) throws Exception {
        Path uncreatable = dir.resolve("missing").resolve("x.enc");
        assertEquals("No such file or directory",
                failedOnce(SpeechRecorder.recordToFile(uncreatable)).getMessage());
        assertFalse(Files.exists(uncreatable));

        Path missing = dir.resolve("missing " + RecordingTest.UNUSUAL_NAME);
        String text = failedOnce(SpeechPlayer.play(missing)).getMessage();
        assertTrue(text.startsWith("No such file or directory") && text.endsWith(missing.toString()), text);

        try (SpeechRecorder next = SpeechRecorder.recordToMemory()) {
            next.stopAfter(0.2);
            assertTrue(next.awaitEnd(Duration.ofSeconds(10)) >= 0.2, "the next start");
        }
    }
}
