package nativeaudio;

import java.util.concurrent.ArrayBlockingQueue;
import java.util.concurrent.BlockingQueue;
import java.util.concurrent.TimeUnit;
import java.util.concurrent.atomic.AtomicInteger;

/**
 * Hands a recorder's PCM blocks to its {@link PcmListener} on a thread of its own. The
 * polling thread only offers blocks and never waits: a full queue drops the block and
 * counts it.
 */
final class PcmDelivery {
    /** Blocks waiting for the listener: about 2.9 s of sound. */
    static final int QUEUE_BLOCKS = 64;
    /** How long the end of a recording waits for the listener to take what is queued. */
    static final long DRAIN_WAIT_MS = 2000;

    private final BlockingQueue<short[]> blocks = new ArrayBlockingQueue<>(QUEUE_BLOCKS);
    private final AtomicInteger dropped = new AtomicInteger();
    private final PcmListener listener;
    private final OperationRunner runner;
    private final Thread thread;
    private volatile boolean ended;
    private volatile boolean failed;

    PcmDelivery(PcmListener listener, OperationRunner runner) {
        this.listener = listener;
        this.runner = runner;
        this.thread = new Thread(this::deliver, "nativeaudio recorder pcm");
        thread.setDaemon(true);
    }

    void start() {
        thread.start();
    }

    /** On the polling thread: queues the block, or drops and counts it when the queue is full. */
    void offer(short[] block) {
        if (!failed && !blocks.offer(block)) {
            dropped.incrementAndGet();
        }
    }

    /** Blocks dropped because the listener fell behind. */
    int droppedBlocks() {
        return dropped.get();
    }

    /** No more blocks come; waits, boundedly, until the listener has taken those queued. */
    void finish() {
        ended = true;
        UninterruptibleJoin.join(thread, DRAIN_WAIT_MS);
    }

    /**
     * The next block, or null after a polling step without one. The thread is the
     * package's: an interrupt (the listener's own, or anyone's) asks for nothing, and
     * the delivery goes on.
     */
    private short[] nextBlock() {
        try {
            return blocks.poll(OperationRunner.POLL_MS, TimeUnit.MILLISECONDS);
        } catch (InterruptedException e) {
            return null;
        }
    }

    private void deliver() {
        try {
            while (true) {
                short[] block = nextBlock();
                if (block != null) {
                    listener.samples(block);
                } else if (ended) {
                    return;
                }
            }
        } catch (RuntimeException | Error e) {
            failed = true;
            blocks.clear();
            runner.fail(new SpeechException(SpeechException.Reason.LISTENER_FAILED,
                    "the PCM listener of the recording failed: " + e, e));
            runner.requestStop();
        }
    }
}
