import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.nio.file.Path;
import java.time.Duration;
import java.util.Arrays;
import java.util.concurrent.ExecutionException;
import java.util.concurrent.Future;
import java.util.concurrent.TimeUnit;
import nativeaudio.SpeechException;

/** Helpers of the package's audio tests. */
final class PackageAudio {
    /** Decoded speech must match what was fed in this closely (normalised correlation). */
    private static final double SAME_SPEECH = 0.9;
    private static final int PROBE_SAMPLES = Speech.SAMPLE_RATE / 4;
    private static final int PROBES = 4;
    static final Duration FRAME = Duration.ofMillis(15);

    private PackageAudio() {
    }

    /**
     * The frames decode to sound like {@code expected} (fed in over and over): the best of
     * a few of their loudest stretches matches a stretch of it closely, and far better
     * than other speech.
     */
    static void assertDecodesTo(byte[] frames, short[] expected, Path scratch) throws Exception {
        short[] decoded = Speech.decode(frames, false, scratch);
        short[] other = Speech.sample("Front_Left");
        double same = 0;
        double otherAtBest = 0;
        for (int at : Speech.loudestWindows(decoded, PROBE_SAMPLES, PROBES)) {
            short[] probe = Arrays.copyOfRange(decoded, at, at + PROBE_SAMPLES);
            double correlation = Speech.bestLoopCorrelation(probe, expected);
            if (correlation > same) {
                same = correlation;
                otherAtBest = Speech.bestLoopCorrelation(probe, other);
            }
        }
        assertTrue(same >= SAME_SPEECH, "the frames decode to sound unlike the speech fed in: " + same);
        assertTrue(otherAtBest < same - 0.3, "the comparison cannot tell speech apart: " + otherAtBest + " vs " + same);
    }

    /** Asserts a duration is a whole number of 15-ms frames and gives that number. */
    static long frames(Duration duration) {
        assertEquals(0, duration.toNanos() % FRAME.toNanos(), "not whole frames: " + duration);
        return duration.toNanos() / FRAME.toNanos();
    }

    /** The duration in seconds, for comparisons with a tolerance. */
    static double seconds(Duration duration) {
        return duration.toNanos() / 1e9;
    }

    /** The SpeechException that a future failed with; fails the test when it did not fail so. */
    static SpeechException failure(Future<?> completion) throws Exception {
        try {
            Object value = completion.get(15, TimeUnit.SECONDS);
            throw new AssertionError("completed with " + value + " instead of failing");
        } catch (ExecutionException e) {
            assertTrue(e.getCause() instanceof SpeechException, "failed with " + e.getCause());
            return (SpeechException) e.getCause();
        }
    }
}
