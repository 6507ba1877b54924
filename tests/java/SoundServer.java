import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.IOException;
import java.io.OutputStream;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import java.util.concurrent.TimeUnit;

/**
 * The private sound server of a test run (scripts/pulse-server.sh), with its microphone
 * sink "mic", whose monitor is the default source, and its default sink "spk".
 * The JVM reaches it through PULSE_SERVER, which the test run sets.
 */
final class SoundServer {
    private static final List<String> PCM_FORMAT =
            List.of("--raw", "--format=s16le", "--rate=16000", "--channels=1");

    private SoundServer() {
    }

    static void start() throws IOException, InterruptedException {
        script("start");
    }

    static void stop() throws IOException, InterruptedException {
        script("stop");
    }

    /** Kills the server at once, as a crash would: no goodbye to its clients. */
    static void kill() throws IOException, InterruptedException {
        long pid = Long.parseLong(Files.readString(TestSetup.pulseDir().resolve("pid")).trim());
        ProcessHandle server = ProcessHandle.of(pid).orElseThrow();
        server.destroyForcibly();
        long deadline = System.nanoTime() + TimeUnit.SECONDS.toNanos(5);
        while (server.isAlive()) {
            assertTrue(System.nanoTime() < deadline, "the sound server survives SIGKILL");
            Thread.sleep(10);
        }
    }

    /** Stops the server's process (SIGSTOP): it keeps its socket but answers nothing until {@link #thaw()}. */
    static void freeze() throws IOException, InterruptedException {
        signal("-STOP");
    }

    static void thaw() throws IOException, InterruptedException {
        signal("-CONT");
    }

    private static void signal(String signal) throws IOException, InterruptedException {
        String pid = Files.readString(TestSetup.pulseDir().resolve("pid")).trim();
        Process process = new ProcessBuilder("kill", signal, pid).redirectErrorStream(true).start();
        assertTrue(process.waitFor(10, TimeUnit.SECONDS) && process.exitValue() == 0, "kill " + signal + " " + pid);
    }

    private static void script(String command) throws IOException, InterruptedException {
        Process process = new ProcessBuilder("bash", TestSetup.pulseScript().toString(), command,
                TestSetup.pulseDir().toString()).redirectErrorStream(true).start();
        byte[] output = process.getInputStream().readAllBytes();
        assertTrue(process.waitFor(30, TimeUnit.SECONDS), "pulse-server.sh " + command + " hangs");
        assertEquals(0, process.exitValue(),
                () -> "pulse-server.sh " + command + ": " + new String(output, StandardCharsets.UTF_8));
    }

    /**
     * Plays speech into the microphone once and returns the player, which ends when the
     * server has taken it all; before and after, the microphone hears exact silence.
     */
    static Process speakOnce(short[] speech) throws IOException {
        return speakOnce(speech, "mic");
    }

    /** As {@link #speakOnce(short[])}, into the sink {@code sink}, whose monitor hears it. */
    static Process speakOnce(short[] speech, String sink) throws IOException {
        List<String> command = new ArrayList<>(List.of("pacat", "--playback", "--device=" + sink,
                "--latency-msec=200"));
        command.addAll(PCM_FORMAT);
        Process player = new ProcessBuilder(command).redirectErrorStream(true)
                .redirectOutput(ProcessBuilder.Redirect.DISCARD).start();
        try (OutputStream out = player.getOutputStream()) {
            out.write(Speech.toBytes(speech));
        }
        return player;
    }

    /** Plays speech into the microphone over and over until closed. */
    static final class Microphone implements AutoCloseable {
        private final Process player;
        private final Thread feeder;
        private volatile boolean closing;

        Microphone(short[] speech) throws IOException {
            List<String> command = new ArrayList<>(List.of("pacat", "--playback", "--device=mic",
                    "--latency-msec=30"));
            command.addAll(PCM_FORMAT);
            player = new ProcessBuilder(command).redirectErrorStream(true)
                    .redirectOutput(ProcessBuilder.Redirect.DISCARD).start();
            byte[] bytes = Speech.toBytes(speech);
            feeder = new Thread(() -> {
                try (OutputStream out = player.getOutputStream()) {
                    while (!closing) {
                        out.write(bytes);
                    }
                } catch (IOException e) {
                    // pacat was stopped
                }
            }, "microphone feeder");
            feeder.setDaemon(true);
            feeder.start();
        }

        @Override
        public void close() {
            closing = true;
            player.destroy();
            try {
                if (!player.waitFor(5, TimeUnit.SECONDS)) {
                    player.destroyForcibly();
                }
                feeder.join(5000);
            } catch (InterruptedException e) {
                player.destroyForcibly();
                Thread.currentThread().interrupt();
            }
        }
    }

    /** Records what reaches the speaker, sample for sample, into a file until closed. */
    static final class Speaker implements AutoCloseable {
        private final Process recorder;
        private final Path file;

        Speaker(Path file) throws IOException, InterruptedException {
            this(file, "spk.monitor");
        }

        /** Records the source {@code monitor}, the monitor of another sink. */
        Speaker(Path file, String monitor) throws IOException, InterruptedException {
            this.file = file;
            List<String> command = new ArrayList<>(List.of("parecord", "--device=" + monitor,
                    "--latency-msec=20"));
            command.addAll(PCM_FORMAT);
            command.add(file.toString());
            recorder = new ProcessBuilder(command).redirectErrorStream(true)
                    .redirectOutput(ProcessBuilder.Redirect.DISCARD).start();
            // The monitor delivers silence while nothing plays, so a growing file means
            // the recorder is connected.
            long deadline = System.nanoTime() + TimeUnit.SECONDS.toNanos(5);
            while (!Files.exists(file) || Files.size(file) == 0) {
                assertTrue(recorder.isAlive(), "parecord ended");
                assertTrue(System.nanoTime() < deadline, "parecord records nothing");
                Thread.sleep(10);
            }
        }

        /**
         * Waits until the speaker has recorded {@code millis} more of sound (silence
         * included) from now: whatever was played before the call has reached the file
         * once the server's and the recorder's latency is covered.
         */
        void awaitFurther(long millis) throws IOException {
            long target = Files.size(file) + millis * Speech.SAMPLE_RATE / 1000 * 2;
            Eventually.until(() -> {
                try {
                    return Files.size(file) >= target || !recorder.isAlive();
                } catch (IOException e) {
                    throw new java.io.UncheckedIOException(e);
                }
            }, Eventually.DEFAULT_MS + millis, millis + " ms more recorded by the speaker");
            assertTrue(recorder.isAlive(), "parecord ended");
        }

        /** Stops recording and returns all that reached the speaker. */
        short[] finish() throws IOException, InterruptedException {
            close();
            return Speech.fromBytes(Files.readAllBytes(file));
        }

        @Override
        public void close() {
            recorder.destroy();
            try {
                if (!recorder.waitFor(5, TimeUnit.SECONDS)) {
                    recorder.destroyForcibly();
                }
            } catch (InterruptedException e) {
                recorder.destroyForcibly();
                Thread.currentThread().interrupt();
            }
        }
    }
}
