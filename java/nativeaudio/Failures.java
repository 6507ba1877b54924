package nativeaudio;

import java.nio.file.Path;
import java.util.Locale;
import java.util.Map;
import nativeaudio.SpeechException.Reason;

/**
 * Turns the library's error kinds into {@link SpeechException}s: the reason from the
 * kind's numbers (never from the text), a message of this package naming what failed,
 * and the library's text beside it.
 */
final class Failures {
    // Where an error came from, as the library stores it with the text.
    static final int SOURCE_SOUND = 1;
    static final int SOURCE_FILE = 2;
    static final int SOURCE_MEMORY = 3;
    static final int SOURCE_NOT_ENDED = 4;

    // The library's sound-device codes.
    private static final Map<Integer, Reason> SOUND_REASONS = Map.of(
            2, Reason.NO_DEVICE,
            3, Reason.DEVICE_BUSY,
            5, Reason.NO_SOUND_SYSTEM,
            6, Reason.OUT_OF_MEMORY,
            12, Reason.NO_SOUND_SERVER,
            13, Reason.SERVER_LOST,
            14, Reason.SERVER_NOT_ANSWERING,
            16, Reason.DEVICE_REMOVED,
            17, Reason.SERVER_REFUSED);

    // errno on POSIX systems.
    private static final Map<Integer, Reason> POSIX_FILE_REASONS = Map.of(
            2, Reason.FILE_NOT_FOUND,       // ENOENT
            20, Reason.FILE_NOT_FOUND,      // ENOTDIR
            1, Reason.FILE_NOT_WRITABLE,    // EPERM
            13, Reason.FILE_NOT_WRITABLE,   // EACCES
            21, Reason.FILE_NOT_WRITABLE,   // EISDIR
            30, Reason.FILE_NOT_WRITABLE,   // EROFS
            27, Reason.DISK_FULL,           // EFBIG
            28, Reason.DISK_FULL,           // ENOSPC
            122, Reason.DISK_FULL);         // EDQUOT

    // GetLastError() on Windows.
    private static final Map<Integer, Reason> WINDOWS_FILE_REASONS = Map.of(
            2, Reason.FILE_NOT_FOUND,       // ERROR_FILE_NOT_FOUND
            3, Reason.FILE_NOT_FOUND,       // ERROR_PATH_NOT_FOUND
            5, Reason.FILE_NOT_WRITABLE,    // ERROR_ACCESS_DENIED
            19, Reason.FILE_NOT_WRITABLE,   // ERROR_WRITE_PROTECT
            32, Reason.FILE_NOT_WRITABLE,   // ERROR_SHARING_VIOLATION
            267, Reason.FILE_NOT_WRITABLE,  // ERROR_DIRECTORY
            39, Reason.DISK_FULL,           // ERROR_HANDLE_DISK_FULL
            112, Reason.DISK_FULL);         // ERROR_DISK_FULL

    private static final boolean WINDOWS =
            System.getProperty("os.name", "").toLowerCase(Locale.ROOT).startsWith("windows");

    /** What an operation does, for the messages. */
    static final class Operation {
        final String name;
        final String device;
        final Path file;
        final boolean writesFile;
        /** A recording (else a playback): the package runs one of each at a time. */
        final boolean records;
        /** The device chosen, or null for the default one. */
        final AudioDevice chosen;

        private Operation(String name, String device, Path file, boolean records, AudioDevice chosen) {
            this.name = name;
            this.device = chosen == null ? device : device + " \"" + chosen.name() + "\" (" + chosen.id() + ")";
            this.file = file;
            this.writesFile = records;
            this.records = records;
            this.chosen = chosen;
        }

        static Operation recording(Path file) {
            return recording(file, null);
        }

        static Operation recording(Path file, AudioDevice microphone) {
            return new Operation("recording", "microphone", file, true, microphone);
        }

        static Operation playback(Path file) {
            return playback(file, null);
        }

        static Operation playback(Path file, AudioDevice speaker) {
            return new Operation("playback", "speaker", file, false, speaker);
        }

        static Operation listing(boolean capture) {
            return new Operation("listing of the " + (capture ? "capture" : "playback") + " devices",
                    capture ? "microphone" : "speaker", null, false, null);
        }

        static Operation watching() {
            return new Operation("watch of the devices", "device", null, false, null);
        }

        /** The identifier the library opens: null for the default device. */
        String deviceId() {
            return chosen == null ? null : chosen.id();
        }
    }

    private Failures() {
    }

    /** The exception for an error the library reported with its kind. */
    static SpeechException fromLibrary(Operation operation, int source, int code, String text) {
        String words = text.strip();
        switch (source) {
            case SOURCE_SOUND:
                return sound(operation, code, words);
            case SOURCE_FILE:
                return file(operation, code, words);
            case SOURCE_MEMORY:
                return new SpeechException(Reason.OUT_OF_MEMORY,
                        "the " + operation.name + " failed: memory ran out in the native library", text, null);
            case SOURCE_NOT_ENDED:
                return new SpeechException(Reason.TIMED_OUT, "the stopped " + operation.name
                        + " did not end in time: its file or sound device does not answer", text, null);
            default:
                return new SpeechException(Reason.FAILED, "the " + operation.name + " failed: " + words, text, null);
        }
    }

    /** The exception for a sound error the library returned without a text. */
    static SpeechException sound(Operation operation, int code) {
        return sound(operation, code, "sound error " + code);
    }

    private static SpeechException sound(Operation operation, int code, String words) {
        Reason reason = SOUND_REASONS.getOrDefault(code, Reason.DEVICE_FAILED);
        String what;
        switch (reason) {
            case NO_DEVICE:
                what = operation.chosen == null ? "there is no default " + operation.device
                        : "there is no " + operation.device + " any more";
                break;
            case DEVICE_REMOVED:
                what = "the " + operation.device + " was removed while in use";
                break;
            case DEVICE_BUSY:
                what = "the " + operation.device + " is in use";
                break;
            case NO_SOUND_SYSTEM:
                what = "no sound system is installed";
                break;
            case OUT_OF_MEMORY:
                what = "the sound system ran out of memory";
                break;
            case NO_SOUND_SERVER:
                what = "no sound server could be reached";
                break;
            case SERVER_LOST:
                what = "the connection to the sound server was lost";
                break;
            case SERVER_NOT_ANSWERING:
                what = "the sound server did not answer in time";
                break;
            case SERVER_REFUSED:
                what = "the sound server turned the connection away: it serves as many clients as it can";
                break;
            default:
                what = "the " + operation.device + " failed: " + words;
                break;
        }
        return new SpeechException(reason, "the " + operation.name + " failed: " + what, words, null);
    }

    private static SpeechException file(Operation operation, int code, String words) {
        Reason reason = (WINDOWS ? WINDOWS_FILE_REASONS : POSIX_FILE_REASONS).getOrDefault(code, Reason.FILE_FAILED);
        if (reason == Reason.FILE_NOT_WRITABLE && !operation.writesFile) {
            reason = Reason.FILE_NOT_READABLE;
        }
        String name = operation.file == null ? "" : operation.file.toString();
        // The library names the file after its text for some calls; this message names it once.
        String system = words.endsWith(": " + name) ? words.substring(0, words.length() - name.length() - 2) : words;
        String verb = operation.writesFile ? "write the record file " : "read the file ";
        return new SpeechException(reason, "cannot " + verb + name + ": " + system, words, null);
    }
}
