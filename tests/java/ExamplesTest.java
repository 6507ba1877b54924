import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.File;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import java.util.concurrent.TimeUnit;
import java.util.regex.Matcher;
import java.util.regex.Pattern;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.Timeout;
import org.junit.jupiter.api.io.TempDir;

/**
 * The examples of examples/app run as an application runs them, with the microphone of
 * the private sound server speaking: on the class path and as a module on the module path.
 */
@Timeout(120)
class ExamplesTest {
    private static final Pattern RECORDED = Pattern.compile("recorded (\\d+\\.\\d+) s");
    private static final Pattern PLAYED = Pattern.compile("played (\\d+\\.\\d+) s");

    private static String run(List<String> arguments) throws Exception {
        List<String> command = new ArrayList<>();
        command.add(TestSetup.javaExecutable().toString());
        command.addAll(arguments);
        Process process = new ProcessBuilder(command).redirectErrorStream(true).start();
        String output = new String(process.getInputStream().readAllBytes(), StandardCharsets.UTF_8);
        assertTrue(process.waitFor(60, TimeUnit.SECONDS), "the example hangs: " + command);
        assertEquals(0, process.exitValue(), output);
        return output;
    }

    private static double seconds(Pattern pattern, String output) {
        Matcher matcher = pattern.matcher(output);
        assertTrue(matcher.find(), "no \"" + pattern + "\" in: " + output);
        return Double.parseDouble(matcher.group(1));
    }

    private static void assertRecordedAndPlayedFiveSeconds(String output, Path file) throws Exception {
        assertEquals(5.0, seconds(RECORDED, output), 0.1, output);
        assertEquals(5.0, seconds(PLAYED, output), 0.2, output);
        assertEquals(Files.size(file) / 30 * 0.015, seconds(PLAYED, output), 0.1, "played the whole file");
    }

    @Test
    void recordThenPlayOnTheClassPathAndTheModulePath(@TempDir Path dir) throws Exception {
        SoundServer.Microphone microphone = new SoundServer.Microphone(Speech.sample("Front_Center"));
        try {
            Path onClassPath = dir.resolve("class-path.enc");
            assertRecordedAndPlayedFiveSeconds(run(List.of("-Dnativeaudio.extract.dir=" + dir,
                    "-cp", TestSetup.jar() + File.pathSeparator + TestSetup.path("nativeaudio.test.appClasses"),
                    "example.speech.RecordThenPlay", onClassPath.toString())), onClassPath);

            Path onModulePath = dir.resolve("module-path.enc");
            assertRecordedAndPlayedFiveSeconds(run(List.of("-Dnativeaudio.extract.dir=" + dir,
                    "--module-path", TestSetup.jar() + File.pathSeparator + TestSetup.path("nativeaudio.test.appModule"),
                    "--module", "example.speech/example.speech.RecordThenPlay", onModulePath.toString())),
                    onModulePath);
        } finally {
            microphone.close();
        }
    }

    @Test
    void memoryEchoRecordsAndPlaysBack(@TempDir Path dir) throws Exception {
        SoundServer.Microphone microphone = new SoundServer.Microphone(Speech.sample("Front_Center"));
        try {
            String output = run(List.of("-Dnativeaudio.extract.dir=" + dir,
                    "-cp", TestSetup.jar() + File.pathSeparator + TestSetup.path("nativeaudio.test.appClasses"),
                    "example.speech.MemoryEcho", "1"));
            assertTrue(output.contains("|#"), "the level meter showed no level: " + output);
            assertEquals(1.0, seconds(PLAYED, output), 0.2, output);
        } finally {
            microphone.close();
        }
    }

    @Test
    void promptAndAnswerRecordsTheAnswerWhileThePromptPlays(@TempDir Path dir) throws Exception {
        short[] answer = Speech.sample("Front_Center");
        Path prompt = Files.write(dir.resolve("prompt.enc"), Speech.encode(Speech.sample("Front_Left"), dir));
        Path recorded = dir.resolve("answer.enc");
        SoundServer.Microphone microphone = new SoundServer.Microphone(answer);
        String output;
        try {
            output = run(List.of("-Dnativeaudio.extract.dir=" + dir,
                    "-cp", TestSetup.jar() + File.pathSeparator + TestSetup.path("nativeaudio.test.appClasses"),
                    "example.speech.PromptAndAnswer", prompt.toString(), recorded.toString(), "1"));
        } finally {
            microphone.close();
        }
        double promptSeconds = Files.size(prompt) / 30 * 0.015;
        assertEquals(promptSeconds, seconds(PLAYED, output), 0.001, output);
        assertEquals(promptSeconds + 1.0, seconds(RECORDED, output), 0.2, output);
        assertTrue(Pattern.compile("loudest 45 ms at [1-9]\\d{2,} rms").matcher(output).find(), output);
        PackageAudio.assertDecodesTo(Files.readAllBytes(recorded), answer, dir);
    }

    private static final Pattern README_PROGRAM =
            Pattern.compile("```java\n(import [^`]*?public class (\\w+) [^`]*?)```", Pattern.DOTALL);

    @Test
    void theReadmeProgramCompilesAndRunsAsPrinted(@TempDir Path dir) throws Exception {
        String readme = Files.readString(TestSetup.path("nativeaudio.test.readme"));
        Matcher program = README_PROGRAM.matcher(readme);
        assertTrue(program.find(), "no complete program in the README");
        Path source = Files.writeString(dir.resolve(program.group(2) + ".java"), program.group(1));
        Path javac = TestSetup.javaExecutable().resolveSibling("javac");
        Process compile = new ProcessBuilder(javac.toString(), "-Xlint:all", "-Werror", "-cp",
                TestSetup.jar().toString(), "-d", dir.toString(), source.toString()).redirectErrorStream(true).start();
        String compiled = new String(compile.getInputStream().readAllBytes(), StandardCharsets.UTF_8);
        assertTrue(compile.waitFor(60, TimeUnit.SECONDS), "javac hangs");
        assertEquals(0, compile.exitValue(), compiled);

        SoundServer.Microphone microphone = new SoundServer.Microphone(Speech.sample("Front_Center"));
        String output;
        try {
            Process process = new ProcessBuilder(TestSetup.javaExecutable().toString(),
                    "-Dnativeaudio.extract.dir=" + dir, "-cp", TestSetup.jar() + File.pathSeparator + dir,
                    program.group(2)).directory(dir.toFile()).redirectErrorStream(true).start();
            output = new String(process.getInputStream().readAllBytes(), StandardCharsets.UTF_8);
            assertTrue(process.waitFor(60, TimeUnit.SECONDS), "the program hangs");
            assertEquals(0, process.exitValue(), output);
        } finally {
            microphone.close();
        }
        long frames = Files.size(dir.resolve("speech.enc")) / 30;
        assertEquals("recorded " + frames * 15 + " ms\nplayed " + frames * 15 + " ms\n", output);
        assertTrue(frames * 15 >= 5000 && frames * 15 < 5200, output);
    }
}
