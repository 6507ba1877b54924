package nativeaudio;

import java.time.Duration;
import java.util.concurrent.CompletableFuture;
import java.util.concurrent.ExecutionException;
import java.util.concurrent.TimeUnit;
import java.util.concurrent.TimeoutException;
import java.util.concurrent.atomic.AtomicBoolean;
import nativeaudio.internal.NativeLibrary;

/**
 * Runs one recording or playback: creates the library's controller, polls it on one
 * daemon thread, stops it, and completes a future with the final time or the failure.
 *
 * <p>Only one runs at a time in the process, as the library allows. Every wait here
 * ends: the polling thread sleeps in short steps, waits for the stop report only for a
 * bounded time after asking the library to stop, and callers wait on the future with a
 * time-out.
 */
final class OperationRunner {
    /** How often the library is polled. */
    static final long POLL_MS = 10;
    /** After Stop (which itself blocks for at most about a second) the stop report must follow within this. */
    static final long STOP_REPORT_TIMEOUT_MS = 5000;
    /** How long stop() and close() wait for the polling thread to finish. */
    static final long STOP_WAIT_MS = 10_000;

    private static final AtomicBoolean RUNNING = new AtomicBoolean();

    /** What the recorder or player does on the polling thread. */
    interface Driver {
        /** One round of polling: blocks, pieces, time, level. */
        void poll(double[] time);

        /** True once the library reports the operation stopped, with the final time. */
        boolean takeStopped(double[] time);

        /** Just before the library is told to stop. */
        default void beforeStop() {
        }

        /** Last thing on the polling thread, after the controller is gone. */
        default void finished() {
        }
    }

    private final CompletableFuture<Double> completion = new CompletableFuture<>();
    private final Object pauseLock = new Object();
    private volatile boolean stopRequested;
    private volatile Thread thread;
    private boolean paused;
    private boolean ended;
    private String failureText;
    private Throwable failureCause;

    /**
     * Claims the library for one operation and creates its controller.
     *
     * @param what the operation, for the message when another one runs
     */
    static OperationRunner begin(String what) throws SpeechException {
        try {
            NativeLibrary.load();
        } catch (UnsatisfiedLinkError e) {
            throw new SpeechException(e.getMessage(), e);
        }
        if (!RUNNING.compareAndSet(false, true)) {
            throw new SpeechException("cannot start " + what + ": another recording or playback is running,"
                    + " and the library runs one at a time");
        }
        try {
            if (!AudioNatives.createController()) {
                throw new SpeechException("the library could not create its controller: memory ran out");
            }
        } catch (IllegalStateException e) {
            RUNNING.set(false);
            throw new SpeechException(e.getMessage(), e);
        } catch (SpeechException | RuntimeException | Error e) {
            RUNNING.set(false);
            throw e;
        }
        return new OperationRunner();
    }

    private OperationRunner() {
    }

    /** Gives the library back when the operation could not be started. */
    void abandon() {
        AudioNatives.deleteController();
        RUNNING.set(false);
    }

    /** Starts the polling thread. */
    void start(String threadName, Driver driver) {
        Thread poller = new Thread(() -> run(driver), threadName);
        poller.setDaemon(true);
        thread = poller;
        poller.start();
    }

    CompletableFuture<Double> completion() {
        return completion;
    }

    void requestStop() {
        stopRequested = true;
    }

    boolean stopRequested() {
        return stopRequested;
    }

    /** Records the first failure; the operation then completes with it. */
    synchronized void fail(String text, Throwable cause) {
        if (failureText == null) {
            failureText = text;
            failureCause = cause;
        }
    }

    /** Runs a listener call; a listener that throws stops the operation and fails it. */
    void deliver(Runnable call) {
        try {
            call.run();
        } catch (RuntimeException e) {
            fail("a listener failed: " + e, e);
            requestStop();
        }
    }

    boolean pause() {
        synchronized (pauseLock) {
            if (!paused && !ended) {
                paused = AudioNatives.pause();
            }
            return paused;
        }
    }

    void resume() {
        synchronized (pauseLock) {
            if (paused && !ended) {
                // The library's pause is a toggle: false means this call resumed.
                paused = AudioNatives.pause();
            }
        }
    }

    boolean isPaused() {
        synchronized (pauseLock) {
            return paused;
        }
    }

    /** Stops and waits, boundedly, for the final time. */
    double stop() throws SpeechException, InterruptedException {
        if (Thread.currentThread() == thread) {
            throw new IllegalStateException("stop() waits for the polling thread and cannot run on it:"
                    + " call requestStop() from a listener");
        }
        requestStop();
        try {
            return awaitEnd(Duration.ofMillis(STOP_WAIT_MS));
        } catch (TimeoutException e) {
            throw new SpeechException("the operation did not end within " + STOP_WAIT_MS + " ms of stop()", e);
        }
    }

    double awaitEnd(Duration timeout) throws SpeechException, InterruptedException, TimeoutException {
        try {
            return completion.get(timeout.toNanos(), TimeUnit.NANOSECONDS);
        } catch (ExecutionException e) {
            if (e.getCause() instanceof SpeechException) {
                throw (SpeechException) e.getCause();
            }
            throw new SpeechException(String.valueOf(e.getCause()), e.getCause());
        }
    }

    /** Stops and waits, boundedly, without reporting anything. */
    void close() {
        requestStop();
        if (Thread.currentThread() == thread) {
            return;
        }
        try {
            completion.get(STOP_WAIT_MS, TimeUnit.MILLISECONDS);
        } catch (InterruptedException e) {
            Thread.currentThread().interrupt();
        } catch (ExecutionException | TimeoutException e) {
            // Reported through completion() and stop(); close() only ends the operation.
        }
    }

    private void run(Driver driver) {
        double[] time = new double[1];
        byte[] text = new byte[AudioNatives.ERROR_TEXT_BYTES];
        double finalTime = 0.0;
        try {
            long stopDeadline = 0;
            boolean stopSent = false;
            while (true) {
                driver.poll(time);
                takeError(text);
                if (driver.takeStopped(time)) {
                    finalTime = time[0];
                    break;
                }
                if (stopRequested && !stopSent) {
                    driver.beforeStop();
                    AudioNatives.stop();
                    stopSent = true;
                    stopDeadline = System.nanoTime() + TimeUnit.MILLISECONDS.toNanos(STOP_REPORT_TIMEOUT_MS);
                } else if (stopSent && System.nanoTime() - stopDeadline > 0) {
                    fail("the library gave no stop report within " + STOP_REPORT_TIMEOUT_MS + " ms of stopping", null);
                    break;
                }
                sleepQuietly();
            }
            // An error text may be stored just before the stop report.
            takeError(text);
        } catch (RuntimeException | Error e) {
            fail("polling the library failed: " + e, e);
        } finally {
            synchronized (pauseLock) {
                ended = true;
                paused = false;
            }
            AudioNatives.deleteController();
            RUNNING.set(false);
            driver.finished();
            complete(finalTime);
        }
    }

    private void takeError(byte[] text) {
        if (AudioNatives.takeError(text)) {
            fail(textOf(text), null);
        }
    }

    private synchronized void complete(double finalTime) {
        if (failureText == null) {
            completion.complete(finalTime);
        } else {
            completion.completeExceptionally(new SpeechException(failureText, failureCause));
        }
    }

    private void sleepQuietly() {
        try {
            Thread.sleep(POLL_MS);
        } catch (InterruptedException e) {
            // The thread belongs to this runner; an interrupt asks it to stop.
            requestStop();
        }
    }

    /** The bytes before the first zero byte, as UTF-8. */
    static String textOf(byte[] text) {
        int length = 0;
        while (length < text.length && text[length] != 0) {
            length++;
        }
        return new String(text, 0, length, java.nio.charset.StandardCharsets.UTF_8);
    }
}
