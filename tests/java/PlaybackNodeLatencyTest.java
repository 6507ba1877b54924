import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.nio.file.Path;
import java.time.Duration;
import java.util.concurrent.TimeUnit;
import nativeaudio.SpeechPlayer;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.Timeout;
import org.junit.jupiter.api.io.TempDir;

/**
 * The node latency a playback asks of PipeWire, on a private PipeWire server whose
 * quantum floor is low enough that the asked latency shows unclamped: PipeWire runs the
 * whole audio graph at the smallest latency its streams ask for, so speech asks for two
 * 15-ms frames (30 ms), which leaves a desktop's graph at its default cycle.
 */
@Timeout(60)
class PlaybackNodeLatencyTest {
    private static final String SPEECH_NODE_LATENCY = "480/16000";

    @TempDir
    static Path scratch;

    @Test
    void aPlaybackAsksForTwoFramesOfNodeLatency() throws Exception {
        assertTrue(PackageDeviceTest.pactl("info").contains("PipeWire"), "not a PipeWire server");
        byte[] prompt = Speech.encode(Speech.sample("Front_Left"), scratch);
        try (SpeechPlayer player = SpeechPlayer.play(prompt)) {
            String latency = nodeLatencyOfThePlayback();
            player.stop();
            assertEquals(SPEECH_NODE_LATENCY, latency, "the playback's node latency");
        }
    }

    /** The node.latency that pactl shows for the library's playback stream, once it is there. */
    private static String nodeLatencyOfThePlayback() throws Exception {
        long deadline = System.nanoTime() + TimeUnit.SECONDS.toNanos(10);
        while (System.nanoTime() < deadline) {
            String inputs = PackageDeviceTest.pactl("list", "sink-inputs");
            if (inputs.contains("media.name = \"speech playback\"")) {
                return inputs.lines().map(String::strip).filter(line -> line.startsWith("node.latency = "))
                        .map(line -> line.substring("node.latency = ".length()).replace("\"", "")).findFirst()
                        .orElseThrow(() -> new AssertionError("no node.latency in " + inputs));
            }
            Thread.sleep(Duration.ofMillis(20).toMillis());
        }
        throw new AssertionError("no playback stream within 10 s");
    }
}
