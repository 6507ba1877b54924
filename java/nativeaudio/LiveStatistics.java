package nativeaudio;

/**
 * What a {@link LivePlayer} has done since it was made: its delays now and its counts of
 * frames and of speech stretched or shortened. Delays are milliseconds; a frame is 15 ms.
 *
 * @param currentDelayMillis how long the speech now playing waited in the jitter buffer
 *     beyond the fastest transit of the network lately
 * @param targetDelayMillis the delay the jitter buffer steers to: the network's jitter
 *     that 99 % of frames keep within, plus one 10-ms block
 * @param bufferedMillis speech held: frames up to the newest received, and decoded speech
 * @param deviceDelayMillis speech written to the speaker and not yet heard, as of the last
 *     block written (the device margin); 0 before {@link LivePlayer#start()}
 * @param framesReceived frames held for their turn
 * @param framesPlayed frames decoded and played
 * @param framesConcealed frames whose turn came before they did, played as concealment
 * @param framesLate frames dropped because they came after their turn
 * @param framesDuplicate frames dropped because they had come before
 * @param framesOverflow frames dropped because they were too far ahead to hold (3.84 s)
 * @param stretchedMillis speech added by repeating pitch periods, to let the delay grow
 * @param compressedMillis speech taken away by merging pitch periods, to let it shrink
 * @param underrunMillis concealment or silence played while no frame was held
 * @param playedMillis sound written to the speaker since {@link LivePlayer#start()}
 */
public record LiveStatistics(int currentDelayMillis, int targetDelayMillis, int bufferedMillis,
        int deviceDelayMillis, long framesReceived, long framesPlayed, long framesConcealed, long framesLate,
        long framesDuplicate, long framesOverflow, long stretchedMillis, long compressedMillis, long underrunMillis,
        long playedMillis) {

    /**
     * The frames dropped for any reason: late, duplicate or without room.
     *
     * @return their sum; never blocks or throws
     */
    public long framesDropped() {
        return framesLate + framesDuplicate + framesOverflow;
    }

    /**
     * The delay from a frame's arrival (on the fastest path) to its being heard: the
     * jitter buffer's current delay and the device margin.
     *
     * @return milliseconds; never blocks or throws
     */
    public int totalDelayMillis() {
        return currentDelayMillis + deviceDelayMillis;
    }
}
