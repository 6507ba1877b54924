package nativeaudio;

/**
 * A recording or playback that could not start or that failed while it ran: no
 * microphone or speaker, a file that cannot be created or read, the sound server gone,
 * another operation already running. The message is the library's own text where it
 * gave one (for example the system's message for a file that does not exist).
 */
public class SpeechException extends Exception {
    private static final long serialVersionUID = 1L;

    /** @param message what failed, as the library or this package says it */
    public SpeechException(String message) {
        super(message);
    }

    /**
     * @param message what failed
     * @param cause the exception behind it
     */
    public SpeechException(String message, Throwable cause) {
        super(message, cause);
    }
}
