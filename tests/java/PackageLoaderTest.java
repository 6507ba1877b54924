import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static org.junit.jupiter.api.Assumptions.assumeTrue;

import java.io.File;
import java.io.IOException;
import java.io.InputStream;
import java.nio.ByteBuffer;
import java.nio.ByteOrder;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import java.util.Optional;
import java.util.concurrent.TimeUnit;
import java.util.jar.JarEntry;
import java.util.jar.JarFile;
import java.util.stream.Stream;
import nativeaudio.internal.NativeLibrary;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.Timeout;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.CsvSource;
import org.junit.jupiter.params.provider.MethodSource;

/**
 * The one loader of NativeAudio and the package: which packed library it picks for a
 * system, how it tells a library's architecture, and real JVMs that load it from the
 * class path, the module path and the bootstrap class path.
 */
@Timeout(120)
class PackageLoaderTest {
    private static final String PACKED = "native/linux-x86_64/libnativeaudio.so";

    @ParameterizedTest(name = "{0} on {1}")
    @CsvSource({
        "Windows 10, amd64,   native/windows-x86_64/nativeaudio.dll",
        "Windows 11, x86,     native/windows-x86/nativeaudio.dll",
        "Windows 7,  i686,    native/windows-x86/nativeaudio.dll",
        "Linux,      amd64,   native/linux-x86_64/libnativeaudio.so",
        "Mac OS X,   aarch64, native/macos-aarch64/libnativeaudio.dylib",
    })
    void thePackedLibraryIsChosenByOsNameAndArch(String osName, String osArch, String resource) {
        assertEquals(resource, NativeLibrary.packedResource(osName, osArch));
    }

    /** An ELF header with class, byte order and machine; a PE image with its machine. */
    private static byte[] elf(int elfClass, int data, int machine) {
        ByteBuffer header = ByteBuffer.allocate(64).order(data == 1 ? ByteOrder.LITTLE_ENDIAN : ByteOrder.BIG_ENDIAN);
        header.put(new byte[] {0x7F, 'E', 'L', 'F', (byte) elfClass, (byte) data, 1});
        header.putShort(16, (short) 3).putShort(18, (short) machine);
        return header.array();
    }

    private static byte[] pe(int machine, int peOffset) {
        ByteBuffer image = ByteBuffer.allocate(512).order(ByteOrder.LITTLE_ENDIAN);
        image.put(0, (byte) 'M').put(1, (byte) 'Z').putInt(0x3C, peOffset);
        image.put(peOffset, (byte) 'P').put(peOffset + 1, (byte) 'E').putShort(peOffset + 4, (short) machine);
        return image.array();
    }

    private static byte[] peBeyond() {
        byte[] image = pe(0x8664, 0x80);
        ByteBuffer.wrap(image).order(ByteOrder.LITTLE_ENDIAN).putInt(0x3C, 0x7FFF0000);
        return image;
    }

    static Stream<Arguments> headers() {
        return Stream.of(
                Arguments.of("ELF x86-64", elf(2, 1, 62), "x86_64"),
                Arguments.of("ELF i386", elf(1, 1, 3), "x86"),
                Arguments.of("ELF aarch64", elf(2, 1, 183), "aarch64"),
                Arguments.of("ELF big-endian x86-64 machine", elf(2, 2, 62), "x86_64"),
                Arguments.of("ELF of an unknown machine", elf(2, 1, 0x1234), null),
                Arguments.of("PE x64", pe(0x8664, 0x80), "x86_64"),
                Arguments.of("PE i386", pe(0x014C, 0xF8), "x86"),
                Arguments.of("PE header beyond the bytes read", peBeyond(), null),
                Arguments.of("MZ without a PE header", new byte[] {'M', 'Z', 0, 0}, null),
                Arguments.of("text", "not a library at all, just text".getBytes(StandardCharsets.US_ASCII), null),
                Arguments.of("cut-short ELF", new byte[] {0x7F, 'E', 'L', 'F', 2}, null),
                Arguments.of("empty", new byte[0], null));
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("headers")
    void theArchitectureOfALibraryIsReadFromItsHeader(String what, byte[] header, String architecture) {
        assertEquals(Optional.ofNullable(architecture), NativeLibrary.architectureOf(header));
    }

    /** The library of each other system that the jar can carry: where its build leaves it. */
    static Stream<Arguments> otherSystems() {
        Path dllDir = TestSetup.path("nativeaudio.test.windowsDllDir");
        return Stream.of(
                Arguments.of("Windows 10", "amd64", dllDir.resolve("x64").resolve("nativeaudio.dll")),
                Arguments.of("Windows 10", "x86", dllDir.resolve("x86").resolve("nativeaudio.dll")),
                Arguments.of("Linux", "aarch64", TestSetup.path("nativeaudio.test.arm64Library")));
    }

    @ParameterizedTest(name = "{0} on {1}")
    @MethodSource("otherSystems")
    void theJarCarriesEachOtherSystemsLibraryThatWasBuilt(String osName, String osArch, Path built)
            throws IOException {
        try (JarFile jar = new JarFile(TestSetup.jar().toFile())) {
            JarEntry entry = jar.getJarEntry(NativeLibrary.packedResource(osName, osArch));
            String systems = new String(jar.getInputStream(jar.getJarEntry("native/systems")).readAllBytes(),
                    StandardCharsets.UTF_8);
            String system = NativeLibrary.platformFolder(osName, osArch);
            if (!Files.exists(built)) {
                assertNull(entry, "a library packed that was not built: " + built);
                assertFalse(systems.lines().anyMatch(system::equals), systems);
                return;
            }
            try (InputStream in = jar.getInputStream(entry)) {
                assertArrayEquals(Files.readAllBytes(built), in.readAllBytes(), built.toString());
            }
            assertTrue(systems.lines().anyMatch(system::equals), "native/systems lacks " + system + ": " + systems);
        }
    }

    /** The machine each built library's header names, as the loader reads it. */
    static Stream<Arguments> builtLibraries() {
        Path dllDir = TestSetup.path("nativeaudio.test.windowsDllDir");
        return Stream.of(
                Arguments.of(TestSetup.library(), "x86_64"),
                Arguments.of(TestSetup.path("nativeaudio.test.arm64Library"), "aarch64"),
                Arguments.of(dllDir.resolve("x64").resolve("nativeaudio.dll"), "x86_64"),
                Arguments.of(dllDir.resolve("x86").resolve("nativeaudio.dll"), "x86"));
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("builtLibraries")
    void theHeaderOfEachBuiltLibraryNamesItsMachine(Path library, String architecture) throws IOException {
        assumeTrue(Files.exists(library), "not built: " + library);
        byte[] header;
        try (InputStream in = Files.newInputStream(library)) {
            header = in.readNBytes(4096);
        }
        assertEquals(Optional.of(architecture), NativeLibrary.architectureOf(header));
    }

    /**
     * The ARM library first on java.library.path of a JVM that says it runs on {@code osArch}:
     * taken only where that is aarch64 (where this machine's JVM then cannot run it), skipped
     * for its machine elsewhere; with no packed library either, the error names the systems
     * the jar has one for.
     */
    @ParameterizedTest(name = "os.arch={0}")
    @CsvSource({"amd64", "aarch64", "riscv64"})
    void theArmLibraryOnTheLibraryPathIsTakenOnlyForAarch64(String osArch, @TempDir Path dir) throws Exception {
        Path arm = TestSetup.path("nativeaudio.test.arm64Library");
        assumeTrue(Files.exists(arm), "the ARM library is not built (scripts/build-arm64.sh)");
        Path candidate = Files.copy(arm, dir.resolve("libnativeaudio.so"));
        String[] result = probe("-Dos.arch=" + osArch, "-Djava.library.path=" + dir,
                "-Dnativeaudio.extract.dir=" + dir.resolve("x"));
        assertEquals("0", result[0], result[1]);
        String skippedForItsMachine = candidate + " (built for aarch64)";
        switch (osArch) {
            case "amd64":
                assertEquals("101 101 3 " + PACKED, result[1]);
                break;
            case "aarch64":
                assertTrue(result[1].startsWith("unavailable ") && result[1].contains(candidate + " (")
                        && !result[1].contains(skippedForItsMachine), result[1]);
                break;
            default:
                assertTrue(result[1].startsWith("unavailable ") && result[1].contains("none packed for linux-riscv64")
                        && result[1].contains(skippedForItsMachine), result[1]);
                assertTrue(result[1].contains("the jar carries a library for ") && result[1].contains("linux-aarch64")
                        && result[1].contains("linux-x86_64"), result[1]);
        }
    }

    /** Runs a JVM; returns its exit status and its output. */
    private static String[] java(List<String> arguments) throws IOException, InterruptedException {
        List<String> command = new ArrayList<>();
        command.add(TestSetup.javaExecutable().toString());
        command.addAll(arguments);
        Process process = new ProcessBuilder(command).redirectErrorStream(true).start();
        String output = new String(process.getInputStream().readAllBytes(), StandardCharsets.UTF_8).trim();
        assertTrue(process.waitFor(60, TimeUnit.SECONDS), "the JVM hangs: " + command);
        return new String[] {Integer.toString(process.exitValue()), output};
    }

    private static String[] probe(String... options) throws IOException, InterruptedException {
        List<String> arguments = new ArrayList<>(List.of(options));
        arguments.addAll(List.of("-cp", TestSetup.jar() + File.pathSeparator + TestSetup.testClasses(), "PackageProbe"));
        return java(arguments);
    }

    @Test
    void theLibraryIsMappedOnceThoughItsLoadInitialisesThePackagesClasses() throws Exception {
        Path maps = Path.of("/proc/self/maps");
        assumeTrue(Files.isReadable(maps), "needs /proc");
        assertTrue(nativeaudio.AudioLibrary.isAvailable());
        assertEquals(30, nativeaudio.SpeechCodec.encodeAll(new short[240]).length / 3);
        assertEquals(nativeaudio.AudioLibrary.version(), NativeAudio.GetVersion());
        // One inode per copy: every copy is a file of its own, extracted from the jar.
        long copies = Files.readAllLines(maps).stream()
                .filter(line -> line.contains("nativeaudio") && line.contains(".so"))
                .map(line -> line.trim().split("\\s+")[4])
                .distinct().count();
        assertEquals(1, copies, "copies of the library in this JVM");
    }

    @Test
    void aLibraryForAnotherArchitectureOnTheLibraryPathIsSkipped(@TempDir Path dir) throws Exception {
        Files.write(dir.resolve("libnativeaudio.so"), elf(2, 1, 183));
        String[] result = probe("-Djava.library.path=" + dir, "-Dnativeaudio.extract.dir=" + dir.resolve("x"));
        assertEquals("0", result[0], result[1]);
        assertEquals("101 101 3 " + PACKED, result[1], "the package and NativeAudio share the packed library");
    }

    @Test
    void classesOfTheBootstrapLoaderFindThePackedLibrary(@TempDir Path dir) throws Exception {
        String[] result = probe("-Xbootclasspath/a:" + TestSetup.jar(), "-Djava.library.path=" + dir,
                "-Dnativeaudio.extract.dir=" + dir);
        assertEquals("0", result[0], result[1]);
        assertEquals("101 101 3 " + PACKED, result[1]);
    }

    @Test
    void aMissingLibraryIsReportedWithoutAnException(@TempDir Path dir) throws Exception {
        String[] result = probe("-Dnativeaudio.library=" + dir.resolve("missing.so"));
        assertEquals("0", result[0], result[1]);
        assertTrue(result[1].startsWith("unavailable ") && result[1].contains("does not exist"), result[1]);
    }

    @Test
    void anApplicationModuleUsesTheJarOnTheModulePath(@TempDir Path dir) throws Exception {
        short[] pcm = Speech.sample("Front_Center");
        Path raw = Files.write(dir.resolve("in.raw"), Speech.toBytes(pcm));
        Path toolFrames = dir.resolve("tool.enc");
        Speech.runTool("encode", "--raw", raw.toString(), toolFrames.toString());
        Path wav = dir.resolve("in.wav");
        Speech.runTool("decode", "--keep-delay", toolFrames.toString(), wav.toString());
        Path expected = dir.resolve("expected.enc");
        Speech.runTool("encode", wav.toString(), expected.toString());

        Path frames = dir.resolve("module.enc");
        String[] result = java(List.of("-Dnativeaudio.extract.dir=" + dir,
                "--module-path", TestSetup.jar() + File.pathSeparator + TestSetup.path("nativeaudio.test.appModule"),
                "--module", "example.speech/example.speech.WavCodec", "encode", wav.toString(), frames.toString()));
        assertEquals("0", result[0], result[1]);
        assertArrayEquals(Files.readAllBytes(expected), Files.readAllBytes(frames));

        Path decoded = dir.resolve("module.wav");
        result = java(List.of("-Dnativeaudio.extract.dir=" + dir,
                "-cp", TestSetup.jar() + File.pathSeparator + TestSetup.path("nativeaudio.test.appClasses"),
                "example.speech.WavCodec", "decode", frames.toString(), decoded.toString()));
        assertEquals("0", result[0], result[1]);
        Path toolDecoded = dir.resolve("tool.wav");
        Speech.runTool("decode", frames.toString(), toolDecoded.toString());
        assertArrayEquals(samplesOf(toolDecoded), samplesOf(decoded), "the same samples");
    }

    private static short[] samplesOf(Path wav) throws Exception {
        try (javax.sound.sampled.AudioInputStream audio = javax.sound.sampled.AudioSystem.getAudioInputStream(wav.toFile())) {
            return Speech.fromBytes(audio.readAllBytes());
        }
    }
}
