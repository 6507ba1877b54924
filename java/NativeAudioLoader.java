import java.io.File;
import java.io.IOException;
import java.io.InputStream;
import java.io.OutputStream;
import java.nio.file.FileSystems;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.attribute.PosixFilePermissions;
import java.util.Arrays;
import java.util.Locale;

/**
 * Finds and loads the native library for {@link NativeAudio}.
 *
 * <p>In this order: the file named by the system property {@value #LIBRARY_PROPERTY};
 * the library on {@code java.library.path}; the copy packed in the jar under
 * {@code native/<os>-<arch>/}, extracted to a new private file in the folder named by
 * {@value #EXTRACT_DIR_PROPERTY} (default {@code java.io.tmpdir}). The extracted bytes
 * are compared with the packed copy before loading, so a truncated or altered file is
 * never run; once loaded, the file is deleted (the loaded code stays mapped).
 */
final class NativeAudioLoader {
    static final String LIBRARY_PROPERTY = "nativeaudio.library";
    static final String EXTRACT_DIR_PROPERTY = "nativeaudio.extract.dir";
    static final String LIBRARY_NAME = "nativeaudio";

    private static final int COMPARE_CHUNK_BYTES = 64 * 1024;

    /** Where the library was loaded from, for diagnostics. */
    private static volatile String loadedFrom = "";

    /** Opens the packed library afresh each time it is called. */
    interface PackedLibrary {
        InputStream open() throws IOException;
    }

    private NativeAudioLoader() {
    }

    static String loadedFrom() {
        return loadedFrom;
    }

    static synchronized void load() {
        String fileName = System.mapLibraryName(LIBRARY_NAME);
        String named = System.getProperty(LIBRARY_PROPERTY, "");
        if (!named.isEmpty()) {
            Path file = Path.of(named).toAbsolutePath();
            if (!Files.isRegularFile(file)) {
                throw linkError("the file " + file + " named by -D" + LIBRARY_PROPERTY + " does not exist", null);
            }
            System.load(file.toString());
            loadedFrom = file.toString();
            return;
        }
        Path onLibraryPath = findOnLibraryPath(System.getProperty("java.library.path", ""), fileName);
        if (onLibraryPath != null) {
            System.loadLibrary(LIBRARY_NAME);
            loadedFrom = onLibraryPath.toString();
            return;
        }
        loadPacked(fileName);
    }

    private static void loadPacked(String fileName) {
        String platform = platformFolder(System.getProperty("os.name", ""), System.getProperty("os.arch", ""));
        String resource = "native/" + platform + "/" + fileName;
        if (NativeAudioLoader.class.getClassLoader().getResource(resource) == null) {
            throw linkError("no " + fileName + " on java.library.path, and none packed for " + platform
                    + " (looked for " + resource + " beside the NativeAudio class)", null);
        }
        Path folder = Path.of(System.getProperty(EXTRACT_DIR_PROPERTY, System.getProperty("java.io.tmpdir")));
        Path extracted;
        try {
            extracted = extract(() -> openResource(resource), folder, fileName);
        } catch (IOException e) {
            throw linkError("cannot extract " + resource + " to " + folder + ": " + e.getMessage()
                    + "; set -D" + EXTRACT_DIR_PROPERTY + "=DIR to a writable folder", e);
        }
        try {
            System.load(extracted.toString());
        } catch (UnsatisfiedLinkError e) {
            throw linkError("cannot load " + extracted + ": " + e.getMessage() + "; if " + folder
                    + " does not allow running code, set -D" + EXTRACT_DIR_PROPERTY + "=DIR or -D"
                    + LIBRARY_PROPERTY + "=FILE", e);
        } finally {
            deleteWhenPossible(extracted);
        }
        loadedFrom = resource;
    }

    private static InputStream openResource(String resource) throws IOException {
        InputStream in = NativeAudioLoader.class.getClassLoader().getResourceAsStream(resource);
        if (in == null) {
            throw new IOException(resource + " vanished from the class path");
        }
        return in;
    }

    /** The file {@code fileName} in one of the folders of {@code libraryPath}, or null. */
    static Path findOnLibraryPath(String libraryPath, String fileName) {
        for (String folder : libraryPath.split(File.pathSeparator)) {
            if (folder.isEmpty()) {
                continue;
            }
            Path candidate = Path.of(folder, fileName);
            if (Files.isRegularFile(candidate)) {
                return candidate.toAbsolutePath();
            }
        }
        return null;
    }

    /** The folder name of a platform in the jar, e.g. {@code linux-x86_64}. */
    static String platformFolder(String osName, String osArch) {
        String os = osName.toLowerCase(Locale.ROOT);
        if (os.startsWith("linux")) {
            os = "linux";
        } else if (os.startsWith("windows")) {
            os = "windows";
        } else if (os.startsWith("mac") || os.startsWith("darwin")) {
            os = "macos";
        } else {
            os = os.replaceAll("[^a-z0-9]", "");
        }
        String arch = osArch.toLowerCase(Locale.ROOT);
        switch (arch) {
            case "amd64", "x86_64", "x64" -> arch = "x86_64";
            case "aarch64", "arm64" -> arch = "aarch64";
            case "x86", "i386", "i486", "i586", "i686" -> arch = "x86";
            default -> arch = arch.replaceAll("[^a-z0-9_]", "");
        }
        return os + "-" + arch;
    }

    /**
     * Copies the packed library to a new file in {@code folder} that only this user can
     * read, then reads both again and compares them byte for byte.
     *
     * @return the new file
     * @throws IOException when the folder cannot be written, or the copy differs
     */
    static Path extract(PackedLibrary packed, Path folder, String fileName) throws IOException {
        Files.createDirectories(folder);
        // A fresh name that no one else can have made, readable by this user only.
        String prefix = LIBRARY_NAME + "-";
        String suffix = "-" + fileName;
        Path file = FileSystems.getDefault().supportedFileAttributeViews().contains("posix")
                ? Files.createTempFile(folder, prefix, suffix,
                        PosixFilePermissions.asFileAttribute(PosixFilePermissions.fromString("rw-------")))
                : Files.createTempFile(folder, prefix, suffix);
        try {
            // Written into the file just made, not replaced, so that it keeps its permissions.
            try (InputStream in = packed.open(); OutputStream out = Files.newOutputStream(file)) {
                in.transferTo(out);
            }
            try (InputStream expected = packed.open(); InputStream actual = Files.newInputStream(file)) {
                if (!sameBytes(expected, actual)) {
                    throw new IOException("the extracted copy " + file + " differs from the packed library");
                }
            }
        } catch (IOException | RuntimeException e) {
            Files.deleteIfExists(file);
            throw e;
        }
        return file;
    }

    private static boolean sameBytes(InputStream a, InputStream b) throws IOException {
        while (true) {
            byte[] chunkA = a.readNBytes(COMPARE_CHUNK_BYTES);
            byte[] chunkB = b.readNBytes(COMPARE_CHUNK_BYTES);
            if (!Arrays.equals(chunkA, chunkB)) {
                return false;
            }
            if (chunkA.length == 0) {
                return true;
            }
        }
    }

    // The loaded library stays mapped on POSIX systems, so its file can go at once;
    // where the system keeps a loaded file locked, it goes when the JVM exits.
    private static void deleteWhenPossible(Path file) {
        try {
            Files.deleteIfExists(file);
        } catch (IOException e) {
            file.toFile().deleteOnExit();
        }
    }

    private static UnsatisfiedLinkError linkError(String message, Throwable cause) {
        UnsatisfiedLinkError error = new UnsatisfiedLinkError("NativeAudio: " + message);
        if (cause != null) {
            error.initCause(cause);
        }
        return error;
    }
}
