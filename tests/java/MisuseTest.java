import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import java.util.concurrent.ConcurrentLinkedQueue;
import java.util.concurrent.ThreadLocalRandom;
import java.util.concurrent.atomic.AtomicLong;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.Timeout;

/**
 * Eight threads call all 19 native methods at random for a minute, with valid and
 * invalid arguments, creating and deleting the controller now and then: nothing
 * throws, no call blocks longer than the bound, and afterwards the library is idle
 * and has left no thread and no file descriptor behind.
 */
@Timeout(180)
class MisuseTest {
    private static final int THREADS = 8;
    private static final long RUN_MILLIS = Long.getLong("nativeaudio.test.misuseMillis", 60_000);
    private static final long WARM_UP_MILLIS = 3_000;
    /** Stop waits at most 500 ms per thread of an operation (two for a file playback), plus margin. */
    private static final long BOUND_MILLIS = 2_500;

    private final ConcurrentLinkedQueue<String> failures = new ConcurrentLinkedQueue<>();
    private final AtomicLong longestCallNanos = new AtomicLong();
    private final AtomicLong calls = new AtomicLong();
    private Path playable;
    private Path recordable;

    private static long count(String folder) throws IOException {
        try (var entries = Files.list(Path.of(folder))) {
            return entries.count();
        }
    }

    private static byte[] pick(ThreadLocalRandom random, int size) {
        switch (random.nextInt(4)) {
            case 0: return null;
            case 1: return new byte[random.nextInt(size)];
            default: return new byte[size];
        }
    }

    private static double[] pickTime(ThreadLocalRandom random) {
        switch (random.nextInt(4)) {
            case 0: return null;
            case 1: return new double[0];
            default: return new double[1];
        }
    }

    private void callOne(ThreadLocalRandom random) {
        byte[] frames = new byte[NativeAudio.PLAY_PIECE_MAX_BYTES];
        random.nextBytes(frames);
        int method = random.nextInt(100);
        long start = System.nanoTime();
        try {
            if (method < 1) {
                NativeAudio.NewJavaClass16k();
            } else if (method < 2) {
                NativeAudio.DeleteJavaClass16k();
            } else if (method < 5) {
                NativeAudio.RecordFile(random.nextBoolean() ? recordable.toString()
                        : random.nextBoolean() ? null : "/nonexistent/folder/x.enc");
            } else if (method < 8) {
                NativeAudio.RecordBuffer();
            } else if (method < 11) {
                NativeAudio.PlayFile(random.nextBoolean() ? playable.toString()
                        : random.nextBoolean() ? null : "/nonexistent/x.enc");
            } else if (method < 14) {
                NativeAudio.PlayBuffer();
            } else if (method < 17) {
                NativeAudio.Pause();
            } else if (method < 22) {
                NativeAudio.Stop();
            } else if (method < 30) {
                NativeAudio.GetBuffer(pick(random, NativeAudio.RECORD_BLOCK_BYTES));
            } else if (method < 33) {
                NativeAudio.ResetBuffer();
            } else if (method < 45) {
                int length = random.nextInt(-2, NativeAudio.PLAY_PIECE_MAX_BYTES + 3);
                NativeAudio.SetBuffer(random.nextInt(8) == 0 ? null : frames, length, random.nextInt(6) == 0);
            } else if (method < 52) {
                NativeAudio.FunIsStopPlaying(pickTime(random));
            } else if (method < 59) {
                NativeAudio.FunGetTimePlaying(pickTime(random));
            } else if (method < 66) {
                NativeAudio.FunIsStopRecording(pickTime(random));
            } else if (method < 73) {
                NativeAudio.FunGetTimeRecording(pickTime(random));
            } else if (method < 82) {
                NativeAudio.FunGetError(pick(random, NativeAudio.ERROR_TEXT_BYTES));
            } else if (method < 90) {
                NativeAudio.FunGetMaxSample();
            } else if (method < 98) {
                NativeAudio.FunGetIsBuffering();
            } else {
                NativeAudio.GetVersion();
            }
        } catch (Throwable thrown) {
            failures.add("method " + method + ": " + thrown);
        }
        long took = System.nanoTime() - start;
        longestCallNanos.accumulateAndGet(took, Math::max);
        if (took > BOUND_MILLIS * 1_000_000L) {
            failures.add("method " + method + " took " + took / 1_000_000 + " ms");
        }
        calls.incrementAndGet();
    }

    private void runFor(long millis) throws InterruptedException {
        long end = System.currentTimeMillis() + millis;
        List<Thread> threads = new ArrayList<>();
        for (int i = 0; i < THREADS; ++i) {
            Thread thread = new Thread(() -> {
                ThreadLocalRandom random = ThreadLocalRandom.current();
                while (System.currentTimeMillis() < end) {
                    callOne(random);
                    if (random.nextInt(4) == 0) {
                        Thread.onSpinWait();
                    }
                }
            }, "misuse-" + i);
            threads.add(thread);
            thread.start();
        }
        for (Thread thread : threads) {
            thread.join();
        }
    }

    /** Ends whatever runs and waits until a new start is accepted, which only an idle library does. */
    private static boolean endsIdle() throws InterruptedException {
        NativeAudio.NewJavaClass16k();
        long end = System.currentTimeMillis() + 10_000;
        while (System.currentTimeMillis() < end) {
            NativeAudio.Stop();
            if (NativeAudio.PlayBuffer()) {
                NativeAudio.Stop();
                return true;
            }
            Thread.sleep(50);
        }
        return false;
    }

    private static boolean settlesAtMost(String folder, long limit) throws Exception {
        long end = System.currentTimeMillis() + 10_000;
        while (count(folder) > limit) {
            if (System.currentTimeMillis() > end) {
                return false;
            }
            Thread.sleep(50);
        }
        return true;
    }

    @Test
    void randomCallsFromEightThreadsLeaveNothingBehind() throws Exception {
        Path folder = Files.createTempDirectory("misuse");
        playable = folder.resolve("play.enc");
        Files.write(playable, new byte[20 * NativeAudio.PLAY_PIECE_MAX_BYTES + 17]);
        recordable = folder.resolve("record.enc");

        // Warm up so that the virtual machine's own threads and files are there before counting.
        runFor(WARM_UP_MILLIS);
        assertTrue(endsIdle(), "idle after the warm-up");
        NativeAudio.DeleteJavaClass16k();
        System.gc();
        long threadsBefore = count("/proc/self/task");
        long descriptorsBefore = count("/proc/self/fd");
        failures.clear();

        runFor(RUN_MILLIS);
        System.out.printf("%d calls, longest %d ms%n", calls.get(), longestCallNanos.get() / 1_000_000);
        assertTrue(failures.isEmpty(), () -> String.join("\n", failures));
        assertTrue(endsIdle(), "the library ends idle");
        NativeAudio.DeleteJavaClass16k();
        System.gc();
        assertTrue(settlesAtMost("/proc/self/task", threadsBefore), "no thread left behind");
        assertTrue(settlesAtMost("/proc/self/fd", descriptorsBefore), "no file descriptor left behind");
    }
}
