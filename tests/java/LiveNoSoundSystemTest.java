import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;

import nativeaudio.LivePlayer;
import nativeaudio.SpeechException;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.Timeout;

/** LivePlayer on a machine without the sound-server client library. */
@Timeout(60)
class LiveNoSoundSystemTest {
    @Test
    void aStartThrowsNoSoundSystemAndOffersStillWork() {
        try (LivePlayer player = new LivePlayer()) {
            SpeechException failure = assertThrows(SpeechException.class, player::start);
            assertEquals(SpeechException.Reason.NO_SOUND_SYSTEM, failure.reason(), failure.getMessage());
            assertEquals(LivePlayer.Outcome.STORED, player.offer(0, 0, new byte[30]));
        }
    }
}
