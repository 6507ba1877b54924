import static org.junit.jupiter.api.Assertions.fail;

import java.util.function.BooleanSupplier;

/**
 * Waiting for something a test observes (a report, a block, a client count, a file's
 * size) instead of sleeping for a guessed time. Every wait has a bound; running past it
 * fails the test instead of hanging it.
 */
final class Eventually {
    /** Bound for things that follow within a second or two on a quiet machine. */
    static final long DEFAULT_MS = 10_000;
    private static final long POLL_MS = 5;

    private Eventually() {
    }

    /** Waits until {@code condition} holds, at most {@link #DEFAULT_MS}. */
    static void until(BooleanSupplier condition, String what) {
        until(condition, DEFAULT_MS, what);
    }

    /** Waits until {@code condition} holds, at most {@code timeoutMs}; fails naming {@code what}. */
    static void until(BooleanSupplier condition, long timeoutMs, String what) {
        until(condition, timeoutMs, POLL_MS, what);
    }

    /** As {@link #until(BooleanSupplier, long, String)}, asking every {@code pollMs}. */
    static void until(BooleanSupplier condition, long timeoutMs, long pollMs, String what) {
        long deadline = System.nanoTime() + timeoutMs * 1_000_000L;
        while (!condition.getAsBoolean()) {
            if (System.nanoTime() >= deadline) {
                fail("no " + what + " within " + timeoutMs + " ms");
            }
            Reports.sleep(pollMs);
        }
    }
}
