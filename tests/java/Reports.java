import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.fail;

import java.util.Optional;
import java.util.function.DoublePredicate;

/**
 * Waiting for the library's once-only reports. Every wait has a bound; running past it
 * fails the test instead of hanging it.
 */
final class Reports {
    static final long POLL_MS = 5;
    /** Bound for reports that follow at once (stop after Stop, an error after a failed open). */
    static final long PROMPT_MS = 3000;

    private Reports() {
    }

    interface TimeReport {
        boolean take(double[] time);
    }

    /** Waits for the stop report of a recording; returns its final time. */
    static double recordingStopped(long timeoutMs) {
        return await(NativeAudio::FunIsStopRecording, t -> true, timeoutMs, "the recording's stop report");
    }

    /** Waits for the stop report of a playback; returns its final time. */
    static double playbackStopped(long timeoutMs) {
        return await(NativeAudio::FunIsStopPlaying, t -> true, timeoutMs, "the playback's stop report");
    }

    /** Waits until the recording time reported satisfies {@code condition}. */
    static double recordingTime(DoublePredicate condition, long timeoutMs) {
        return await(NativeAudio::FunGetTimeRecording, condition, timeoutMs, "a recording time");
    }

    /** Waits until the playback time reported satisfies {@code condition}. */
    static double playbackTime(DoublePredicate condition, long timeoutMs) {
        return await(NativeAudio::FunGetTimePlaying, condition, timeoutMs, "a playback time");
    }

    private static double await(TimeReport report, DoublePredicate condition, long timeoutMs, String what) {
        double[] time = new double[1];
        long deadline = System.nanoTime() + timeoutMs * 1_000_000L;
        while (System.nanoTime() < deadline) {
            if (report.take(time) && condition.test(time[0])) {
                return time[0];
            }
            sleep(POLL_MS);
        }
        fail("no " + what + " within " + timeoutMs + " ms");
        return Double.NaN;
    }

    /** The next error text, if one is there now. */
    static Optional<String> error() {
        byte[] text = new byte[NativeAudio.ERROR_TEXT_BYTES];
        return NativeAudio.FunGetError(text) ? Optional.of(NativeAudio.textOf(text)) : Optional.empty();
    }

    /** Waits for an error text. */
    static String awaitError(long timeoutMs) {
        long deadline = System.nanoTime() + timeoutMs * 1_000_000L;
        while (System.nanoTime() < deadline) {
            Optional<String> text = error();
            if (text.isPresent()) {
                return text.get();
            }
            sleep(POLL_MS);
        }
        fail("no error text within " + timeoutMs + " ms");
        return "";
    }

    /** Asserts that no error and no stop report is waiting (each report is given once). */
    static void assertNothingMore() {
        double[] time = new double[1];
        assertFalse(error().isPresent(), "an error text reported twice or unexpected");
        assertFalse(NativeAudio.FunIsStopRecording(time), "a recording stop reported twice or unexpected");
        assertFalse(NativeAudio.FunIsStopPlaying(time), "a playback stop reported twice or unexpected");
    }

    /** Takes whatever reports are waiting, so that the next test starts clean. */
    static void drain() {
        double[] time = new double[1];
        byte[] text = new byte[NativeAudio.ERROR_TEXT_BYTES];
        NativeAudio.FunGetError(text);
        NativeAudio.FunGetError(text);
        NativeAudio.FunIsStopRecording(time);
        NativeAudio.FunIsStopPlaying(time);
        NativeAudio.FunGetTimeRecording(time);
        NativeAudio.FunGetTimePlaying(time);
        NativeAudio.FunGetMaxSample();
    }

    static void sleep(long ms) {
        try {
            Thread.sleep(ms);
        } catch (InterruptedException e) {
            Thread.currentThread().interrupt();
            throw new IllegalStateException("interrupted", e);
        }
    }
}
