import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.ByteArrayInputStream;
import java.io.IOException;
import java.io.InputStream;
import java.nio.file.Files;
import java.nio.file.Path;
import java.time.Duration;
import java.util.Arrays;
import java.util.List;
import java.util.concurrent.CopyOnWriteArrayList;
import java.util.concurrent.CountDownLatch;
import java.util.concurrent.TimeUnit;
import java.util.stream.Stream;
import nativeaudio.SpeechException;
import nativeaudio.SpeechPlayer;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.Timeout;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;

/**
 * SpeechPlayer on the private sound server, whose speaker is recorded sample for sample:
 * from a file, an array and a stream; pause, resume and stop; input that ends with part
 * of a frame; a stream that fails or stalls.
 */
@Timeout(90)
class PackagePlayerTest {
    private static final double FRAME_SECONDS = 0.015;

    @TempDir
    static Path scratch;
    /** About 2.5 seconds of speech, encoded. */
    private static byte[] frames;
    /** What a fresh decoder makes of {@link #frames}: what must reach the speaker. */
    private static short[] decoded;
    private static int speakerFiles;

    @BeforeAll
    static void speech() throws Exception {
        frames = Speech.encode(Speech.concat(Speech.sample("Front_Center"), Speech.sample("Front_Left")), scratch);
        decoded = Speech.decode(frames, true, scratch);
    }

    private static SoundServer.Speaker speaker() throws Exception {
        return new SoundServer.Speaker(scratch.resolve("package-speaker-" + (++speakerFiles) + ".raw"));
    }

    /** A stream that hands out its bytes a few at a time, as a network stream may. */
    static InputStream trickling(byte[] bytes) {
        return new ByteArrayInputStream(bytes) {
            @Override
            public synchronized int read(byte[] b, int off, int len) {
                return super.read(b, off, Math.min(len, 7));
            }
        };
    }

    interface Source {
        SpeechPlayer play(PlaybackListenerLog log) throws Exception;
    }

    /** Records the times a player reports. */
    static final class PlaybackListenerLog implements nativeaudio.PlaybackListener {
        final List<Duration> times = new CopyOnWriteArrayList<>();

        @Override
        public void elapsed(Duration played) {
            PackageAudio.frames(played);
            times.add(played);
        }

        double lastSeconds() {
            return times.isEmpty() ? -1 : PackageAudio.seconds(times.get(times.size() - 1));
        }
    }

    static Stream<Arguments> sources() {
        return Stream.of(
                Arguments.of("a file", (Source) log -> SpeechPlayer.play(
                        Files.write(scratch.resolve("play.enc"), frames), log)),
                Arguments.of("an array", (Source) log -> SpeechPlayer.play(frames, log)),
                Arguments.of("a trickling stream", (Source) log -> SpeechPlayer.play(trickling(frames), log)));
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("sources")
    void everySampleReachesTheSpeakerAndTheEndIsReported(String name, Source source) throws Exception {
        PlaybackListenerLog log = new PlaybackListenerLog();
        Duration played;
        short[] heard;
        try (SoundServer.Speaker speaker = speaker()) {
            try (SpeechPlayer player = source.play(log)) {
                played = player.awaitEnd(Duration.ofSeconds(30));
            }
            speaker.awaitFurther(200);
            heard = speaker.finish();
        }
        Speech.assertContainsExactly(heard, decoded, name);
        assertEquals(frames.length / 30, PackageAudio.frames(played), "the final time is every frame heard");
        for (int i = 1; i < log.times.size(); i++) {
            assertTrue(log.times.get(i).compareTo(log.times.get(i - 1)) > 0, "times out of order: " + log.times);
        }
        assertTrue(log.times.get(log.times.size() - 1).compareTo(played) <= 0, "a time beyond the end: " + log.times);
        assertFalse(log.times.isEmpty(), "no time reported");
    }

    @Test
    void pauseHoldsTheTimeAndStopEndsEarly() throws Exception {
        PlaybackListenerLog log = new PlaybackListenerLog();
        byte[] long_ = new byte[frames.length * 3];
        for (int i = 0; i < 3; i++) {
            System.arraycopy(frames, 0, long_, i * frames.length, frames.length);
        }
        SpeechPlayer player = SpeechPlayer.play(long_, log);
        awaitTime(log, 0.5);
        player.pause();
        assertTrue(player.isPaused());
        // A time report in flight when paused may still arrive; nothing tells when it has.
        Thread.sleep(200);
        int reports = log.times.size();
        Thread.sleep(600); // the pause under test: no time passes in it
        assertEquals(reports, log.times.size(), "the time went on while paused");
        player.resume();
        double pausedAt = log.lastSeconds();
        awaitTime(log, pausedAt + 0.3);
        Duration stoppedAt = player.stop();
        PackageAudio.frames(stoppedAt);
        assertTrue(PackageAudio.seconds(stoppedAt) < long_.length / 30 * FRAME_SECONDS - 1.0,
                "stop did not end early: " + stoppedAt);
        assertEquals(stoppedAt, player.completion().get(), "a stop completes normally");
        player.close();
    }

    private static void awaitTime(PlaybackListenerLog log, double seconds) {
        Eventually.until(() -> log.lastSeconds() >= seconds, "played time of " + seconds + " s");
    }

    @Test
    void partialFramesAreRefusedNotPlayed(@TempDir Path dir) throws Exception {
        byte[] partial = Arrays.copyOf(frames, 301);
        SpeechException array = assertThrows(SpeechException.class, () -> SpeechPlayer.play(partial));
        assertTrue(array.getMessage().contains("partial frame of 1 bytes"), array.getMessage());
        assertEquals(SpeechException.Reason.BAD_DATA, array.reason());
        Path file = Files.write(dir.resolve("partial.enc"), partial);
        SpeechException inFile = assertThrows(SpeechException.class, () -> SpeechPlayer.play(file));
        assertTrue(inFile.getMessage().contains(file.toString()), inFile.getMessage());
        assertEquals(SpeechException.Reason.BAD_DATA, inFile.reason());

        // A stream's end comes last: its whole frames play, then the playback fails.
        short[] heard;
        SpeechException stream;
        try (SoundServer.Speaker speaker = speaker()) {
            SpeechPlayer player = SpeechPlayer.play(new ByteArrayInputStream(partial));
            stream = PackageAudio.failure(player.completion());
            speaker.awaitFurther(200);
            heard = speaker.finish();
        }
        assertTrue(stream.getMessage().contains("partial frame of 1 bytes"), stream.getMessage());
        assertEquals(SpeechException.Reason.BAD_DATA, stream.reason());
        Speech.assertContainsExactly(heard, Arrays.copyOf(decoded, 10 * 240), "the whole frames");
    }

    @Test
    void emptyInputEndsAtOnce() throws Exception {
        try (SpeechPlayer player = SpeechPlayer.play(new byte[0])) {
            assertEquals(Duration.ZERO, player.awaitEnd(Duration.ofSeconds(10)));
        }
    }

    @Test
    void aStreamThatFailsEndsThePlaybackWithItsError() throws Exception {
        InputStream failing = new InputStream() {
            private int left = 3000;

            @Override
            public int read() throws IOException {
                if (left-- == 0) {
                    throw new IOException("the network went away");
                }
                return 0;
            }
        };
        SpeechException failure = PackageAudio.failure(SpeechPlayer.play(failing).completion());
        assertTrue(failure.getMessage().contains("the network went away"), failure.getMessage());
        assertEquals(SpeechException.Reason.STREAM_FAILED, failure.reason());
    }

    @Test
    void aStalledStreamDoesNotHoldUpStop() throws Exception {
        CountDownLatch never = new CountDownLatch(1);
        CountDownLatch reading = new CountDownLatch(1);
        InputStream stalled = new InputStream() {
            @Override
            public int read() throws IOException {
                reading.countDown();
                try {
                    never.await(60, TimeUnit.SECONDS);
                } catch (InterruptedException e) {
                    throw new IOException(e);
                }
                return -1;
            }
        };
        try {
            SpeechPlayer player = SpeechPlayer.play(stalled);
            assertTrue(reading.await(10, TimeUnit.SECONDS), "the player never read its stream");
            // stop() waits for a bounded time and throws when the playback did not end.
            player.stop();
            // The library is free again although the stream still blocks.
            try (SpeechPlayer next = SpeechPlayer.play(Arrays.copyOf(frames, 300))) {
                next.awaitEnd(Duration.ofSeconds(10));
            }
        } finally {
            never.countDown();
        }
    }
}
