package nativeaudio;

/**
 * Hears the sound a {@link SpeechRecorder} records, as the 16 kHz PCM it encodes: for a
 * speech recogniser or a waveform view, beside the recording and without a second
 * capture. The samples of each block are exactly those the recorder encoded into its
 * three frames, so encoding them with a fresh {@link SpeechCodec} gives the recorded
 * frames bit for bit.
 *
 * <p>Blocks arrive in order on one daemon thread of the recorder's own ("nativeaudio
 * recorder pcm"), never on the polling thread, so a slow listener never holds up the
 * recording: blocks it has not taken wait in a queue of 64 (about 2.9 s), and a block
 * that finds the queue full is dropped and counted
 * ({@link SpeechRecorder#droppedPcmBlocks()}); the recording itself loses nothing. A
 * listener that throws, an exception or an error, gets no more blocks and stops the
 * recording, which then fails with a {@link SpeechException} of reason
 * {@link SpeechException.Reason#LISTENER_FAILED}. An interrupt of the thread, the
 * listener's own or another's, is ignored: the blocks keep coming.
 */
@FunctionalInterface
public interface PcmListener {
    /**
     * One block of 45 ms as it was encoded.
     *
     * @param samples 720 signed 16-bit samples at 16 kHz, mono; the listener's to keep
     */
    void samples(short[] samples);
}
