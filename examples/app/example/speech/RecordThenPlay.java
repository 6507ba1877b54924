package example.speech;

import java.nio.file.Path;
import java.time.Duration;
import nativeaudio.SpeechPlayer;
import nativeaudio.SpeechRecorder;

/**
 * Records five seconds from the microphone into a file, then plays the file.
 *
 * <pre>java -cp build/java/nativeaudio.jar:CLASSES example.speech.RecordThenPlay [FILE]</pre>
 */
public final class RecordThenPlay {
    private RecordThenPlay() {
    }

    public static void main(String[] args) throws Exception {
        Path file = Path.of(args.length > 0 ? args[0] : "speech.enc");
        try (SpeechRecorder recorder = SpeechRecorder.recordToFile(file)) {
            recorder.stopAfter(Duration.ofSeconds(5));
            System.out.printf("recorded %.3f s%n", recorder.awaitEnd(Duration.ofSeconds(30)).toMillis() / 1000.0);
        }
        try (SpeechPlayer player = SpeechPlayer.play(file)) {
            System.out.printf("played %.3f s%n", player.awaitEnd(Duration.ofSeconds(30)).toMillis() / 1000.0);
        }
    }
}
