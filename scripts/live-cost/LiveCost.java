import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.time.Duration;
import java.util.ArrayList;
import java.util.Collections;
import java.util.List;

/**
 * What a live recording to memory, and a playback from memory, cost: the process's CPU time while Java polls every
 * 20 ms and takes the blocks, against the same polling with nothing running; and the
 * time from RecordBuffer to the first block; with the sound server's process ids, the
 * server's CPU time in the same two spans. Run by scripts/live-cost.sh.
 *
 * java -cp nativeaudio.jar LiveCost.java SECONDS LATENCY_TRIALS [SERVER_PID,...]
 * (-Dlivecost.clockTicks=N: the ticks per second of /proc/PID/stat, default 100)
 */
public final class LiveCost {
    private static final long POLL_MS = 20;
    private static final long FINE_POLL_MS = 1;
    private static final long FIRST_BLOCK_LIMIT_MS = 5000;
    private static final long CLOCK_TICKS = Long.getLong("livecost.clockTicks", 100);
    // Fields of /proc/PID/stat after the command's closing parenthesis: utime and stime.
    private static final int USER_TIME_FIELD = 11;
    private static final int SYSTEM_TIME_FIELD = 12;

    /** CPU in % of one core over a span: this process's and the sound server's. */
    private record Cost(double process, double server) {
    }

    private static List<Long> serverPids = List.of();

    private LiveCost() {
    }

    public static void main(String[] args) throws Exception {
        double seconds = Double.parseDouble(args[0]);
        int trials = Integer.parseInt(args[1]);
        if (args.length > 2) {
            serverPids = java.util.Arrays.stream(args[2].split(",")).map(Long::valueOf).toList();
        }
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

            Cost idle = poll(seconds, false);
            Cost live = poll(seconds, true);
            Cost playing = play(seconds);
            System.out.printf("first block after RecordBuffer: median %.1f ms, min %.1f ms, max %.1f ms (%d trials)%n",
                    latencies.get(latencies.size() / 2), latencies.get(0), latencies.get(latencies.size() - 1),
                    trials);
            System.out.printf("CPU, polling every %d ms for %.0f s: idle %.3f %% of one core, recording %.3f %%,"
                    + " difference %.3f %%%n", POLL_MS, seconds, idle.process(), live.process(),
                    live.process() - idle.process());
            if (!serverPids.isEmpty()) {
                System.out.printf("CPU of the sound server %s: idle %.3f %% of one core, while recording %.3f %%,"
                        + " difference %.3f %%%n", serverPids, idle.server(), live.server(),
                        live.server() - idle.server());
                System.out.printf("CPU of the sound server %s while playing: %.3f %% of one core, difference to idle"
                        + " %.3f %% (the library's process: %.3f %%)%n", serverPids, playing.server(),
                        playing.server() - idle.server(), playing.process());
            }
        } finally {
            NativeAudio.DeleteJavaClass16k();
        }
    }

    private static Duration cpu() {
        return ProcessHandle.current().info().totalCpuDuration().orElseThrow();
    }

    /** The sound server's CPU time so far, in seconds. */
    private static double serverCpuSeconds() throws IOException {
        long ticks = 0;
        for (long pid : serverPids) {
            String stat = Files.readString(Path.of("/proc/" + pid + "/stat"));
            String[] fields = stat.substring(stat.lastIndexOf(')') + 2).split(" ");
            ticks += Long.parseLong(fields[USER_TIME_FIELD]) + Long.parseLong(fields[SYSTEM_TIME_FIELD]);
        }
        return (double) ticks / CLOCK_TICKS;
    }

    /** Polls as an application does for `seconds`, recording or not. */
    private static Cost poll(double seconds, boolean recording) throws InterruptedException, IOException {
        byte[] block = new byte[NativeAudio.RECORD_BLOCK_BYTES];
        byte[] error = new byte[NativeAudio.ERROR_TEXT_BYTES];
        double[] time = new double[1];
        if (recording && !NativeAudio.RecordBuffer()) {
            throw new IllegalStateException("RecordBuffer refused");
        }
        long blocks = 0;
        Duration cpuBefore = cpu();
        double serverBefore = serverCpuSeconds();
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
        double serverSeconds = serverCpuSeconds() - serverBefore;
        if (recording) {
            NativeAudio.Stop();
            while (!NativeAudio.FunIsStopRecording(time)) {
                Thread.sleep(POLL_MS);
            }
            if (blocks * 0.045 < seconds - 1) {
                throw new IllegalStateException("only " + blocks + " blocks in " + seconds + " s");
            }
        }
        return new Cost(100 * cpuSeconds / wall, 100 * serverSeconds / wall);
    }

    /** Plays from memory for `seconds`, feeding the library as an application does, and measures as poll. */
    private static Cost play(double seconds) throws InterruptedException, IOException {
        byte[] frames = new byte[NativeAudio.PLAY_PIECE_MAX_BYTES];
        byte[] error = new byte[NativeAudio.ERROR_TEXT_BYTES];
        double[] time = new double[1];
        if (!NativeAudio.PlayBuffer()) {
            throw new IllegalStateException("PlayBuffer refused");
        }
        Duration cpuBefore = cpu();
        double serverBefore = serverCpuSeconds();
        long start = System.nanoTime();
        long end = start + (long) (seconds * 1e9);
        while (System.nanoTime() < end) {
            while (NativeAudio.SetBuffer(frames, frames.length, false)) {
                // the library takes pieces until its queue is full
            }
            NativeAudio.FunGetTimePlaying(time);
            if (NativeAudio.FunGetError(error)) {
                throw new IllegalStateException("error reported while playing");
            }
            Thread.sleep(POLL_MS);
        }
        double wall = (System.nanoTime() - start) / 1e9;
        double cpuSeconds = cpu().minus(cpuBefore).toNanos() / 1e9;
        double serverSeconds = serverCpuSeconds() - serverBefore;
        NativeAudio.Stop();
        while (!NativeAudio.FunIsStopPlaying(time)) {
            Thread.sleep(POLL_MS);
        }
        if (time[0] < seconds - 1) {
            throw new IllegalStateException("only " + time[0] + " s played in " + seconds + " s");
        }
        return new Cost(100 * cpuSeconds / wall, 100 * serverSeconds / wall);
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
