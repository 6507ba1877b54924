package nativeaudio;

import java.nio.file.Path;
import nativeaudio.SpeechException.Reason;

/**
 * Turns the library's errors into {@link SpeechException}s: the reason the library
 * decided (never read from the text), a message of this package naming what failed,
 * and the library's text beside it.
 */
final class Failures {
    // Where an error came from, as the library stores it with the text.
    static final int SOURCE_SOUND = 1;
    static final int SOURCE_FILE = 2;
    static final int SOURCE_MEMORY = 3;
    static final int SOURCE_NOT_ENDED = 4;

    /** The library's sound-device code for a device that is not there. */
    static final int SOUND_NO_DEVICE = 2;

    private static final Reason[] REASONS = Reason.values();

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
            this.device = chosen == null ? device : kindOf(chosen, device) + " \"" + chosen.name() + "\" (" + chosen.id()
                    + ")";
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

        /** What the chosen device is called in messages: a monitor is no microphone. */
        private static String kindOf(AudioDevice chosen, String device) {
            return chosen.isMonitor() ? "monitor" : device;
        }

        /** The identifier the library opens: null for the default device. */
        String deviceId() {
            return chosen == null ? null : chosen.id();
        }
    }

    private Failures() {
    }

    /** The reason the library decided, by its ordinal; FAILED for one this class does not know. */
    static Reason reasonAt(int ordinal) {
        return ordinal >= 0 && ordinal < REASONS.length ? REASONS[ordinal] : Reason.FAILED;
    }

    /** The exception for the error of a report: the library's reason, a message naming what failed. */
    static SpeechException fromLibrary(Operation operation, OperationReport report) {
        String text = report.text();
        String words = report.words();
        switch (report.source()) {
            case SOURCE_SOUND:
                return sound(operation, report.reason(), words);
            case SOURCE_FILE:
                return file(operation, report.reason(), words, report.cause());
            case SOURCE_MEMORY:
                return new SpeechException(report.reason(),
                        "the " + operation.name + " failed: memory ran out in the native library", text, null);
            case SOURCE_NOT_ENDED:
                return new SpeechException(report.reason(), "the stopped " + operation.name
                        + " did not end in time: its file or sound device does not answer", text, null);
            default:
                return new SpeechException(report.reason(), "the " + operation.name + " failed: " + words, text, null);
        }
    }

    /** The exception for a sound error the library returned without a text. */
    static SpeechException sound(Operation operation, int code) {
        return sound(operation, reasonAt(AudioNatives.soundFailureReason(code)), "sound error " + code);
    }

    private static SpeechException sound(Operation operation, Reason reason, String words) {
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

    private static SpeechException file(Operation operation, Reason reason, String words, String cause) {
        String name = operation.file == null ? "" : operation.file.toString();
        String verb = operation.writesFile ? "write the record file " : "read the file ";
        return new SpeechException(reason, "cannot " + verb + name + ": " + cause, words, null);
    }
}
