import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.util.concurrent.TimeUnit;
import nativeaudio.LivePlayer;
import nativeaudio.SpeechException;
import org.junit.jupiter.api.AfterAll;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.Timeout;

/**
 * LivePlayer on a sound server that goes away or stops answering: the failure shows with its
 * reason, offered frames are still taken, and close returns promptly.
 */
@Timeout(90)
class LiveFailureTest {
    private static final byte[] FRAME = new byte[30];

    @BeforeAll
    static void server() throws Exception {
        SoundServer.start();
    }

    @AfterAll
    static void noServer() throws Exception {
        SoundServer.stop();
    }

    @Test
    void aServerKilledWhilePlayingEndsThePlaybackWithItsReasonAndLosesNoFrame() throws Exception {
        LivePlayer player = new LivePlayer();
        try {
            player.start();
            Thread.sleep(100);
            SoundServer.kill();
            try {
                long deadline = System.nanoTime() + TimeUnit.SECONDS.toNanos(10);
                while (player.failure().isEmpty()) {
                    assertTrue(System.nanoTime() < deadline, "the lost server is not noticed");
                    Thread.sleep(20);
                }
                SpeechException failure = player.failure().orElseThrow();
                assertEquals(SpeechException.Reason.SERVER_LOST, failure.reason(), failure.getMessage());
                assertEquals(LivePlayer.Outcome.STORED, player.offer(0, 0, FRAME), "frames are still taken");
                assertEquals(1, player.statistics().framesReceived());
            } finally {
                SoundServer.start();
            }
        } finally {
            long closing = System.nanoTime();
            player.close();
            assertTrue(System.nanoTime() - closing < TimeUnit.SECONDS.toNanos(2), "close after a failure waits");
        }
    }

    @Test
    void aStartTheServerDoesNotAnswerThrowsAndALaterStartPlays() throws Exception {
        try (LivePlayer player = new LivePlayer()) {
            SoundServer.freeze();
            try {
                SpeechException failure = assertThrows(SpeechException.class, player::start);
                assertEquals(SpeechException.Reason.SERVER_NOT_ANSWERING, failure.reason(), failure.getMessage());
            } finally {
                SoundServer.thaw();
            }
            player.start();
        }
    }

    @Test
    void closeWhileTheServerIsFrozenReturnsWithinItsLimits() throws Exception {
        LivePlayer player = new LivePlayer();
        player.start();
        SoundServer.freeze();
        try {
            long closing = System.nanoTime();
            player.close();
            assertTrue(System.nanoTime() - closing < TimeUnit.SECONDS.toNanos(15), "close hangs on a frozen server");
            assertThrows(IllegalStateException.class, () -> player.offer(0, 0, FRAME));
        } finally {
            SoundServer.thaw();
        }
    }
}
