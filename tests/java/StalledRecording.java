import java.io.BufferedReader;
import java.io.InputStreamReader;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.time.Duration;
import java.util.concurrent.atomic.AtomicInteger;
import java.util.concurrent.atomic.AtomicLong;
import nativeaudio.RecordingListener;
import nativeaudio.SpeechRecorder;

/**
 * Run in a JVM of its own by PackageStallTest, which stops and resumes this JVM: records
 * into a file or into memory ({@code file PATH} or {@code memory PATH}), prints
 * "recording" once the first block was counted, stops as soon as a line arrives on
 * standard input and prints what it kept, in seconds:
 * "kept K captured C dropped D reported R stop_ms S". A memory recording's frames go to
 * PATH.
 */
final class StalledRecording {
    private StalledRecording() {
    }

    public static void main(String[] args) throws Exception {
        boolean toFile = args[0].equals("file");
        Path path = Path.of(args[1]);
        AtomicLong firstBlock = new AtomicLong();
        AtomicInteger reported = new AtomicInteger();
        RecordingListener listener = RecordingListener.onElapsed(recorded -> {
            if (!recorded.isZero()) {
                firstBlock.compareAndSet(0, System.nanoTime());
            }
        }).andThen(RecordingListener.onDropped(reported::addAndGet));
        BufferedReader input = new BufferedReader(new InputStreamReader(System.in, StandardCharsets.UTF_8));
        try (SpeechRecorder recorder = toFile ? SpeechRecorder.recordToFile(path, listener)
                : SpeechRecorder.recordToMemory(listener)) {
            while (firstBlock.get() == 0) {
                Thread.sleep(5);
            }
            System.out.println("recording");
            System.out.flush();
            input.readLine();
            long stopCalled = System.nanoTime();
            Duration kept = recorder.stop();
            long stopMs = (System.nanoTime() - stopCalled) / 1_000_000;
            // The first block counted holds 45 ms captured before it was seen.
            double captured = (stopCalled - firstBlock.get()) / 1e9 + 0.045;
            if (!toFile) {
                Files.write(path, recorder.frames());
            }
            System.out.println("kept " + kept.toNanos() / 1e9 + " captured " + captured + " dropped "
                    + recorder.droppedBlocks() + " reported " + reported.get() + " stop_ms " + stopMs);
        }
    }
}
