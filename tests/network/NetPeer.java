import java.io.IOException;
import java.io.InputStream;
import java.io.PipedInputStream;
import java.io.PipedOutputStream;
import java.io.PrintStream;
import java.net.InetSocketAddress;
import java.nio.ByteBuffer;
import java.nio.channels.DatagramChannel;
import java.nio.channels.SelectionKey;
import java.nio.channels.Selector;
import java.nio.file.Files;
import java.nio.file.Path;
import java.time.Duration;
import java.util.Locale;
import java.util.concurrent.atomic.AtomicLong;
import nativeaudio.RecordingListener;
import nativeaudio.SpeechCodec;
import nativeaudio.SpeechPlayer;
import nativeaudio.SpeechRecorder;

/**
 * One end of the two-JVM network test, run in a network namespace of its own on a sound
 * server of its own.
 *
 * <pre>
 * NetPeer send HOST:PORT SECONDS FRAMES_FILE   records the microphone and sends each block of
 *                                              three frames as one RTP packet; keeps the frames sent
 * NetPeer receive PORT SECONDS STATS_FILE      plays what arrives; writes a line of statistics a second
 * </pre>
 */
public final class NetPeer {
    static final int HEADER_BYTES = 12;
    static final int PAYLOAD_TYPE = 96;

    private NetPeer() {
    }

    public static void main(String[] args) throws Exception {
        switch (args.length == 4 ? args[0] : "") {
            case "send" -> send(address(args[1]), Double.parseDouble(args[2]), Path.of(args[3]));
            case "receive" -> receive(Integer.parseInt(args[1]), Double.parseDouble(args[2]), Path.of(args[3]));
            default -> {
                System.err.println("usage: NetPeer send HOST:PORT SECONDS FRAMES_FILE | receive PORT SECONDS STATS_FILE");
                System.exit(2);
            }
        }
    }

    static InetSocketAddress address(String hostAndPort) {
        int colon = hostAndPort.lastIndexOf(':');
        return new InetSocketAddress(hostAndPort.substring(0, colon), Integer.parseInt(hostAndPort.substring(colon + 1)));
    }

    private static void send(InetSocketAddress peer, double seconds, Path framesFile) throws Exception {
        try (DatagramChannel channel = DatagramChannel.open()) {
            channel.connect(peer);
            AtomicLong framesSent = new AtomicLong();
            ByteBuffer packet = ByteBuffer.allocate(HEADER_BYTES + SpeechRecorder.BLOCK_BYTES);
            RecordingListener sender = RecordingListener.onBlock(block -> {
                long frame = framesSent.getAndAdd(block.length / SpeechCodec.FRAME_BYTES);
                if (frame == 0) {
                    System.out.println("first_send_ns " + System.nanoTime());
                }
                packet.clear();
                packet.put((byte) 0x80).put((byte) PAYLOAD_TYPE).putShort((short) (frame / 3))
                        .putInt((int) (frame * SpeechCodec.FRAME_SAMPLES)).putInt(0x5eed).put(block).flip();
                try {
                    channel.write(packet);
                } catch (IOException e) {
                    // The peer's port is not open yet (ICMP unreachable): the network lost it.
                }
            });
            try (SpeechRecorder recorder = SpeechRecorder.recordToMemory(sender)) {
                recorder.stopAfter(Duration.ofMillis((long) (seconds * 1000)));
                recorder.awaitEnd(Duration.ofMillis((long) (seconds * 1000) + 30_000));
                Files.write(framesFile, recorder.frames());
                System.out.printf(Locale.ROOT, "sent %d frames, %d blocks dropped by the recorder%n",
                        framesSent.get(), recorder.droppedBlocks());
            }
        }
    }

    private static void receive(int port, double seconds, Path statsFile) throws Exception {
        try (DatagramChannel channel = DatagramChannel.open();
                PrintStream stats = new PrintStream(Files.newOutputStream(statsFile), true)) {
            channel.bind(new InetSocketAddress(port));
            PipedOutputStream toPlayer = new PipedOutputStream();
            InputStream frames = new PipedInputStream(toPlayer, 64 * SpeechCodec.FRAME_BYTES);
            long end = System.nanoTime() + (long) (seconds * 1e9);
            long packets = 0;
            long nextReport = System.nanoTime() + 1_000_000_000L;
            ByteBuffer packet = ByteBuffer.allocate(1500);
            try (SpeechPlayer player = SpeechPlayer.play(frames)) {
                System.out.println("listening");
                channel.configureBlocking(false);
                try (Selector selector = Selector.open()) {
                    channel.register(selector, SelectionKey.OP_READ);
                    while (System.nanoTime() < end) {
                        selector.select(100);
                        selector.selectedKeys().clear();
                        packet.clear();
                        if (channel.receive(packet) == null) {
                            continue;
                        }
                        packet.flip();
                        if (packet.remaining() <= HEADER_BYTES) {
                            continue;
                        }
                        packets++;
                        packet.position(HEADER_BYTES);
                        byte[] payload = new byte[packet.remaining()];
                        packet.get(payload);
                        toPlayer.write(payload);
                        if (System.nanoTime() >= nextReport) {
                            stats.printf(Locale.ROOT, "t=%d packets=%d%n", nextReport, packets);
                            nextReport += 1_000_000_000L;
                        }
                    }
                }
                toPlayer.close();
                player.awaitEnd(Duration.ofSeconds(30));
            }
            System.out.printf(Locale.ROOT, "received %d packets%n", packets);
        }
    }
}
