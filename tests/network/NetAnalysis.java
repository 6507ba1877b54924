import java.io.IOException;
import java.nio.ByteBuffer;
import java.nio.ByteOrder;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.HashMap;
import java.util.List;
import java.util.Locale;
import java.util.Map;
import nativeaudio.SpeechCodec;

/**
 * What the two-JVM network test heard: the speech fed into the sender's microphone found in
 * what the receiver's speaker played, block by block.
 *
 * <pre>
 * NetAnalysis feed SPEECH_DIR OUT.raw
 *     the speech fed in: the test's samples one after another, each followed by a pause,
 *     so that no stretch of it repeats within the delays looked for
 * NetAnalysis measure FEED.raw RECORDING.raw PROBE_TIMES FRAMES.enc [key=value...]
 *     prints the delay (sound in to sound out) over time, the segmental SNR of what was
 *     played against the sender's own decoding of its frames, and, for a network with stalls
 *     (stall_every_ms=, stall_ms=, first_send_ns=), how soon after each stall the delay was
 *     regained; with max_delay_ms=, max_growth_ms=, min_snr_db=, max_regain_s= it fails
 *     (exit 1) when a figure misses its bound
 * </pre>
 */
public final class NetAnalysis {
    static final int RATE = SpeechCodec.SAMPLE_RATE;
    static final String[] SAMPLES = {"Front_Center", "Front_Left", "Front_Right", "Rear_Center", "Rear_Left",
        "Rear_Right", "Side_Left", "Side_Right"};
    /** Blocks of the recording whose delay is looked for. */
    static final int BLOCK = RATE / 5;
    /** How far the delay may move from one block to the next while tracked. */
    static final int TRACK = RATE / 20;
    /** Most delay looked for when the track is lost (after a stall, at the start). */
    static final int MAX_DELAY = RATE * 3 / 2;
    /** A block found at less than this correlation tells no delay (a pause, concealed speech). */
    static final double FOUND = 0.8;
    static final int SEGMENT = RATE / 50;
    /** How far a segment may have moved within its block (time-stretching). */
    static final int SHIFT = RATE / 200;
    static final double SPEECH_RMS = 100.0;
    static final double SNR_FLOOR = -10.0;
    static final double SNR_CEILING = 35.0;
    /** A delay this close to the usual one is regained. */
    static final double REGAINED_MS = 20.0;

    private NetAnalysis() {
    }

    public static void main(String[] args) throws Exception {
        if (args.length == 3 && args[0].equals("feed")) {
            writeFeed(Path.of(args[1]), Path.of(args[2]));
        } else if (args.length >= 5 && args[0].equals("measure")) {
            Map<String, String> settings = new HashMap<>();
            for (int i = 5; i < args.length; i++) {
                String[] pair = args[i].split("=", 2);
                settings.put(pair[0], pair[1]);
            }
            boolean ok = measure(read(Path.of(args[1])), read(Path.of(args[2])), times(Path.of(args[3])),
                    args[4].equals("-") ? null : Files.readAllBytes(Path.of(args[4])), settings);
            System.exit(ok ? 0 : 1);
        } else {
            System.err.println("usage: NetAnalysis feed SPEECH_DIR OUT.raw | measure FEED REC PROBE FRAMES [k=v...]");
            System.exit(2);
        }
    }

    static void writeFeed(Path speechDir, Path out) throws IOException {
        List<short[]> parts = new ArrayList<>();
        for (String name : SAMPLES) {
            parts.add(read(speechDir.resolve(name + ".raw")));
            parts.add(new short[RATE / 4]);
        }
        int length = parts.stream().mapToInt(p -> p.length).sum();
        // Whole 10-ms blocks, as the probe plays them.
        short[] feed = new short[(length + 159) / 160 * 160];
        int at = 0;
        for (short[] part : parts) {
            System.arraycopy(part, 0, feed, at, part.length);
            at += part.length;
        }
        ByteBuffer bytes = ByteBuffer.allocate(feed.length * 2).order(ByteOrder.LITTLE_ENDIAN);
        bytes.asShortBuffer().put(feed);
        Files.write(out, bytes.array());
    }

    static short[] read(Path file) throws IOException {
        byte[] bytes = Files.readAllBytes(file);
        short[] samples = new short[bytes.length / 2];
        ByteBuffer.wrap(bytes).order(ByteOrder.LITTLE_ENDIAN).asShortBuffer().get(samples);
        return samples;
    }

    static Map<String, Long> times(Path file) throws IOException {
        Map<String, Long> times = new HashMap<>();
        for (String line : Files.readAllLines(file)) {
            String[] fields = line.trim().split("\\s+");
            if (fields.length == 2 && fields[1].matches("-?\\d+")) {
                times.put(fields[0], Long.parseLong(fields[1]));
            }
        }
        return times;
    }

    /** The looped feed, long enough for every index the recording can reach. */
    static double[] looped(short[] feed, int length) {
        double[] out = new double[length];
        for (int i = 0; i < length; i++) {
            out[i] = feed[i % feed.length];
        }
        return out;
    }

    /** Normalised correlation of a[aAt..+n] and b[bAt..+n]; 0 where b runs out or either is silent. */
    static double correlation(double[] a, int aAt, double[] b, int bAt, int n, int step) {
        if (bAt < 0 || bAt + n > b.length || aAt < 0 || aAt + n > a.length) {
            return 0;
        }
        double dot = 0;
        double ea = 0;
        double eb = 0;
        for (int i = 0; i < n; i += step) {
            double x = a[aAt + i];
            double y = b[bAt + i];
            dot += x * y;
            ea += x * x;
            eb += y * y;
        }
        return ea > 0 && eb > 0 ? dot / Math.sqrt(ea * eb) : 0;
    }

    /** A block of the recording at {@code atSeconds}, found at {@code feedAt} in the feed. */
    record Found(double atSeconds, double delayMs, double correlation, int feedAt) {
    }

    /**
     * The start of a stream as it was for the sample {@code index}, from sound_probe's
     * timeline: the median over the ten writes or reads after it. A stream that ran dry or
     * lost samples before moved its start; one that did so later did not move this one's.
     */
    static final class Timeline {
        private final long[] counts;
        private final long[] starts;
        private final long fallback;

        Timeline(List<long[]> entries, long fallback) {
            counts = entries.stream().mapToLong(e -> e[0]).toArray();
            starts = entries.stream().mapToLong(e -> e[1]).toArray();
            this.fallback = fallback;
        }

        long startFor(long index) {
            int at = Arrays.binarySearch(counts, index + 160);
            at = at < 0 ? -at - 1 : at;
            if (at >= counts.length) {
                return counts.length == 0 ? fallback : starts[counts.length - 1];
            }
            long[] next = Arrays.copyOfRange(starts, at, Math.min(counts.length, at + 10));
            Arrays.sort(next);
            return next[next.length / 2];
        }
    }

    static Timeline[] timelines(Map<String, String> settings, long playStart, long recordStart) throws IOException {
        List<long[]> play = new ArrayList<>();
        List<long[]> record = new ArrayList<>();
        if (settings.containsKey("timeline")) {
            for (String line : Files.readAllLines(Path.of(settings.get("timeline")))) {
                String[] f = line.trim().split(" ");
                if (f.length == 3) {
                    (f[0].equals("play") ? play : record).add(new long[] {Long.parseLong(f[1]), Long.parseLong(f[2])});
                }
            }
        }
        return new Timeline[] {new Timeline(play, playStart), new Timeline(record, recordStart)};
    }

    static boolean measure(short[] feedPcm, short[] recordingPcm, Map<String, Long> times, byte[] frames,
            Map<String, String> settings) throws IOException {
        double[] recording = Arrays.stream(toInts(recordingPcm)).asDoubleStream().toArray();
        long playStart = times.get("play_start_ns");
        long recordStart = times.get("record_start_ns");
        // Recording index k and feed index j heard d samples apart: j = k + offset - d.
        int offset = (int) Math.round((recordStart - playStart) * 1e-9 * RATE);
        double[] feed = looped(feedPcm, recording.length + Math.max(0, offset) + 2 * RATE);
        Timeline[] timeline = timelines(settings, playStart, recordStart);

        List<Found> track = new ArrayList<>();
        int delay = -1;
        for (int k = 0; k + BLOCK <= recording.length; k += BLOCK) {
            if (rms(recording, k, BLOCK) < SPEECH_RMS) {
                continue;
            }
            int from = delay < 0 ? 0 : delay - TRACK;
            int to = delay < 0 ? MAX_DELAY : delay + TRACK;
            // The streams' starts as they were for this block: where it lies in the feed.
            long heardAt = timeline[1].startFor(k);
            int guess = k + offset - Math.max(delay, 0);
            int local = (int) Math.round((heardAt - timeline[0].startFor(Math.max(0, guess))) * 1e-9 * RATE);
            double[] best = bestDelay(recording, k, feed, k + local, delay < 0 ? 0 : delay - TRACK,
                    delay < 0 ? MAX_DELAY : delay + TRACK, BLOCK);
            if (best[1] < FOUND && delay >= 0) {
                best = bestDelay(recording, k, feed, k + local, 0, MAX_DELAY, BLOCK);
            }
            int bestDelay = (int) best[0];
            if (best[1] >= FOUND) {
                delay = bestDelay;
                track.add(new Found((double) k / RATE, delay * 1000.0 / RATE, best[1], k + local - delay));
            }
        }
        if (track.isEmpty()) {
            System.out.println("FAIL: the speech fed in is nowhere in what the receiver played");
            return false;
        }

        boolean ok = true;
        // Delay after the first second of sound, per second of the recording.
        double firstSound = track.get(0).atSeconds();
        List<Found> settled = track.stream().filter(f -> f.atSeconds() >= firstSound + 1.0).toList();
        if (settled.isEmpty()) {
            settled = track;
        }
        double[] delays = settled.stream().mapToDouble(Found::delayMs).sorted().toArray();
        double median = delays[delays.length / 2];
        System.out.printf(Locale.ROOT, "delay_ms min %.1f median %.1f max %.1f (%d blocks of speech found, first "
                + "at %.2f s)%n", delays[0], median, delays[delays.length - 1], track.size(), firstSound);
        StringBuilder perSecond = new StringBuilder("delay_ms_by_second");
        for (int second = (int) firstSound; second <= (int) track.get(track.size() - 1).atSeconds(); second++) {
            final int s = second;
            double[] inSecond = track.stream().filter(f -> (int) f.atSeconds() == s).mapToDouble(Found::delayMs)
                    .toArray();
            perSecond.append(inSecond.length == 0 ? " -" : String.format(Locale.ROOT, " %.0f",
                    Arrays.stream(inSecond).average().orElse(0)));
        }
        System.out.println(perSecond);

        // Growth: the last third's usual delay against the first third's (stalls aside).
        List<Found> steady = settled;
        int third = steady.size() / 3;
        if (third > 0) {
            double early = medianOf(steady.subList(0, third));
            double late = medianOf(steady.subList(steady.size() - third, steady.size()));
            System.out.printf(Locale.ROOT, "delay_growth_ms %.1f (first third %.1f, last third %.1f)%n",
                    late - early, early, late);
            ok &= check("max_growth_ms", late - early, settings, true);
        }
        ok &= check("max_delay_ms", median, settings, true);

        if (frames != null) {
            ok &= segmentalSnr(track, recording, feed, offset, frames, settings);
        }
        if (settings.containsKey("receiver_stats")) {
            ok &= receiverFigures(Path.of(settings.get("receiver_stats")), settings);
        }
        if (Integer.parseInt(settings.getOrDefault("stall_every_ms", "0")) > 0
                && !settings.getOrDefault("first_send_ns", "").isEmpty()) {
            ok &= regains(track, median, recordStart, Long.parseLong(settings.get("first_send_ns")),
                    Integer.parseInt(settings.get("stall_every_ms")), Integer.parseInt(settings.get("stall_ms")),
                    settings);
        }
        return ok;
    }


    /** Segmental SNR of what was played against the sender's own decoding of the frames it sent. */
    static boolean segmentalSnr(List<Found> track, double[] recording, double[] feed, int offset, byte[] frames,
            Map<String, String> settings) {
        short[] decodedPcm = SpeechCodec.decodeAll(frames, true);
        double[] decoded = Arrays.stream(toInts(decodedPcm)).asDoubleStream().toArray();
        int decodedToFeed = alignDecoded(decoded, feed);
        double snrSum = 0;
        int segments = 0;
        int lastK = 0;
        // Each block of speech found is looked for in the decoding near where the feed puts
        // it, then each segment within a few milliseconds of that (time-stretching).
        int where = Integer.MIN_VALUE;
        for (Found found : track) {
            int k0 = (int) Math.round(found.atSeconds() * RATE);
            int d = (int) Math.round(found.delayMs() * RATE / 1000.0);
            int guess = where == Integer.MIN_VALUE ? found.feedAt() - decodedToFeed : where + (k0 - lastK);
            double[] best = bestDelay(recording, k0, decoded, k0, k0 - guess - TRACK, k0 - guess + TRACK, BLOCK);
            if (best[1] < FOUND) {
                continue;
            }
            where = k0 - (int) best[0];
            lastK = k0;
            for (int k = k0; k + SEGMENT <= k0 + BLOCK; k += SEGMENT) {
                int n = where + (k - k0);
                if (n < SHIFT || n + SEGMENT + SHIFT > decoded.length || rms(decoded, n, SEGMENT) < SPEECH_RMS) {
                    continue;
                }
                double bestSnr = SNR_FLOOR;
                for (int shift = -SHIFT; shift <= SHIFT; shift++) {
                    bestSnr = Math.max(bestSnr, snr(recording, k, decoded, n + shift, SEGMENT));
                }
                snrSum += bestSnr;
                segments++;
            }
        }
        double snr = segments == 0 ? SNR_FLOOR : snrSum / segments;
        System.out.printf(Locale.ROOT, "segmental_snr_db %.2f over %d segments of speech%n", snr, segments);
        return check("min_snr_db", snr, settings, false);
    }

    /** For each stall: seconds from its end until the delay stays within REGAINED_MS of the usual one. */
    static boolean regains(List<Found> track, double usual, long recordStart, long firstSend, int everyMs,
            int stallMs, Map<String, String> settings) {
        double end = track.get(track.size() - 1).atSeconds();
        double worst = 0;
        StringBuilder line = new StringBuilder("regain_s");
        for (int n = 1;; n++) {
            double stallEnd = (firstSend - recordStart) * 1e-9 + (n * everyMs + stallMs) / 1000.0;
            double next = stallEnd + everyMs / 1000.0 - stallMs / 1000.0;
            if (next > end) {
                break;
            }
            // The usual delay: that of the two seconds before the stall.
            double stallStart = stallEnd - stallMs / 1000.0;
            List<Found> before = track.stream()
                    .filter(f -> f.atSeconds() >= stallStart - 2.0 && f.atSeconds() < stallStart).toList();
            double baseline = before.isEmpty() ? usual : medianOf(before);
            double regainedAt = stallEnd;
            for (Found f : track) {
                if (f.atSeconds() >= stallEnd && f.atSeconds() < next
                        && Math.abs(f.delayMs() - baseline) > REGAINED_MS) {
                    regainedAt = f.atSeconds() + (double) BLOCK / RATE;
                }
            }
            line.append(String.format(Locale.ROOT, " %.2f", regainedAt - stallEnd));
            worst = Math.max(worst, regainedAt - stallEnd);
        }
        System.out.println(line + " (on the sound: until the delay stays within 20 ms of that before the stall)");
        System.out.printf(Locale.ROOT, "regain_s_worst %.2f%n", worst);
        return check("max_sound_regain_s", worst, settings, true);
    }

    /**
     * The receiving player's own figures, from its statistics ten times a second (nanoTime,
     * current delay, target, device delay, frames received, concealed, late, played): the
     * delay it adds beyond the network's fastest transit (jitter buffer and device) after the
     * first second of frames, its growth, and the frames concealed and late.
     */
    static boolean receiverFigures(Path file, Map<String, String> settings) throws IOException {
        List<long[]> rows = new ArrayList<>();
        for (String line : Files.readAllLines(file)) {
            String[] fields = line.trim().split("\\s+");
            if (fields.length == 8) {
                rows.add(Arrays.stream(fields).mapToLong(Long::parseLong).toArray());
            }
        }
        long firstFrames = rows.stream().filter(r -> r[4] > 0).mapToLong(r -> r[0]).findFirst().orElse(Long.MAX_VALUE);
        List<long[]> settled = rows.stream().filter(r -> r[0] >= firstFrames + 1_000_000_000L && r[7] > 0).toList();
        if (settled.size() < 3) {
            System.out.println("FAIL: the receiver's statistics show no second of speech after the first");
            return false;
        }
        double[] added = settled.stream().mapToDouble(r -> r[1] + r[3]).toArray();
        double[] sorted = added.clone();
        Arrays.sort(sorted);
        int third = added.length / 3;
        double early = Arrays.stream(added, 0, third).sorted().toArray()[third / 2];
        double late = Arrays.stream(added, added.length - third, added.length).sorted().toArray()[third / 2];
        long[] last = rows.get(rows.size() - 1);
        double latePercent = last[4] + last[6] == 0 ? 0 : 100.0 * last[6] / (last[4] + last[6]);
        System.out.printf(Locale.ROOT, "receiver_added_delay_ms min %.0f median %.0f max %.0f (jitter buffer + device, "
                + "after the first second; target last %d ms); growth %.0f ms%n", sorted[0], sorted[sorted.length / 2],
                sorted[sorted.length - 1], last[2], late - early);
        System.out.printf(Locale.ROOT, "receiver_frames received %d played %d concealed %d late %d (%.2f %%)%n", last[4],
                last[7], last[5], last[6], latePercent);
        boolean ok = check("max_added_delay_ms", sorted[sorted.length - 1], settings, true);
        int everyMs = Integer.parseInt(settings.getOrDefault("stall_every_ms", "0"));
        if (everyMs > 0 && !settings.getOrDefault("first_send_ns", "").isEmpty()) {
            // After each stall: until the player's delay stays within REGAINED_MS of its target.
            long firstSend = Long.parseLong(settings.get("first_send_ns"));
            long stallNs = Long.parseLong(settings.get("stall_ms")) * 1_000_000L;
            // Up to the last frame received: after the sender stops, the player has nothing to regain.
            long lastFrames = rows.get(rows.size() - 1)[4];
            long lastRow = rows.stream().filter(r -> r[4] == lastFrames).mapToLong(r -> r[0]).findFirst()
                    .orElse(rows.get(rows.size() - 1)[0]);
            double worst = 0;
            StringBuilder line = new StringBuilder("receiver_regain_s");
            for (int n = 1;; n++) {
                long stallEnd = firstSend + n * everyMs * 1_000_000L + stallNs;
                long next = stallEnd + everyMs * 1_000_000L - stallNs;
                if (stallEnd + 3_000_000_000L > lastRow || rows.stream().noneMatch(r -> r[0] >= stallEnd && r[7] > 0)) {
                    break;
                }
                long regainedAt = stallEnd;
                for (long[] r : rows) {
                    if (r[0] >= stallEnd && r[0] < Math.min(next, lastRow) && Math.abs(r[1] - r[2]) > REGAINED_MS) {
                        regainedAt = r[0];
                    }
                }
                double regain = (regainedAt - stallEnd) / 1e9;
                line.append(String.format(Locale.ROOT, " %.2f", regain));
                worst = Math.max(worst, regain);
            }
            System.out.println(line + " (the player's delay within 20 ms of its target)");
            ok &= check("max_regain_s", worst, settings, true);
        }
        ok &= check("max_added_growth_ms", late - early, settings, true);
        ok &= check("max_late_percent", latePercent, settings, true);
        return ok;
    }

    /** Where the sender's decoding starts in the feed: its loudest second found there. */
    static int alignDecoded(double[] decoded, double[] feed) {
        int window = RATE;
        int loudest = 0;
        double most = -1;
        for (int at = 0; at + window <= decoded.length; at += RATE / 10) {
            double r = rms(decoded, at, window);
            if (r > most) {
                most = r;
                loudest = at;
            }
        }
        // The sender starts recording a few seconds at most after the feed starts, and the feed
        // repeats only after longer than that.
        double[] best = bestDelay(decoded, loudest, feed, loudest, -8 * RATE, RATE / 2, window);
        System.out.printf(Locale.ROOT, "sender_decoding_in_feed_s %.3f (correlation %.3f)%n", -best[0] / RATE, best[1]);
        return -(int) best[0];
    }

    /**
     * The delay d in [from, to] at which a[aAt..+BLOCK-ish] best matches b[bAt - d ..]: every fourth d on
     * every second sample first, then each d around the best. Returns {d, correlation}.
     */
    static double[] bestDelay(double[] a, int aAt, double[] b, int bAt, int from, int to, int window) {
        int n = Math.min(window, a.length - aAt);
        if (from > to || n <= 0) {
            return new double[] {0, 0};
        }
        double coarseBest = -2;
        int coarse = from;
        for (int d = from; d <= to; d += 4) {
            double c = correlation(a, aAt, b, bAt - d, n, 2);
            if (c > coarseBest) {
                coarseBest = c;
                coarse = d;
            }
        }
        double best = -2;
        int found = coarse;
        for (int d = Math.max(from, coarse - 4); d <= Math.min(to, coarse + 4); d++) {
            double c = correlation(a, aAt, b, bAt - d, n, 1);
            if (c > best) {
                best = c;
                found = d;
            }
        }
        return new double[] {found, best};
    }

    static boolean check(String key, double value, Map<String, String> settings, boolean upper) {
        if (!settings.containsKey(key)) {
            return true;
        }
        double bound = Double.parseDouble(settings.get(key));
        boolean ok = upper ? value <= bound : value >= bound;
        if (!ok) {
            System.out.printf(Locale.ROOT, "FAIL: %s: %.2f misses %.2f%n", key, value, bound);
        }
        return ok;
    }

    static double medianOf(List<Found> found) {
        double[] d = found.stream().mapToDouble(Found::delayMs).sorted().toArray();
        return d[d.length / 2];
    }

    static double snr(double[] got, int gotAt, double[] expected, int expectedAt, int n) {
        if (expectedAt < 0 || expectedAt + n > expected.length) {
            return SNR_FLOOR;
        }
        double signal = 0;
        double noise = 0;
        for (int i = 0; i < n; i++) {
            double e = expected[expectedAt + i];
            double diff = got[gotAt + i] - e;
            signal += e * e;
            noise += diff * diff;
        }
        if (noise == 0) {
            return SNR_CEILING;
        }
        return Math.max(SNR_FLOOR, Math.min(SNR_CEILING, 10 * Math.log10(signal / noise)));
    }

    static double rms(double[] x, int at, int n) {
        double sum = 0;
        for (int i = at; i < at + n; i++) {
            sum += x[i] * x[i];
        }
        return Math.sqrt(sum / n);
    }

    static int[] toInts(short[] s) {
        int[] out = new int[s.length];
        for (int i = 0; i < s.length; i++) {
            out[i] = s[i];
        }
        return out;
    }
}
