package nativeaudio;

/**
 * Takes the frames an {@link RtpReceiver} accepts, one at a time, on the receiver's
 * thread. {@link LivePlayer#offer(int, long, byte[])} is one: {@code player::offer}.
 */
@FunctionalInterface
public interface FrameSink {
    /**
     * Takes one frame. Called on the receiver's thread ("nativeaudio rtp receiver"), one
     * frame after the other; the receiver waits for it, so it should return soon. A
     * {@link RuntimeException} it throws is counted by the receiver
     * ({@link RtpReceiver#sinkFailures()}) and the next frame is handed over as usual.
     *
     * @param sequence the frame's sequence number, 0 to 65535, counting frames
     * @param timestamp the sender's timestamp of its first sample, 16 kHz samples,
     *     0 to 2<sup>32</sup>-1
     * @param frame the {@value SpeechCodec#FRAME_BYTES} bytes of the frame, never null;
     *     a new array the sink may keep
     */
    void accept(int sequence, long timestamp, byte[] frame);
}
