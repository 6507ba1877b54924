import static org.junit.jupiter.api.Assertions.assertThrows;

import java.util.Arrays;
import java.util.Random;
import org.junit.jupiter.api.Test;

/**
 * The comparison the audio tests use to tell which speech a recording holds: the samples
 * "Front Center" and "Front Left" share the word "Front", recorded once, so a stretch of
 * it matches both alike and tells nothing.
 */
class SpeechComparisonTest {
    private static final int STRETCH = Speech.SAMPLE_RATE / 4;
    /** Where "Front" ends in "Front Center": a stretch that matches "Front Left" at 0.97. */
    private static final int SHARED_AT = Speech.SAMPLE_RATE / 4;
    /** A stretch of "Center". */
    private static final int CENTER_AT = Speech.SAMPLE_RATE * 3 / 4;
    /** Noise that leaves a stretch of loud speech matching at about 0.95. */
    private static final double NOISE = 1300;
    private static final double LOUDER = 3;

    @Test
    void aStretchOfASharedWordMatchingBestDoesNotHideTheStretchThatTellsTheSpeechApart() throws Exception {
        short[] center = Speech.sample("Front_Center");
        short[] left = Speech.sample("Front_Left");
        // As a capture under load may give it: the shared word clean and loudest, the
        // rest a little spoilt.
        // The second stretch starts on the frame grid the comparison looks at.
        int second = (STRETCH / Speech.FRAME_SAMPLES + 1) * Speech.FRAME_SAMPLES;
        short[] recorded = new short[second + STRETCH];
        Random random = new Random(1);
        for (int i = 0; i < STRETCH; i++) {
            recorded[i] = (short) Math.max(Short.MIN_VALUE, Math.min(Short.MAX_VALUE, center[SHARED_AT + i] * LOUDER));
            recorded[second + i] = (short) Math.max(Short.MIN_VALUE,
                    Math.min(Short.MAX_VALUE, center[CENTER_AT + i] + random.nextGaussian() * NOISE));
        }
        Speech.assertSoundsLike(recorded, center, left, "the recording");
        // The other speech itself is told apart, by every stretch.
        assertThrows(AssertionError.class, () -> Speech.assertSoundsLike(left, center, left, "the other speech"));
        assertThrows(AssertionError.class, () -> Speech.assertSoundsLike(
                Arrays.copyOf(recorded, STRETCH), center, left, "the shared word alone"));
    }
}
