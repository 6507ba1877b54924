package nativeaudio;

import java.io.IOException;
import java.net.InetSocketAddress;
import java.nio.ByteBuffer;
import java.nio.channels.DatagramChannel;
import java.security.SecureRandom;
import java.util.Objects;
import java.util.concurrent.atomic.AtomicLong;

/**
 * Sends the library's frames as RTP packets (RFC 3550) over UDP to one peer, for an
 * {@link RtpReceiver}: each {@link #send(byte[])} is one packet of one or more 30-byte frames
 * under the session's payload type (default {@value #DEFAULT_PAYLOAD_TYPE}). The sequence
 * number counts packets, the 16 kHz timestamp the frames sent (240 per frame); both start
 * at random values, as does the SSRC ({@link SecureRandom}). The first packet carries the
 * marker bit. Frames travel unencrypted: see {@link RtpReceiver}.
 *
 * <pre>{@code
 * try (RtpSender sender = new RtpSender(new InetSocketAddress("peer.example", 5004));
 *         SpeechRecorder recorder = SpeechRecorder.recordToMemory(null, sender.recordingListener())) {
 *     ...
 * }
 * }</pre>
 */
public final class RtpSender implements AutoCloseable {
    /** The dynamic payload type used unless another is given. */
    public static final int DEFAULT_PAYLOAD_TYPE = 96;
    /** The most frames one packet carries: 1200 bytes of payload, within any path's MTU. */
    public static final int MAX_FRAMES_PER_PACKET = 40;

    private static final int MARKER_PACKETS = 1;

    private final DatagramChannel channel;
    private final InetSocketAddress peer;
    private final int payloadType;
    private final long ssrc;
    private final ByteBuffer packet =
            ByteBuffer.allocate(RtpHeader.FIXED_BYTES + MAX_FRAMES_PER_PACKET * SpeechCodec.FRAME_BYTES);
    private final AtomicLong packetsSent = new AtomicLong();
    private final AtomicLong framesSent = new AtomicLong();
    private final AtomicLong sendFailures = new AtomicLong();
    // Guarded by this: the next packet's numbers.
    private int sequence;
    private long timestamp;

    /**
     * A sender to {@code peer} from any local address and a port the system picks, with the
     * default payload type. Blocks only to open the socket.
     *
     * @param peer where the packets go
     * @throws NullPointerException when {@code peer} is null
     * @throws IllegalArgumentException when {@code peer} is unresolved
     * @throws IOException when the socket cannot be opened
     */
    public RtpSender(InetSocketAddress peer) throws IOException {
        this(peer, null, DEFAULT_PAYLOAD_TYPE);
    }

    /**
     * A sender to {@code peer} from {@code local}. Blocks only to open and bind the socket.
     *
     * @param peer where the packets go
     * @param local the address and port to send from (a receiver may accept only those);
     *     null for any address and a port the system picks
     * @param payloadType the payload type, 0 to 127 (a dynamic one is 96 to 127)
     * @throws NullPointerException when {@code peer} is null
     * @throws IllegalArgumentException when {@code peer} is unresolved or the payload type
     *     out of range
     * @throws IOException when the socket cannot be opened or bound
     */
    public RtpSender(InetSocketAddress peer, InetSocketAddress local, int payloadType) throws IOException {
        Objects.requireNonNull(peer, "peer");
        if (peer.isUnresolved()) {
            throw new IllegalArgumentException("the peer's address is unresolved: " + peer);
        }
        if (payloadType < 0 || payloadType > RtpHeader.MAX_PAYLOAD_TYPE) {
            throw new IllegalArgumentException("a payload type is 0 to 127, not " + payloadType);
        }
        this.peer = peer;
        this.payloadType = payloadType;
        SecureRandom random = new SecureRandom();
        this.ssrc = random.nextInt() & 0xFFFF_FFFFL;
        this.sequence = random.nextInt() & 0xFFFF;
        this.timestamp = random.nextInt() & 0xFFFF_FFFFL;
        channel = DatagramChannel.open();
        try {
            channel.bind(local);
        } catch (IOException | RuntimeException e) {
            channel.close();
            throw e;
        }
    }

    /**
     * Sends one packet of whole frames. From any thread (packets from several threads are
     * sent one after the other); blocks only while the system takes the datagram.
     *
     * @param frames 1 to {@value #MAX_FRAMES_PER_PACKET} frames of 30 bytes
     * @throws NullPointerException when {@code frames} is null
     * @throws IllegalArgumentException when the length is not 1 to 40 whole frames
     * @throws IOException when the system refuses the datagram (the packet's numbers are
     *     used up all the same, as for a packet lost on the way)
     * @throws java.nio.channels.ClosedChannelException after {@link #close()}
     */
    public void send(byte[] frames) throws IOException {
        Objects.requireNonNull(frames, "frames");
        send(frames, 0, frames.length);
    }

    /**
     * As {@link #send(byte[])}, for {@code length} bytes from {@code offset}.
     *
     * @param frames an array holding the frames
     * @param offset the first byte
     * @param length 30 to 1200 bytes, whole frames
     * @throws NullPointerException when {@code frames} is null
     * @throws IndexOutOfBoundsException when the range lies outside the array
     * @throws IllegalArgumentException when the length is not 1 to 40 whole frames
     * @throws IOException when the system refuses the datagram
     * @throws java.nio.channels.ClosedChannelException after {@link #close()}
     */
    public void send(byte[] frames, int offset, int length) throws IOException {
        Objects.requireNonNull(frames, "frames");
        Objects.checkFromIndexSize(offset, length, frames.length);
        int count = length / SpeechCodec.FRAME_BYTES;
        if (length % SpeechCodec.FRAME_BYTES != 0 || count < 1 || count > MAX_FRAMES_PER_PACKET) {
            throw new IllegalArgumentException("a packet carries 1 to " + MAX_FRAMES_PER_PACKET + " frames of "
                    + SpeechCodec.FRAME_BYTES + " bytes, not " + length + " bytes");
        }
        synchronized (this) {
            packet.clear();
            long sent = packetsSent.get();
            RtpHeader.write(packet, sent < MARKER_PACKETS, payloadType, sequence, timestamp, ssrc);
            packet.put(frames, offset, length);
            packet.flip();
            sequence = (sequence + 1) & 0xFFFF;
            timestamp = (timestamp + (long) count * RtpHeader.FRAME_TIMESTAMP_STEP) & 0xFFFF_FFFFL;
            packetsSent.incrementAndGet();
            framesSent.addAndGet(count);
            channel.send(packet, peer);
        }
    }

    /**
     * A listener for a {@link SpeechRecorder} that sends each block the recorder hands over
     * (three frames, 45 ms) as one packet, on the recorder's listener thread. A send the
     * system refuses is counted ({@link #sendFailures()}), not thrown.
     *
     * @return the listener; never blocks or throws
     */
    public RecordingListener recordingListener() {
        return RecordingListener.onBlock(block -> {
            try {
                send(block);
            } catch (IOException e) {
                sendFailures.incrementAndGet();
            }
        });
    }

    /**
     * The session's SSRC, chosen at random.
     *
     * @return 0 to 2<sup>32</sup>-1; does not block or throw
     */
    public long ssrc() {
        return ssrc;
    }

    /**
     * The payload type of the packets.
     *
     * @return 0 to 127; does not block or throw
     */
    public int payloadType() {
        return payloadType;
    }

    /**
     * The local address the packets leave from.
     *
     * @return the address
     * @throws IOException when the socket is closed or the system cannot tell
     */
    public InetSocketAddress localAddress() throws IOException {
        return (InetSocketAddress) channel.getLocalAddress();
    }

    /**
     * Packets sent (or tried: a refused one counts too).
     *
     * @return the count; from any thread, does not block or throw
     */
    public long packetsSent() {
        return packetsSent.get();
    }

    /**
     * Frames sent (or tried).
     *
     * @return the count; from any thread, does not block or throw
     */
    public long framesSent() {
        return framesSent.get();
    }

    /**
     * Sends of {@link #recordingListener()} that the system refused.
     *
     * @return the count; from any thread, does not block or throw
     */
    public long sendFailures() {
        return sendFailures.get();
    }

    /**
     * Closes the socket; a second close does nothing. From any thread; does not block.
     *
     * @throws IOException when closing the socket fails
     */
    @Override
    public void close() throws IOException {
        channel.close();
    }
}
