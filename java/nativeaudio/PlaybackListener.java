package nativeaudio;

import java.time.Duration;

/**
 * What a {@link SpeechPlayer} reports while it plays, called on a daemon thread of the
 * player's own, "nativeaudio player listener", one call at a time and never on the thread
 * that feeds the sound: a listener that is slow or blocks holds up no sound. It is told
 * the latest time when it returns, so times it had no time for are skipped. A listener
 * that throws, an exception or an error, stops the playback, which then fails with a
 * {@link SpeechException} of reason {@link SpeechException.Reason#LISTENER_FAILED}.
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
