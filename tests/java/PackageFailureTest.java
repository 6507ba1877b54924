import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertSame;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.nio.file.Files;
import java.nio.file.Path;
import java.time.Duration;
import java.util.List;
import java.util.concurrent.LinkedBlockingQueue;
import java.util.concurrent.TimeUnit;
import java.util.stream.Stream;
import nativeaudio.AudioDevices;
import nativeaudio.DeviceChange;
import nativeaudio.DeviceWatch;
import nativeaudio.SpeechException;
import nativeaudio.SpeechPlayer;
import nativeaudio.SpeechRecorder;
import org.junit.jupiter.api.AfterAll;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.Timeout;
import org.junit.jupiter.api.function.Executable;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;

/**
 * Failures of the package's recorder and player: no sound server, a frozen server, the
 * server killed, a full disk. Each arrives once, as a SpeechException with its reason and
 * a text of the package, through completion(), stop() and awaitEnd alike; the library is
 * idle afterwards and the next start is accepted. This run owns its sound server.
 */
@Timeout(90)
class PackageFailureTest {
    private static final String SERVER_LOST = "The connection to the sound server was lost.";
    private static final SpeechException.Reason NO_SERVER = SpeechException.Reason.NO_SOUND_SERVER;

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
            SpeechException failure = failedOnce(start.start());
            String text = failure.getMessage();
            assertEquals(NO_SERVER, failure.reason(), text);
            assertEquals(text.strip(), text, "spaces around the text");
            assertTrue(text.contains("no sound server"), text);
            assertFalse(text.contains("driver"), text);
            assertEquals(text, failedOnce(start.start()).getMessage(), "the second start");
        } finally {
            SoundServer.start();
        }
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("operations")
    void aStartTheServerDoesNotAnswerHasItsOwnReason(String name, Start start) throws Exception {
        SoundServer.freeze();
        try {
            SpeechException failure = failedOnce(start.start());
            assertEquals(SpeechException.Reason.SERVER_NOT_ANSWERING, failure.reason(), failure.getMessage());
        } finally {
            SoundServer.thaw();
        }
        try (SpeechPlayer next = SpeechPlayer.play(java.util.Arrays.copyOf(frames, 300))) {
            assertEquals(Duration.ofMillis(150), next.awaitEnd(Duration.ofSeconds(10)), "the next playback");
        }
    }

    @Test
    void deviceListsFailWithTheServersReasonAndAWatchIsLostWithIt() throws Exception {
        List<Executable> calls = List.of(AudioDevices::microphones, AudioDevices::captureDevices,
                AudioDevices::speakers, () -> AudioDevices.speaker("spk"), () -> AudioDevices.captureDevice("mic-in"),
                () -> AudioDevices.watch(change -> { }).close());
        SoundServer.stop();
        try {
            for (Executable call : calls) {
                SpeechException thrown = assertThrows(SpeechException.class, call);
                assertEquals(NO_SERVER, thrown.reason(), thrown.getMessage());
                assertTrue(thrown.getMessage().contains("no sound server"), thrown.getMessage());
            }
        } finally {
            SoundServer.start();
        }
        SoundServer.freeze();
        try {
            SpeechException thrown = assertThrows(SpeechException.class, AudioDevices::speakers);
            assertEquals(SpeechException.Reason.SERVER_NOT_ANSWERING, thrown.reason(), thrown.getMessage());
        } finally {
            SoundServer.thaw();
        }
        LinkedBlockingQueue<DeviceChange> changes = new LinkedBlockingQueue<>();
        try (DeviceWatch watch = AudioDevices.watch(changes::add)) {
            SoundServer.kill();
            try {
                assertEquals(DeviceChange.WATCH_LOST, changes.poll(5, TimeUnit.SECONDS), "no report of the loss");
                assertEquals(null, changes.poll(200, TimeUnit.MILLISECONDS), "a report after the loss");
                assertFalse(watch.isOpen(), "a lost watch is open");
            } finally {
                SoundServer.start();
            }
        }
        assertFalse(AudioDevices.speakers().isEmpty(), "the speakers once the server is back");
    }

    @Test
    void serverKilledWhileRecordingAndWhilePlaying() throws Exception {
        PackageRecorderTest.Collected recorded = new PackageRecorderTest.Collected();
        SpeechRecorder recorder = SpeechRecorder.recordToMemory(recorded);
        Eventually.until(() -> recorded.lastSeconds() > 0, "the recording's first block");
        SoundServer.kill();
        try {
            SpeechException failure = failedOnce(recorder);
            assertEquals(SpeechException.Reason.SERVER_LOST, failure.reason());
            assertEquals(SERVER_LOST, failure.libraryText().orElseThrow());
        } finally {
            SoundServer.start();
        }
        java.util.concurrent.atomic.AtomicBoolean playing = new java.util.concurrent.atomic.AtomicBoolean();
        SpeechPlayer player = SpeechPlayer.play(frames, played -> playing.set(!played.isZero()));
        Eventually.until(playing::get, "the playback's time past zero");
        SoundServer.kill();
        try {
            assertEquals(SpeechException.Reason.SERVER_LOST, failedOnce(player).reason());
        } finally {
            SoundServer.start();
        }
        try (SpeechPlayer next = SpeechPlayer.play(java.util.Arrays.copyOf(frames, 900))) {
            assertEquals(Duration.ofMillis(450), next.awaitEnd(Duration.ofSeconds(10)),
                    "the next playback runs to its end");
        }
    }

    @Test
    void aFullDiskFailsTheRecordingOnceNamingTheFile() throws Exception {
        Path full = Path.of("/dev/full");
        SpeechException failure = failedOnce(SpeechRecorder.recordToFile(full));
        assertEquals(SpeechException.Reason.DISK_FULL, failure.reason(), failure.getMessage());
        assertTrue(failure.getMessage().contains(full.toString()), failure.getMessage());
        try (SpeechRecorder next = SpeechRecorder.recordToMemory()) {
            next.stopAfter(0.2);
            assertTrue(next.awaitEnd(Duration.ofSeconds(10)).toMillis() >= 200, "the next start");
        }
    }
}
