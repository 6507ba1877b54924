package example.speech;

import java.nio.file.Path;
import java.time.Duration;
import java.util.concurrent.atomic.AtomicInteger;
import nativeaudio.AudioLibrary;
import nativeaudio.PcmListener;
import nativeaudio.RecordingListener;
import nativeaudio.SpeechException;
import nativeaudio.SpeechPlayer;
import nativeaudio.SpeechRecorder;

/**
 * Plays a prompt and records the answer at the same time, as a practice application
 * does: the recording starts first, so an answer that begins while the prompt still
 * plays is kept, and ends a few seconds after the prompt. The recorder's PCM listener
 * shows the loudness of what the microphone hears.
 *
 * <pre>java -cp build/java/nativeaudio.jar:CLASSES example.speech.PromptAndAnswer PROMPT.enc ANSWER.enc [SECONDS]</pre>
 *
 * SECONDS (default 3) is how long the answer is recorded after the prompt has played.
 */
public final class PromptAndAnswer {
    private static final double DEFAULT_SECONDS = 3.0;
    private static final Duration LONGEST_WAIT = Duration.ofMinutes(5);

    private PromptAndAnswer() {
    }

    public static void main(String[] args) throws Exception {
        if (args.length < 2) {
            System.err.println("usage: PromptAndAnswer PROMPT.enc ANSWER.enc [SECONDS]");
            System.exit(2);
        }
        if (!AudioLibrary.isAvailable()) {
            System.err.println("no sound library: " + AudioLibrary.unavailableReason().orElse(""));
            System.exit(1);
        }
        Path prompt = Path.of(args[0]);
        Path answer = Path.of(args[1]);
        double seconds = args.length > 2 ? Double.parseDouble(args[2]) : DEFAULT_SECONDS;
        Loudness loudness = new Loudness();
        try (SpeechRecorder recorder = SpeechRecorder.recordToFile(answer, new RecordingListener() { }, loudness)) {
            Duration played;
            try (SpeechPlayer player = SpeechPlayer.play(prompt)) {
                played = player.awaitEnd(LONGEST_WAIT);
            }
            System.out.printf("played %.3f s%n", played.toMillis() / 1000.0);
            // The recording began just before the prompt, so its time runs about as long.
            recorder.stopAfter(played.plusMillis(Math.round(seconds * 1000)));
            Duration recorded = recorder.awaitEnd(LONGEST_WAIT);
            System.out.printf("recorded %.3f s, loudest 45 ms at %d rms%n", recorded.toMillis() / 1000.0,
                    loudness.loudest.get());
        } catch (SpeechException e) {
            System.err.println("failed: " + e.getMessage() + " (" + e.reason() + ")");
            System.exit(1);
        }
    }

    /** The loudest block heard: the root mean square of its samples. Runs on the recorder's PCM thread. */
    private static final class Loudness implements PcmListener {
        final AtomicInteger loudest = new AtomicInteger();

        @Override
        public void samples(short[] samples) {
            double sum = 0;
            for (short sample : samples) {
                sum += (double) sample * sample;
            }
            loudest.accumulateAndGet((int) Math.sqrt(sum / samples.length), Math::max);
        }
    }
}
