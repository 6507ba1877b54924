package nativeaudio;

/**
 * What a {@link SpeechPlayer} reports while it plays, called on the player's polling
 * thread; it should return quickly. A listener that throws stops the playback, which
 * then fails with a {@link SpeechException}.
 */
@FunctionalInterface
public interface PlaybackListener {
    /**
     * The playback time changed.
     *
     * @param seconds the time played so far, in whole hundredths of a second
     */
    void elapsed(double seconds);
}
