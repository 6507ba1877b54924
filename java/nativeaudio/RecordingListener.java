package nativeaudio;

import java.time.Duration;
import java.util.Objects;
import java.util.function.Consumer;
import java.util.function.IntConsumer;

/**
 * What a {@link SpeechRecorder} reports while it records. Every method is called on the
 * recorder's polling thread, in order, and should return quickly; a method that throws,
 * an exception or an error, stops the recording, which then fails with a
 * {@link SpeechException} of reason {@link SpeechException.Reason#LISTENER_FAILED}. An
 * interrupt it leaves on the thread is ignored. From here, end the recording with
 * {@link SpeechRecorder#requestStop()}, not with the waiting {@link SpeechRecorder#stop()}.
 *
 * <p>Implement the methods wanted, or make a listener of one event from a lambda with
 * {@link #onElapsed}, {@link #onLevel}, {@link #onBlock} or {@link #onDropped}, and join
 * several with {@link #andThen}:
 *
 * <pre>{@code
 * RecordingListener listener = RecordingListener.onElapsed(time -> System.out.println(time))
 *         .andThen(RecordingListener.onLevel(peak -> meter.show(peak)));
 * }</pre>
 */
public interface RecordingListener {
    /**
     * The recording time changed, about every 45 ms.
     *
     * @param recorded the speech recorded so far, a whole number of 15-ms frames
     */
    default void elapsed(Duration recorded) {
    }

    /**
     * The loudest sample recorded since the last call, reported with each new time.
     *
     * @param peak the level, 0 to 32767
     */
    default void level(int peak) {
    }

    /**
     * A block of a recording into memory or a stream: three encoded frames, 45 ms of
     * speech. A recording into a file reports none.
     *
     * @param frames {@value SpeechRecorder#BLOCK_BYTES} bytes, the listener's to keep
     */
    default void block(byte[] frames) {
    }

    /**
     * The library dropped recorded blocks because its queue of ten blocks (450 ms) was
     * full: this recorder's polling thread was held back (by a slow listener, for
     * example). The speech of those blocks is missing from the recording.
     *
     * @param blocks the blocks dropped since the last report, each 45 ms of speech
     */
    default void dropped(int blocks) {
    }

    /**
     * This listener, then {@code next}, for every event.
     *
     * @param next the listener told second
     * @return the joined listener
     * @throws NullPointerException when {@code next} is null
     */
    default RecordingListener andThen(RecordingListener next) {
        Objects.requireNonNull(next, "next");
        RecordingListener first = this;
        return new RecordingListener() {
            @Override
            public void elapsed(Duration recorded) {
                first.elapsed(recorded);
                next.elapsed(recorded);
            }

            @Override
            public void level(int peak) {
                first.level(peak);
                next.level(peak);
            }

            @Override
            public void block(byte[] frames) {
                first.block(frames);
                next.block(frames);
            }

            @Override
            public void dropped(int blocks) {
                first.dropped(blocks);
                next.dropped(blocks);
            }
        };
    }

    /**
     * A listener of the time only.
     *
     * @param action told of each new time, as {@link #elapsed}
     * @return the listener
     * @throws NullPointerException when {@code action} is null
     */
    static RecordingListener onElapsed(Consumer<Duration> action) {
        Objects.requireNonNull(action, "action");
        return new RecordingListener() {
            @Override
            public void elapsed(Duration recorded) {
                action.accept(recorded);
            }
        };
    }

    /**
     * A listener of the level only.
     *
     * @param action told of each level, as {@link #level}
     * @return the listener
     * @throws NullPointerException when {@code action} is null
     */
    static RecordingListener onLevel(IntConsumer action) {
        Objects.requireNonNull(action, "action");
        return new RecordingListener() {
            @Override
            public void level(int peak) {
                action.accept(peak);
            }
        };
    }

    /**
     * A listener of the blocks only.
     *
     * @param action given each block, as {@link #block}
     * @return the listener
     * @throws NullPointerException when {@code action} is null
     */
    static RecordingListener onBlock(Consumer<byte[]> action) {
        Objects.requireNonNull(action, "action");
        return new RecordingListener() {
            @Override
            public void block(byte[] frames) {
                action.accept(frames);
            }
        };
    }

    /**
     * A listener of dropped blocks only.
     *
     * @param action told of each drop, as {@link #dropped}
     * @return the listener
     * @throws NullPointerException when {@code action} is null
     */
    static RecordingListener onDropped(IntConsumer action) {
        Objects.requireNonNull(action, "action");
        return new RecordingListener() {
            @Override
            public void dropped(int blocks) {
                action.accept(blocks);
            }
        };
    }
}
