package example.speech;

import java.io.BufferedReader;
import java.io.IOException;
import java.io.InputStreamReader;
import java.net.InetSocketAddress;
import java.nio.charset.StandardCharsets;
import java.time.Duration;
import java.util.concurrent.atomic.AtomicBoolean;
import nativeaudio.AudioLibrary;
import nativeaudio.LivePlayer;
import nativeaudio.LiveStatistics;
import nativeaudio.RecordingListener;
import nativeaudio.RtpReceiver;
import nativeaudio.RtpSender;
import nativeaudio.SpeechException;
import nativeaudio.SpeechRecorder;

/**
 * An intercom between two machines: speech from this microphone goes to the peer as RTP
 * over UDP, and the peer's speech plays here through a live player's jitter buffer. Run one
 * at each end, each with the other's address:
 *
 * <pre>
 * java -cp build/java/nativeaudio.jar:CLASSES example.speech.Intercom PEER_HOST:PEER_PORT LOCAL_PORT
 *         [--push-to-talk] [--seconds N]
 * </pre>
 *
 * Full duplex by default: both talk at once. With {@code --push-to-talk}, Enter starts and
 * stops talking (the microphone's frames are sent only while talking); the speaker always
 * plays. Once a second it prints the delay and the statistics of both directions. It ends
 * after {@code --seconds}, or else when its input ends (Ctrl-D), or on Ctrl-C.
 *
 * <p>The frames travel unencrypted: between machines on an untrusted network, carry them
 * over an encrypted channel (a VPN, WireGuard, IPsec).
 */
public final class Intercom {
    private Intercom() {
    }

    public static void main(String[] args) throws Exception {
        if (args.length < 2) {
            System.err.println("usage: Intercom PEER_HOST:PEER_PORT LOCAL_PORT [--push-to-talk] [--seconds N]");
            System.exit(2);
        }
        if (!AudioLibrary.isAvailable()) {
            System.err.println("no sound library: " + AudioLibrary.unavailableReason().orElse(""));
            System.exit(1);
        }
        int colon = args[0].lastIndexOf(':');
        InetSocketAddress peer = new InetSocketAddress(args[0].substring(0, colon),
                Integer.parseInt(args[0].substring(colon + 1)));
        int localPort = Integer.parseInt(args[1]);
        boolean pushToTalk = false;
        double seconds = Double.POSITIVE_INFINITY;
        for (int i = 2; i < args.length; i++) {
            switch (args[i]) {
                case "--push-to-talk" -> pushToTalk = true;
                case "--seconds" -> seconds = Double.parseDouble(args[++i]);
                default -> {
                    System.err.println("unknown option " + args[i]);
                    System.exit(2);
                }
            }
        }
        AtomicBoolean talking = new AtomicBoolean(!pushToTalk);
        AtomicBoolean ended = new AtomicBoolean(false);

        try (LivePlayer player = new LivePlayer();
                RtpReceiver receiver = RtpReceiver.on(new InetSocketAddress(localPort)).start(player);
                RtpSender sender = new RtpSender(peer)) {
            player.start();
            RecordingListener send = sender.recordingListener();
            RecordingListener whileTalking = RecordingListener.onBlock(block -> {
                if (talking.get()) {
                    send.block(block);
                }
            });
            try (SpeechRecorder recorder = SpeechRecorder.recordToMemory(whileTalking)) {
                boolean endsWithInput = Double.isInfinite(seconds);
                Thread keys = new Thread(() -> readKeys(talking, endsWithInput ? ended : new AtomicBoolean()),
                        "intercom keys");
                keys.setDaemon(true);
                keys.start();
                System.out.println(pushToTalk ? "push to talk: Enter starts and stops talking" : "full duplex");
                long end = Double.isInfinite(seconds) ? Long.MAX_VALUE
                        : System.nanoTime() + (long) (seconds * 1e9);
                while (!ended.get() && System.nanoTime() < end && !recorder.completion().isDone()) {
                    Thread.sleep(Math.max(1, Math.min(1000, (end - System.nanoTime()) / 1_000_000)));
                    report(player.statistics(), receiver, sender, talking.get());
                    if (player.failure().isPresent()) {
                        throw player.failure().get();
                    }
                }
                recorder.stop();
            }
        } catch (SpeechException e) {
            System.err.println("intercom failed: " + e.getMessage());
            System.exit(1);
        }
    }

    /** Enter toggles talking (push to talk); the end of the input ends the intercom. */
    private static void readKeys(AtomicBoolean talking, AtomicBoolean ended) {
        try (BufferedReader in = new BufferedReader(new InputStreamReader(System.in, StandardCharsets.UTF_8))) {
            while (in.readLine() != null) {
                boolean now = !talking.get();
                talking.set(now);
                System.out.println(now ? "talking" : "listening");
            }
        } catch (IOException e) {
            // no input: keep going until the time is up
            return;
        }
        ended.set(true);
    }

    private static void report(LiveStatistics s, RtpReceiver receiver, RtpSender sender, boolean talking) {
        System.out.printf("delay %d ms (jitter buffer %d, target %d, device %d) | received %d, concealed %d, "
                + "late %d, dropped packets %d | sent %d frames%s%n", s.totalDelayMillis(), s.currentDelayMillis(),
                s.targetDelayMillis(), s.deviceDelayMillis(), s.framesReceived(), s.framesConcealed(),
                s.framesLate(), receiver.droppedTotal(), sender.framesSent(), talking ? ", talking" : "");
    }
}
