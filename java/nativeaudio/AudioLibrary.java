package nativeaudio;

import java.util.Optional;
import nativeaudio.internal.NativeLibrary;

/**
 * Whether the native library can be loaded on this machine, found out without catching
 * {@link LinkageError}s. The methods may be called from any thread; the first call that
 * loads the library blocks while it is found (and extracted from the jar).
 */
public final class AudioLibrary {
    private AudioLibrary() {
    }

    /**
     * Loads the library if it is not loaded yet.
     *
     * @return true when the classes of this package can reach it
     */
    public static boolean isAvailable() {
        return unavailableReason().isEmpty();
    }

    /**
     * Why the library cannot be loaded: empty when it can.
     *
     * @return the loader's message, for example that no library is packed for this system
     */
    public static Optional<String> unavailableReason() {
        try {
            NativeLibrary.load();
            return Optional.empty();
        } catch (UnsatisfiedLinkError e) {
            return Optional.of(e.getMessage());
        }
    }

    /**
     * The library's version number, 101 for this one.
     *
     * @return the version
     * @throws UnsatisfiedLinkError when the library cannot be loaded
     */
    public static int version() {
        NativeLibrary.load();
        return AudioNatives.version();
    }
}
