import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.IOException;
import java.nio.charset.Charset;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.Arrays;
import java.util.function.Function;
import java.util.function.Supplier;
import java.util.stream.Stream;
import org.junit.jupiter.api.AfterEach;
import org.junit.jupiter.api.BeforeEach;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.Timeout;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;

/**
 * The methods as such: version, controller life, calls without a controller, bad
 * arguments. No sound server is needed (PULSE_SERVER points nowhere); operations that
 * would need one fail through the normal error path, which some tests use.
 */
@Timeout(30)
class BindingTest {
    private static final byte BYTE_MARK = 0x5A;
    private static final double TIME_MARK = -7.25;

    @BeforeEach
    @AfterEach
    void noController() {
        NativeAudio.DeleteJavaClass16k();
    }

    @Test
    void versionIs101WithAndWithoutController() {
        assertEquals(101, NativeAudio.GetVersion());
        assertTrue(NativeAudio.NewJavaClass16k());
        assertEquals(101, NativeAudio.GetVersion());
        assertTrue(NativeAudio.DeleteJavaClass16k());
        assertEquals(101, NativeAudio.GetVersion());
    }

    @Test
    @SuppressWarnings("static")
    void instanceStyleCallsReachTheOneController() {
        NativeAudio audio = new NativeAudio();
        assertEquals(101, audio.GetVersion());
        assertTrue(audio.NewJavaClass16k());
        assertTrue(audio.RecordBuffer());
        assertFalse(NativeAudio.PlayBuffer(), "static and instance calls share the controller");
        assertTrue(audio.Stop());
        assertTrue(new NativeAudio().DeleteJavaClass16k());
    }

    @Test
    void deleteWithoutControllerIsTrue() {
        assertTrue(NativeAudio.DeleteJavaClass16k());
        assertTrue(NativeAudio.DeleteJavaClass16k());
    }

    static byte[] marked(int length) {
        byte[] array = new byte[length];
        Arrays.fill(array, BYTE_MARK);
        return array;
    }

    static double[] markedTime(int length) {
        double[] array = new double[length];
        Arrays.fill(array, TIME_MARK);
        return array;
    }

    static Arguments call(String name, Object expected, Supplier<Object> call) {
        return Arguments.of(name, expected, call);
    }

    /** A method with a byte array, called on a fresh marked one that must keep its marks. */
    static Arguments withBytes(String name, int length, Function<byte[], Boolean> method) {
        return call(name, false, () -> {
            byte[] array = marked(length);
            return bytesUntouched(array, method.apply(array));
        });
    }

    /** A method with a time array, called on a fresh marked one that must keep its mark. */
    static Arguments withTime(String name, Function<double[], Boolean> method) {
        return call(name, false, () -> {
            double[] time = markedTime(1);
            return timeUntouched(time, method.apply(time));
        });
    }

    static Object bytesUntouched(byte[] array, boolean result) {
        assertArrayEquals(marked(array.length), array, "the array was written");
        return result;
    }

    static Object timeUntouched(double[] array, boolean result) {
        assertArrayEquals(markedTime(array.length), array, "the array was written");
        return result;
    }

    static Stream<Arguments> everyMethodButTheLifeCycle() {
        return Stream.of(
                call("RecordFile", false, () -> NativeAudio.RecordFile("never-created.enc")),
                call("RecordBuffer", false, NativeAudio::RecordBuffer),
                call("PlayFile", false, () -> NativeAudio.PlayFile("never-opened.enc")),
                call("PlayBuffer", false, NativeAudio::PlayBuffer),
                call("Pause", false, NativeAudio::Pause),
                call("Stop", false, NativeAudio::Stop),
                withBytes("GetBuffer", NativeAudio.RECORD_BLOCK_BYTES, NativeAudio::GetBuffer),
                call("ResetBuffer", false, NativeAudio::ResetBuffer),
                withBytes("SetBuffer", NativeAudio.PLAY_PIECE_MAX_BYTES, a -> NativeAudio.SetBuffer(a, a.length, true)),
                withTime("FunIsStopPlaying", NativeAudio::FunIsStopPlaying),
                withTime("FunGetTimePlaying", NativeAudio::FunGetTimePlaying),
                withTime("FunIsStopRecording", NativeAudio::FunIsStopRecording),
                withTime("FunGetTimeRecording", NativeAudio::FunGetTimeRecording),
                withBytes("FunGetError", NativeAudio.ERROR_TEXT_BYTES, NativeAudio::FunGetError),
                call("FunGetMaxSample", 0, NativeAudio::FunGetMaxSample),
                call("FunGetIsBuffering", false, NativeAudio::FunGetIsBuffering));
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("everyMethodButTheLifeCycle")
    void withoutControllerEveryMethodDoesNothing(String name, Object expected, Supplier<Object> call) {
        assertEquals(expected, call.get());
        assertEquals(expected, call.get(), "a second call");
        assertFalse(Files.exists(Path.of("never-created.enc")));
    }

    @Test
    void badArraysAreRefusedAndTheReportsWaitForAGoodOne(@TempDir Path dir) {
        assertTrue(NativeAudio.NewJavaClass16k());
        // A record file that cannot be created leaves an error text, a stop report and
        // a time report waiting; bad arrays must neither take nor lose them.
        assertTrue(NativeAudio.RecordFile(dir.resolve("missing-folder").resolve("x.enc").toString()));
        Reports.sleep(800);

        for (byte[] bad : new byte[][] {null, new byte[0], marked(256)}) {
            assertFalse(NativeAudio.FunGetError(bad));
            if (bad != null) {
                bytesUntouched(bad, false);
            }
        }
        for (double[] bad : new double[][] {null, new double[0]}) {
            assertFalse(NativeAudio.FunIsStopRecording(bad));
            assertFalse(NativeAudio.FunGetTimeRecording(bad));
        }
        assertFalse(NativeAudio.GetBuffer(null));
        assertFalse(NativeAudio.GetBuffer(marked(89)));

        byte[] text = marked(NativeAudio.ERROR_TEXT_BYTES);
        assertTrue(NativeAudio.FunGetError(text), "the error text was lost");
        assertEquals("No such file or directory", NativeAudio.textOf(text));
        double[] time = markedTime(1);
        assertTrue(NativeAudio.FunIsStopRecording(time), "the stop report was lost");
        assertEquals(0.0, time[0]);
        time = markedTime(1);
        assertTrue(NativeAudio.FunGetTimeRecording(time), "the time report was lost");
        assertEquals(0.0, time[0]);
        Reports.assertNothingMore();
    }

    /**
     * FunGetError's bytes are UTF-8 on Linux and in the ANSI code page on Windows;
     * textOf decodes each system's bytes (a Cyrillic text in Windows-1251 here).
     */
    @Test
    void textOfDecodesTheBytesOfEachSystemsEncoding() {
        String words = "Отсутствуют микшеры!";
        Charset russianWindows = NativeAudio.textCharset("Windows 10", "Cp1251");
        assertEquals(Charset.forName("windows-1251"), russianWindows);
        assertEquals(words, NativeAudio.textOf(zeroTerminated(words.getBytes(russianWindows)), russianWindows));
        assertEquals(StandardCharsets.UTF_8, NativeAudio.textCharset("Windows 11", "UTF-8"));
        assertEquals(StandardCharsets.UTF_8, NativeAudio.textCharset("Linux", "ISO-8859-1"),
                "the library writes UTF-8 on Linux whatever the locale");
        assertEquals(words, NativeAudio.textOf(zeroTerminated(words.getBytes(StandardCharsets.UTF_8))),
                "this system's own bytes");
    }

    private static byte[] zeroTerminated(byte[] bytes) {
        return Arrays.copyOf(bytes, NativeAudio.ERROR_TEXT_BYTES);
    }

    @Test
    void setBufferRefusesBadPiecesWhileAcceptingGoodOnes() {
        assertTrue(NativeAudio.NewJavaClass16k());
        assertTrue(NativeAudio.PlayBuffer());
        byte[] silence = new byte[NativeAudio.PLAY_PIECE_MAX_BYTES];
        assertFalse(NativeAudio.SetBuffer(null, 0, false), "null array");
        assertFalse(NativeAudio.SetBuffer(new byte[29], 30, false), "length beyond the array");
        assertFalse(NativeAudio.SetBuffer(silence, -30, false), "negative length");
        assertFalse(NativeAudio.SetBuffer(new byte[400], 330, false), "more than ten frames");
        // The playback takes pieces once its thread runs; until then they are refused too.
        long deadline = System.nanoTime() + 2_000_000_000L;
        while (!NativeAudio.SetBuffer(silence, 30, false)) {
            assertTrue(System.nanoTime() < deadline, "a good piece after the bad ones was never taken");
            Reports.sleep(Reports.POLL_MS);
        }
        assertFalse(NativeAudio.SetBuffer(null, 0, false), "null array while taking pieces");
        assertFalse(NativeAudio.SetBuffer(new byte[29], 30, false), "length beyond the array while taking pieces");
        assertTrue(NativeAudio.Stop());
        // Without a sound server the playback that just began fails; take its reports.
        Reports.playbackStopped(Reports.PROMPT_MS);
        Reports.drain();
    }

    @Test
    void fileNamesThatCannotReachTheFileSystemAreRefused(@TempDir Path dir) throws IOException {
        assertTrue(NativeAudio.NewJavaClass16k());
        assertFalse(NativeAudio.RecordFile(null));
        assertFalse(NativeAudio.PlayFile(null));
        String cut = dir.resolve("cut").toString();
        assertFalse(NativeAudio.RecordFile(cut + "\0rest.enc"), "a name with U+0000");
        assertFalse(NativeAudio.PlayFile(cut + "\0rest.enc"), "a name with U+0000");
        try (Stream<Path> files = Files.list(dir)) {
            assertEquals(0, files.count(), "a file was created under a shortened name");
        }
        Reports.sleep(700);
        Reports.assertNothingMore();
    }

    @Test
    void newControllerReplacesAndDestroysTheEarlierOne() throws IOException {
        assertTrue(NativeAudio.NewJavaClass16k());
        long idle = unnamedThreads();
        // The earlier controller is playing (its thread waits for data); it must be
        // stopped and destroyed, not left running beside the new one.
        assertTrue(NativeAudio.PlayBuffer());
        assertTrue(unnamedThreads() > idle, "a playback runs a thread");
        assertTrue(NativeAudio.NewJavaClass16k());
        assertEquals(idle, unnamedThreads(), "the earlier controller's thread still runs");
        assertFalse(NativeAudio.FunGetIsBuffering(), "the new controller has played nothing");
        assertTrue(NativeAudio.PlayBuffer(), "the new controller is idle");
        assertTrue(NativeAudio.DeleteJavaClass16k());
        assertEquals(idle, unnamedThreads(), "a thread outlived DeleteJavaClass16k");
    }

    /**
     * Threads of the process that carry no name of their own: the launcher's and those the
     * library starts (the JVM names all threads it starts, Java's included).
     */
    static long unnamedThreads() throws IOException {
        String processName = Files.readString(Path.of("/proc/self/comm"));
        try (Stream<Path> tasks = Files.list(Path.of("/proc/self/task"))) {
            return tasks.filter(task -> {
                try {
                    return Files.readString(task.resolve("comm")).equals(processName);
                } catch (IOException e) {
                    return false;   // ended meanwhile
                }
            }).count();
        }
    }
}
