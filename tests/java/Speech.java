import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static org.junit.jupiter.api.Assertions.fail;

import java.io.IOException;
import java.nio.ByteBuffer;
import java.nio.ByteOrder;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.concurrent.TimeUnit;

/** Speech samples, the speechcodec tool, and comparisons of sound. */
final class Speech {
    static final int SAMPLE_RATE = 16000;
    static final int FRAME_SAMPLES = 240;

    private Speech() {
    }

    /** A speech sample of the test data, e.g. "Front_Center". */
    static short[] sample(String name) throws IOException {
        return fromBytes(Files.readAllBytes(TestSetup.speechDir().resolve(name + ".raw")));
    }

    static short[] concat(short[]... parts) {
        int length = 0;
        for (short[] part : parts) {
            length += part.length;
        }
        short[] all = new short[length];
        int at = 0;
        for (short[] part : parts) {
            System.arraycopy(part, 0, all, at, part.length);
            at += part.length;
        }
        return all;
    }

    static short[] fromBytes(byte[] bytes) {
        short[] samples = new short[bytes.length / 2];
        ByteBuffer.wrap(bytes).order(ByteOrder.LITTLE_ENDIAN).asShortBuffer().get(samples);
        return samples;
    }

    static byte[] toBytes(short[] samples) {
        ByteBuffer buffer = ByteBuffer.allocate(samples.length * 2).order(ByteOrder.LITTLE_ENDIAN);
        buffer.asShortBuffer().put(samples);
        return buffer.array();
    }

    /** Encodes 16 kHz PCM into frames with the speechcodec tool. */
    static byte[] encode(short[] pcm, Path scratch) throws IOException, InterruptedException {
        Path in = Files.createTempFile(scratch, "pcm-", ".raw");
        Path out = Files.createTempFile(scratch, "frames-", ".enc");
        Files.write(in, toBytes(pcm));
        runTool("encode", "--raw", in.toString(), out.toString());
        return Files.readAllBytes(out);
    }

    /**
     * Decodes frames with the speechcodec tool. With {@code keepDelay} the output is what a
     * fresh decoder gives frame by frame, the same samples the library plays.
     */
    static short[] decode(byte[] frames, boolean keepDelay, Path scratch) throws IOException, InterruptedException {
        Path in = Files.createTempFile(scratch, "frames-", ".enc");
        Path out = Files.createTempFile(scratch, "pcm-", ".raw");
        Files.write(in, frames);
        if (keepDelay) {
            runTool("decode", "--raw", "--keep-delay", in.toString(), out.toString());
        } else {
            runTool("decode", "--raw", in.toString(), out.toString());
        }
        return fromBytes(Files.readAllBytes(out));
    }

    static void runTool(String... args) throws IOException, InterruptedException {
        List<String> command = new ArrayList<>();
        command.add(TestSetup.speechcodec().toString());
        command.addAll(List.of(args));
        Process process = new ProcessBuilder(command).redirectErrorStream(true).start();
        byte[] output = process.getInputStream().readAllBytes();
        assertTrue(process.waitFor(30, TimeUnit.SECONDS), "speechcodec did not finish");
        assertEquals(0, process.exitValue(),
                () -> "speechcodec " + String.join(" ", args) + ": " + new String(output, StandardCharsets.UTF_8));
    }

    /** Start of the window of {@code length} samples with the most energy, in steps of a frame. */
    static int loudestWindow(short[] signal, int length) {
        return loudestWindows(signal, length, 1).get(0);
    }

    /** Starts of the {@code count} loudest windows of {@code length} samples that do not overlap. */
    static List<Integer> loudestWindows(short[] signal, int length, int count) {
        List<Integer> starts = new ArrayList<>();
        for (int start = 0; start + length <= signal.length; start += FRAME_SAMPLES) {
            starts.add(start);
        }
        starts.sort((a, b) -> Double.compare(energy(signal, b, length), energy(signal, a, length)));
        List<Integer> chosen = new ArrayList<>();
        for (int start : starts) {
            if (chosen.size() == count) {
                break;
            }
            if (chosen.stream().allMatch(other -> Math.abs(other - start) >= length)) {
                chosen.add(start);
            }
        }
        assertFalse(chosen.isEmpty(), "fewer than " + length + " samples");
        return chosen;
    }

    /**
     * The largest normalised cross-correlation between {@code probe} and any stretch of
     * {@code reference} read as a loop (the speech was fed in over and over).
     */
    static double bestLoopCorrelation(short[] probe, short[] reference) {
        double probeEnergy = energy(probe, 0, probe.length);
        double[] ref = new double[reference.length + probe.length];
        for (int i = 0; i < ref.length; i++) {
            ref[i] = reference[i % reference.length];
        }
        double refEnergy = 0;
        for (int i = 0; i < probe.length; i++) {
            refEnergy += ref[i] * ref[i];
        }
        double best = 0;
        for (int lag = 0; lag < reference.length; lag++) {
            double dot = 0;
            for (int i = 0; i < probe.length; i++) {
                dot += probe[i] * ref[lag + i];
            }
            if (refEnergy > 0 && probeEnergy > 0) {
                best = Math.max(best, dot / Math.sqrt(probeEnergy * refEnergy));
            }
            refEnergy += ref[lag + probe.length] * ref[lag + probe.length] - ref[lag] * ref[lag];
        }
        return best;
    }

    /** Decoded speech must match what was fed in this closely (normalised correlation). */
    static final double SAME_SPEECH = 0.9;
    /** How much worse a stretch of decoded speech must match the other speech than the speech fed in. */
    static final double APART = 0.3;
    private static final int PROBE_SAMPLES = SAMPLE_RATE / 4;
    private static final int PROBES = 4;

    /**
     * Asserts that {@code decoded} sounds like {@code expected} (fed in over and over) and
     * not like {@code other}: one of its loudest stretches matches a stretch of
     * {@code expected} closely, and {@code other} far worse. Only such a stretch tells
     * the two apart: the samples share words, recorded once ("Front" in "Front Center" and
     * "Front Left"), and a stretch of a shared word matches both alike (0.97), so the
     * stretch that matches {@code expected} best may tell nothing. A stretch may also be
     * spoilt where the microphone feed or the capture lost a block under load, so the
     * best of a few counts.
     */
    static void assertSoundsLike(short[] decoded, short[] expected, short[] other, String what) {
        double bestSame = 0;
        List<String> matching = new ArrayList<>();
        for (int at : loudestWindows(decoded, PROBE_SAMPLES, PROBES)) {
            short[] probe = Arrays.copyOfRange(decoded, at, at + PROBE_SAMPLES);
            double same = bestLoopCorrelation(probe, expected);
            bestSame = Math.max(bestSame, same);
            if (same < SAME_SPEECH) {
                continue;
            }
            double otherCorrelation = bestLoopCorrelation(probe, other);
            if (otherCorrelation < same - APART) {
                return;
            }
            matching.add(String.format(java.util.Locale.ROOT, "%.4f vs %.4f", otherCorrelation, same));
        }
        assertTrue(bestSame >= SAME_SPEECH, what + " sounds unlike the speech fed in: " + bestSame);
        throw new AssertionError("the comparison cannot tell speech apart: every stretch of " + what
                + " that matches the speech fed in matches the other speech as well: " + matching);
    }

    static double energy(short[] signal, int start, int length) {
        double sum = 0;
        for (int i = start; i < start + length; i++) {
            sum += (double) signal[i] * signal[i];
        }
        return sum;
    }

    /** Most gaps of silence that the sound server may put into a played stream. */
    static final int MAX_UNDERRUN_GAPS = 3;

    /**
     * Asserts that {@code recorded} holds {@code expected} sample for sample. The loudest
     * stretch of {@code expected} locates it, so silence around it does not matter; from
     * there the samples are compared forwards to the end and backwards to the start. When
     * the player fell behind, the server filled in silence; a few such gaps of zeros are
     * allowed, but no sample may be missing, changed or out of order.
     */
    static void assertContainsExactly(short[] recorded, short[] expected, String what) {
        int anchorLength = Math.min(expected.length, 800);
        int anchor = loudestWindow(expected, anchorLength);
        int at = find(recorded, expected, anchor, anchorLength);
        if (at < 0) {
            fail(what + ": not found in the " + recorded.length + " samples that reached the sink");
        }
        int gaps = compare(recorded, at, expected, anchor, 1, what)
                + compare(recorded, at - 1, expected, anchor - 1, -1, what);
        assertTrue(gaps <= MAX_UNDERRUN_GAPS, what + ": " + gaps + " gaps of silence");
    }

    /** Compares from recorded[j] and expected[i] on in steps of {@code step}; returns the gaps skipped. */
    private static int compare(short[] recorded, int j, short[] expected, int i, int step, String what) {
        int gaps = 0;
        for (; i >= 0 && i < expected.length; i += step, j += step) {
            if (j >= 0 && j < recorded.length && recorded[j] != expected[i] && recorded[j] == 0) {
                while (j >= 0 && j < recorded.length && recorded[j] == 0) {
                    j += step;
                }
                gaps++;
            }
            if (j < 0 || j >= recorded.length) {
                fail(what + ": the sink recording misses sample " + i + " of " + expected.length);
            }
            if (recorded[j] != expected[i]) {
                fail(what + ": sample " + i + " differs: " + recorded[j] + " instead of " + expected[i]);
            }
        }
        return gaps;
    }

    private static int find(short[] recorded, short[] expected, int from, int length) {
        for (int at = 0; at + length <= recorded.length; at++) {
            if (matches(recorded, at, expected, from, length)) {
                return at;
            }
        }
        return -1;
    }

    private static boolean matches(short[] a, int atA, short[] b, int atB, int length) {
        for (int i = 0; i < length; i++) {
            if (a[atA + i] != b[atB + i]) {
                return false;
            }
        }
        return true;
    }
}
