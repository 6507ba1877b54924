import java.io.IOException;
import java.io.InputStream;
import java.nio.file.Path;
import nativeaudio.internal.NativeLibrary;

/**
 * Loads the native library for {@link NativeAudio} through the one loader that the
 * package {@code nativeaudio} uses too, so the library is loaded once for both.
 * See {@link NativeLibrary} for where it looks.
 */
final class NativeAudioLoader {
    static final String LIBRARY_PROPERTY = NativeLibrary.LIBRARY_PROPERTY;
    static final String EXTRACT_DIR_PROPERTY = NativeLibrary.EXTRACT_DIR_PROPERTY;
    static final String LIBRARY_NAME = NativeLibrary.LIBRARY_NAME;

    /** Opens the packed library afresh each time it is called. */
    interface PackedLibrary {
        InputStream open() throws IOException;
    }

    private NativeAudioLoader() {
    }

    static String loadedFrom() {
        return NativeLibrary.loadedFrom();
    }

    static void load() {
        NativeLibrary.load();
    }

    static Path findOnLibraryPath(String libraryPath, String fileName) {
        return NativeLibrary.findOnLibraryPath(libraryPath, fileName);
    }

    static String platformFolder(String osName, String osArch) {
        return NativeLibrary.platformFolder(osName, osArch);
    }

    static Path extract(PackedLibrary packed, Path folder, String fileName) throws IOException {
        return NativeLibrary.extract(packed::open, folder, fileName);
    }
}
