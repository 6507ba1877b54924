package nativeaudio;

import java.time.Duration;

/** Durations counted in frames of 15 ms. */
final class Frames {
    static final long FRAME_MILLIS = 15;

    private Frames() {
    }

    static Duration duration(long frames) {
        return Duration.ofMillis(frames * FRAME_MILLIS);
    }

    /** The whole frames in {@code duration}, rounded up: the frames it takes to last that long. */
    static long covering(Duration duration) {
        long millis = duration.toMillis();
        return (millis + FRAME_MILLIS - 1) / FRAME_MILLIS;
    }
}
