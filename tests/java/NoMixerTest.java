import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.Timeout;

/**
 * A machine without a sound system: run with the sound-server client library hidden
 * (the test run preloads a library that refuses to load it).
 */
@Timeout(30)
class NoMixerTest {
    private static final int ATTEMPTS = 20;

    @Test
    void newJavaClass16kThrowsTheMixerMessageAndLeavesNoController() throws Exception {
        long threadsBefore = BindingTest.unnamedThreads();
        for (int attempt = 1; attempt <= ATTEMPTS; attempt++) {
            IllegalStateException thrown = assertThrows(IllegalStateException.class, NativeAudio::NewJavaClass16k);
            assertEquals("Отсутствуют микшеры!", thrown.getMessage());
        }
        assertEquals(threadsBefore, BindingTest.unnamedThreads(), "failed constructions left threads");
        assertFalse(NativeAudio.RecordBuffer(), "a controller exists after the failure");
        assertFalse(NativeAudio.Stop(), "a controller exists after the failure");
        assertEquals(101, NativeAudio.GetVersion());
        assertTrue(NativeAudio.DeleteJavaClass16k());
    }
}
