package nativeaudio;

import java.io.IOException;
import java.net.InetSocketAddress;
import java.net.SocketAddress;
import java.net.StandardSocketOptions;
import java.nio.ByteBuffer;
import java.nio.channels.ClosedChannelException;
import java.nio.channels.DatagramChannel;
import java.util.Arrays;
import java.util.Objects;
import java.util.OptionalLong;
import java.util.concurrent.atomic.AtomicLong;
import java.util.concurrent.atomic.AtomicLongArray;

/**
 * Receives RTP packets (RFC 3550) of the library's frames over UDP and hands each frame to
 * a {@link LivePlayer} or another {@link FrameSink}. A packet carries one or more 30-byte
 * frames under one payload type; frame {@code i} of a packet with timestamp {@code ts} has
 * the timestamp {@code ts + 240·i}, and its sequence number for the jitter buffer counts
 * frames: the packet's timestamp, unwrapped, over 240, plus {@code i}. So packets of any
 * number of frames, and senders that change that number, play alike.
 *
 * <p>The receiver accepts only what its session expects, and drops and counts everything
 * else by its {@link Drop reason}: packets too short for the header, of another version
 * than 2, whose CSRC list, extension or padding reach beyond them, of another payload type
 * (default {@value RtpSender#DEFAULT_PAYLOAD_TYPE}), of another SSRC than the session's (the
 * one given, or else that of the first packet accepted), without whole frames, or from
 * another address than the peer's when one is given. Nothing a packet holds makes it throw.
 * Frames travel unencrypted and unauthenticated: anyone who can send to the port and knows
 * the SSRC can be heard; carry the packets over an encrypted channel in a real deployment.
 *
 * <pre>{@code
 * try (LivePlayer player = new LivePlayer();
 *         RtpReceiver receiver = RtpReceiver.on(new InetSocketAddress(5004)).start(player)) {
 *     player.start();
 *     ...
 * }
 * }</pre>
 */
public final class RtpReceiver implements AutoCloseable {
    /** Why a packet was dropped. */
    public enum Drop {
        /** Shorter than the 12-byte fixed header. */
        TOO_SHORT,
        /** Of another RTP version than 2. */
        VERSION,
        /** Its CSRC list, header extension or padding reach beyond the packet. */
        MALFORMED,
        /** Of another payload type than the session's. */
        PAYLOAD_TYPE,
        /** Of another SSRC than the session's. */
        SSRC,
        /** Its payload is empty or not whole frames. */
        PAYLOAD_LENGTH,
        /** From another address than the peer's. */
        SOURCE
    }

    /** The largest UDP payload: no datagram is cut short. */
    private static final int MAX_DATAGRAM_BYTES = 65_535;
    private static final int RECEIVE_BUFFER_BYTES = 1 << 20;
    private static final long JOIN_WAIT_MS = 5_000;
    private static final long NO_SSRC = -1;
    private static final long UNSIGNED_32 = 0xFFFF_FFFFL;

    /** Settings of a receiver, then {@link #start(FrameSink)}. Not for use by several threads at once. */
    public static final class Builder {
        private final InetSocketAddress local;
        private int payloadType = RtpSender.DEFAULT_PAYLOAD_TYPE;
        private long ssrc = NO_SSRC;
        private InetSocketAddress peer;

        private Builder(InetSocketAddress local) {
            this.local = local;
        }

        /**
         * The payload type the session's packets carry; default
         * {@value RtpSender#DEFAULT_PAYLOAD_TYPE}. Does not block.
         *
         * @param type 0 to 127
         * @return this builder
         * @throws IllegalArgumentException when out of range
         */
        public Builder payloadType(int type) {
            if (type < 0 || type > RtpHeader.MAX_PAYLOAD_TYPE) {
                throw new IllegalArgumentException("a payload type is 0 to 127, not " + type);
            }
            this.payloadType = type;
            return this;
        }

        /**
         * The SSRC of the session; without it the receiver takes that of the first packet it
         * accepts. Does not block.
         *
         * @param source 0 to 2<sup>32</sup>-1
         * @return this builder
         * @throws IllegalArgumentException when out of range
         */
        public Builder ssrc(long source) {
            if (source < 0 || source > UNSIGNED_32) {
                throw new IllegalArgumentException("an SSRC is 0 to 2^32-1, not " + source);
            }
            this.ssrc = source;
            return this;
        }

        /**
         * The only address packets are taken from; port 0 takes any port of that host.
         * Does not block.
         *
         * @param address the peer's address, or null (the default) for any sender
         * @return this builder
         */
        public Builder peer(InetSocketAddress address) {
            this.peer = address;
            return this;
        }

        /**
         * Binds the socket and starts the receiving thread ("nativeaudio rtp receiver", a
         * daemon), which hands every frame accepted to {@code sink}. Blocks only for the bind.
         *
         * @param sink takes the frames, on the receiving thread
         * @return the running receiver
         * @throws NullPointerException when {@code sink} is null
         * @throws IOException when the socket cannot be opened or bound there
         */
        public RtpReceiver start(FrameSink sink) throws IOException {
            Objects.requireNonNull(sink, "sink");
            return new RtpReceiver(this, sink);
        }

        /**
         * As {@link #start(FrameSink)}, offering each frame to {@code player}. Frames that
         * reach a closed player are counted as {@link RtpReceiver#sinkFailures()}.
         *
         * @param player the player to feed
         * @return the running receiver
         * @throws NullPointerException when {@code player} is null
         * @throws IOException when the socket cannot be opened or bound there
         */
        public RtpReceiver start(LivePlayer player) throws IOException {
            Objects.requireNonNull(player, "player");
            return start(player::offer);
        }
    }

    private final DatagramChannel channel;
    private final FrameSink sink;
    private final int payloadType;
    private final InetSocketAddress peer;
    private final Thread thread;
    private final AtomicLong ssrc;
    private final AtomicLong received = new AtomicLong();
    private final AtomicLong accepted = new AtomicLong();
    private final AtomicLong frames = new AtomicLong();
    private final AtomicLong sinkFailures = new AtomicLong();
    private final AtomicLongArray drops = new AtomicLongArray(Drop.values().length);
    private final InetSocketAddress localAddress;

    // The receiving thread's own: the unwrapped timestamps.
    private final RtpHeader.Parsed parsed = new RtpHeader.Parsed();
    private boolean timestampKnown;
    private long firstTimestamp;
    private long newestTimestamp;

    /**
     * Settings for a receiver bound to {@code local}; nothing is opened yet.
     *
     * @param local the address and port to bind (port 0: one the system picks; see
     *     {@link #localAddress()}); null binds any address and a port the system picks
     * @return the settings, to be finished by {@link Builder#start(FrameSink)}; never blocks
     */
    public static Builder on(InetSocketAddress local) {
        return new Builder(local);
    }

    private RtpReceiver(Builder settings, FrameSink sink) throws IOException {
        this.sink = sink;
        this.payloadType = settings.payloadType;
        this.peer = settings.peer;
        this.ssrc = new AtomicLong(settings.ssrc);
        channel = DatagramChannel.open();
        try {
            channel.setOption(StandardSocketOptions.SO_RCVBUF, RECEIVE_BUFFER_BYTES);
            channel.bind(settings.local);
            localAddress = (InetSocketAddress) channel.getLocalAddress();
        } catch (IOException | RuntimeException e) {
            channel.close();
            throw e;
        }
        thread = new Thread(this::receive, "nativeaudio rtp receiver");
        thread.setDaemon(true);
        thread.start();
    }

    /**
     * The address the socket is bound to, with the port the system picked for port 0.
     *
     * @return the address, never null; does not block or throw
     */
    public InetSocketAddress localAddress() {
        return localAddress;
    }

    /**
     * The session's SSRC: the one given, or that of the first packet accepted.
     *
     * @return it, or empty while none is known; does not block or throw
     */
    public OptionalLong ssrc() {
        long value = ssrc.get();
        return value == NO_SSRC ? OptionalLong.empty() : OptionalLong.of(value);
    }

    /**
     * Datagrams received; each one is either accepted or dropped for one reason.
     *
     * @return the count; from any thread, does not block or throw
     */
    public long packetsReceived() {
        return received.get();
    }

    /**
     * Packets accepted, whose frames went to the sink.
     *
     * @return the count; from any thread, does not block or throw
     */
    public long packetsAccepted() {
        return accepted.get();
    }

    /**
     * Frames handed to the sink.
     *
     * @return the count; from any thread, does not block or throw
     */
    public long framesDelivered() {
        return frames.get();
    }

    /**
     * Packets dropped for {@code reason}.
     *
     * @param reason the reason
     * @return the count; from any thread, does not block
     * @throws NullPointerException when {@code reason} is null
     */
    public long dropped(Drop reason) {
        return drops.get(reason.ordinal());
    }

    /**
     * Packets dropped for any reason.
     *
     * @return the count; from any thread, does not block or throw
     */
    public long droppedTotal() {
        long total = 0;
        for (int i = 0; i < drops.length(); i++) {
            total += drops.get(i);
        }
        return total;
    }

    /**
     * Frames the sink refused by throwing (a closed player, say).
     *
     * @return the count; from any thread, does not block or throw
     */
    public long sinkFailures() {
        return sinkFailures.get();
    }

    /**
     * Closes the socket and ends the receiving thread; waits for it up to 5 s (for a sink
     * still busy with a frame), not when called from the sink itself. From any thread; a
     * second close does nothing. Interrupts are kept for the caller.
     *
     * @throws IOException when closing the socket fails
     */
    @Override
    public void close() throws IOException {
        channel.close();
        if (Thread.currentThread() != thread) {
            UninterruptibleJoin.join(thread, JOIN_WAIT_MS);
        }
    }

    private void receive() {
        byte[] packet = new byte[MAX_DATAGRAM_BYTES];
        ByteBuffer buffer = ByteBuffer.wrap(packet);
        while (channel.isOpen()) {
            buffer.clear();
            SocketAddress source;
            try {
                source = channel.receive(buffer);
            } catch (ClosedChannelException e) {
                return;
            } catch (IOException e) {
                // A datagram the system could not hand over: the next one may be fine.
                continue;
            }
            if (source != null) {
                handle(packet, buffer.position(), source);
            }
        }
    }

    private void handle(byte[] packet, int length, SocketAddress source) {
        received.incrementAndGet();
        Drop refusal = check(packet, length, source);
        if (refusal != null) {
            drops.incrementAndGet(refusal.ordinal());
            return;
        }
        accepted.incrementAndGet();
        deliver(packet);
    }

    private Drop check(byte[] packet, int length, SocketAddress source) {
        if (peer != null && !fromPeer(source)) {
            return Drop.SOURCE;
        }
        RtpHeader.read(packet, length, parsed);
        if (parsed.refusal != null) {
            return parsed.refusal;
        }
        if (parsed.payloadType != payloadType) {
            return Drop.PAYLOAD_TYPE;
        }
        long session = ssrc.get();
        if (session != NO_SSRC && session != parsed.ssrc) {
            return Drop.SSRC;
        }
        if (parsed.payloadLength == 0 || parsed.payloadLength % SpeechCodec.FRAME_BYTES != 0) {
            return Drop.PAYLOAD_LENGTH;
        }
        if (session == NO_SSRC) {
            ssrc.set(parsed.ssrc);
        }
        return null;
    }

    private boolean fromPeer(SocketAddress source) {
        if (!(source instanceof InetSocketAddress)) {
            return false;
        }
        InetSocketAddress from = (InetSocketAddress) source;
        return from.getAddress() != null && from.getAddress().equals(peer.getAddress())
                && (peer.getPort() == 0 || peer.getPort() == from.getPort());
    }

    private void deliver(byte[] packet) {
        long timestamp = unwrap(parsed.timestamp);
        long firstFrame = Math.floorDiv(timestamp - firstTimestamp, RtpHeader.FRAME_TIMESTAMP_STEP);
        int count = parsed.payloadLength / SpeechCodec.FRAME_BYTES;
        for (int i = 0; i < count; i++) {
            int at = parsed.payloadOffset + i * SpeechCodec.FRAME_BYTES;
            byte[] frame = Arrays.copyOfRange(packet, at, at + SpeechCodec.FRAME_BYTES);
            int sequence = (int) ((firstFrame + i) & 0xFFFF);
            long frameTimestamp = (timestamp + (long) RtpHeader.FRAME_TIMESTAMP_STEP * i) & UNSIGNED_32;
            frames.incrementAndGet();
            try {
                sink.accept(sequence, frameTimestamp, frame);
            } catch (RuntimeException e) {
                sinkFailures.incrementAndGet();
            }
        }
    }

    /** The 32-bit timestamp extended to 64 bits, nearest to the newest one seen. */
    private long unwrap(long timestamp) {
        if (!timestampKnown) {
            timestampKnown = true;
            firstTimestamp = timestamp;
            newestTimestamp = timestamp;
            return timestamp;
        }
        long extended = newestTimestamp + (int) (timestamp - newestTimestamp);
        newestTimestamp = Math.max(newestTimestamp, extended);
        return extended;
    }
}
