import java.nio.charset.Charset;
import java.nio.charset.StandardCharsets;
import java.util.Locale;

/**
 * Speech recording and playback through the native library {@code nativeaudio}.
 *
 * <p>Sound is 16 kHz, 16-bit, mono. It travels as encoded frames of 30 bytes, each
 * standing for 15 ms of speech (16 000 bit/s); encoded files are a plain run of such
 * frames. One recording or one playback runs at a time, on the library's own threads;
 * a program starts it and then polls, typically every 10 to 50 ms:
 *
 * <pre>{@code
 * NativeAudio.NewJavaClass16k();
 * NativeAudio.RecordFile("speech.enc");
 * double[] time = new double[1];
 * byte[] error = new byte[NativeAudio.ERROR_TEXT_BYTES];
 * while (!NativeAudio.FunIsStopRecording(time)) {
 *     if (NativeAudio.FunGetTimeRecording(time)) {
 *         System.out.printf("%.2f s, level %d%n", time[0], NativeAudio.FunGetMaxSample());
 *         if (time[0] >= 5.0) {
 *             NativeAudio.Stop();
 *         }
 *     }
 *     if (NativeAudio.FunGetError(error)) {
 *         System.err.println(NativeAudio.textOf(error));
 *     }
 *     Thread.sleep(20);
 * }
 * NativeAudio.DeleteJavaClass16k();
 * }</pre>
 *
 * <p>The process has one controller for this class. The package {@code nativeaudio}
 * runs its recorders and players on controllers of their own, and the two never run at
 * once: while a recorder or player of the package runs, the four starts of this class
 * return false and change nothing (no error text), as when an operation of this class
 * runs; while an operation of this class runs, the package's starts fail.
 *
 * <p>Reports are given once: a {@code FunIs...} or {@code FunGet...} method that returns
 * true has consumed its news, and the next call returns false until there is more.
 * Failures of a running operation (a file that cannot be opened, the sound server going
 * away) do not throw: they show as one error text from {@link #FunGetError} and then as
 * the stop report. Apart from {@link #GetVersion} and {@link #DeleteJavaClass16k}, a
 * method called while no controller exists, or with a null array or one shorter than it
 * reads or writes, returns false (or 0) and does nothing.
 *
 * <p>All methods are static and may be called from any thread; the polling methods may
 * run on other threads than the one that starts and stops. The class lies in the unnamed
 * package, as its native methods' names require, so code calling it does too.
 *
 * <p>The native library is loaded when the class is first used: from
 * {@code java.library.path} when it is there, otherwise from the copy inside this jar
 * for the running system. The system property {@code nativeaudio.library} names a
 * library file to load instead; {@code nativeaudio.extract.dir} names the folder the
 * packed copy is extracted to (by default {@code java.io.tmpdir}), for machines whose
 * temporary folder does not allow running code.
 */
public final class NativeAudio {
    /** Bytes of one encoded frame (240 samples, 15 ms). */
    public static final int FRAME_BYTES = 30;
    /** Bytes that {@link #GetBuffer} writes: one recorded block of three frames, 45 ms. */
    public static final int RECORD_BLOCK_BYTES = 90;
    /** Most bytes {@link #SetBuffer} accepts at once: ten frames, 150 ms. */
    public static final int PLAY_PIECE_MAX_BYTES = 300;
    /** Size of the array {@link #FunGetError} needs: 256 bytes of text and a zero byte. */
    public static final int ERROR_TEXT_BYTES = 257;

    private static final Charset TEXT_CHARSET =
            textCharset(System.getProperty("os.name", ""), System.getProperty("native.encoding"));

    static {
        NativeAudioLoader.load();
    }

    /**
     * Creates an instance for callers that call the methods through an object
     * ({@code new NativeAudio().RecordBuffer()}). The instance holds nothing: every
     * method is static and acts on the one process-wide controller, whichever way it
     * is called. Creating it loads the library like any first use of the class. May be
     * called from any thread; does not block beyond that first load; throws what a
     * failed load throws ({@code UnsatisfiedLinkError}), nothing else.
     */
    public NativeAudio() {
    }

    /** Returns 101. Needs no controller. */
    public static native int GetVersion();

    /**
     * Creates the audio controller; every other method needs it. A controller that
     * already exists is stopped and destroyed first.
     *
     * @return true when the controller was created, false when memory ran out
     * @throws IllegalStateException when the system has no sound mixer; its message is
     *     "Отсутствуют микшеры!"
     */
    public static native boolean NewJavaClass16k();

    /** Stops whatever runs and destroys the controller. Always true. */
    public static native boolean DeleteJavaClass16k();

    /**
     * Starts recording into an encoded file, created or truncated.
     *
     * @return false when recording or playback already runs, here or in the package
     *     {@code nativeaudio} (nothing changes), or when
     *     the name is null or contains the character U+0000; otherwise true, also when
     *     the file cannot be created: that failure shows as an error text and a stop report
     */
    public static native boolean RecordFile(String fileName);

    /**
     * Starts recording into memory; take the frames with {@link #GetBuffer}. The device
     * starts after about half a second.
     *
     * @return false when recording or playback already runs, here or in the package
     *     {@code nativeaudio}; otherwise true
     */
    public static native boolean RecordBuffer();

    /**
     * Starts playing an encoded file.
     *
     * @return as {@link #RecordFile}: a missing file shows as an error text ending with
     *     its name, and a stop report
     */
    public static native boolean PlayFile(String fileName);

    /**
     * Starts playback of frames that {@link #SetBuffer} hands over.
     *
     * @return false when recording or playback already runs, here or in the package
     *     {@code nativeaudio}, or the start failed
     */
    public static native boolean PlayBuffer();

    /** Pauses or resumes: true when this call paused, false when it resumed or nothing runs. */
    public static native boolean Pause();

    /** Stops recording or playback; may block for up to a second. True (false only without a controller). */
    public static native boolean Stop();

    /**
     * Takes the oldest recorded block, encoded.
     *
     * @param frames at least {@link #RECORD_BLOCK_BYTES} long; bytes 0..89 receive three frames
     * @return true when a block was written; false when none waits or nothing records
     *     (the array is then unchanged)
     */
    public static native boolean GetBuffer(byte[] frames);

    /**
     * During playback, discards the queued sound: the next {@link #SetBuffer} starts the
     * stream afresh with the time at zero. During recording, restarts the time from zero.
     *
     * @return false when nothing runs
     */
    public static native boolean ResetBuffer();

    /**
     * Hands encoded frames to the playback. The first twelve pieces of a stream are
     * taken at once; after that pieces are taken and refused in turn, which paces the
     * caller: offer a refused piece again on a later call.
     *
     * @param frames the frames; at least {@code length} long
     * @param length bytes to play from the start of {@code frames}: whole frames, at most
     *     {@link #PLAY_PIECE_MAX_BYTES}; bytes after the last whole frame are ignored, and a
     *     piece without a whole frame is taken and changes nothing unless it is the last; 0
     *     with {@code last} ends the stream
     * @param last true for the final piece: playback ends once it has been heard. Pieces
     *     after it are refused, with an error text, until {@link #ResetBuffer} starts a new
     *     stream
     * @return true when the piece was taken; false when nothing plays or it was refused
     */
    public static native boolean SetBuffer(byte[] frames, int length, boolean last);

    /** True once after playback ended, with {@code time[0]} the final time in seconds. */
    public static native boolean FunIsStopPlaying(double[] time);

    /** True when the playback time changed since the last call, with {@code time[0]} in seconds. */
    public static native boolean FunGetTimePlaying(double[] time);

    /** True once after recording ended, with {@code time[0]} the final time in seconds. */
    public static native boolean FunIsStopRecording(double[] time);

    /** True when the recording time changed since the last call, with {@code time[0]} in seconds. */
    public static native boolean FunGetTimeRecording(double[] time);

    /**
     * Takes the error text of the current operation, once.
     *
     * @param text at least {@link #ERROR_TEXT_BYTES} long; receives the text as
     *     zero-terminated bytes, at most 256 of them and cut between characters: UTF-8 on
     *     Linux, the system's ANSI code page on Windows. Turn them into a String with
     *     {@link #textOf}, which decodes them in that encoding
     * @return true when a text not yet reported was written
     */
    public static native boolean FunGetError(byte[] text);

    /** The loudest sample level (0..32767) recorded since the last call; 0 afterwards. */
    public static native int FunGetMaxSample();

    /** True from the start of a playback until its queue first filled up. */
    public static native boolean FunGetIsBuffering();

    /**
     * The text of a zero-terminated byte string such as {@link #FunGetError} writes: the
     * bytes before the first zero byte (or all of them), decoded in the encoding the
     * library writes its texts in on this system: UTF-8 on Linux, the system's ANSI code
     * page on Windows (the system property {@code native.encoding}).
     */
    public static String textOf(byte[] text) {
        return textOf(text, TEXT_CHARSET);
    }

    // The bytes before the first zero byte, decoded with `charset`.
    static String textOf(byte[] text, Charset charset) {
        int length = 0;
        while (length < text.length && text[length] != 0) {
            length++;
        }
        return new String(text, 0, length, charset);
    }

    // The encoding of the library's byte texts on the system named `osName`, whose
    // own encoding (the ANSI code page on Windows) is `nativeEncoding`.
    static Charset textCharset(String osName, String nativeEncoding) {
        if (!osName.toLowerCase(Locale.ROOT).startsWith("windows") || nativeEncoding == null) {
            return StandardCharsets.UTF_8;
        }
        try {
            return Charset.forName(nativeEncoding);
        } catch (IllegalArgumentException unknown) {
            return Charset.defaultCharset();
        }
    }
}
