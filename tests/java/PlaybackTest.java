import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.Arrays;
import java.util.stream.Stream;
import org.junit.jupiter.api.AfterAll;
import org.junit.jupiter.api.AfterEach;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.Timeout;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;

/**
 * Playback through a real JVM into the private sound server, whose speaker is recorded
 * sample for sample: from memory with SetBuffer pacing and from file, pause, Stop,
 * ResetBuffer and the start guard.
 */
@Timeout(60)
class PlaybackTest {
    private static final double FRAME_SECONDS = 0.015;

    @TempDir
    static Path scratch;
    /** About four seconds of speech, encoded. */
    private static byte[] frames;
    /** What a fresh decoder makes of {@link #frames}: what must reach the speaker. */
    private static short[] decoded;
    private static int speakerFiles;

    @BeforeAll
    static void speechAndController() throws Exception {
        frames = Speech.encode(Speech.concat(Speech.sample("Front_Center"), Speech.sample("Front_Left"),
                Speech.sample("Front_Right")), scratch);
        decoded = Speech.decode(frames, true, scratch);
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

    private static SoundServer.Speaker speaker() throws IOException, InterruptedException {
        return new SoundServer.Speaker(scratch.resolve("speaker-" + (++speakerFiles) + ".raw"));
    }

    private static double seconds(int frameBytes) {
        return frameBytes / NativeAudio.FRAME_BYTES * FRAME_SECONDS;
    }

    @Test
    void playingFromMemoryIsPacedAndReachesTheSpeakerSampleForSample(@TempDir Path dir) throws Exception {
        Path existing = dir.resolve("existing.enc");
        Files.write(existing, Arrays.copyOf(frames, 600));
        assertFalse(NativeAudio.SetBuffer(frames, 300, false), "SetBuffer with nothing playing");
        try (SoundServer.Speaker speaker = speaker()) {
            assertTrue(NativeAudio.PlayBuffer());
            assertTrue(NativeAudio.FunGetIsBuffering(), "buffering from the start");
            PlayStream stream = new PlayStream(frames);
            stream.firstPieceTaken(true, 2000);
            // The queue has ten slots and the pre-roll twelve pieces: ten go in back to back.
            for (int piece = 2; piece <= 10; piece++) {
                assertTrue(stream.offer(true), "piece " + piece + " of the pre-roll was refused");
            }
            stream.pushAll(true, 10, 20000);
            assertTrue(stream.answers.contains(false), "no piece was ever refused: no pacing");
            assertFalse(NativeAudio.FunGetIsBuffering(), "still buffering after the queue filled");

            // Nothing else starts meanwhile, and the playback goes on untouched.
            assertFalse(NativeAudio.RecordBuffer());
            assertFalse(NativeAudio.RecordFile(dir.resolve("other.enc").toString()));
            assertFalse(NativeAudio.PlayBuffer());
            assertFalse(NativeAudio.PlayFile(existing.toString()));
            assertFalse(NativeAudio.GetBuffer(new byte[NativeAudio.RECORD_BLOCK_BYTES]));

            double end = Reports.playbackStopped((long) (seconds(frames.length) * 1000) + 5000);
            assertEquals(seconds(frames.length), end, 0.5, "final playback time");
            Reports.sleep(200);
            Speech.assertContainsExactly(speaker.finish(), decoded, "the speech played from memory");
        }
        Reports.assertNothingMore();
        assertFalse(Files.exists(dir.resolve("other.enc")));
    }

    static Stream<Arguments> fileLengths() {
        return Stream.of(
                Arguments.of("empty", 0),
                Arguments.of("two whole pieces", 600),
                Arguments.of("two pieces and a tail of 5 bytes", 605),
                Arguments.of("four seconds", -1));
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("fileLengths")
    void playingAFileReachesTheSpeakerSampleForSample(String name, int length, @TempDir Path dir) throws Exception {
        byte[] content = length < 0 ? frames : Arrays.copyOf(frames, length);
        int wholeFrames = content.length / NativeAudio.FRAME_BYTES;
        Path file = dir.resolve(RecordingTest.UNUSUAL_NAME);
        Files.write(file, content);
        try (SoundServer.Speaker speaker = speaker()) {
            assertTrue(NativeAudio.PlayFile(file.toString()));
            double end = Reports.playbackStopped((long) (seconds(content.length) * 1000) + 5000);
            assertEquals(seconds(content.length), end, 0.5, "final playback time");
            Reports.sleep(200);
            short[] heard = speaker.finish();
            if (wholeFrames > 0) {
                short[] expected = Speech.decode(Arrays.copyOf(content, wholeFrames * NativeAudio.FRAME_BYTES),
                        true, scratch);
                Speech.assertContainsExactly(heard, expected, name);
            }
        }
        Reports.assertNothingMore();
    }

    @Test
    void pauseHoldsThePlaybackAndStopEndsIt(@TempDir Path dir) throws Exception {
        Path file = dir.resolve("speech.enc");
        Files.write(file, frames);
        assertTrue(NativeAudio.PlayFile(file.toString()));
        Reports.playbackTime(t -> t >= 0.45, 4000);
        assertTrue(NativeAudio.Pause(), "the first Pause pauses");
        Reports.sleep(100);
        double[] time = new double[1];
        double paused = NativeAudio.FunGetTimePlaying(time) ? time[0] : 0.45;
        Reports.sleep(700);
        assertFalse(NativeAudio.FunGetTimePlaying(time) && time[0] > paused + 0.3,
                "the time went on while paused: " + time[0] + " after " + paused);
        assertFalse(NativeAudio.Pause(), "the second Pause resumes");
        Reports.playbackTime(t -> t > paused + 0.3, 3000);

        long asked = System.nanoTime();
        assertTrue(NativeAudio.Stop());
        assertTrue(System.nanoTime() - asked < 2_000_000_000L, "Stop took more than 2 s");
        double end = Reports.playbackStopped(Reports.PROMPT_MS);
        assertTrue(end < seconds(frames.length) - 0.5, "stopped at " + end + " s, not early");
        Reports.assertNothingMore();
        assertFalse(NativeAudio.Pause(), "Pause with nothing running");
    }

    @Test
    void resetBufferRestartsTheStreamWithAFreshDecoder() throws Exception {
        byte[] first = Arrays.copyOf(frames, 3000);
        byte[] second = Speech.encode(Speech.sample("Rear_Right"), scratch);
        short[] secondDecoded = Speech.decode(second, true, scratch);
        try (SoundServer.Speaker speaker = speaker()) {
            assertTrue(NativeAudio.PlayBuffer());
            new PlayStream(first).pushAll(false, 10, 10000);
            Reports.playbackTime(t -> t >= 0.3, 3000);
            assertTrue(NativeAudio.ResetBuffer());

            PlayStream restart = new PlayStream(second);
            assertTrue(restart.offer(false), "the first piece after ResetBuffer");
            double[] time = new double[1];
            assertTrue(NativeAudio.FunGetTimePlaying(time));
            assertTrue(time[0] < 0.2, "the time after the restart is " + time[0]);
            restart.pushAll(false, 10, 10000);
            // An empty last piece ends the stream.
            while (!NativeAudio.SetBuffer(new byte[0], 0, true)) {
                Reports.sleep(10);
            }
            double end = Reports.playbackStopped((long) (seconds(second.length) * 1000) + 5000);
            assertEquals(seconds(second.length), end, 0.5, "the final time counts from the restart");
            Reports.sleep(200);
            Speech.assertContainsExactly(speaker.finish(), secondDecoded, "the stream after ResetBuffer");
        }
        Reports.assertNothingMore();
    }
}
