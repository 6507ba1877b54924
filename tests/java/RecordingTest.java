import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.ByteArrayOutputStream;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.List;
import java.util.stream.Collectors;
import java.util.stream.Stream;
import org.junit.jupiter.api.AfterAll;
import org.junit.jupiter.api.AfterEach;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.Timeout;
import org.junit.jupiter.api.extension.RegisterExtension;
import org.junit.jupiter.api.io.TempDir;

/**
 * Recording through a real JVM from the private sound server, whose microphone plays
 * known speech: to memory and to file, the reports, pause, ResetBuffer, the start guard.
 */
@Timeout(60)
class RecordingTest {
    private static final String SPEECH = "Front_Center";
    private static final String OTHER_SPEECH = "Front_Left";
    /** A name with a Latin, a Cyrillic and a supplementary-plane character. */
    static final String UNUSUAL_NAME = "réc Ж 😀.enc";

    @TempDir
    static Path scratch;
    /** The microphone plays the speech over and over during every test. */
    @RegisterExtension
    static final SpeakingMicrophone microphone = new SpeakingMicrophone(SPEECH);

    @BeforeAll
    static void controller() {
        assertTrue(NativeAudio.NewJavaClass16k());
    }

    @AfterAll
    static void noController() {
        NativeAudio.DeleteJavaClass16k();
    }

    @AfterEach
    void stopped() {
        NativeAudio.Stop();
        Reports.sleep(100);
        Reports.drain();
    }

    @Test
    void recordingToMemoryGivesFramesOfTheSpeechHeard() throws Exception {
        ByteArrayOutputStream frames = new ByteArrayOutputStream();
        double finalTime;
        assertTrue(NativeAudio.RecordBuffer());
        byte[] block = new byte[NativeAudio.RECORD_BLOCK_BYTES];
        assertFalse(NativeAudio.GetBuffer(block), "a block before the device started");
        double[] time = {-1};
        assertTrue(NativeAudio.FunGetTimeRecording(time), "the time is reported at the start");
        assertEquals(0.0, time[0]);
        assertFalse(NativeAudio.FunGetTimeRecording(time), "the same time reported twice");

        long end = System.nanoTime() + 3_000_000_000L;
        int loudest = 0;
        while (System.nanoTime() < end) {
            if (NativeAudio.GetBuffer(block)) {
                frames.write(block, 0, block.length);
            }
            loudest = Math.max(loudest, NativeAudio.FunGetMaxSample());
            Reports.sleep(10);
        }
        assertTrue(NativeAudio.Stop());
        finalTime = Reports.recordingStopped(Reports.PROMPT_MS);
        assertTrue(loudest > 5000, "the peak level of loud speech is " + loudest);
        Reports.assertNothingMore();
        NativeAudio.FunGetMaxSample();
        assertEquals(0, NativeAudio.FunGetMaxSample(), "the peak once taken is cleared");

        int blocks = frames.size() / NativeAudio.RECORD_BLOCK_BYTES;
        assertTrue(blocks >= 40, "only " + blocks + " blocks in about 2.5 s of recording");
        // Every block taken counts 45 ms; the final time also covers blocks still queued.
        assertTrue(finalTime >= blocks * 0.045 - 0.01 && finalTime <= blocks * 0.045 + 0.5,
                "final time " + finalTime + " for " + blocks + " blocks");
        assertDecodesTo(frames.toByteArray(), microphone.speech());
    }

    @Test
    void recordingToFileWritesFramesOfTheSpeechUnderTheNameGiven(@TempDir Path dir) throws Exception {
        Path file = dir.resolve(UNUSUAL_NAME);
        assertTrue(NativeAudio.RecordFile(file.toString()));
        Reports.recordingTime(t -> t >= 2.0, 5000);
        assertTrue(NativeAudio.Stop());
        Reports.recordingStopped(Reports.PROMPT_MS);
        Reports.assertNothingMore();
        try (Stream<Path> files = Files.list(dir)) {
            assertEquals(List.of(UNUSUAL_NAME), files.map(p -> p.getFileName().toString()).collect(Collectors.toList()),
                    "the file must carry exactly the name Java gave");
        }
        byte[] frames = Files.readAllBytes(file);
        assertEquals(0, frames.length % NativeAudio.RECORD_BLOCK_BYTES, "whole blocks of 90 bytes");
        assertTrue(frames.length >= 30 * NativeAudio.RECORD_BLOCK_BYTES, "only " + frames.length + " bytes");
        assertDecodesTo(frames, microphone.speech());
    }

    /** The decoded frames must sound like the speech fed in, and unlike other speech. */
    private static void assertDecodesTo(byte[] frames, short[] expected) throws Exception {
        Speech.assertSoundsLike(Speech.decode(frames, false, scratch), expected, Speech.sample(OTHER_SPEECH),
                "the recording");
    }

    @Test
    void blocksAreHeldForAnArrayLongEnough() throws Exception {
        assertTrue(NativeAudio.RecordBuffer());
        Reports.recordingTime(t -> t >= 0.3, 3000);
        byte[] shortArray = BindingTest.marked(NativeAudio.RECORD_BLOCK_BYTES - 1);
        assertFalse(NativeAudio.GetBuffer(shortArray));
        assertArrayEquals(BindingTest.marked(shortArray.length), shortArray, "a short array was written");
        assertFalse(NativeAudio.GetBuffer(null));
        assertTrue(NativeAudio.GetBuffer(new byte[NativeAudio.RECORD_BLOCK_BYTES]), "the waiting block was lost");
        assertTrue(NativeAudio.GetBuffer(new byte[NativeAudio.RECORD_BLOCK_BYTES + 10]), "a longer array serves");
    }

    @Test
    void pauseHoldsTheRecordingAndASecondPauseResumesIt() throws Exception {
        assertTrue(NativeAudio.RecordBuffer());
        Reports.recordingTime(t -> t >= 0.3, 3000);
        assertTrue(NativeAudio.Pause(), "the first Pause pauses");
        double[] time = new double[1];
        Reports.sleep(100);   // a block in flight may still arrive
        double paused = NativeAudio.FunGetTimeRecording(time) ? time[0] : -1;
        Reports.sleep(600);
        assertFalse(NativeAudio.FunGetTimeRecording(time) && time[0] > paused,
                "the time went on while paused: " + time[0] + " after " + paused);
        assertFalse(NativeAudio.Pause(), "the second Pause resumes");
        double resumedAt = Math.max(paused, 0.3);
        Reports.recordingTime(t -> t > resumedAt, 2000);
        assertTrue(NativeAudio.Stop());
        Reports.recordingStopped(Reports.PROMPT_MS);
        Reports.assertNothingMore();
    }

    @Test
    void resetBufferRestartsTheRecordingTime() throws Exception {
        assertFalse(NativeAudio.ResetBuffer(), "nothing runs");
        assertTrue(NativeAudio.RecordBuffer());
        Reports.recordingTime(t -> t >= 1.0, 4000);
        assertTrue(NativeAudio.ResetBuffer());
        double[] time = new double[1];
        assertTrue(NativeAudio.FunGetTimeRecording(time));
        assertTrue(time[0] < 0.1, "the time after ResetBuffer is " + time[0]);
        Reports.recordingTime(t -> t >= 0.2 && t < 0.9, 2000);
        assertTrue(NativeAudio.Stop());
        double last = Reports.recordingStopped(Reports.PROMPT_MS);
        assertTrue(last < 1.0, "the final time counts from the restart: " + last);
    }

    @Test
    void nothingElseStartsWhileRecording(@TempDir Path dir) throws Exception {
        Path existing = dir.resolve("existing.enc");
        Files.write(existing, new byte[NativeAudio.PLAY_PIECE_MAX_BYTES]);
        Path other = dir.resolve("other.enc");
        assertTrue(NativeAudio.RecordBuffer());
        Reports.recordingTime(t -> t >= 0.2, 3000);
        assertFalse(NativeAudio.RecordBuffer());
        assertFalse(NativeAudio.RecordFile(other.toString()));
        assertFalse(NativeAudio.PlayBuffer());
        assertFalse(NativeAudio.PlayFile(existing.toString()));
        assertFalse(NativeAudio.SetBuffer(new byte[NativeAudio.PLAY_PIECE_MAX_BYTES], 300, true));
        // The recording goes on untouched.
        Reports.recordingTime(t -> t >= 0.6, 2000);
        assertTrue(NativeAudio.GetBuffer(new byte[NativeAudio.RECORD_BLOCK_BYTES]));
        assertTrue(NativeAudio.Stop());
        Reports.recordingStopped(Reports.PROMPT_MS);
        Reports.assertNothingMore();
        assertFalse(Files.exists(other), "a refused RecordFile created its file");
        double[] time = new double[1];
        assertFalse(NativeAudio.FunIsStopPlaying(time), "a refused playback reported a stop");
    }
}
