import java.time.Duration;
import java.util.ArrayList;
import java.util.Collections;
import java.util.List;

/**
 * What a live recording to memory costs: the process's CPU time while Java polls every
 * 20 ms and takes the blocks, against the same polling with nothing running; and the
 * time from RecordBuffer to the first block. Run by scripts/live-cost.sh.
 *
 * java -cp nativeaudio.jar LiveCost.java SECONDS LATENCY_TRIALS
 */
public final class LiveCost {
    private static final long POLL_MS = 20;
    private static final long FINE_POLL_MS = 1;
    private static final long FIRST_BLOCK_LIMIT_MS = 5000;

    private LiveCost() {
    }

    public static void main(String[] args) throws Exception {
        double seconds = Double.parseDouble(args[0]);
        int trials = Integer.parseInt(args[1]);
        NativeAudio.NewJavaClass16k();
        try {
            // Warm the JVM and the library up before anything is measured.
            poll(2.0, false);
            firstBlockMs();

            List<Double> latencies = new ArrayList<>();
            for (int i = 0; i < trials; i++) {
                latencies.add(firstBlockMs());
            }
            Collections.sort(latencies);

            double idle = poll(seconds, false);
            double live = poll(seconds, true);
            System.out.printf("first block after RecordBuffer: median %.1f ms, min %.1f ms, max %.1f ms (%d trials)%n",
                    latencies.get(latencies.size() / 2), latencies.get(0), latencies.get(latencies.size() - 1),
                    trials);
            System.out.printf("CPU, polling every %d ms for %.0f s: idle %.3f %% of one core, recording %.3f %%,"
                    + " difference %.3f %%%n", POLL_MS, seconds, idle, live, live - idle);
        } finally {
            NativeAudio.DeleteJavaClass16k();
        }
    }

    private static Duration cpu() {
        return ProcessHandle.current().info().totalCpuDuration().orElseThrow();
    }

    /** Polls as an application does for `seconds`, recording or not; CPU in % of one core. */
    private static double poll(double seconds, boolean recording) throws InterruptedException {
        byte[] block = new byte[NativeAudio.RECORD_BLOCK_BYTES];
        byte[] error = new byte[NativeAudio.ERROR_TEXT_BYTES];
        double[] time = new double[1];
        if (recording && !NativeAudio.RecordBuffer()) {
            throw new IllegalStateException("RecordBuffer refused");
        }
        long blocks = 0;
        Duration cpuBefore = cpu();
        long start = System.nanoTime();
        long end = start + (long) (seconds * 1e9);
        while (System.nanoTime() < end) {
            NativeAudio.FunGetTimeRecording(time);
            while (NativeAudio.GetBuffer(block)) {
                blocks++;
            }
            if (NativeAudio.FunGetError(error)) {
                throw new IllegalStateException("error reported while polling");
            }
            NativeAudio.FunIsStopRecording(time);
            Thread.sleep(POLL_MS);
        }
        double wall = (System.nanoTime() - start) / 1e9;
        double cpuSeconds = cpu().minus(cpuBefore).toNanos() / 1e9;
        if (recording) {
            NativeAudio.Stop();
            while (!NativeAudio.FunIsStopRecording(time)) {
                Thread.sleep(POLL_MS);
            }
            if (blocks * 0.045 < seconds - 1) {
                throw new IllegalStateException("only " + blocks + " blocks in " + seconds + " s");
            }
        }
        return 100 * cpuSeconds / wall;
    }

    /** Milliseconds from RecordBuffer to the first block that GetBuffer hands over. */
    private static double firstBlockMs() throws InterruptedException {
        byte[] block = new byte[NativeAudio.RECORD_BLOCK_BYTES];
        double[] time = new double[1];
        long start = System.nanoTime();
        if (!NativeAudio.RecordBuffer()) {
            throw new IllegalStateException("RecordBuffer refused");
        }
        double ms = -1;
        while ((System.nanoTime() - start) / 1_000_000 < FIRST_BLOCK_LIMIT_MS) {
            if (NativeAudio.GetBuffer(block)) {
                ms = (System.nanoTime() - start) / 1e6;
                break;
            }
            Thread.sleep(FINE_POLL_MS);
        }
        NativeAudio.Stop();
        while (!NativeAudio.FunIsStopRecording(time)) {
            Thread.sleep(POLL_MS);
        }
        if (ms < 0) {
            throw new IllegalStateException("no block within " + FIRST_BLOCK_LIMIT_MS + " ms");
        }
        return ms;
    }
}
