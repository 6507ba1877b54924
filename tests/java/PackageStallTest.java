import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNotNull;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.BufferedReader;
import java.io.File;
import java.io.InputStreamReader;
import java.io.OutputStream;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.List;
import java.util.concurrent.TimeUnit;
import org.junit.jupiter.api.Timeout;
import org.junit.jupiter.api.extension.RegisterExtension;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.ValueSource;

/**
 * A recorder whose whole JVM stood still (stopped by a signal, as a debugger or an
 * overloaded machine does) for ten seconds while the sound server went on capturing, and
 * which is stopped right after the JVM goes on: the recording keeps what the server
 * held, into a file and into memory, and drops none of it silently.
 */
@Timeout(120)
class PackageStallTest {
    private static final long STALL_MS = 10_000;
    /** The server's and the device's latency: sound captured just before the stop may be missing. */
    private static final double LATENCY_SECONDS = 0.5;

    @TempDir
    static Path scratch;
    @RegisterExtension
    static final SpeakingMicrophone microphone = new SpeakingMicrophone("Front_Center");

    @ParameterizedTest
    @ValueSource(strings = {"file", "memory"})
    void aStopRightAfterTheJvmStoodStillKeepsWhatTheServerHeld(String target, @TempDir Path dir) throws Exception {
        Path frames = dir.resolve("held.enc");
        String result;
        Process child = new ProcessBuilder(TestSetup.javaExecutable().toString(), "-cp",
                TestSetup.jar() + File.pathSeparator + TestSetup.testClasses(), "StalledRecording", target,
                frames.toString()).redirectErrorStream(true).start();
        try {
            BufferedReader output = new BufferedReader(
                    new InputStreamReader(child.getInputStream(), StandardCharsets.UTF_8));
            assertEquals("recording", output.readLine());
            // A second of recording under way, then the JVM stands still: both the scenario.
            Thread.sleep(1000);
            signal("-STOP", child.pid());
            Thread.sleep(STALL_MS);
            signal("-CONT", child.pid());
            try (OutputStream input = child.getOutputStream()) {
                input.write("stop\n".getBytes(StandardCharsets.UTF_8));
            }
            result = output.readLine();
            assertTrue(child.waitFor(60, TimeUnit.SECONDS), "the recording JVM does not end");
            assertEquals(0, child.exitValue(), "the recording JVM failed: " + result);
        } finally {
            child.destroyForcibly();
        }
        assertNotNull(result, "the recording JVM told nothing");
        String[] words = result.split(" ");
        assertEquals(List.of("kept", "captured", "dropped", "reported", "stop_ms"),
                List.of(words[0], words[2], words[4], words[6], words[8]), result);
        double kept = Double.parseDouble(words[1]);
        double captured = Double.parseDouble(words[3]);
        int dropped = Integer.parseInt(words[5]);
        int reported = Integer.parseInt(words[7]);
        System.out.println(target + ": " + result);
        assertTrue(kept > captured - LATENCY_SECONDS,
                "the sound held during the stall was lost: " + result);
        assertEquals(dropped, reported, "blocks dropped without a report: " + result);
        PackageAudio.assertDecodesTo(Files.readAllBytes(frames), microphone.speech(), scratch);
    }

    private static void signal(String signal, long pid) throws Exception {
        Process kill = new ProcessBuilder("kill", signal, Long.toString(pid)).redirectErrorStream(true).start();
        assertTrue(kill.waitFor(10, TimeUnit.SECONDS) && kill.exitValue() == 0, "kill " + signal + " " + pid);
    }
}
