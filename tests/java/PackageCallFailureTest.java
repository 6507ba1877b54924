import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.ByteArrayInputStream;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.stream.Stream;
import nativeaudio.PlaybackListener;
import nativeaudio.RecordingListener;
import nativeaudio.SpeechCodec;
import nativeaudio.SpeechException;
import nativeaudio.SpeechException.Reason;
import nativeaudio.SpeechPlayer;
import nativeaudio.SpeechRecorder;
import org.junit.jupiter.api.Timeout;
import org.junit.jupiter.api.function.Executable;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;

/**
 * What the package refuses at the call, before any sound server is asked (this run has
 * none): files that cannot be recorded into or played, each with its reason and a text
 * naming the file; and null arguments, each named.
 */
@Timeout(30)
class PackageCallFailureTest {
    @TempDir
    static Path dir;

    interface Start {
        AutoCloseable start() throws Exception;
    }

    static Stream<Arguments> files() throws Exception {
        Path folder = Files.createDirectories(dir.resolve("a folder"));
        Path missing = dir.resolve("missing").resolve("x.enc");
        return Stream.of(
                Arguments.of("recording into a missing folder", missing, Reason.FILE_NOT_FOUND,
                        (Start) () -> SpeechRecorder.recordToFile(missing)),
                Arguments.of("recording onto a folder", folder, Reason.FILE_NOT_WRITABLE,
                        (Start) () -> SpeechRecorder.recordToFile(folder)),
                Arguments.of("playing a missing file", missing, Reason.FILE_NOT_FOUND,
                        (Start) () -> SpeechPlayer.play(missing)),
                Arguments.of("playing a folder", folder, Reason.FILE_NOT_READABLE,
                        (Start) () -> SpeechPlayer.play(folder)));
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("files")
    void fileFailuresKnownAtTheCallAreThrownThereNamingTheFile(String name, Path file, Reason reason, Start start) {
        SpeechException thrown = assertThrows(SpeechException.class, start::start);
        assertEquals(reason, thrown.reason(), thrown.getMessage());
        assertTrue(thrown.getMessage().contains(file.toString()), thrown.getMessage());
        assertEquals(thrown.getMessage().strip(), thrown.getMessage());
        assertFalse(thrown.libraryText().isPresent(), "the library was asked");
        assertFalse(Files.exists(dir.resolve("missing")), "a folder was made");
    }

    static Stream<Arguments> nulls() {
        Path file = dir.resolve("x.enc");
        RecordingListener recording = RecordingListener.onLevel(peak -> { });
        return Stream.of(
                Arguments.of("file", (Executable) () -> SpeechRecorder.recordToFile(null)),
                Arguments.of("listener", (Executable) () -> SpeechRecorder.recordToFile(file, (RecordingListener) null)),
                Arguments.of("listener", (Executable) () -> SpeechRecorder.recordToMemory((RecordingListener) null)),
                Arguments.of("listener", (Executable) () -> SpeechRecorder.recordToStream((RecordingListener) null)),
                Arguments.of("file", (Executable) () -> SpeechPlayer.play((Path) null)),
                Arguments.of("listener", (Executable) () -> SpeechPlayer.play(file, (PlaybackListener) null)),
                Arguments.of("frames", (Executable) () -> SpeechPlayer.play((byte[]) null)),
                Arguments.of("listener", (Executable) () -> SpeechPlayer.play(new byte[30], (PlaybackListener) null)),
                Arguments.of("frames", (Executable) () -> SpeechPlayer.play((java.io.InputStream) null)),
                Arguments.of("listener", (Executable) () -> SpeechPlayer.play(new ByteArrayInputStream(new byte[0]),
                        (PlaybackListener) null)),
                Arguments.of("next", (Executable) () -> recording.andThen(null)),
                Arguments.of("action", (Executable) () -> RecordingListener.onElapsed(null)),
                Arguments.of("pcm", (Executable) () -> SpeechCodec.encodeAll((short[]) null)),
                Arguments.of("audio", (Executable) () -> SpeechCodec.encodeAll((javax.sound.sampled.AudioInputStream) null)),
                Arguments.of("frames", (Executable) () -> SpeechCodec.decodeAll(null, false)),
                Arguments.of("frames", (Executable) () -> SpeechCodec.decodeToAudio(null)),
                Arguments.of("pcm", (Executable) () -> {
                    try (SpeechCodec codec = new SpeechCodec()) {
                        codec.encode(null, 0, 0);
                    }
                }),
                Arguments.of("frames", (Executable) () -> {
                    try (SpeechCodec codec = new SpeechCodec()) {
                        codec.decode(null);
                    }
                }));
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("nulls")
    void nullArgumentsAreRefusedByName(String parameter, Executable call) {
        assertEquals(parameter, assertThrows(NullPointerException.class, call).getMessage());
    }
}
