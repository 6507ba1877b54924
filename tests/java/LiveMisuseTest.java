import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.util.List;
import java.util.concurrent.CountDownLatch;
import java.util.concurrent.CopyOnWriteArrayList;
import java.util.concurrent.atomic.AtomicInteger;
import nativeaudio.LivePlayer;
import nativeaudio.LivePlayer.Outcome;
import nativeaudio.LiveStatistics;
import nativeaudio.SpeechException;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.Timeout;
import org.junit.jupiter.api.function.Executable;

/**
 * LivePlayer without a sound server: what offer does with frames before playback, the
 * refusals of bad frames and numbers, calls after close, and a start with no server to
 * reach.
 */
@Timeout(60)
class LiveMisuseTest {
    private static final byte[] FRAME = new byte[30];

    @Test
    void offeredFramesAreHeldOnceAndCounted() {
        try (LivePlayer player = new LivePlayer()) {
            assertEquals(Outcome.STORED, player.offer(65535, 0xFFFF_FFFFL - 239, FRAME));
            assertEquals(Outcome.STORED, player.offer(0, 0, FRAME), "the sequence wraps");
            assertEquals(Outcome.DUPLICATE, player.offer(0, 0, FRAME));
            assertEquals(Outcome.STORED, player.offer(1, 240, new byte[40], 10));
            LiveStatistics statistics = player.statistics();
            assertEquals(3, statistics.framesReceived());
            assertEquals(1, statistics.framesDuplicate());
            assertEquals(1, statistics.framesDropped());
            assertEquals(0, statistics.framesPlayed(), "nothing plays before start");
            assertEquals(0, statistics.playedMillis());
            assertTrue(player.failure().isEmpty());
        }
    }

    @Test
    void badFramesAndNumbersAreRefusedAndChangeNothing() {
        try (LivePlayer player = new LivePlayer()) {
            List<Executable> illegal = List.of(
                    () -> player.offer(0, 0, new byte[29]),
                    () -> player.offer(0, 0, new byte[31]),
                    () -> player.offer(0, 0, new byte[0]),
                    () -> player.offer(-1, 0, FRAME),
                    () -> player.offer(65536, 0, FRAME),
                    () -> player.offer(0, -1, FRAME),
                    () -> player.offer(0, 1L << 32, FRAME));
            for (Executable call : illegal) {
                assertThrows(IllegalArgumentException.class, call);
            }
            assertThrows(NullPointerException.class, () -> player.offer(0, 0, null));
            assertThrows(NullPointerException.class, () -> player.offer(0, 0, null, 0));
            assertThrows(IndexOutOfBoundsException.class, () -> player.offer(0, 0, new byte[59], 30));
            assertThrows(IndexOutOfBoundsException.class, () -> player.offer(0, 0, FRAME, -1));
            assertEquals(0, player.statistics().framesReceived(), "a refused frame is not taken");
        }
    }

    @Test
    void everyCallAfterCloseIsRefusedAndCloseAgainDoesNothing() {
        LivePlayer player = new LivePlayer();
        player.close();
        player.close();
        assertThrows(IllegalStateException.class, () -> player.offer(0, 0, FRAME));
        assertThrows(IllegalStateException.class, player::statistics);
        assertThrows(IllegalStateException.class, player::failure);
        assertThrows(IllegalStateException.class, player::start);
    }

    @Test
    void offersRacingWithCloseAreTakenOrRefusedNeverWorse() throws Exception {
        LivePlayer player = new LivePlayer();
        AtomicInteger taken = new AtomicInteger();
        List<Throwable> unexpected = new CopyOnWriteArrayList<>();
        CountDownLatch running = new CountDownLatch(4);
        Thread[] threads = new Thread[4];
        for (int t = 0; t < threads.length; t++) {
            int first = t * 1000;
            threads[t] = new Thread(() -> {
                running.countDown();
                for (int i = 0; ; i++) {
                    try {
                        player.offer((first + i) & 0xFFFF, 240L * (first + i), FRAME);
                        taken.incrementAndGet();
                    } catch (IllegalStateException closed) {
                        return;
                    } catch (Throwable other) {
                        unexpected.add(other);
                        return;
                    }
                }
            });
            threads[t].start();
        }
        running.await();
        Thread.sleep(20);
        player.close();
        for (Thread thread : threads) {
            thread.join(10_000);
            assertTrue(!thread.isAlive(), "an offer hangs after close");
        }
        assertEquals(List.of(), unexpected);
        assertTrue(taken.get() > 0);
    }

    @Test
    void aStartWithNoServerToReachThrowsAndTheFramesStay() {
        try (LivePlayer player = new LivePlayer()) {
            player.offer(0, 0, FRAME);
            SpeechException failure = assertThrows(SpeechException.class, player::start);
            assertEquals(SpeechException.Reason.NO_SOUND_SERVER, failure.reason(), failure.getMessage());
            assertEquals(1, player.statistics().framesReceived());
            assertEquals(Outcome.DUPLICATE, player.offer(0, 0, FRAME));
        }
    }
}
