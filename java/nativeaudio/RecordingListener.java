package nativeaudio;

/**
 * What a {@link SpeechRecorder} reports while it records. Every method is called on the
 * recorder's polling thread, in order, and should return quickly; a method that throws
 * stops the recording, which then fails with a {@link SpeechException}. From here, end
 * the recording with {@link SpeechRecorder#requestStop()}, not with the waiting
 * {@link SpeechRecorder#stop()}.
 */
public interface RecordingListener {
    /**
     * The recording time changed, about every 45 ms.
     *
     * @param seconds the time recorded so far, in whole hundredths of a second
     */
    default void elapsed(double seconds) {
    }

    /**
     * The loudest sample recorded since the last call, reported with each new time.
     *
     * @param peak the level, 0 to 32767
     */
    default void level(int peak) {
    }

    /**
     * A block of a recording into memory: three encoded frames, 45 ms of speech. A
     * recording into a file reports none.
     *
     * @param frames {@value SpeechRecorder#BLOCK_BYTES} bytes, the listener's to keep
     */
    default void block(byte[] frames) {
    }
}
