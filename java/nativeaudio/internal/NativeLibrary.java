package nativeaudio.internal;

import java.io.File;
import java.io.IOException;
import java.io.InputStream;
import java.io.OutputStream;
import java.nio.charset.StandardCharsets;
import java.nio.file.FileSystems;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.attribute.PosixFilePermissions;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.Locale;
import java.util.Optional;

/**
 * Finds and loads the native library, once per class loader, for the class
 * {@code NativeAudio} and the package {@code nativeaudio} alike.
 *
 * <p>In this order: the file named by the system property {@value #LIBRARY_PROPERTY};
 * the first library on {@code java.library.path} built for this machine's architecture
 * (one built for another is skipped); the copy packed in the jar under
 * {@code native/<os>-<arch>/}, extracted to a new private file in the folder named by
 * {@value #EXTRACT_DIR_PROPERTY} (default {@code java.io.tmpdir}). The extracted bytes
 * are compared with the packed copy before loading, so a truncated or altered file is
 * never run; once loaded, the file is deleted (the loaded code stays mapped).
 *
 * <p>Not part of the package's API: the module does not export it.
 */
public final class NativeLibrary {
    public static final String LIBRARY_PROPERTY = "nativeaudio.library";
    public static final String EXTRACT_DIR_PROPERTY = "nativeaudio.extract.dir";
    public static final String LIBRARY_NAME = "nativeaudio";

    /** The jar's list of the systems it carries a library for, one folder name a line. */
    private static final String SYSTEMS_RESOURCE = "native/systems";
    private static final int COMPARE_CHUNK_BYTES = 64 * 1024;
    /** Enough of a file to find its machine type: ELF header, or DOS stub and PE header. */
    private static final int HEADER_BYTES = 4096;
    private static final int ELF_DATA = 5;
    private static final int ELF_MACHINE = 18;
    private static final int DOS_NEW_HEADER_OFFSET = 0x3C;
    private static final int PE_MACHINE = 4;

    /** Where the library was loaded from; empty until it is. */
    private static String loadedFrom = "";
    /** The failure of the one load attempt, given again to every later caller. */
    private static UnsatisfiedLinkError failure;
    /** A load runs on the thread that holds the lock. */
    private static boolean loading;

    /** Opens the packed library afresh each time it is called. */
    public interface PackedLibrary {
        InputStream open() throws IOException;
    }

    private NativeLibrary() {
    }

    public static synchronized String loadedFrom() {
        return loadedFrom;
    }

    /**
     * Loads the library unless already loaded.
     *
     * @throws UnsatisfiedLinkError when it cannot be loaded; the same message on every call
     */
    public static synchronized void load() {
        // The library's JNI_OnLoad looks up the package's classes, which initialises
        // them, and their initialisers call this again on the same thread: that call
        // returns at once, so the library is loaded once, not once per class.
        if (!loadedFrom.isEmpty() || loading) {
            return;
        }
        if (failure != null) {
            throw linkError(failure.getMessage(), failure);
        }
        loading = true;
        try {
            loadedFrom = loadFirstUsable();
        } catch (UnsatisfiedLinkError e) {
            failure = e;
            throw e;
        } finally {
            loading = false;
        }
    }

    private static String loadFirstUsable() {
        String named = System.getProperty(LIBRARY_PROPERTY, "");
        if (!named.isEmpty()) {
            Path file = Path.of(named).toAbsolutePath();
            if (!Files.isRegularFile(file)) {
                throw linkError("the file " + file + " named by -D" + LIBRARY_PROPERTY + " does not exist", null);
            }
            System.load(file.toString());
            return file.toString();
        }
        String osName = System.getProperty("os.name", "");
        String osArch = System.getProperty("os.arch", "");
        String fileName = libraryFileName(osName);
        String wantedArch = architecture(osArch);
        List<String> skipped = new ArrayList<>();
        for (Path candidate : candidatesOnLibraryPath(System.getProperty("java.library.path", ""), fileName)) {
            Optional<String> built = architectureOf(candidate);
            if (built.isPresent() && !built.get().equals(wantedArch)) {
                skipped.add(candidate + " (built for " + built.get() + ")");
                continue;
            }
            try {
                System.load(candidate.toString());
                return candidate.toString();
            } catch (UnsatisfiedLinkError e) {
                skipped.add(candidate + " (" + e.getMessage() + ")");
            }
        }
        return loadPacked(osName, osArch, skipped);
    }

    private static String loadPacked(String osName, String osArch, List<String> skipped) {
        String resource = packedResource(osName, osArch);
        String platform = platformFolder(osName, osArch);
        String fileName = libraryFileName(osName);
        String skippedNote = skipped.isEmpty() ? "" : "; skipped on java.library.path: " + String.join(", ", skipped);
        if (NativeLibrary.class.getResource("/" + resource) == null) {
            throw linkError("no " + fileName + " on java.library.path, and none packed for " + platform
                    + " (looked for " + resource + " beside the NativeAudio class; " + packedSystemsNote() + ")"
                    + skippedNote, null);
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
                    + LIBRARY_PROPERTY + "=FILE" + skippedNote, e);
        } finally {
            deleteWhenPossible(extracted);
        }
        return resource;
    }

    /** Which systems the jar carries a library for, as its list native/systems names them. */
    private static String packedSystemsNote() {
        List<String> systems = new ArrayList<>();
        try (InputStream in = NativeLibrary.class.getResourceAsStream("/" + SYSTEMS_RESOURCE)) {
            if (in != null) {
                for (String line : new String(in.readAllBytes(), StandardCharsets.UTF_8).split("\n")) {
                    if (!line.isBlank()) {
                        systems.add(line.strip());
                    }
                }
            }
        } catch (IOException e) {
            return "the jar's list of its systems cannot be read: " + e.getMessage();
        }
        return systems.isEmpty() ? "the jar carries no library"
                : "the jar carries a library for " + String.join(", ", systems);
    }

    // Class.getResourceAsStream works for classes of the bootstrap loader too, and finds
    // the packed copy inside this module when the jar is on the module path.
    private static InputStream openResource(String resource) throws IOException {
        InputStream in = NativeLibrary.class.getResourceAsStream("/" + resource);
        if (in == null) {
            throw new IOException(resource + " vanished from the class path");
        }
        return in;
    }

    /** The file {@code fileName} in the first folder of {@code libraryPath} that has it, or null. */
    public static Path findOnLibraryPath(String libraryPath, String fileName) {
        List<Path> all = candidatesOnLibraryPath(libraryPath, fileName);
        return all.isEmpty() ? null : all.get(0);
    }

    /** Every file {@code fileName} in the folders of {@code libraryPath}, in their order. */
    public static List<Path> candidatesOnLibraryPath(String libraryPath, String fileName) {
        List<Path> found = new ArrayList<>();
        for (String folder : libraryPath.split(File.pathSeparator)) {
            if (folder.isEmpty()) {
                continue;
            }
            Path candidate = Path.of(folder, fileName);
            if (Files.isRegularFile(candidate)) {
                found.add(candidate.toAbsolutePath());
            }
        }
        return found;
    }

    /** The folder name of a platform in the jar, e.g. {@code linux-x86_64}. */
    public static String platformFolder(String osName, String osArch) {
        return operatingSystem(osName) + "-" + architecture(osArch);
    }

    /** The path in the jar of the library for a system, e.g. {@code native/windows-x86/nativeaudio.dll}. */
    public static String packedResource(String osName, String osArch) {
        return "native/" + platformFolder(osName, osArch) + "/" + libraryFileName(osName);
    }

    /** The library's file name on a system, as {@link System#mapLibraryName} gives it there. */
    public static String libraryFileName(String osName) {
        switch (operatingSystem(osName)) {
            case "windows":
                return LIBRARY_NAME + ".dll";
            case "macos":
                return "lib" + LIBRARY_NAME + ".dylib";
            default:
                return "lib" + LIBRARY_NAME + ".so";
        }
    }

    private static String operatingSystem(String osName) {
        String os = osName.toLowerCase(Locale.ROOT);
        if (os.startsWith("linux")) {
            return "linux";
        } else if (os.startsWith("windows")) {
            return "windows";
        } else if (os.startsWith("mac") || os.startsWith("darwin")) {
            return "macos";
        }
        return os.replaceAll("[^a-z0-9]", "");
    }

    private static String architecture(String osArch) {
        String arch = osArch.toLowerCase(Locale.ROOT);
        switch (arch) {
            case "amd64", "x86_64", "x64":
                return "x86_64";
            case "aarch64", "arm64":
                return "aarch64";
            case "x86", "i386", "i486", "i586", "i686":
                return "x86";
            default:
                return arch.replaceAll("[^a-z0-9_]", "");
        }
    }

    /** The architecture a library file is built for, when it is an ELF or PE file this loader knows. */
    static Optional<String> architectureOf(Path file) {
        try (InputStream in = Files.newInputStream(file)) {
            return architectureOf(in.readNBytes(HEADER_BYTES));
        } catch (IOException e) {
            return Optional.empty();
        }
    }

    /**
     * The architecture named by the machine field of an ELF or PE header, in the form of
     * {@link #platformFolder}; empty for other files and machines this loader does not name.
     */
    public static Optional<String> architectureOf(byte[] header) {
        if (header.length > ELF_MACHINE + 1 && header[0] == 0x7F && header[1] == 'E' && header[2] == 'L'
                && header[3] == 'F') {
            boolean bigEndian = header[ELF_DATA] == 2;
            int machine = bigEndian ? unsigned16BigEndian(header, ELF_MACHINE) : unsigned16(header, ELF_MACHINE);
            switch (machine) {
                case 3:
                    return Optional.of("x86");
                case 62:
                    return Optional.of("x86_64");
                case 183:
                    return Optional.of("aarch64");
                case 40:
                    return Optional.of("arm");
                default:
                    return Optional.empty();
            }
        }
        if (header.length > DOS_NEW_HEADER_OFFSET + 3 && header[0] == 'M' && header[1] == 'Z') {
            long peOffset = unsigned16(header, DOS_NEW_HEADER_OFFSET)
                    | ((long) unsigned16(header, DOS_NEW_HEADER_OFFSET + 2) << 16);
            if (peOffset + PE_MACHINE + 2 > header.length) {
                return Optional.empty();
            }
            int at = (int) peOffset;
            if (header[at] != 'P' || header[at + 1] != 'E' || header[at + 2] != 0 || header[at + 3] != 0) {
                return Optional.empty();
            }
            switch (unsigned16(header, at + PE_MACHINE)) {
                case 0x014C:
                    return Optional.of("x86");
                case 0x8664:
                    return Optional.of("x86_64");
                case 0xAA64:
                    return Optional.of("aarch64");
                default:
                    return Optional.empty();
            }
        }
        return Optional.empty();
    }

    private static int unsigned16(byte[] bytes, int at) {
        return (bytes[at] & 0xFF) | (bytes[at + 1] & 0xFF) << 8;
    }

    private static int unsigned16BigEndian(byte[] bytes, int at) {
        return (bytes[at] & 0xFF) << 8 | (bytes[at + 1] & 0xFF);
    }

    /**
     * Copies the packed library to a new file in {@code folder} that only this user can
     * read, then reads both again and compares them byte for byte.
     *
     * @return the new file
     * @throws IOException when the folder cannot be written, or the copy differs
     */
    public static Path extract(PackedLibrary packed, Path folder, String fileName) throws IOException {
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
        String text = message.startsWith("NativeAudio: ") ? message : "NativeAudio: " + message;
        UnsatisfiedLinkError error = new UnsatisfiedLinkError(text);
        if (cause != null) {
            error.initCause(cause);
        }
        return error;
    }
}
