package nativeaudio;

import java.lang.ref.Cleaner;
import java.time.Duration;
import java.util.ArrayList;
import java.util.List;
import java.util.Objects;
import java.util.concurrent.CompletableFuture;
import java.util.concurrent.CompletionException;
import java.util.concurrent.ExecutionException;
import java.util.concurrent.Executor;
import java.util.concurrent.RejectedExecutionException;
import java.util.concurrent.SynchronousQueue;
import java.util.concurrent.ThreadPoolExecutor;
import java.util.concurrent.TimeUnit;
import java.util.concurrent.TimeoutException;
import java.util.concurrent.atomic.AtomicBoolean;
import java.util.concurrent.locks.LockSupport;
import nativeaudio.SpeechException.Reason;
import nativeaudio.internal.NativeLibrary;

/**
 * Runs one recording or playback: creates a controller of its own in the library, polls
 * it on one daemon thread, stops it, closes it, and completes a future with the final
 * duration or the failure.
 *
 * <p>One recording and one playback may run at a time in the process, beside each other;
 * none while the class {@code NativeAudio} runs an operation. The future is this
 * runner's own: callers get copies, so nothing they do with theirs changes the
 * operation. Every wait here ends: the polling thread waits in the library, one call a
 * round, until there is something to report (a block, a time step, the stop, an error),
 * a piece was taken, a stop is asked for, or a bounded time has passed; it waits for the
 * stop report only for a bounded time after asking the library to stop, and callers
 * wait on the future with a time-out.
 */
final class OperationRunner {
    /** The step of the package's waits on its own hand-overs (pieces to play, samples, reports). */
    static final long POLL_MS = 10;
    /**
     * The longest wait of the polling thread in the library: reports and stop requests end
     * it at once, so this only bounds how late the end of the stop report's time is noticed.
     */
    static final int WAIT_MS = 250;
    /** After Stop (which itself blocks for at most about a second) the stop report must follow within this. */
    static final long STOP_REPORT_TIMEOUT_MS = 5000;
    /** How long stop() and close() wait for the polling thread to finish. */
    static final long STOP_WAIT_MS = 10_000;
    /** Frees what codecs that were never closed hold, and stops recorders nothing can stop any more. */
    static final Cleaner CLEANER = Cleaner.create();
    /** How long the end waits for the tasks that complete the copies to have completed them. */
    private static final long COPIES_WAIT_MS = 2000;
    /** How long an idle thread that completes futures waits for more work before it ends. */
    private static final long COMPLETER_IDLE_SECONDS = 30;
    /**
     * Completes the copies handed out by {@link #completion()}, one task per copy on a
     * daemon thread of its own, so that a stage of one copy that waits for another copy
     * never holds up that other copy, nor the polling thread.
     */
    private static final Executor COMPLETERS = new ThreadPoolExecutor(0, Integer.MAX_VALUE,
            COMPLETER_IDLE_SECONDS, TimeUnit.SECONDS, new SynchronousQueue<>(), task -> {
                Thread thread = new Thread(task, "nativeaudio completion");
                thread.setDaemon(true);
                return thread;
            });

    private static final AtomicBoolean RECORDING = new AtomicBoolean();
    private static final AtomicBoolean PLAYING = new AtomicBoolean();

    /** A piece of whole frames for a playback from memory: bytes[0..length-1]; the last one ends the stream. */
    static final class Piece {
        final byte[] bytes;
        final int length;
        final boolean last;

        Piece(byte[] bytes, int length, boolean last) {
            this.bytes = bytes;
            this.length = length;
            this.last = last;
        }
    }

    /** What the recorder or player does on the polling thread. */
    interface Driver {
        /** The report the waits fill: which arrays it has. Called once, on the polling thread. */
        OperationReport newReport();

        /** A recording (else a playback). */
        boolean records();

        /** The piece to offer the library with the next wait, or null. */
        default Piece nextPiece() {
            return null;
        }

        /** The piece last offered was taken. */
        default void pieceTaken() {
        }

        /** One report: blocks, samples, time, level. */
        void take(OperationReport report);

        /**
         * The operation's final duration, counted in frames.
         *
         * @param last the last report, with the library's final counts
         * @param stopped whether a stop was asked for before the library ended
         */
        Duration finalDuration(OperationReport last, boolean stopped);

        /** Last thing on the polling thread, after the controller is closed and before the future completes. */
        default void finished() {
        }
    }

    private final Failures.Operation operation;
    private final long handle;
    private final CompletableFuture<Duration> result = new CompletableFuture<>();
    /** The copies handed out before the end, to be completed then; guards {@link #outcome}. */
    private final List<CompletableFuture<Duration>> copies = new ArrayList<>();
    private Outcome outcome;
    private final Object pauseLock = new Object();
    private volatile boolean stopRequested;
    private volatile Thread thread;
    /** A thread of the operation's own that runs a listener, when it has one beside the polling thread. */
    private volatile Thread listenerThread;
    private boolean paused;
    private boolean ended;
    private SpeechException failure;

    /**
     * Claims the one recording or the one playback of the process and creates its
     * controller.
     *
     * @param operation what runs, for messages
     */
    static OperationRunner begin(Failures.Operation operation) throws SpeechException {
        try {
            NativeLibrary.load();
        } catch (UnsatisfiedLinkError e) {
            throw new SpeechException(Reason.LIBRARY_UNAVAILABLE, e.getMessage(), e);
        }
        AtomicBoolean running = running(operation);
        if (!running.compareAndSet(false, true)) {
            throw busy(operation);
        }
        long handle;
        try {
            handle = AudioNatives.open();
        } catch (IllegalStateException e) {
            running.set(false);
            throw new SpeechException(Reason.NO_SOUND_SYSTEM, "cannot start the " + operation.name
                    + ": this system has no sound system (on Linux the client library libpulse.so.0 is missing)",
                    e.getMessage(), e);
        } catch (RuntimeException | Error e) {
            running.set(false);
            throw e;
        }
        if (handle == AudioNatives.REFUSED_FOR_NATIVE_AUDIO) {
            running.set(false);
            throw new SpeechException(Reason.BUSY, "cannot start the " + operation.name
                    + ": the class NativeAudio is running a recording or playback in this process");
        }
        if (handle == AudioNatives.OUT_OF_MEMORY) {
            running.set(false);
            throw new SpeechException(Reason.OUT_OF_MEMORY,
                    "the library could not create the controller of the " + operation.name + ": memory ran out");
        }
        return new OperationRunner(operation, handle);
    }

    private static AtomicBoolean running(Failures.Operation operation) {
        return operation.records ? RECORDING : PLAYING;
    }

    static SpeechException busy(Failures.Operation operation) {
        return new SpeechException(Reason.BUSY, "cannot start the " + operation.name + ": another "
                + operation.name + " is running, and the library runs one recording and one playback at a time");
    }

    private OperationRunner(Failures.Operation operation, long handle) {
        this.operation = operation;
        this.handle = handle;
    }

    /** The library's handle of this operation's controller; closed once the operation has ended. */
    long handle() {
        return handle;
    }

    /** Closes the controller when the operation could not be started. */
    void abandon() {
        AudioNatives.close(handle);
        running(operation).set(false);
    }

    /** Starts the polling thread. */
    void start(String threadName, Driver driver) {
        Thread poller = new Thread(() -> run(driver), threadName);
        poller.setDaemon(true);
        thread = poller;
        poller.start();
    }

    /** Names the thread of the operation's own that runs its listener: stop() refuses it, close() does not wait there. */
    void listenOn(Thread listener) {
        listenerThread = listener;
    }

    private boolean onOwnThread() {
        Thread current = Thread.currentThread();
        return current == thread || current == listenerThread;
    }

    /**
     * A copy of the result: completing or cancelling it leaves the operation alone. At
     * the end each copy is completed by a task of {@link #COMPLETERS}, never on the
     * polling thread, and a failure reaches it wrapped in a {@link CompletionException},
     * as the JDK's own copies have it.
     */
    CompletableFuture<Duration> completion() {
        CompletableFuture<Duration> copy = new CompletableFuture<>();
        Outcome ended;
        synchronized (copies) {
            ended = outcome;
            if (ended == null) {
                // Copies the caller completed or cancelled need no completing.
                copies.removeIf(CompletableFuture::isDone);
                copies.add(copy);
                return copy;
            }
        }
        // Ended already: the copy is complete when handed out, and has no stage yet.
        completeCopy(copy, ended);
        return copy;
    }

    /** How the operation ended, for its copies: the duration, or the failure. */
    private static final class Outcome {
        final Duration duration;
        final SpeechException failure;

        Outcome(Duration duration, SpeechException failure) {
            this.duration = duration;
            this.failure = failure;
        }
    }

    private static void completeCopy(CompletableFuture<Duration> copy, Outcome ended) {
        if (ended.failure == null) {
            copy.complete(ended.duration);
        } else {
            copy.completeExceptionally(new CompletionException(ended.failure));
        }
    }

    /**
     * Completes every copy handed out, each by a task of its own, and waits, boundedly,
     * until each is complete. A copy is complete before its stages run, so the wait
     * never depends on a stage; stages that wait for other copies find them completed
     * by their own tasks.
     */
    private void completeCopies(Outcome ended) {
        List<CompletableFuture<Duration>> pending;
        synchronized (copies) {
            outcome = ended;
            pending = new ArrayList<>(copies);
            copies.clear();
        }
        for (CompletableFuture<Duration> copy : pending) {
            try {
                COMPLETERS.execute(() -> completeCopy(copy, ended));
            } catch (RejectedExecutionException | OutOfMemoryError e) {
                // No thread to be had: the copy's stages run here.
                completeCopy(copy, ended);
            }
        }
        long deadline = System.nanoTime() + TimeUnit.MILLISECONDS.toNanos(COPIES_WAIT_MS);
        for (CompletableFuture<Duration> copy : pending) {
            while (!copy.isDone() && System.nanoTime() - deadline < 0) {
                LockSupport.parkNanos(TimeUnit.MILLISECONDS.toNanos(1));
            }
        }
    }

    boolean isDone() {
        return result.isDone();
    }

    /** Asks the polling thread to stop the operation, and ends its wait in the library at once. */
    void requestStop() {
        stopRequested = true;
        wake();
    }

    /** Ends the polling thread's wait in the library at once (a piece was queued for it). */
    void wake() {
        AudioNatives.wake(handle);
    }

    boolean stopRequested() {
        return stopRequested;
    }

    /** Records the first failure; the operation then completes with it. */
    synchronized void fail(SpeechException e) {
        if (failure == null) {
            failure = e;
        }
    }

    /** Runs a listener call; a listener that throws, an exception or an error, stops the operation and fails it. */
    void deliver(Runnable call) {
        try {
            call.run();
        } catch (RuntimeException | Error e) {
            fail(new SpeechException(Reason.LISTENER_FAILED, "a listener of the " + operation.name + " failed: " + e, e));
            requestStop();
        }
    }

    boolean pause() {
        synchronized (pauseLock) {
            if (!paused && !ended) {
                paused = AudioNatives.pause(handle);
            }
            return paused;
        }
    }

    void resume() {
        synchronized (pauseLock) {
            if (paused && !ended) {
                paused = !AudioNatives.resume(handle);
            }
        }
    }

    boolean isPaused() {
        synchronized (pauseLock) {
            return paused;
        }
    }

    /** Stops and waits, boundedly, for the final duration. */
    Duration stop() throws SpeechException, InterruptedException {
        if (onOwnThread()) {
            throw new IllegalStateException("stop() waits for the operation's own threads and cannot run on"
                    + " one: call requestStop() from a listener");
        }
        requestStop();
        try {
            return awaitEnd(Duration.ofMillis(STOP_WAIT_MS));
        } catch (TimeoutException e) {
            throw new SpeechException(Reason.TIMED_OUT,
                    "the " + operation.name + " did not end within " + STOP_WAIT_MS + " ms of stop()", e);
        }
    }

    Duration awaitEnd(Duration timeout) throws SpeechException, InterruptedException, TimeoutException {
        Objects.requireNonNull(timeout, "timeout");
        try {
            return result.get(timeout.toNanos(), TimeUnit.NANOSECONDS);
        } catch (ExecutionException e) {
            // The result is completed only here, with a SpeechException.
            throw (SpeechException) e.getCause();
        }
    }

    /**
     * Stops and waits, boundedly, without reporting anything. An interrupt does not cut
     * the wait short: the flag is set again on return.
     */
    void close() {
        requestStop();
        if (onOwnThread()) {
            return;
        }
        boolean interrupted = false;
        long deadline = System.nanoTime() + TimeUnit.MILLISECONDS.toNanos(STOP_WAIT_MS);
        while (!result.isDone()) {
            long left = deadline - System.nanoTime();
            if (left <= 0) {
                break;
            }
            try {
                result.get(left, TimeUnit.NANOSECONDS);
            } catch (InterruptedException e) {
                interrupted = true;
            } catch (ExecutionException | TimeoutException e) {
                // Reported through completion() and stop(); close() only ends the operation.
                break;
            }
        }
        if (interrupted) {
            Thread.currentThread().interrupt();
        }
    }

    private void run(Driver driver) {
        OperationReport report = null;
        boolean stopSent = false;
        try {
            report = driver.newReport();
            int flags = driver.records() ? OperationReport.RECORDS : 0;
            long stopDeadline = 0;
            boolean again = false;
            while (true) {
                if (stopRequested && !stopSent) {
                    // Blocks still queued when the library stops are dropped with it, so take them first.
                    if (takeReport(driver, report, flags, 0)) {
                        break;
                    }
                    AudioNatives.stop(handle);
                    stopSent = true;
                    stopDeadline = System.nanoTime() + TimeUnit.MILLISECONDS.toNanos(STOP_REPORT_TIMEOUT_MS);
                }
                int timeout = WAIT_MS;
                if (again) {
                    timeout = 0;
                } else if (stopSent) {
                    long left = TimeUnit.NANOSECONDS.toMillis(stopDeadline - System.nanoTime());
                    timeout = (int) Math.max(0, Math.min(WAIT_MS, left + 1));
                }
                if (takeReport(driver, report, flags, timeout)) {
                    break;
                }
                again = report.mayHaveMore() || report.pieceTaken();
                if (stopSent && System.nanoTime() - stopDeadline > 0) {
                    fail(new SpeechException(Reason.TIMED_OUT, "the library gave no stop report within "
                            + STOP_REPORT_TIMEOUT_MS + " ms of stopping the " + operation.name));
                    break;
                }
            }
            // What the sound system still held at the stop (a recording's last blocks, their
            // samples, an error stored just before the stop report) waits for these last takes.
            do {
                takeReport(driver, report, flags, 0);
            } while (report.mayHaveMore() || report.failed());
        } catch (RuntimeException | Error e) {
            fail(new SpeechException(Reason.FAILED, "polling the library failed: " + e, e));
        } finally {
            synchronized (pauseLock) {
                ended = true;
                paused = false;
            }
            AudioNatives.close(handle);
            running(operation).set(false);
            Duration duration = Duration.ZERO;
            try {
                if (report != null) {
                    duration = driver.finalDuration(report, stopSent);
                }
            } finally {
                driver.finished();
                complete(duration);
            }
        }
    }

    /**
     * One wait in the library and what it brought, handed to the driver. True when the
     * library reported the operation stopped.
     */
    private boolean takeReport(Driver driver, OperationReport report, int flags, int timeoutMs) {
        Piece piece = driver.nextPiece();
        int pieceFlags = piece != null && piece.last ? OperationReport.LAST_PIECE : 0;
        if (!AudioNatives.awaitReport(handle, timeoutMs, flags | pieceFlags, piece == null ? null : piece.bytes,
                piece == null ? 0 : piece.length, report.fields, report.blocks, report.pcm, report.text)) {
            throw new IllegalStateException("the library refused the wait of the " + operation.name);
        }
        if (piece != null && report.pieceTaken()) {
            driver.pieceTaken();
        }
        driver.take(report);
        if (report.failed()) {
            fail(Failures.fromLibrary(operation, report));
        }
        return report.stopped();
    }

    private void complete(Duration duration) {
        SpeechException failed;
        synchronized (this) {
            failed = failure;
        }
        // The copies first, so that they are complete once stop() and awaitEnd return.
        completeCopies(new Outcome(duration, failed));
        if (failed == null) {
            result.complete(duration);
        } else {
            result.completeExceptionally(failed);
        }
    }
}
