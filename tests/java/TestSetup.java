import java.nio.file.Path;

/** Paths and settings the test run passes in as system properties (see CMakeLists.txt). */
final class TestSetup {
    private TestSetup() {
    }

    static Path path(String property) {
        String value = System.getProperty(property);
        if (value == null || value.isEmpty()) {
            throw new IllegalStateException("the test run must set -D" + property);
        }
        return Path.of(value);
    }

    /** Folder of the 16 kHz raw speech samples. */
    static Path speechDir() {
        return path("nativeaudio.test.speechDir");
    }

    /** The speechcodec command-line tool. */
    static Path speechcodec() {
        return path("nativeaudio.test.speechcodec");
    }

    /** scripts/pulse-server.sh. */
    static Path pulseScript() {
        return path("nativeaudio.test.pulseScript");
    }

    /** Folder of the private sound server that this run may start, stop and kill. */
    static Path pulseDir() {
        return path("nativeaudio.test.pulseDir");
    }

    /** build/java/nativeaudio.jar. */
    static Path jar() {
        return path("nativeaudio.test.jar");
    }

    /** build/lib/libnativeaudio.so. */
    static Path library() {
        return path("nativeaudio.test.library");
    }

    /** The compiled test classes. */
    static Path testClasses() {
        return path("nativeaudio.test.classes");
    }

    static Path javaExecutable() {
        return Path.of(System.getProperty("java.home"), "bin", "java");
    }
}
