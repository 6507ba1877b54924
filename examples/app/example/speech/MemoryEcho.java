package example.speech;

import java.time.Duration;
import nativeaudio.AudioLibrary;
import nativeaudio.RecordingListener;
import nativeaudio.SpeechCodec;
import nativeaudio.SpeechException;
import nativeaudio.SpeechPlayer;
import nativeaudio.SpeechRecorder;

/**
 * Records a few seconds into memory with a level meter, then plays them back from memory.
 *
 * <pre>java -cp build/java/nativeaudio.jar:CLASSES example.speech.MemoryEcho [SECONDS]</pre>
 */
public final class MemoryEcho {
    private static final int METER_WIDTH = 30;

    private MemoryEcho() {
    }

    public static void main(String[] args) throws Exception {
        if (!AudioLibrary.isAvailable()) {
            System.err.println("no sound library: " + AudioLibrary.unavailableReason().orElse(""));
            System.exit(1);
        }
        double seconds = args.length > 0 ? Double.parseDouble(args[0]) : 3.0;
        byte[] frames;
        try (SpeechRecorder recorder = SpeechRecorder.recordToMemory(new Meter())) {
            recorder.stopAfter(seconds);
            recorder.awaitEnd(Duration.ofSeconds(30 + (long) seconds));
            frames = recorder.frames();
        } catch (SpeechException e) {
            System.err.println("\nrecording failed: " + e.getMessage());
            System.exit(1);
            return;
        }
        System.out.printf("%nrecorded %d frames%n", frames.length / SpeechCodec.FRAME_BYTES);
        try (SpeechPlayer player = SpeechPlayer.play(frames,
                played -> System.out.printf("\rplaying %6.3f s", played.toMillis() / 1000.0))) {
            Duration played = player.awaitEnd(Duration.ofSeconds(30 + (long) seconds));
            System.out.printf("%nplayed %.3f s%n", played.toMillis() / 1000.0);
        }
    }

    /** Shows the time and the level on one line. */
    private static final class Meter implements RecordingListener {
        private Duration time = Duration.ZERO;

        @Override
        public void elapsed(Duration recorded) {
            time = recorded;
        }

        @Override
        public void level(int peak) {
            int bars = peak * METER_WIDTH / 32768;
            System.out.printf("\rrecording %6.3f s |%-" + METER_WIDTH + "s|", time.toMillis() / 1000.0,
                    "#".repeat(bars));
        }
    }
}
