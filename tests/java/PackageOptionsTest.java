import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNotEquals;
import static org.junit.jupiter.api.Assertions.assertSame;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.nio.file.Path;
import java.time.Duration;
import java.util.Optional;
import java.util.OptionalDouble;
import java.util.stream.Stream;
import nativeaudio.PcmListener;
import nativeaudio.PlaybackListener;
import nativeaudio.PlaybackOptions;
import nativeaudio.RecordingListener;
import nativeaudio.RecordingOptions;
import nativeaudio.SpeechPlayer;
import nativeaudio.SpeechRecorder;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.function.Executable;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;

/**
 * The options of a recording and a playback, without a sound server: what they refuse,
 * that every {@code with} leaves the object it is called on as it was, and that the
 * forms that take them refuse a null before they touch the library.
 */
class PackageOptionsTest {
    private static final RecordingListener LISTENER = RecordingListener.onLevel(level -> { });
    private static final PcmListener PCM = samples -> { };
    private static final PlaybackListener PLAYED = played -> { };

    static Stream<Arguments> refusals() {
        RecordingOptions recording = RecordingOptions.defaults();
        PlaybackOptions playback = PlaybackOptions.defaults();
        Path file = Path.of("never-made.enc");
        return Stream.of(
                refused("a null microphone", NullPointerException.class, "microphone",
                        () -> recording.withMicrophone(null)),
                refused("a null listener", NullPointerException.class, "listener", () -> recording.withListener(null)),
                refused("a null PCM listener", NullPointerException.class, "pcmListener",
                        () -> recording.withPcmListener(null)),
                refused("a null limit", NullPointerException.class, "limit", () -> recording.withStopAfter(null)),
                refused("a negative limit", IllegalArgumentException.class, "negative",
                        () -> recording.withStopAfter(Duration.ofNanos(-1))),
                refused("a null speaker", NullPointerException.class, "speaker", () -> playback.withSpeaker(null)),
                refused("a null playback listener", NullPointerException.class, "listener",
                        () -> playback.withListener(null)),
                refused("a volume above 1", IllegalArgumentException.class, "1.0", () -> playback.withVolume(1.01)),
                refused("a volume below 0", IllegalArgumentException.class, "0.0", () -> playback.withVolume(-0.01)),
                refused("a volume NaN", IllegalArgumentException.class, "NaN", () -> playback.withVolume(Double.NaN)),
                refused("null recording options for a file", NullPointerException.class, "options",
                        () -> SpeechRecorder.recordToFile(file, (RecordingOptions) null)),
                refused("a null file with options", NullPointerException.class, "file",
                        () -> SpeechRecorder.recordToFile(null, recording)),
                refused("null recording options for memory", NullPointerException.class, "options",
                        () -> SpeechRecorder.recordToMemory((RecordingOptions) null)),
                refused("null recording options for a stream", NullPointerException.class, "options",
                        () -> SpeechRecorder.recordToStream((RecordingOptions) null)),
                refused("a null microphone for memory", NullPointerException.class, "microphone",
                        () -> SpeechRecorder.recordToMemory((nativeaudio.AudioDevice) null)),
                refused("null playback options", NullPointerException.class, "options",
                        () -> SpeechPlayer.play(new byte[0], (PlaybackOptions) null)),
                refused("a null speaker for an array", NullPointerException.class, "speaker",
                        () -> SpeechPlayer.play(new byte[0], (nativeaudio.AudioDevice) null)),
                refused("null frames with options", NullPointerException.class, "frames",
                        () -> SpeechPlayer.play((java.io.InputStream) null, playback)));
    }

    private static Arguments refused(String what, Class<? extends Throwable> type, String named, Executable call) {
        return Arguments.of(what, type, named, call);
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("refusals")
    void refusesWithAMessageNamingWhatIsWrong(String what, Class<? extends Throwable> type, String named,
            Executable call) {
        Throwable refused = assertThrows(type, call, what);
        assertTrue(refused.getMessage().contains(named), what + ": " + refused.getMessage());
    }

    @Test
    void recordingOptionsAreImmutableAndEqualByValue() {
        RecordingOptions defaults = RecordingOptions.defaults();
        RecordingOptions set = defaults.withListener(LISTENER).withPcmListener(PCM)
                .withStopAfter(Duration.ofSeconds(2));
        assertSame(defaults, RecordingOptions.defaults());
        assertEquals(Optional.empty(), defaults.microphone());
        assertEquals(Optional.empty(), defaults.pcmListener());
        assertEquals(Optional.empty(), defaults.stopAfter());
        assertNotEquals(LISTENER, defaults.listener());
        assertSame(LISTENER, set.listener());
        assertEquals(Optional.of(PCM), set.pcmListener());
        assertEquals(Optional.of(Duration.ofSeconds(2)), set.stopAfter());
        assertEquals(set, defaults.withStopAfter(Duration.ofSeconds(2)).withPcmListener(PCM).withListener(LISTENER));
        assertEquals(set.hashCode(),
                defaults.withStopAfter(Duration.ofSeconds(2)).withPcmListener(PCM).withListener(LISTENER).hashCode());
        assertEquals(defaults.withListener(LISTENER), set.withoutPcmListener().withoutLimit());
        assertNotEquals(set, set.withStopAfter(Duration.ofSeconds(3)));
        assertEquals(Optional.of(Duration.ZERO), defaults.withStopAfter(Duration.ZERO).stopAfter());
        assertEquals(set, set.withDefaultMicrophone());
    }

    @Test
    void playbackOptionsAreImmutableAndEqualByValue() {
        PlaybackOptions defaults = PlaybackOptions.defaults();
        PlaybackOptions set = defaults.withListener(PLAYED).withVolume(0.25);
        assertEquals(Optional.empty(), defaults.speaker());
        assertEquals(OptionalDouble.empty(), defaults.volume());
        assertEquals(OptionalDouble.of(0.25), set.volume());
        assertSame(PLAYED, set.listener());
        assertEquals(set, defaults.withVolume(0.25).withListener(PLAYED));
        assertEquals(set.hashCode(), defaults.withVolume(0.25).withListener(PLAYED).hashCode());
        assertNotEquals(set, set.withVolume(0.5));
        assertEquals(OptionalDouble.of(0.0), defaults.withVolume(0.0).volume());
        assertEquals(OptionalDouble.of(1.0), defaults.withVolume(1.0).volume());
        assertEquals(set, set.withDefaultSpeaker());
        assertTrue(set.toString().contains("0.25"), set.toString());
    }
}
