import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.nio.file.Path;
import nativeaudio.AudioDevices;
import nativeaudio.SpeechCodec;
import nativeaudio.SpeechException;
import nativeaudio.SpeechPlayer;
import nativeaudio.SpeechRecorder;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.Timeout;
import org.junit.jupiter.api.function.Executable;
import org.junit.jupiter.api.io.TempDir;

/**
 * A machine without a sound system (the test run hides the sound-server client
 * library): every start of the package fails at the call with the reason
 * NO_SOUND_SYSTEM and the library's text, again and again, so do the device lists and
 * watches, and the codec works all the same.
 */
@Timeout(30)
class PackageNoMixerTest {
    private static final String NO_MIXER = "Отсутствуют микшеры!";

    @Test
    void everyStartThrowsNoSoundSystemWithTheLibraryTextAndTheNextOneToo(@TempDir Path dir) throws Exception {
        Path frames = java.nio.file.Files.write(dir.resolve("play.enc"), new byte[30]);
        Executable[] starts = {
            () -> SpeechRecorder.recordToMemory(),
            () -> SpeechRecorder.recordToFile(dir.resolve("x.enc")),
            () -> SpeechPlayer.play(new byte[30]),
            () -> SpeechPlayer.play(frames),
        };
        for (int round = 0; round < 2; round++) {
            for (Executable start : starts) {
                SpeechException thrown = assertThrows(SpeechException.class, start);
                assertEquals(SpeechException.Reason.NO_SOUND_SYSTEM, thrown.reason());
                assertEquals(NO_MIXER, thrown.libraryText().orElseThrow());
                assertTrue(thrown.getMessage().contains("no sound system"), thrown.getMessage());
            }
        }
        assertEquals(3 * SpeechCodec.FRAME_BYTES, SpeechCodec.encodeAll(new short[10]).length);
    }

    @Test
    void listingAndWatchingTheDevicesThrowNoSoundSystem() {
        Executable[] calls = {
            AudioDevices::microphones,
            AudioDevices::captureDevices,
            AudioDevices::speakers,
            () -> AudioDevices.speaker("spk"),
            () -> AudioDevices.captureDevice("mic-in"),
            () -> AudioDevices.watch(change -> { }),
        };
        for (Executable call : calls) {
            SpeechException thrown = assertThrows(SpeechException.class, call);
            assertEquals(SpeechException.Reason.NO_SOUND_SYSTEM, thrown.reason(), thrown.getMessage());
            assertTrue(thrown.getMessage().contains("no sound system"), thrown.getMessage());
        }
    }
}
