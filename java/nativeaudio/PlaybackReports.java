package nativeaudio;

import java.time.Duration;
import java.util.concurrent.TimeUnit;
import java.util.concurrent.atomic.AtomicReference;
import java.util.concurrent.locks.LockSupport;

/**
 * Tells a player's {@link PlaybackListener} the time on a thread of its own, so that a
 * slow listener never holds up the polling thread that feeds the library. Only the
 * latest time waits for the listener: times it had no time for are skipped, as the
 * next one includes them.
 */
final class PlaybackReports {
    /** How long the end of a playback waits for the listener to take the last time. */
    static final long DRAIN_WAIT_MS = 2000;

    private final AtomicReference<Duration> latest = new AtomicReference<>();
    private final PlaybackListener listener;
    private final OperationRunner runner;
    private final Thread thread;
    private volatile boolean ended;

    PlaybackReports(PlaybackListener listener, OperationRunner runner) {
        this.listener = listener;
        this.runner = runner;
        this.thread = new Thread(this::deliver, "nativeaudio player listener");
        thread.setDaemon(true);
    }

    /** The thread the listener runs on. */
    Thread thread() {
        return thread;
    }

    void start() {
        thread.start();
    }

    /** On the polling thread: hands over the time and returns at once. */
    void offer(Duration played) {
        latest.set(played);
        LockSupport.unpark(thread);
    }

    /** No more times come; waits, boundedly, until the listener has taken the last one. */
    void finish() {
        ended = true;
        LockSupport.unpark(thread);
        UninterruptibleJoin.join(thread, DRAIN_WAIT_MS);
    }

    private void deliver() {
        try {
            while (true) {
                Duration played = latest.getAndSet(null);
                if (played != null) {
                    listener.elapsed(played);
                } else if (ended) {
                    return;
                } else {
                    // The thread is the package's: an interrupt asks for nothing, so the
                    // flag is cleared rather than let it end every park at once.
                    Thread.interrupted();
                    LockSupport.parkNanos(TimeUnit.MILLISECONDS.toNanos(OperationRunner.POLL_MS));
                }
            }
        } catch (RuntimeException | Error e) {
            runner.fail(new SpeechException(SpeechException.Reason.LISTENER_FAILED,
                    "a listener of the playback failed: " + e, e));
            runner.requestStop();
        }
    }
}
