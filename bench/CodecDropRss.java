import java.nio.file.Files;
import java.nio.file.Path;
import nativeaudio.SpeechCodec;

/**
 * The resident memory that codecs dropped without close() leave behind: makes COUNT
 * codecs (default 30 000), each coding one frame, keeps none and closes none, then
 * reports the growth of VmRSS per codec. Run by bench/codec-drop-rss.sh.
 */
public final class CodecDropRss {
    private CodecDropRss() {
    }

    public static void main(String[] args) throws Exception {
        int count = args.length > 0 ? Integer.parseInt(args[0]) : 30_000;
        short[] frame = new short[SpeechCodec.FRAME_SAMPLES];
        // Warm-up: the library loaded, the classes compiled, the heap at its working size.
        for (int i = 0; i < 2000; i++) {
            drop(frame);
        }
        settle();
        long before = residentKb();
        long start = System.nanoTime();
        for (int i = 0; i < count; i++) {
            drop(frame);
        }
        long seconds = (System.nanoTime() - start) / 1_000_000;
        long peak = residentKb();
        settle();
        long after = residentKb();
        System.out.printf("%d codecs dropped in %d ms: VmRSS %d kB before, %d kB at the end of the loop,"
                + " %d kB after a collection%n", count, seconds, before, peak, after);
        System.out.printf("growth per codec: %.2f kB at the end of the loop, %.2f kB after a collection%n",
                (peak - before) / (double) count, (after - before) / (double) count);
    }

    private static void drop(short[] frame) {
        SpeechCodec codec = new SpeechCodec();
        codec.encode(frame);
    }

    private static void settle() throws InterruptedException {
        System.gc();
        Thread.sleep(500);
    }

    private static long residentKb() throws Exception {
        for (String line : Files.readAllLines(Path.of("/proc/self/status"))) {
            if (line.startsWith("VmRSS:")) {
                return Long.parseLong(line.replaceAll("[^0-9]", ""));
            }
        }
        throw new IllegalStateException("no VmRSS in /proc/self/status");
    }
}
