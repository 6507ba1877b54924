import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.Locale;

/**
 * Records a few seconds from the default microphone into an encoded file, showing the
 * time and the level, then plays the file back, and tells what it did.
 *
 * <pre>java -jar nativeaudio-demo.jar [FILE [SECONDS]]</pre>
 */
public final class Demo {
    private static final String DEFAULT_FILE = "speech.enc";
    private static final double DEFAULT_SECONDS = 4.0;
    private static final long POLL_MS = 20;
    // Without a stop report this long after the planned end, the demo gives up.
    private static final double GRACE_SECONDS = 10.0;
    private static final double PROGRESS_LINE_SECONDS = 0.5;
    private static final int METER_WIDTH = 30;
    private static final double METER_FLOOR_DB = -60.0;
    private static final double FULL_SCALE = 32767.0;
    // How fast the meter falls back, per poll, so that peaks stay visible.
    private static final double METER_DECAY = 0.85;
    private static final double FRAME_SECONDS = 0.015;

    private final boolean terminal = System.console() != null;
    private final byte[] errorText = new byte[NativeAudio.ERROR_TEXT_BYTES];
    private boolean failed;

    private Demo() {
    }

    public static void main(String[] args) throws IOException, InterruptedException {
        Path file = Path.of(args.length > 0 ? args[0] : DEFAULT_FILE).toAbsolutePath();
        double seconds = args.length > 1 ? Double.parseDouble(args[1]) : DEFAULT_SECONDS;
        try {
            if (!NativeAudio.NewJavaClass16k()) {
                System.err.println("Out of memory: the audio controller could not be created.");
                System.exit(1);
            }
        } catch (IllegalStateException e) {
            System.err.println("No sound system: " + e.getMessage());
            System.exit(1);
        }
        boolean ok;
        try {
            ok = new Demo().run(file, seconds);
        } finally {
            NativeAudio.DeleteJavaClass16k();
        }
        System.exit(ok ? 0 : 1);
    }

    private boolean run(Path file, double seconds) throws IOException, InterruptedException {
        System.out.printf(Locale.ROOT, "Recording %.1f s from the default microphone into %s%n", seconds, file);
        if (!NativeAudio.RecordFile(file.toString())) {
            System.err.println("The recording could not be started.");
            return false;
        }
        double recorded = recordUntil(seconds);
        if (failed) {
            return false;
        }
        long bytes = Files.size(file);
        long frames = bytes / NativeAudio.FRAME_BYTES;
        if (frames == 0) {
            System.err.println("Nothing was recorded.");
            return false;
        }

        System.out.println("Playing it back to the default speaker");
        if (!NativeAudio.PlayFile(file.toString())) {
            System.err.println("The playback could not be started.");
            return false;
        }
        double played = playToEnd(frames * FRAME_SECONDS);
        if (failed) {
            return false;
        }

        double duration = frames * FRAME_SECONDS;
        System.out.printf(Locale.ROOT, "File:     %s%n", file);
        System.out.printf(Locale.ROOT, "Bytes:    %d (%d frames of %d bytes, %.2f s of speech)%n",
                bytes, frames, NativeAudio.FRAME_BYTES, duration);
        System.out.printf(Locale.ROOT, "Bit rate: %.0f bit/s%n", bytes * 8 / duration);
        System.out.printf(Locale.ROOT, "Recorded: %.2f s, played: %.2f s%n", recorded, played);
        return true;
    }

    /** Polls a recording until it stopped; asks it to stop after {@code seconds}. Returns the final time. */
    private double recordUntil(double seconds) throws InterruptedException {
        double[] time = new double[1];
        double now = 0.0;
        double level = 0.0;
        double shownAt = -PROGRESS_LINE_SECONDS;
        boolean stopping = false;
        long deadline = System.nanoTime() + secondsToNanos(seconds + GRACE_SECONDS);
        while (true) {
            takeError();
            if (NativeAudio.FunIsStopRecording(time)) {
                endProgressLine();
                return time[0];
            }
            if (NativeAudio.FunGetTimeRecording(time)) {
                now = time[0];
            }
            level = Math.max(level * METER_DECAY, NativeAudio.FunGetMaxSample());
            if (terminal) {
                System.out.print("\rRecording " + clock(now) + "  " + meter(level));
                System.out.flush();
            } else if (now - shownAt >= PROGRESS_LINE_SECONDS) {
                System.out.println("Recording " + clock(now) + "  level " + decibels(level));
                shownAt = now;
            }
            if (!stopping && (now >= seconds || System.nanoTime() > deadline)) {
                NativeAudio.Stop();
                stopping = true;
            }
            Thread.sleep(POLL_MS);
        }
    }

    /** Polls a playback until it ended on its own (or stops it when overdue). Returns the final time. */
    private double playToEnd(double expectedSeconds) throws InterruptedException {
        double[] time = new double[1];
        double now = 0.0;
        double shownAt = -PROGRESS_LINE_SECONDS;
        long deadline = System.nanoTime() + secondsToNanos(expectedSeconds + GRACE_SECONDS);
        boolean stopping = false;
        while (true) {
            takeError();
            if (NativeAudio.FunIsStopPlaying(time)) {
                endProgressLine();
                return time[0];
            }
            if (NativeAudio.FunGetTimePlaying(time)) {
                now = time[0];
            }
            if (terminal) {
                System.out.print("\rPlaying   " + clock(now));
                System.out.flush();
            } else if (now - shownAt >= PROGRESS_LINE_SECONDS) {
                System.out.println("Playing   " + clock(now));
                shownAt = now;
            }
            if (!stopping && System.nanoTime() > deadline) {
                endProgressLine();
                System.err.println("Playback did not end in time; stopping it.");
                NativeAudio.Stop();
                stopping = true;
                failed = true;
            }
            Thread.sleep(POLL_MS);
        }
    }

    private void takeError() {
        if (NativeAudio.FunGetError(errorText)) {
            endProgressLine();
            System.err.println("Error: " + NativeAudio.textOf(errorText).trim());
            failed = true;
        }
    }

    private void endProgressLine() {
        if (terminal) {
            System.out.println();
        }
    }

    private static String clock(double seconds) {
        return String.format(Locale.ROOT, "%6.2f s", seconds);
    }

    private static double toDecibels(double level) {
        return level <= 0 ? Double.NEGATIVE_INFINITY : 20.0 * Math.log10(level / FULL_SCALE);
    }

    private static String decibels(double level) {
        double db = toDecibels(level);
        return db < METER_FLOOR_DB ? "silent" : String.format(Locale.ROOT, "%.0f dB", db);
    }

    private static String meter(double level) {
        double db = Math.max(toDecibels(level), METER_FLOOR_DB);
        int filled = (int) Math.round((db - METER_FLOOR_DB) / -METER_FLOOR_DB * METER_WIDTH);
        return "[" + "#".repeat(filled) + " ".repeat(METER_WIDTH - filled) + "] "
                + String.format(Locale.ROOT, "%-7s", decibels(level));
    }

    private static long secondsToNanos(double seconds) {
        return (long) (seconds * 1e9);
    }
}
