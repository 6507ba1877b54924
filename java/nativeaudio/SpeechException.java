package nativeaudio;

import java.util.Objects;
import java.util.Optional;

/**
 * A recording or playback that could not start or that failed while it ran, with a
 * {@link Reason} a program can act on and a message that says what failed (naming the
 * file where one is involved).
 *
 * <p>Thrown at the call when the failure is known there (another recording or playback
 * running, no sound system, a file that is missing, a folder, or not whole frames); otherwise
 * it completes the operation's {@code completion()} exceptionally, once, and
 * {@code stop()} and {@code awaitEnd} throw it.
 */
public class SpeechException extends Exception {
    private static final long serialVersionUID = 2L;

    /** Why an operation failed. */
    public enum Reason {
        /**
         * Another recording (for a recorder) or playback (for a player) runs in this
         * process, or the class {@code NativeAudio} runs an operation: the library runs
         * one recording and one playback of the package at a time.
         */
        BUSY,
        /** The native library cannot be loaded on this machine. */
        LIBRARY_UNAVAILABLE,
        /** The machine has no sound system (on Linux: no {@code libpulse.so.0}). */
        NO_SOUND_SYSTEM,
        /** No sound server could be reached (on Linux: no PulseAudio or PipeWire server). */
        NO_SOUND_SERVER,
        /**
         * The sound server turned the connection away: it serves as many clients as it
         * can (PulseAudio and PipeWire: 64 by default). Other programs hold them; close
         * some, or try again later.
         */
        SERVER_REFUSED,
        /** The sound server did not answer a start in time. */
        SERVER_NOT_ANSWERING,
        /** The connection to the sound server was lost while the operation ran. */
        SERVER_LOST,
        /** There is no default microphone or speaker. */
        NO_DEVICE,
        /** The microphone or speaker is in use and cannot be opened. */
        DEVICE_BUSY,
        /**
         * The microphone or speaker chosen for the operation (an {@link AudioDevice}) was
         * removed while in use: unplugged, or unloaded from the sound server. The message
         * names it; what was recorded until then is kept.
         */
        DEVICE_REMOVED,
        /** The microphone or speaker failed otherwise; the message gives the sound system's words. */
        DEVICE_FAILED,
        /** A file, or the folder a record file goes into, does not exist. */
        FILE_NOT_FOUND,
        /** A file to play cannot be read: a folder, or no permission. */
        FILE_NOT_READABLE,
        /** A record file cannot be created or written: a folder, read-only, or no permission. */
        FILE_NOT_WRITABLE,
        /** The disk of a record file is full. */
        DISK_FULL,
        /** A file operation failed otherwise; the message gives the system's words. */
        FILE_FAILED,
        /** Input that is not whole 30-byte frames. */
        BAD_DATA,
        /** The stream of frames given to a player failed while it was read. */
        STREAM_FAILED,
        /** The library did not end an operation in time after a stop. */
        TIMED_OUT,
        /** Memory ran out in the native library. */
        OUT_OF_MEMORY,
        /** A listener threw; the exception is the cause. */
        LISTENER_FAILED,
        /** A failure the library did not classify; the message gives its words. */
        FAILED
    }

    /** Why the operation failed. */
    private final Reason reason;
    /** The library's own text, or null. */
    private final String libraryText;

    /**
     * @param reason why it failed
     * @param message what failed
     * @throws NullPointerException when {@code reason} or {@code message} is null
     */
    public SpeechException(Reason reason, String message) {
        this(reason, message, null, null);
    }

    /**
     * @param reason why it failed
     * @param message what failed
     * @param cause the exception behind it, or null
     * @throws NullPointerException when {@code reason} or {@code message} is null
     */
    public SpeechException(Reason reason, String message, Throwable cause) {
        this(reason, message, null, cause);
    }

    SpeechException(Reason reason, String message, String libraryText, Throwable cause) {
        super(Objects.requireNonNull(message, "message"), cause);
        this.reason = Objects.requireNonNull(reason, "reason");
        this.libraryText = libraryText;
    }

    /**
     * Why the operation failed.
     *
     * @return the reason, never null
     */
    public Reason reason() {
        return reason;
    }

    /**
     * The native library's own text for the failure, as the class {@code NativeAudio}
     * reports it, when the failure came from the library.
     *
     * @return the text, or empty for failures this package found itself
     */
    public Optional<String> libraryText() {
        return Optional.ofNullable(libraryText);
    }
}
