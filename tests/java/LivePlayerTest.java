import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.net.InetAddress;
import java.net.InetSocketAddress;
import java.nio.file.Path;
import java.util.Set;
import java.util.concurrent.TimeUnit;
import java.util.concurrent.locks.LockSupport;
import nativeaudio.AudioDevices;
import nativeaudio.LivePlayer;
import nativeaudio.LiveStatistics;
import nativeaudio.RtpReceiver;
import nativeaudio.RtpSender;
import nativeaudio.SpeechCodec;
import nativeaudio.SpeechRecorder;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.Timeout;
import org.junit.jupiter.api.io.TempDir;

/**
 * LivePlayer on the private sound server, whose speaker is recorded: known speech offered
 * in real time as a network delivers it (frames swapped, duplicated and lost) is what the
 * speaker plays, with one concealed frame per lost or late frame and delays in reason.
 */
@Timeout(90)
class LivePlayerTest {
    private static final int FRAME_BYTES = SpeechCodec.FRAME_BYTES;
    private static final long FRAME_NANOS = TimeUnit.MILLISECONDS.toNanos(15);
    /** Frames the network loses: single ones and a burst of two. */
    private static final Set<Integer> LOST = Set.of(40, 90, 91, 130);

    @TempDir
    static Path scratch;
    private static byte[] frames;
    private static short[] decoded;
    private static short[] other;

    @BeforeAll
    static void speech() throws Exception {
        frames = SpeechCodec.encodeAll(Speech.concat(Speech.sample("Front_Center"), Speech.sample("Front_Left")));
        decoded = SpeechCodec.decodeAll(frames, true);
        other = Speech.sample("Rear_Right");
    }

    private static boolean duplicated(int frame) {
        return frame % 7 == 3;
    }

    /** Frames 5, 15, 25, ... come after the frame behind them. */
    private static boolean swappedWithNext(int frame) {
        return frame % 10 == 5;
    }

    private static void offer(LivePlayer player, int frame) {
        player.offer(frame & 0xFFFF, (240L * frame) & 0xFFFF_FFFFL, java.util.Arrays.copyOfRange(frames,
                frame * FRAME_BYTES, (frame + 1) * FRAME_BYTES));
    }

    @Test
    void speechOfferedOutOfOrderWithLossesAndDuplicatesReachesTheSpeaker() throws Exception {
        int count = frames.length / FRAME_BYTES;
        int duplicates = 0;
        LiveStatistics statistics;
        short[] heard;
        try (SoundServer.Speaker speaker = new SoundServer.Speaker(scratch.resolve("live-speaker.raw"));
                LivePlayer player = new LivePlayer()) {
            player.start();
            long start = System.nanoTime();
            for (int i = 0; i < count; i++) {
                LockSupport.parkNanos(start + i * FRAME_NANOS - System.nanoTime());
                if (swappedWithNext(i) && i + 1 < count) {
                    continue;
                }
                int[] due = swappedWithNext(i - 1) ? new int[] {i, i - 1} : new int[] {i};
                for (int frame : due) {
                    if (LOST.contains(frame)) {
                        continue;
                    }
                    offer(player, frame);
                    if (duplicated(frame)) {
                        offer(player, frame);
                        duplicates++;
                    }
                }
            }
            Thread.sleep(1000);
            statistics = player.statistics();
            heard = speaker.finish();
        }
        System.out.println("live playback: " + statistics);
        long late = statistics.framesLate();
        assertTrue(late <= 3, "frames late on a network of 15 ms jitter: " + statistics);
        assertEquals(LOST.size() + late, statistics.framesConcealed(), "one concealed frame per lost or late one");
        assertTrue(statistics.framesDuplicate() >= duplicates - late && statistics.framesDuplicate() <= duplicates,
                "duplicates counted: " + statistics);
        assertEquals(count - LOST.size() - late, statistics.framesReceived());
        assertTrue(statistics.targetDelayMillis() >= 20 && statistics.targetDelayMillis() <= 200, statistics::toString);
        assertTrue(statistics.currentDelayMillis() >= 0 && statistics.currentDelayMillis() <= 250, statistics::toString);
        assertTrue(statistics.deviceDelayMillis() >= 0 && statistics.deviceDelayMillis() <= 150, statistics::toString);
        assertTrue(statistics.playedMillis() >= count * 15L, "played " + statistics.playedMillis() + " ms");
        double same = shareOfLoudBlocksFound(heard, decoded);
        double unlike = shareOfLoudBlocksFound(heard, other);
        System.out.printf("loud 20-ms blocks of the speaker found in the speech: %.3f, in other speech: %.3f%n", same,
                unlike);
        assertTrue(same >= 0.9, "the speaker played other sound than the speech offered: " + same);
        assertTrue(unlike < same - 0.3, "the comparison cannot tell speech apart: " + unlike + " vs " + same);
    }

    private static final int BLOCK = 320;
    private static final double SAME_BLOCK = 0.9;

    /**
     * The share of the loud 20-ms blocks of {@code heard} (a tenth of the loudest block's
     * energy or more) that some stretch of {@code speech} matches closely (normalised
     * cross-correlation {@value #SAME_BLOCK}). Concealed and stretched speech keeps its
     * waveform block by block, though not over longer stretches.
     */
    static double shareOfLoudBlocksFound(short[] heard, short[] speech) {
        double loudest = 0;
        for (int at = 0; at + BLOCK <= heard.length; at += BLOCK) {
            loudest = Math.max(loudest, Speech.energy(heard, at, BLOCK));
        }
        int loud = 0;
        int found = 0;
        for (int at = 0; at + BLOCK <= heard.length; at += BLOCK) {
            double energy = Speech.energy(heard, at, BLOCK);
            if (energy < loudest / 10) {
                continue;
            }
            loud++;
            if (bestCorrelation(heard, at, energy, speech) >= SAME_BLOCK) {
                found++;
            }
        }
        return loud == 0 ? 0 : (double) found / loud;
    }

    private static double bestCorrelation(short[] probe, int from, double probeEnergy, short[] speech) {
        double windowEnergy = Speech.energy(speech, 0, BLOCK);
        double best = 0;
        for (int lag = 0; lag + BLOCK <= speech.length; lag++) {
            if (windowEnergy > 0) {
                double dot = 0;
                for (int i = 0; i < BLOCK; i++) {
                    dot += (double) probe[from + i] * speech[lag + i];
                }
                best = Math.max(best, dot / Math.sqrt(probeEnergy * windowEnergy));
            }
            if (lag + BLOCK < speech.length) {
                windowEnergy += (double) speech[lag + BLOCK] * speech[lag + BLOCK] - (double) speech[lag] * speech[lag];
            }
        }
        return best;
    }

    @Test
    void theMicrophoneRecordedSentOverRtpAndReceivedPlaysOnTheSpeaker() throws Exception {
        short[] spoken = Speech.sample("Front_Center");
        LiveStatistics statistics;
        short[] heard;
        SoundServer.Microphone microphone = new SoundServer.Microphone(spoken);
        try (SoundServer.Speaker speaker = new SoundServer.Speaker(scratch.resolve("live-rtp-speaker.raw"));
                LivePlayer player = new LivePlayer();
                RtpReceiver receiver = RtpReceiver.on(new InetSocketAddress(InetAddress.getLoopbackAddress(), 0))
                        .start(player);
                RtpSender sender = new RtpSender(receiver.localAddress())) {
            player.start();
            try (SpeechRecorder recorder = SpeechRecorder.recordToMemory(sender.recordingListener())) {
                Thread.sleep(3000);
                recorder.stop();
            }
            Thread.sleep(300);
            statistics = player.statistics();
            heard = speaker.finish();
            assertEquals(sender.packetsSent(), receiver.packetsAccepted(), "every packet is accepted");
            assertEquals(sender.framesSent(), statistics.framesReceived() + statistics.framesDropped());
        } finally {
            microphone.close();
        }
        System.out.println("recorded, sent and played live: " + statistics);
        assertTrue(statistics.framesReceived() >= 150, statistics::toString);
        Speech.assertSoundsLike(heard, spoken, other, "what the speaker played");
    }

    @Test
    void aPlayerPlaysOnlyOnASpeakerAndStartsOnce() throws Exception {
        try (LivePlayer player = new LivePlayer()) {
            assertThrows(IllegalArgumentException.class, () -> player.start(AudioDevices.captureDevices().get(0)));
            player.start(AudioDevices.speakers().get(0));
            assertThrows(IllegalStateException.class, player::start);
            Thread.sleep(200);
            LiveStatistics statistics = player.statistics();
            assertTrue(statistics.playedMillis() > 0, "silence plays while nothing has come: " + statistics);
            assertTrue(player.failure().isEmpty());
        }
    }
}
