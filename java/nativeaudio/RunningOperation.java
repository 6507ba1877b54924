package nativeaudio;

import java.lang.ref.Cleaner;
import java.time.Duration;
import java.util.concurrent.CompletableFuture;
import java.util.concurrent.TimeoutException;

/**
 * What a running {@link SpeechRecorder} and {@link SpeechPlayer} share: pausing, stopping,
 * waiting for the end, the end as a future, and closing. The duration an operation ends
 * with is the speech recorded, or the speech heard.
 *
 * <p>The cleaner action given to the constructor must not refer to the operation, or an
 * operation nobody holds could never be found unreachable.
 */
abstract class RunningOperation implements AutoCloseable {
    private final OperationRunner runner;
    private final Cleaner.Cleanable cleanable;

    /**
     * @param whenUnreachable run by the cleaner once nothing holds this operation any more
     */
    RunningOperation(OperationRunner runner, Runnable whenUnreachable) {
        this.runner = runner;
        this.cleanable = OperationRunner.CLEANER.register(this, whenUnreachable);
    }

    /**
     * Pauses the operation; its time stands still. Does nothing when paused or ended.
     * May be called from any thread; blocks for at most about a second while the
     * library pauses the device. Throws nothing.
     */
    public void pause() {
        runner.pause();
    }

    /**
     * Resumes a paused operation. Does nothing when not paused or ended. May be called
     * from any thread; blocks as {@link #pause()}. Throws nothing.
     */
    public void resume() {
        runner.resume();
    }

    /**
     * Whether the operation is paused. May be called from any thread; does not block.
     *
     * @return true while paused
     */
    public boolean isPaused() {
        return runner.isPaused();
    }

    /**
     * Asks the operation to stop and returns at once; {@link #completion()} tells when
     * it has. May be called from any thread, a listener's included; does not block.
     * Throws nothing.
     */
    public void requestStop() {
        runner.requestStop();
    }

    /**
     * Stops the operation and waits, at most ten seconds, until it has ended. May be
     * called from any thread but a listener's.
     *
     * @return the duration recorded or heard, as {@link #completion()} gives it
     * @throws SpeechException when the operation failed, now or before, or did not end
     *     within ten seconds (reason {@code TIMED_OUT})
     * @throws InterruptedException when the waiting thread is interrupted
     * @throws IllegalStateException when called by a listener (use {@link #requestStop()})
     */
    public Duration stop() throws SpeechException, InterruptedException {
        return runner.stop();
    }

    /**
     * Waits until the operation has ended: by a stop, a limit, the last frame heard or
     * a failure. May be called from any thread; blocks at most for {@code timeout}.
     *
     * @param timeout the longest wait; not null
     * @return the duration recorded or heard
     * @throws NullPointerException when {@code timeout} is null
     * @throws SpeechException when the operation failed
     * @throws InterruptedException when the waiting thread is interrupted
     * @throws TimeoutException when the operation runs on after {@code timeout}
     */
    public Duration awaitEnd(Duration timeout) throws SpeechException, InterruptedException, TimeoutException {
        return runner.awaitEnd(timeout);
    }

    /**
     * The end of the operation: completes with the duration recorded or heard, or
     * exceptionally with a {@link SpeechException} ({@code get()} gives it as the cause
     * of an {@link java.util.concurrent.ExecutionException}; dependent stages see it
     * wrapped in a {@link java.util.concurrent.CompletionException}, as the JDK's copies
     * do). It completes once the library is idle again, so the next recording or
     * playback may start from its callbacks. May be called from any thread; does not
     * block; throws nothing.
     *
     * <p>Each call returns a new copy: completing or cancelling it changes nothing but
     * that copy. To stop the operation, call {@link #requestStop()} or {@link #stop()}.
     *
     * <p>At the end each copy is completed on a daemon thread of the package's,
     * "nativeaudio completion" (one per copy), before {@link #stop()} and
     * {@link #awaitEnd(Duration)} return: stages added before the end run there, never on
     * the polling thread, so a stage may wait for another copy. A copy taken after the end
     * is complete when returned, and its stages run on the thread that adds them.
     *
     * @return a copy of the operation's future
     */
    public CompletableFuture<Duration> completion() {
        return runner.completion();
    }

    /**
     * Stops the operation if it runs and waits, at most ten seconds, for its end. Reports
     * no failure and throws nothing (see {@link #completion()} for how it ended); a
     * second call returns at once. An interrupt does not cut the wait short: called
     * with the interrupt flag set, or interrupted while it waits, it still waits for the
     * end within its bound and returns with the flag set. Called by a listener, it asks
     * for the stop and returns at once. May be called from any thread.
     */
    @Override
    public void close() {
        runner.close();
        cleanable.clean();
    }
}
