package nativeaudio;

import java.util.concurrent.TimeUnit;

/** Waits for a thread of the package for a bounded time that an interrupt does not cut short. */
final class UninterruptibleJoin {
    private UninterruptibleJoin() {
    }

    /**
     * Waits at most {@code timeoutMs} for {@code thread} to end. An interrupt of the
     * waiting thread is kept for later: its flag is set again on return.
     *
     * @return whether the thread has ended
     */
    static boolean join(Thread thread, long timeoutMs) {
        boolean interrupted = false;
        long deadline = System.nanoTime() + TimeUnit.MILLISECONDS.toNanos(timeoutMs);
        try {
            while (thread.isAlive()) {
                long left = deadline - System.nanoTime();
                if (left <= 0) {
                    break;
                }
                try {
                    thread.join(Math.max(1, TimeUnit.NANOSECONDS.toMillis(left)));
                } catch (InterruptedException e) {
                    interrupted = true;
                }
            }
            return !thread.isAlive();
        } finally {
            if (interrupted) {
                Thread.currentThread().interrupt();
            }
        }
    }
}
