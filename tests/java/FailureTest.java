import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.nio.file.Files;
import java.nio.file.Path;
import java.util.Arrays;
import java.util.function.Function;
import java.util.stream.Stream;
import org.junit.jupiter.api.AfterAll;
import org.junit.jupiter.api.AfterEach;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.Timeout;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;

/**
 * Failures through a real JVM: no sound server, the server killed while recording and
 * while playing, a missing file, a file that cannot be created. Each gives its error
 * text once and its stop report once; the JVM lives on and the next start is accepted.
 * This run owns its sound server and starts, stops and kills it.
 */
@Timeout(60)
class FailureTest {
    private static final String SERVER_LOST = "The connection to the sound server was lost.";

    @TempDir
    static Path scratch;
    private static byte[] frames;

    @BeforeAll
    static void controller() throws Exception {
        SoundServer.start();
        frames = Speech.encode(Speech.concat(Speech.sample("Front_Center"), Speech.sample("Front_Left"),
                Speech.sample("Front_Right")), scratch);
        assertTrue(NativeAudio.NewJavaClass16k());
    }

    @AfterAll
    static void noController() throws Exception {
        NativeAudio.DeleteJavaClass16k();
        SoundServer.stop();
    }

    @AfterEach
    void stopped() {
        NativeAudio.Stop();
        Reports.sleep(100);
        Reports.drain();
    }

    /** Asserts one error text and one stop report of a recording; returns the text. */
    private static String recordingFailedOnce() {
        String text = Reports.awaitError(Reports.PROMPT_MS + 3000);
        Reports.recordingStopped(Reports.PROMPT_MS);
        Reports.sleep(300);
        Reports.assertNothingMore();
        return text;
    }

    private static String playbackFailedOnce() {
        String text = Reports.awaitError(Reports.PROMPT_MS + 3000);
        Reports.playbackStopped(Reports.PROMPT_MS);
        Reports.sleep(300);
        Reports.assertNothingMore();
        return text;
    }

    private static Path speechFile(String name) throws Exception {
        Path file = scratch.resolve(name);
        Files.write(file, frames);
        return file;
    }

    /** Starts an operation; the row says how to see it fail. */
    interface Start {
        String startAndFail() throws Exception;
    }

    static Stream<Arguments> operations() {
        return Stream.of(
                Arguments.of("RecordBuffer", (Start) () -> {
                    assertTrue(NativeAudio.RecordBuffer());
                    return recordingFailedOnce();
                }),
                Arguments.of("RecordFile", (Start) () -> {
                    assertTrue(NativeAudio.RecordFile(scratch.resolve("no-server.enc").toString()));
                    return recordingFailedOnce();
                }),
                Arguments.of("PlayBuffer", (Start) () -> {
                    assertTrue(NativeAudio.PlayBuffer());
                    new PlayStream(frames).firstPieceTaken(false, 2000);
                    return playbackFailedOnce();
                }),
                Arguments.of("PlayFile", (Start) () -> {
                    assertTrue(NativeAudio.PlayFile(speechFile("no-server.enc").toString()));
                    return playbackFailedOnce();
                }));
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("operations")
    void withoutSoundServerEveryStartFailsThroughTheErrorPath(String name, Start start) throws Exception {
        SoundServer.stop();
        try {
            String text = start.startAndFail();
            assertFalse(text.isBlank(), "an empty error text");
            // Accepted again, and failing the same way again.
            assertEquals(text, start.startAndFail(), "the second start");
        } finally {
            SoundServer.start();
        }
    }

    @Test
    void serverKilledWhileRecording() throws Exception {
        assertTrue(NativeAudio.RecordBuffer());
        Reports.recordingTime(t -> t >= 0.3, 4000);
        SoundServer.kill();
        try {
            assertEquals(SERVER_LOST, recordingFailedOnce());
        } finally {
            SoundServer.start();
        }
        assertTrue(NativeAudio.RecordBuffer(), "the next start");
        Reports.recordingTime(t -> t >= 0.3, 4000);
        assertTrue(NativeAudio.GetBuffer(new byte[NativeAudio.RECORD_BLOCK_BYTES]), "recording works again");
        assertTrue(NativeAudio.Stop());
        Reports.recordingStopped(Reports.PROMPT_MS);
        Reports.assertNothingMore();
    }

    @Test
    void serverKilledWhilePlaying() throws Exception {
        Path file = speechFile("killed.enc");
        assertTrue(NativeAudio.PlayFile(file.toString()));
        Reports.playbackTime(t -> t >= 0.3, 4000);
        SoundServer.kill();
        try {
            assertEquals(SERVER_LOST, playbackFailedOnce());
        } finally {
            SoundServer.start();
        }
        byte[] shortFile = Arrays.copyOf(frames, 900);
        Files.write(file, shortFile);
        assertTrue(NativeAudio.PlayFile(file.toString()), "the next start");
        double end = Reports.playbackStopped(5000);
        assertEquals(0.45, end, 0.3, "the next playback runs to its end");
        Reports.assertNothingMore();
    }

    @Test
    void missingPlayFileGivesTheSystemTextAndTheName() {
        Path missing = scratch.resolve("missing " + RecordingTest.UNUSUAL_NAME);
        assertTrue(NativeAudio.PlayFile(missing.toString()));
        String text = playbackFailedOnce();
        assertTrue(text.startsWith("No such file or directory"), text);
        assertTrue(text.endsWith(missing.toString()), "the text ends with the name Java gave: " + text);
        assertTrue(NativeAudio.RecordBuffer(), "the next start");
        Reports.recordingTime(t -> t > 0, 4000);
    }

    static Stream<Arguments> uncreatableFiles() {
        return Stream.of(
                Arguments.of("in a missing folder", "No such file or directory",
                        (Function<Path, Path>) dir -> dir.resolve("missing").resolve("x.enc")),
                Arguments.of("below a plain file", "Not a directory",
                        (Function<Path, Path>) dir -> dir.resolve("plain").resolve("x.enc")),
                Arguments.of("a folder's name", "Is a directory",
                        (Function<Path, Path>) dir -> dir.resolve("folder")));
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("uncreatableFiles")
    void recordFileThatCannotBeCreatedGivesTheSystemText(String name, String systemText,
            Function<Path, Path> where, @TempDir Path dir) throws Exception {
        Files.write(dir.resolve("plain"), new byte[1]);
        Files.createDirectory(dir.resolve("folder"));
        Path file = where.apply(dir);
        assertTrue(NativeAudio.RecordFile(file.toString()));
        assertEquals(systemText, recordingFailedOnce());
        assertFalse(Files.isRegularFile(file));
        assertTrue(NativeAudio.RecordBuffer(), "the next start");
        Reports.recordingTime(t -> t > 0, 4000);
    }
}
