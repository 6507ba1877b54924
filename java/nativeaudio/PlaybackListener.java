package nativeaudio;

import java.time.Duration;

/**
 * What a {@link SpeechPlayer} reports while it plays, called on the player's polling
 * thread; it should return quickly. A listener that throws stops the playback, which
 * then fails with a {@link SpeechException} of reason
 * {@link SpeechException.Reason#LISTENER_FAILED}.
 */
@FunctionalInterface
public interface PlaybackListener {
    /**
     * The playback time changed.
     *
     * @param played the speech heard so far, a whole number of 15-ms frames
     */
    void elapsed(Duration played);
}
