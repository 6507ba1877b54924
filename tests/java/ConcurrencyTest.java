import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.util.ArrayList;
import java.util.List;
import java.util.concurrent.ConcurrentLinkedQueue;
import java.util.concurrent.atomic.AtomicBoolean;
import java.util.concurrent.atomic.AtomicInteger;
import java.util.concurrent.atomic.AtomicLong;
import org.junit.jupiter.api.AfterEach;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.Timeout;

/**
 * Several Java threads poll while another starts and stops recordings and playbacks,
 * and while the controller itself is replaced: every report reaches exactly one poller,
 * nothing fails, nothing hangs.
 */
@Timeout(90)
class ConcurrencyTest {
    private static final int POLLERS = 4;
    private static final int CYCLES = 3;

    /** What the pollers saw, summed over all of them. */
    private final AtomicInteger recordingStops = new AtomicInteger();
    private final AtomicInteger playbackStops = new AtomicInteger();
    private final AtomicLong recordingTimeHundredths = new AtomicLong(-1);
    private final AtomicLong playbackTimeHundredths = new AtomicLong(-1);
    private final AtomicLong polls = new AtomicLong();
    private final ConcurrentLinkedQueue<String> errors = new ConcurrentLinkedQueue<>();
    private final ConcurrentLinkedQueue<Throwable> failures = new ConcurrentLinkedQueue<>();
    private final AtomicBoolean done = new AtomicBoolean();

    @AfterEach
    void noController() {
        NativeAudio.DeleteJavaClass16k();
    }

    private void poll() {
        double[] time = new double[1];
        byte[] text = new byte[NativeAudio.ERROR_TEXT_BYTES];
        byte[] block = new byte[NativeAudio.RECORD_BLOCK_BYTES];
        try {
            while (!done.get()) {
                if (NativeAudio.FunIsStopRecording(time)) {
                    recordingStops.incrementAndGet();
                }
                if (NativeAudio.FunIsStopPlaying(time)) {
                    playbackStops.incrementAndGet();
                }
                if (NativeAudio.FunGetTimeRecording(time)) {
                    recordingTimeHundredths.set(Math.round(time[0] * 100));
                }
                if (NativeAudio.FunGetTimePlaying(time)) {
                    playbackTimeHundredths.set(Math.round(time[0] * 100));
                }
                if (NativeAudio.FunGetError(text)) {
                    errors.add(NativeAudio.textOf(text));
                }
                NativeAudio.FunGetMaxSample();
                NativeAudio.FunGetIsBuffering();
                NativeAudio.GetBuffer(block);
                polls.incrementAndGet();
            }
        } catch (Throwable t) {
            failures.add(t);
        }
    }

    private static void await(AtomicLong value, long atLeast, String what) {
        long deadline = System.nanoTime() + 5_000_000_000L;
        while (value.get() < atLeast) {
            assertTrue(System.nanoTime() < deadline, "no " + what);
            Reports.sleep(5);
        }
    }

    private static void await(AtomicInteger count, int expected, String what) {
        long deadline = System.nanoTime() + 5_000_000_000L;
        while (count.get() < expected) {
            assertTrue(System.nanoTime() < deadline, "no " + what);
            Reports.sleep(5);
        }
    }

    @Test
    void pollingFromSeveralThreadsWhileAnotherStartsAndStops() throws Exception {
        byte[] silence = new byte[NativeAudio.PLAY_PIECE_MAX_BYTES];
        assertTrue(NativeAudio.NewJavaClass16k());
        List<Thread> pollers = new ArrayList<>();
        for (int i = 0; i < POLLERS; i++) {
            Thread poller = new Thread(this::poll, "poller " + i);
            poller.start();
            pollers.add(poller);
        }
        try {
            for (int cycle = 1; cycle <= CYCLES; cycle++) {
                recordingTimeHundredths.set(-1);
                assertTrue(NativeAudio.RecordBuffer(), "recording " + cycle);
                await(recordingTimeHundredths, 10, "recording time in cycle " + cycle);
                assertTrue(NativeAudio.Stop());
                await(recordingStops, cycle, "recording stop in cycle " + cycle);

                playbackTimeHundredths.set(-1);
                assertTrue(NativeAudio.PlayBuffer(), "playback " + cycle);
                long deadline = System.nanoTime() + 5_000_000_000L;
                while (playbackTimeHundredths.get() < 30) {
                    assertTrue(System.nanoTime() < deadline, "no playback time in cycle " + cycle);
                    if (!NativeAudio.SetBuffer(silence, silence.length, false)) {
                        Reports.sleep(5);
                    }
                }
                assertTrue(NativeAudio.Stop());
                await(playbackStops, cycle, "playback stop in cycle " + cycle);
            }
            // The controller replaced under the pollers' feet, playing or not.
            for (int i = 0; i < 5; i++) {
                assertTrue(NativeAudio.NewJavaClass16k());
                assertTrue(NativeAudio.PlayBuffer());
                assertTrue(NativeAudio.DeleteJavaClass16k());
            }
            Reports.sleep(200);
        } finally {
            done.set(true);
            for (Thread poller : pollers) {
                poller.join(5000);
                assertFalse(poller.isAlive(), poller.getName() + " hangs");
            }
        }
        assertEquals(List.of(), new ArrayList<>(failures), "pollers failed");
        assertEquals(List.of(), new ArrayList<>(errors), "error texts");
        assertEquals(CYCLES, recordingStops.get(), "each recording's stop reported exactly once");
        assertEquals(CYCLES, playbackStops.get(), "each playback's stop reported exactly once");
        assertTrue(polls.get() > 1000, "the pollers hardly ran: " + polls.get());
    }
}
