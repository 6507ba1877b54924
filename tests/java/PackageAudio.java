import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.nio.file.Path;
import java.time.Duration;
import java.util.concurrent.ExecutionException;
import java.util.concurrent.Future;
import java.util.concurrent.TimeUnit;
import nativeaudio.SpeechException;

/** Helpers of the package's audio tests. */
final class PackageAudio {
    static final Duration FRAME = Duration.ofMillis(15);

    private PackageAudio() {
    }

    /**
     * The frames decode to sound like {@code expected} (fed in over and over), and unlike
     * other speech (see {@link Speech#assertSoundsLike}).
     */
    static void assertDecodesTo(byte[] frames, short[] expected, Path scratch) throws Exception {
        Speech.assertSoundsLike(Speech.decode(frames, false, scratch), expected, Speech.sample("Front_Left"),
                "the decoded frames");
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
