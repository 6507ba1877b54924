package nativeaudio;

import java.util.concurrent.ArrayBlockingQueue;
import java.util.concurrent.BlockingQueue;
import java.util.concurrent.TimeUnit;
import java.util.concurrent.atomic.AtomicInteger;
import java.util.function.Consumer;

/**
 * Hands what the polling thread takes from the library to a listener on a thread of its
 * own, so that a slow listener never holds up the polling thread: it only offers and
 * never waits. What the listener has not taken waits in a bounded queue; when the queue
 * is full, an offer either replaces the oldest item (a player's times, where the next
 * one includes those skipped) or is dropped and counted (a recorder's PCM blocks).
 *
 * @param <T> what the listener is given
 */
final class ListenerFeed<T> {
    /** What an offer does when the queue is full. */
    enum WhenFull {
        /** The oldest item makes room: only the latest counts. */
        REPLACE_OLDEST,
        /** The new item is dropped and counted. */
        DROP_NEWEST
    }

    /** How long the end of an operation waits for the listener to take what is queued. */
    static final long DRAIN_WAIT_MS = 2000;

    private final BlockingQueue<T> items;
    private final WhenFull whenFull;
    private final AtomicInteger dropped = new AtomicInteger();
    private final Consumer<T> listener;
    private final String listenerName;
    private final OperationRunner runner;
    private final Thread thread;
    private volatile boolean ended;
    private volatile boolean failed;

    /**
     * @param threadName the name of the listener's thread
     * @param listenerName what the listener is called in the failure it causes
     * @param capacity items that may wait for the listener
     */
    ListenerFeed(String threadName, String listenerName, int capacity, WhenFull whenFull, Consumer<T> listener,
            OperationRunner runner) {
        this.items = new ArrayBlockingQueue<>(capacity);
        this.whenFull = whenFull;
        this.listener = listener;
        this.listenerName = listenerName;
        this.runner = runner;
        this.thread = new Thread(this::deliver, threadName);
        thread.setDaemon(true);
    }

    /** The thread the listener runs on. */
    Thread thread() {
        return thread;
    }

    void start() {
        thread.start();
    }

    /** On the polling thread, the only one that offers: queues the item and returns at once. */
    void offer(T item) {
        if (failed) {
            return;
        }
        while (!items.offer(item)) {
            if (whenFull == WhenFull.DROP_NEWEST) {
                dropped.incrementAndGet();
                return;
            }
            items.poll();
        }
    }

    /** Items dropped because the listener fell behind. */
    int droppedCount() {
        return dropped.get();
    }

    /** Nothing more comes; waits, boundedly, until the listener has taken what is queued. */
    void finish() {
        ended = true;
        UninterruptibleJoin.join(thread, DRAIN_WAIT_MS);
    }

    /**
     * The next item, or null after a polling step without one. The thread is the
     * package's: an interrupt (the listener's own, or anyone's) asks for nothing, and
     * the delivery goes on.
     */
    private T next() {
        try {
            return items.poll(OperationRunner.POLL_MS, TimeUnit.MILLISECONDS);
        } catch (InterruptedException e) {
            return null;
        }
    }

    private void deliver() {
        try {
            while (true) {
                T item = next();
                if (item != null) {
                    listener.accept(item);
                } else if (ended) {
                    return;
                }
            }
        } catch (RuntimeException | Error e) {
            failed = true;
            items.clear();
            runner.fail(new SpeechException(SpeechException.Reason.LISTENER_FAILED,
                    "the " + listenerName + " failed: " + e, e));
            runner.requestStop();
        }
    }
}
