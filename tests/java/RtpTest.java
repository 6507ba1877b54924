import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.IOException;
import java.net.InetAddress;
import java.net.InetSocketAddress;
import java.nio.ByteBuffer;
import java.nio.channels.DatagramChannel;
import java.util.Arrays;
import java.util.List;
import java.util.Random;
import java.util.concurrent.CopyOnWriteArrayList;
import java.util.concurrent.TimeUnit;
import java.util.function.LongSupplier;
import java.util.stream.Stream;
import nativeaudio.RtpReceiver;
import nativeaudio.RtpReceiver.Drop;
import nativeaudio.RtpSender;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.Timeout;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;

/**
 * RTP over UDP on the loopback interface: frames from a sender reach the receiver's sink
 * with per-frame sequence numbers and timestamps; packets the session does not expect are
 * dropped and counted by reason; random and mutated packets never make the receiver throw.
 */
@Timeout(120)
class RtpTest {
    private static final InetAddress LOOPBACK = InetAddress.getLoopbackAddress();
    private static final int FRAME = 30;
    private static final int PT = 96;
    private static final long SSRC = 0x1234_5678L;

    /** A frame as the sink received it. */
    record Received(int sequence, long timestamp, byte[] frame) {
    }

    private static RtpReceiver receiver(RtpReceiver.Builder settings, List<Received> into) throws IOException {
        return settings.start((sequence, timestamp, frame) -> into.add(new Received(sequence, timestamp, frame)));
    }

    private static RtpReceiver.Builder onLoopback() {
        return RtpReceiver.on(new InetSocketAddress(LOOPBACK, 0));
    }

    /** Frames whose every byte tells the frame's number, so that any mix-up shows. */
    private static byte[] frames(int first, int count) {
        byte[] bytes = new byte[count * FRAME];
        for (int i = 0; i < count; i++) {
            Arrays.fill(bytes, i * FRAME, (i + 1) * FRAME, (byte) (first + i));
        }
        return bytes;
    }

    /** A packet as a sender writes it, with the options of the header set by the caller. */
    static final class Packet {
        int version = 2;
        int payloadType = PT;
        int sequence = 1;
        long timestamp = 1000;
        long ssrc = SSRC;
        int csrcs;
        byte[] extension;  // the extension's words, after its 4-byte header; null for none
        int padding;
        byte[] payload = frames(0, 1);

        Packet timestamp(long value) {
            timestamp = value;
            return this;
        }

        Packet payload(byte[] value) {
            payload = value;
            return this;
        }

        byte[] bytes() {
            int extensionBytes = extension == null ? 0 : 4 + extension.length;
            ByteBuffer out = ByteBuffer.allocate(12 + csrcs * 4 + extensionBytes + payload.length + padding);
            out.put((byte) ((version << 6) | (padding > 0 ? 0x20 : 0) | (extension != null ? 0x10 : 0) | csrcs));
            out.put((byte) payloadType);
            out.putShort((short) sequence);
            out.putInt((int) timestamp);
            out.putInt((int) ssrc);
            for (int i = 0; i < csrcs; i++) {
                out.putInt(0x0BAD_0000 + i);
            }
            if (extension != null) {
                out.putShort((short) 0xBEDE);
                out.putShort((short) (extension.length / 4));
                out.put(extension);
            }
            out.put(payload);
            for (int i = 1; i < padding; i++) {
                out.put((byte) 0);
            }
            if (padding > 0) {
                out.put((byte) padding);
            }
            return out.array();
        }
    }

    /** Sends datagrams from a socket of its own. */
    static final class RawSender implements AutoCloseable {
        final DatagramChannel channel = DatagramChannel.open().bind(new InetSocketAddress(LOOPBACK, 0));
        final InetSocketAddress to;

        RawSender(RtpReceiver receiver) throws IOException {
            to = receiver.localAddress();
        }

        void send(byte[] datagram) throws IOException {
            channel.send(ByteBuffer.wrap(datagram), to);
        }

        @Override
        public void close() throws IOException {
            channel.close();
        }
    }

    private static void awaitCount(LongSupplier count, long expected, String what) throws InterruptedException {
        long deadline = System.nanoTime() + TimeUnit.SECONDS.toNanos(10);
        while (count.getAsLong() < expected) {
            assertTrue(System.nanoTime() < deadline, what + ": " + count.getAsLong() + " of " + expected);
            Thread.sleep(2);
        }
        Thread.sleep(20);
        assertEquals(expected, count.getAsLong(), what);
    }

    private static void assertCountsAddUp(RtpReceiver receiver) {
        assertEquals(receiver.packetsReceived(), receiver.packetsAccepted() + receiver.droppedTotal(),
                "every packet received is accepted or dropped for one reason");
        long byReason = Stream.of(Drop.values()).mapToLong(receiver::dropped).sum();
        assertEquals(receiver.droppedTotal(), byReason, "the drops by reason add up to all drops");
    }

    @Test
    void framesOfPacketsOfAnySizeArriveNumberedByFrame() throws Exception {
        List<Received> got = new CopyOnWriteArrayList<>();
        int[] sizes = {1, 3, 2, 1, 4, 3, RtpSender.MAX_FRAMES_PER_PACKET};
        int total = Arrays.stream(sizes).sum();
        try (RtpReceiver receiver = receiver(onLoopback(), got);
                RtpSender sender = new RtpSender(receiver.localAddress())) {
            int first = 0;
            for (int size : sizes) {
                sender.send(frames(first, size));
                first += size;
            }
            awaitCount(receiver::framesDelivered, total, "frames delivered");
            assertEquals(sender.ssrc(), receiver.ssrc().orElseThrow(), "the session locks on the sender's SSRC");
            assertEquals(sizes.length, sender.packetsSent());
            assertEquals(total, sender.framesSent());
        }
        assertEquals(total, got.size());
        for (int i = 0; i < total; i++) {
            Received frame = got.get(i);
            assertArrayEquals(frames(i, 1), frame.frame(), "frame " + i);
            assertEquals((got.get(0).sequence() + i) & 0xFFFF, frame.sequence(), "sequence of frame " + i);
            assertEquals((got.get(0).timestamp() + 240L * i) & 0xFFFF_FFFFL, frame.timestamp(), "timestamp of frame " + i);
        }
    }

    @Test
    void sequenceNumbersFollowTheTimestampAcrossItsWrap() throws Exception {
        List<Received> got = new CopyOnWriteArrayList<>();
        // Three frames a packet; the second packet's timestamp wraps past 2^32, the third
        // comes before the second (reordered).
        long start = 0x1_0000_0000L - 2 * 240;
        try (RtpReceiver receiver = receiver(onLoopback(), got); RawSender raw = new RawSender(receiver)) {
            raw.send(new Packet().timestamp(start).payload(frames(0, 3)).bytes());
            raw.send(new Packet().timestamp((start + 6 * 240) & 0xFFFF_FFFFL).payload(frames(6, 3)).bytes());
            raw.send(new Packet().timestamp((start + 3 * 240) & 0xFFFF_FFFFL).payload(frames(3, 3)).bytes());
            awaitCount(receiver::framesDelivered, 9, "frames delivered");
        }
        int[] order = {0, 1, 2, 6, 7, 8, 3, 4, 5};
        for (int i = 0; i < order.length; i++) {
            Received frame = got.get(i);
            assertArrayEquals(frames(order[i], 1), frame.frame());
            assertEquals(order[i], frame.sequence(), "frames are numbered from the first packet's timestamp");
            assertEquals((start + 240L * order[i]) & 0xFFFF_FFFFL, frame.timestamp());
        }
    }

    static Stream<Arguments> refusedPackets() {
        byte[] valid = new Packet().bytes();
        byte[] shortCsrcs = new Packet().bytes();
        shortCsrcs[0] |= 0x0F;  // 15 CSRCs claimed, 60 bytes, in a packet of 42
        Packet longExtension = new Packet();
        longExtension.extension = new byte[0];
        Packet hugePadding = new Packet();
        hugePadding.padding = 1;
        Packet zeroPadding = new Packet();
        zeroPadding.padding = 1;
        Packet version1 = new Packet();
        version1.version = 1;
        Packet otherType = new Packet();
        otherType.payloadType = 97;
        Packet otherSsrc = new Packet();
        otherSsrc.ssrc = SSRC + 1;
        return Stream.of(
                Arguments.of("empty", new byte[0], Drop.TOO_SHORT),
                Arguments.of("11 bytes", Arrays.copyOf(valid, 11), Drop.TOO_SHORT),
                Arguments.of("version 1", version1.bytes(), Drop.VERSION),
                Arguments.of("CSRCs beyond the end", shortCsrcs, Drop.MALFORMED),
                Arguments.of("extension beyond the end", withExtensionWords(longExtension.bytes(), 100), Drop.MALFORMED),
                Arguments.of("padding beyond the end", withLastByte(hugePadding.bytes(), 200), Drop.MALFORMED),
                Arguments.of("padding of 0", withLastByte(zeroPadding.bytes(), 0), Drop.MALFORMED),
                Arguments.of("payload type 97", otherType.bytes(), Drop.PAYLOAD_TYPE),
                Arguments.of("another SSRC", otherSsrc.bytes(), Drop.SSRC),
                Arguments.of("no payload", new Packet().payload(new byte[0]).bytes(), Drop.PAYLOAD_LENGTH),
                Arguments.of("part of a frame", new Packet().payload(new byte[45]).bytes(), Drop.PAYLOAD_LENGTH));
    }

    private static byte[] withLastByte(byte[] packet, int value) {
        packet[packet.length - 1] = (byte) value;
        return packet;
    }

    private static byte[] withExtensionWords(byte[] packet, int words) {
        packet[14] = (byte) (words >> 8);
        packet[15] = (byte) words;
        return packet;
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("refusedPackets")
    void aPacketTheSessionDoesNotExpectIsDroppedAndCounted(String name, byte[] packet, Drop reason) throws Exception {
        List<Received> got = new CopyOnWriteArrayList<>();
        try (RtpReceiver receiver = receiver(onLoopback().ssrc(SSRC), got); RawSender raw = new RawSender(receiver)) {
            raw.send(packet);
            // A valid packet behind it shows the refused one was looked at first.
            raw.send(new Packet().bytes());
            awaitCount(receiver::packetsReceived, 2, "packets received");
            assertEquals(1, receiver.dropped(reason), name + " is dropped as " + reason);
            assertEquals(1, receiver.droppedTotal(), name + " is dropped for one reason only");
            assertEquals(1, receiver.packetsAccepted());
            assertCountsAddUp(receiver);
        }
        assertEquals(1, got.size(), "only the valid packet's frame arrives");
    }

    @Test
    void csrcsExtensionAndPaddingAreReadPastToThePayload() throws Exception {
        List<Received> got = new CopyOnWriteArrayList<>();
        Packet all = new Packet().payload(frames(7, 2));
        all.csrcs = 3;
        all.extension = new byte[8];
        all.padding = 5;
        try (RtpReceiver receiver = receiver(onLoopback(), got); RawSender raw = new RawSender(receiver)) {
            raw.send(all.bytes());
            awaitCount(receiver::framesDelivered, 2, "frames delivered");
        }
        assertArrayEquals(frames(7, 1), got.get(0).frame());
        assertArrayEquals(frames(8, 1), got.get(1).frame());
    }

    @Test
    void theSessionLocksOnTheFirstValidPacketsSsrc() throws Exception {
        List<Received> got = new CopyOnWriteArrayList<>();
        Packet broken = new Packet().payload(new byte[7]);
        broken.ssrc = 111;
        Packet first = new Packet();
        first.ssrc = 222;
        Packet second = new Packet();
        second.ssrc = 333;
        try (RtpReceiver receiver = receiver(onLoopback(), got); RawSender raw = new RawSender(receiver)) {
            raw.send(broken.bytes());
            raw.send(first.bytes());
            raw.send(second.bytes());
            awaitCount(receiver::packetsReceived, 3, "packets received");
            assertEquals(222, receiver.ssrc().orElseThrow(), "a refused packet does not choose the session");
            assertEquals(1, receiver.dropped(Drop.SSRC));
            assertEquals(1, receiver.dropped(Drop.PAYLOAD_LENGTH));
        }
        assertEquals(1, got.size());
    }

    @Test
    void onlyThePeersPacketsAreTakenWhenAPeerIsSet() throws Exception {
        List<Received> got = new CopyOnWriteArrayList<>();
        try (DatagramChannel stranger = DatagramChannel.open().bind(new InetSocketAddress(LOOPBACK, 0));
                DatagramChannel peer = DatagramChannel.open().bind(new InetSocketAddress(LOOPBACK, 0));
                RtpReceiver receiver = receiver(onLoopback().peer((InetSocketAddress) peer.getLocalAddress()), got)) {
            stranger.send(ByteBuffer.wrap(new Packet().bytes()), receiver.localAddress());
            peer.send(ByteBuffer.wrap(new Packet().bytes()), receiver.localAddress());
            awaitCount(receiver::packetsReceived, 2, "packets received");
            assertEquals(1, receiver.dropped(Drop.SOURCE));
            assertEquals(1, receiver.packetsAccepted());
        }
        assertEquals(1, got.size());
    }

    @Test
    void aSinkThatThrowsIsCountedAndTheNextFramesStillArrive() throws Exception {
        List<Integer> got = new CopyOnWriteArrayList<>();
        try (RtpReceiver receiver = onLoopback().start((sequence, timestamp, frame) -> {
                    if (frame[0] == 1) {
                        throw new IllegalStateException("refused");
                    }
                    got.add((int) frame[0]);
                });
                RawSender raw = new RawSender(receiver)) {
            raw.send(new Packet().payload(frames(0, 3)).bytes());
            awaitCount(receiver::framesDelivered, 3, "frames delivered");
            assertEquals(1, receiver.sinkFailures());
        }
        assertEquals(List.of(0, 2), got);
    }

    @Test
    void settingsOutOfRangeAndBadFramesAreRefused() throws Exception {
        assertThrows(IllegalArgumentException.class, () -> onLoopback().payloadType(128));
        assertThrows(IllegalArgumentException.class, () -> onLoopback().payloadType(-1));
        assertThrows(IllegalArgumentException.class, () -> onLoopback().ssrc(1L << 32));
        assertThrows(NullPointerException.class, () -> onLoopback().start((nativeaudio.FrameSink) null));
        InetSocketAddress somewhere = new InetSocketAddress(LOOPBACK, 9);
        assertThrows(NullPointerException.class, () -> new RtpSender(null));
        assertThrows(IllegalArgumentException.class, () -> new RtpSender(somewhere, null, 128));
        assertThrows(IllegalArgumentException.class,
                () -> new RtpSender(InetSocketAddress.createUnresolved("nowhere.invalid", 9)));
        RtpSender sender = new RtpSender(somewhere);
        try {
            assertThrows(NullPointerException.class, () -> sender.send(null));
            assertThrows(IllegalArgumentException.class, () -> sender.send(new byte[0]));
            assertThrows(IllegalArgumentException.class, () -> sender.send(new byte[31]));
            assertThrows(IllegalArgumentException.class,
                    () -> sender.send(new byte[(RtpSender.MAX_FRAMES_PER_PACKET + 1) * FRAME]));
            assertThrows(IndexOutOfBoundsException.class, () -> sender.send(new byte[30], 1, 30));
            assertEquals(0, sender.packetsSent(), "a refused send uses no numbers");
        } finally {
            sender.close();
        }
        assertThrows(java.nio.channels.ClosedChannelException.class, () -> sender.send(new byte[30]));
    }

    /** A valid packet, then changed at random: bytes, lengths, flags and counts. */
    private static byte[] mutated(Random random) {
        Packet packet = new Packet().payload(frames(random.nextInt(100), 1 + random.nextInt(4)));
        packet.ssrc = random.nextInt(4) == 0 ? random.nextInt() & 0xFFFF_FFFFL : SSRC;
        packet.csrcs = random.nextInt(3) == 0 ? random.nextInt(16) : 0;
        packet.extension = random.nextInt(3) == 0 ? new byte[4 * random.nextInt(4)] : null;
        packet.padding = random.nextInt(3) == 0 ? random.nextInt(256) : 0;
        packet.timestamp = random.nextInt() & 0xFFFF_FFFFL;
        byte[] bytes = packet.bytes();
        switch (random.nextInt(4)) {
            case 0:
                return bytes;
            case 1:
                return Arrays.copyOf(bytes, random.nextInt(bytes.length + 1));
            case 2:
                for (int flips = 1 + random.nextInt(4); flips > 0; flips--) {
                    bytes[random.nextInt(Math.min(bytes.length, 20))] ^= (byte) (1 << random.nextInt(8));
                }
                return bytes;
            default:
                bytes[random.nextInt(bytes.length)] = (byte) random.nextInt(256);
                return bytes;
        }
    }

    @Test
    void randomAndMutatedPacketsAreCountedAndNeverThrow() throws Exception {
        Random random = new Random(20_261_214L);
        List<Throwable> thrown = new CopyOnWriteArrayList<>();
        long[] frames = new long[1];
        int iterations = 20_000;
        RtpReceiver receiver = onLoopback().start((sequence, timestamp, frame) -> {
                    try {
                        assertTrue(sequence >= 0 && sequence <= 0xFFFF);
                        assertTrue(timestamp >= 0 && timestamp <= 0xFFFF_FFFFL);
                        assertEquals(FRAME, frame.length);
                        frames[0]++;
                    } catch (Throwable t) {
                        thrown.add(t);
                    }
                });
        try (RawSender raw = new RawSender(receiver)) {
            int batch = 0;
            for (int i = 0; i < iterations; i++) {
                byte[] packet;
                if (random.nextBoolean()) {
                    packet = new byte[random.nextInt(200)];
                    random.nextBytes(packet);
                } else {
                    packet = mutated(random);
                }
                raw.send(packet);
                // The loopback drops nothing while the receiver keeps up.
                if (++batch == 200) {
                    awaitCount(receiver::packetsReceived, i + 1, "packets received");
                    batch = 0;
                }
            }
            awaitCount(receiver::packetsReceived, iterations, "packets received");
        } finally {
            receiver.close();
        }
        // The receiving thread has ended: its counts and the sink's are final.
        assertCountsAddUp(receiver);
        assertEquals(receiver.framesDelivered(), frames[0], "every frame delivered reached the sink");
        assertEquals(0, receiver.sinkFailures());
        assertTrue(receiver.packetsAccepted() > 0 && receiver.droppedTotal() > 0,
                "the fuzzing reaches both sides: " + receiver.packetsAccepted() + " accepted");
        assertEquals(List.of(), thrown);
    }
}
