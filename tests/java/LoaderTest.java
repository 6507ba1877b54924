import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNotNull;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.ByteArrayInputStream;
import java.io.File;
import java.io.IOException;
import java.io.InputStream;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.attribute.PosixFilePermissions;
import java.util.ArrayList;
import java.util.List;
import java.util.concurrent.TimeUnit;
import java.util.concurrent.atomic.AtomicInteger;
import java.util.jar.JarEntry;
import java.util.jar.JarFile;
import java.util.stream.Stream;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.Timeout;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.CsvSource;

/** How the class finds its native library: the jar's contents, the loader's steps, real JVMs. */
@Timeout(60)
class LoaderTest {
    private static final byte[] LIBRARY_BYTES = "pretend this is a shared library".getBytes(StandardCharsets.US_ASCII);

    @ParameterizedTest(name = "{0} on {1}")
    @CsvSource({
        "Linux,            amd64,   linux-x86_64",
        "Linux,            x86_64,  linux-x86_64",
        "Linux,            aarch64, linux-aarch64",
        "Linux,            i386,    linux-x86",
        "Windows 10,       amd64,   windows-x86_64",
        "Windows 11,       x86,     windows-x86",
        "Mac OS X,         aarch64, macos-aarch64",
        "Mac OS X,         x86_64,  macos-x86_64",
        "FreeBSD,          amd64,   freebsd-x86_64",
        "SunOS,            sparcv9, sunos-sparcv9",
    })
    void platformFolderNamesTheSystemAndArchitecture(String osName, String osArch, String folder) {
        assertEquals(folder, NativeAudioLoader.platformFolder(osName, osArch));
    }

    @Test
    void theJarHoldsTheClassAndTheLibraryForThisSystem() throws IOException {
        String folder = NativeAudioLoader.platformFolder(System.getProperty("os.name"), System.getProperty("os.arch"));
        try (JarFile jar = new JarFile(TestSetup.jar().toFile())) {
            assertNotNull(jar.getEntry("NativeAudio.class"));
            assertNotNull(jar.getEntry("NativeAudioLoader.class"));
            JarEntry library = jar.getJarEntry("native/" + folder + "/" + System.mapLibraryName("nativeaudio"));
            assertNotNull(library, "no library for " + folder);
            try (InputStream in = jar.getInputStream(library)) {
                assertArrayEquals(Files.readAllBytes(TestSetup.library()), in.readAllBytes());
            }
        }
    }

    @Test
    void libraryPathIsSearchedFolderByFolder(@TempDir Path dir) throws IOException {
        Path first = Files.createDirectory(dir.resolve("first"));
        Path second = Files.createDirectory(dir.resolve("second"));
        Files.write(second.resolve("libx.so"), LIBRARY_BYTES);
        Files.createDirectory(first.resolve("libx.so"));   // a folder of that name does not count
        String path = String.join(File.pathSeparator, "", first.toString(), dir.resolve("missing").toString(),
                second.toString());
        assertEquals(second.resolve("libx.so"), NativeAudioLoader.findOnLibraryPath(path, "libx.so"));
        assertNull(NativeAudioLoader.findOnLibraryPath(first.toString(), "libx.so"));
        assertNull(NativeAudioLoader.findOnLibraryPath("", "libx.so"));
    }

    @Test
    void extractionMakesAPrivateExactCopyInAFolderItCreates(@TempDir Path dir) throws IOException {
        Path folder = dir.resolve("new").resolve("folder");
        Path file = NativeAudioLoader.extract(() -> new ByteArrayInputStream(LIBRARY_BYTES), folder, "libx.so");
        assertEquals(folder, file.getParent());
        assertArrayEquals(LIBRARY_BYTES, Files.readAllBytes(file));
        assertEquals("rw-------", PosixFilePermissions.toString(Files.getPosixFilePermissions(file)));
        Path again = NativeAudioLoader.extract(() -> new ByteArrayInputStream(LIBRARY_BYTES), folder, "libx.so");
        assertFalse(file.equals(again), "a second extraction reuses the file name");
    }

    @Test
    void aCopyThatDiffersFromThePackedLibraryIsRefusedAndRemoved(@TempDir Path dir) throws IOException {
        AtomicInteger opened = new AtomicInteger();
        // The second read differs, as when the copy on disk was cut short or altered.
        NativeAudioLoader.PackedLibrary changing = () -> new ByteArrayInputStream(
                opened.getAndIncrement() == 0 ? LIBRARY_BYTES : "something else".getBytes(StandardCharsets.US_ASCII));
        IOException thrown = assertThrows(IOException.class, () -> NativeAudioLoader.extract(changing, dir, "libx.so"));
        assertTrue(thrown.getMessage().contains("differs"), thrown.getMessage());
        try (Stream<Path> left = Files.list(dir)) {
            assertEquals(0, left.count(), "the bad copy was left behind");
        }
    }

    @Test
    void anUnusableFolderIsAnError(@TempDir Path dir) throws IOException {
        Path plain = Files.write(dir.resolve("plain"), LIBRARY_BYTES);
        assertThrows(IOException.class, () -> NativeAudioLoader.extract(
                () -> new ByteArrayInputStream(LIBRARY_BYTES), plain.resolve("sub"), "libx.so"));
    }

    /** Runs LoaderProbe in a JVM of its own; returns exit status and output. */
    private static String[] probe(String... properties) throws IOException, InterruptedException {
        List<String> command = new ArrayList<>();
        command.add(TestSetup.javaExecutable().toString());
        command.addAll(List.of(properties));
        command.add("-cp");
        command.add(TestSetup.jar() + File.pathSeparator + TestSetup.testClasses());
        command.add("LoaderProbe");
        Process process = new ProcessBuilder(command).redirectErrorStream(true).start();
        String output = new String(process.getInputStream().readAllBytes(), StandardCharsets.UTF_8).trim();
        assertTrue(process.waitFor(30, TimeUnit.SECONDS), "the probe JVM hangs");
        return new String[] {Integer.toString(process.exitValue()), output};
    }

    @Test
    void aProgramNeedsOnlyTheJar(@TempDir Path dir) throws Exception {
        Path extractTo = Files.createDirectory(dir.resolve("extract"));
        String[] result = probe("-Djava.library.path=" + dir.resolve("empty"),
                "-Dnativeaudio.extract.dir=" + extractTo);
        String folder = NativeAudioLoader.platformFolder(System.getProperty("os.name"), System.getProperty("os.arch"));
        assertEquals("0", result[0], result[1]);
        assertEquals("101 native/" + folder + "/" + System.mapLibraryName("nativeaudio"), result[1]);
        try (Stream<Path> left = Files.list(extractTo)) {
            assertEquals(0, left.count(), "the extracted copy was left behind");
        }
    }

    @Test
    void theLibraryOnJavaLibraryPathComesFirst() throws Exception {
        Path library = TestSetup.library().toAbsolutePath();
        String[] result = probe("-Djava.library.path=" + library.getParent());
        assertEquals("0", result[0], result[1]);
        assertEquals("101 " + library, result[1]);
    }

    @Test
    void aLibraryNamedByThePropertyComesBeforeAll(@TempDir Path dir) throws Exception {
        Path copy = Files.copy(TestSetup.library(), dir.resolve("renamed.so"));
        String[] result = probe("-Djava.library.path=" + TestSetup.library().getParent(),
                "-Dnativeaudio.library=" + copy);
        assertEquals("0", result[0], result[1]);
        assertEquals("101 " + copy, result[1]);
    }

    @Test
    void failuresToLoadSayWhatToDo(@TempDir Path dir) throws Exception {
        Path plain = Files.write(dir.resolve("plain"), LIBRARY_BYTES);
        String[] missing = probe("-Dnativeaudio.library=" + dir.resolve("missing.so"));
        assertFalse(missing[0].equals("0"));
        assertTrue(missing[1].contains("UnsatisfiedLinkError") && missing[1].contains("does not exist")
                && missing[1].contains("nativeaudio.library"), missing[1]);

        String[] unusable = probe("-Djava.library.path=" + dir.resolve("empty"),
                "-Dnativeaudio.extract.dir=" + plain.resolve("sub"));
        assertFalse(unusable[0].equals("0"));
        assertTrue(unusable[1].contains("cannot extract") && unusable[1].contains("nativeaudio.extract.dir"),
                unusable[1]);

        String[] notALibrary = probe("-Dnativeaudio.library=" + plain);
        assertFalse(notALibrary[0].equals("0"));
        assertTrue(notALibrary[1].contains("UnsatisfiedLinkError"), notALibrary[1]);
    }
}
