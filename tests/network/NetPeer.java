import java.io.PrintStream;
import java.net.InetSocketAddress;
import java.nio.file.Files;
import java.nio.file.Path;
import java.time.Duration;
import java.util.Locale;
import java.util.concurrent.atomic.AtomicBoolean;
import nativeaudio.LivePlayer;
import nativeaudio.LiveStatistics;
import nativeaudio.RecordingListener;
import nativeaudio.RtpReceiver;
import nativeaudio.RtpSender;
import nativeaudio.SpeechRecorder;

/**
 * One end of the two-JVM network test, run in a network namespace of its own on a sound
 * server of its own.
 *
 * <pre>
 * NetPeer send HOST:PORT SECONDS FRAMES_FILE   records the microphone and sends its frames
 *                                              (RtpSender); keeps the frames sent
 * NetPeer receive PORT SECONDS STATS_FILE      plays what arrives (RtpReceiver into a LivePlayer);
 *                                              writes the player's statistics ten times a second
 * </pre>
 */
public final class NetPeer {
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
        AtomicBoolean first = new AtomicBoolean(true);
        try (RtpSender sender = new RtpSender(peer)) {
            RecordingListener firstSend = RecordingListener.onBlock(block -> {
                if (first.getAndSet(false)) {
                    System.out.println("first_send_ns " + System.nanoTime());
                }
            });
            try (SpeechRecorder recorder = SpeechRecorder.recordToMemory(firstSend.andThen(sender.recordingListener()))) {
                recorder.stopAfter(Duration.ofMillis((long) (seconds * 1000)));
                recorder.awaitEnd(Duration.ofMillis((long) (seconds * 1000) + 30_000));
                Files.write(framesFile, recorder.frames());
                System.out.printf(Locale.ROOT, "sent %d frames in %d packets (%d failed), %d blocks dropped by the "
                        + "recorder%n", sender.framesSent(), sender.packetsSent(), sender.sendFailures(),
                        recorder.droppedBlocks());
            }
        }
    }

    private static void receive(int port, double seconds, Path statsFile) throws Exception {
        try (PrintStream stats = new PrintStream(Files.newOutputStream(statsFile), true);
                LivePlayer player = new LivePlayer();
                RtpReceiver receiver = RtpReceiver.on(new InetSocketAddress(port)).start(player)) {
            player.start();
            System.out.println("listening");
            long end = System.nanoTime() + (long) (seconds * 1e9);
            LiveStatistics s = player.statistics();
            while (System.nanoTime() < end) {
                Thread.sleep(100);
                s = player.statistics();
                stats.printf(Locale.ROOT, "%d %d %d %d %d %d %d %d%n", System.nanoTime(), s.currentDelayMillis(),
                        s.targetDelayMillis(), s.deviceDelayMillis(), s.framesReceived(), s.framesConcealed(),
                        s.framesLate(), s.framesPlayed());
                if (player.failure().isPresent()) {
                    throw player.failure().get();
                }
            }
            System.out.printf(Locale.ROOT, "received %d packets (%d dropped), %s%n", receiver.packetsReceived(),
                    receiver.droppedTotal(), s);
        }
    }
}
