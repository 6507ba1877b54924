import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;

/**
 * Records into an encoded file and plays it back, cycle after cycle, for a given time,
 * polling every 20 ms as an application does. For every cycle it compares the audio
 * time written (blocks in the file, and the time the library reports) with the wall
 * clock, and it samples the process's resident memory. Run by scripts/soak.sh.
 *
 * java -cp nativeaudio.jar Soak.java SECONDS FOLDER
 * Exit status 0 when nothing drifted, no block was lost and memory stayed flat.
 */
public final class Soak {
    private static final long POLL_MS = 20;
    private static final double BLOCK_SECONDS = 0.045;        // 720 samples, three frames
    private static final double PLAY_BUFFER_SECONDS = 0.15;   // ten frames
    private static final int FRAMES_PER_PLAY_BUFFER = 10;
    // The audio written may differ from the wall clock by the start-up and the blocks in
    // flight, never by more; a drift or a lost block shows as a difference beyond it.
    private static final double TIME_TOLERANCE_SECONDS = 0.25;
    // Playback ends with the stream plus the device's latency and play-out.
    private static final double PLAY_LATE_LIMIT_SECONDS = 1.0;
    // A sound server's sink takes data up to one period ahead of the clock, so the
    // end can be seen that much before the wall clock's full length.
    private static final double PLAY_EARLY_LIMIT_SECONDS = 0.05;
    private static final long MEMORY_GROWTH_LIMIT_KB = 4096;
    private static final long MEMORY_SAMPLE_MS = 5000;
    private static final long STOP_LIMIT_MS = 10_000;

    private final Path folder;
    private final List<long[]> memory = new ArrayList<>();   // {seconds since start, kB}
    private final long startNanos = System.nanoTime();
    private long nextMemorySample = 0;
    private boolean failed;

    private Soak(Path folder) {
        this.folder = folder;
    }

    public static void main(String[] args) throws Exception {
        if (args.length != 2) {
            System.err.println("usage: Soak SECONDS FOLDER");
            System.exit(2);
        }
        double seconds = Double.parseDouble(args[0]);
        Soak soak = new Soak(Path.of(args[1]));
        NativeAudio.NewJavaClass16k();
        try {
            soak.run(seconds);
        } finally {
            NativeAudio.DeleteJavaClass16k();
        }
        System.exit(soak.report() ? 0 : 1);
    }

    private double now() {
        return (System.nanoTime() - startNanos) / 1e9;
    }

    private void run(double seconds) throws Exception {
        // Six cycles of at most five minutes each, at least 20 s of recording per cycle.
        double recordSeconds = Math.min(300, Math.max(20, seconds / 12));
        int cycles = (int) Math.max(2, Math.round(seconds / (2 * recordSeconds)));
        System.out.printf("soak: %d cycles of %.0f s recording and its playback%n", cycles, recordSeconds);
        System.out.println("cycle  recorded_s  wall_s  reported_s  diff_ms | played_s  wall_s  reported_s  late_ms | rss_kB");
        for (int cycle = 1; cycle <= cycles && !failed; cycle++) {
            Path file = folder.resolve("soak.enc");
            String recorded = record(file, recordSeconds);
            String played = failed ? "" : play(file);
            System.out.printf("%5d  %s | %s | %d%n", cycle, recorded, played, sampleMemory(true));
        }
    }

    /** Records for about `seconds`; checks blocks written against the wall clock. */
    private String record(Path file, double seconds) throws Exception {
        check(NativeAudio.RecordFile(file.toString()), "RecordFile refused");
        double[] time = new double[1];
        double firstBlockAt = -1;
        double stopAt = -1;
        double deadline = now() + seconds + 10;
        while (!NativeAudio.FunIsStopRecording(time)) {
            if (NativeAudio.FunGetTimeRecording(time) && time[0] > 0 && firstBlockAt < 0) {
                firstBlockAt = now();
            }
            if (firstBlockAt >= 0 && stopAt < 0 && now() - firstBlockAt >= seconds) {
                stopAt = now();
                NativeAudio.Stop();
            }
            checkError();
            check(now() < deadline, "the recording did not end");
            if (failed) {
                NativeAudio.Stop();
                return "";
            }
            pollPause();
        }
        checkError();  // an error that ended the recording arrives with its end
        double reported = time[0];
        long bytes = Files.size(file);
        check(bytes % NativeAudio.RECORD_BLOCK_BYTES == 0, "the file holds a partial block: " + bytes + " bytes");
        long blocks = bytes / NativeAudio.RECORD_BLOCK_BYTES;
        double audio = blocks * BLOCK_SECONDS;
        // The first block was there at firstBlockAt, so the wall clock counts one block less.
        double wall = stopAt - firstBlockAt + BLOCK_SECONDS;
        double difference = audio - wall;
        check(Math.abs(difference) <= TIME_TOLERANCE_SECONDS,
                String.format("recording: %.3f s of blocks in %.3f s of wall clock", audio, wall));
        // The reported time counts samples; the file ends with the last block whole.
        check(Math.abs(reported - audio) < BLOCK_SECONDS,
                String.format("recording: reported %.3f s, file holds %.3f s", reported, audio));
        return String.format("%10.3f  %6.3f  %10.3f  %7.1f", audio, wall, reported, difference * 1000);
    }

    /** Plays the file; checks the time reported and the wall clock against its length. */
    private String play(Path file) throws Exception {
        long frames = Files.size(file) / NativeAudio.FRAME_BYTES;
        double audio = frames * (PLAY_BUFFER_SECONDS / FRAMES_PER_PLAY_BUFFER);
        // The library's final time: the file's length, 240 samples a frame, cut to hundredths.
        double expectedReport = Math.floor(frames * 240 * 100 * 0.0000625) * 0.01;
        double startedAt = now();
        check(NativeAudio.PlayFile(file.toString()), "PlayFile refused");
        double[] time = new double[1];
        double deadline = startedAt + audio + 10;
        while (!NativeAudio.FunIsStopPlaying(time)) {
            NativeAudio.FunGetTimePlaying(time);
            checkError();
            check(now() < deadline, "the playback did not end");
            if (failed) {
                NativeAudio.Stop();
                return "";
            }
            pollPause();
        }
        double wall = now() - startedAt;
        checkError();  // an error that ended the playback arrives with its end
        double late = wall - audio;
        check(Math.abs(time[0] - expectedReport) < 1e-6,
                String.format("playback: reported %.3f s, expected %.3f s", time[0], expectedReport));
        check(late >= -PLAY_EARLY_LIMIT_SECONDS && late <= PLAY_LATE_LIMIT_SECONDS,
                String.format("playback: %.3f s of audio took %.3f s", audio, wall));
        return String.format("%8.3f  %6.3f  %10.3f  %7.1f", audio, wall, time[0], late * 1000);
    }

    private void pollPause() throws InterruptedException {
        sampleMemory(false);
        Thread.sleep(POLL_MS);
    }

    private long sampleMemory(boolean force) {
        long elapsedMs = (System.nanoTime() - startNanos) / 1_000_000;
        if (!force && elapsedMs < nextMemorySample) {
            return -1;
        }
        nextMemorySample = elapsedMs + MEMORY_SAMPLE_MS;
        long kb = residentKb();
        memory.add(new long[] {elapsedMs / 1000, kb});
        return kb;
    }

    private static long residentKb() {
        try {
            for (String line : Files.readAllLines(Path.of("/proc/self/status"))) {
                if (line.startsWith("VmRSS:")) {
                    return Long.parseLong(line.replaceAll("[^0-9]", ""));
                }
            }
        } catch (IOException e) {
            // reported as 0
        }
        return 0;
    }

    private void checkError() {
        byte[] text = new byte[NativeAudio.ERROR_TEXT_BYTES];
        if (NativeAudio.FunGetError(text)) {
            int end = 0;
            while (end < text.length && text[end] != 0) {
                end++;
            }
            check(false, "error reported: " + new String(text, 0, end, StandardCharsets.UTF_8));
        }
    }

    private void check(boolean condition, String failure) {
        if (!condition) {
            System.out.println("FAIL: " + failure);
            failed = true;
        }
    }

    /** Memory a quarter into the run is the baseline (the JVM and the library have warmed
     *  up); every later sample must stay within the limit of it. */
    private boolean report() {
        if (memory.size() >= 2) {
            long[] baseline = null;
            long highest = 0;
            long quarter = memory.get(memory.size() - 1)[0] / 4;
            for (long[] sample : memory) {
                if (baseline == null && sample[0] >= quarter) {
                    baseline = sample;
                } else if (baseline != null) {
                    highest = Math.max(highest, sample[1]);
                }
            }
            long first = memory.get(0)[1];
            long last = memory.get(memory.size() - 1)[1];
            System.out.printf("memory: %d kB at %d s, %d kB at %d s (baseline), highest after it %d kB, last %d kB%n",
                    first, memory.get(0)[0], baseline[1], baseline[0], highest, last);
            check(highest - baseline[1] <= MEMORY_GROWTH_LIMIT_KB,
                    String.format("resident memory grew by %d kB after the baseline", highest - baseline[1]));
        }
        System.out.printf("soak: %.0f s, %s%n", now(), failed ? "FAILED" : "passed");
        return !failed;
    }
}
