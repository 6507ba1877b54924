package nativeaudio;

import java.nio.charset.StandardCharsets;
import java.util.Arrays;
import nativeaudio.SpeechException.Reason;

/**
 * What one wait of the polling thread brought from the library ({@link AudioNatives#awaitReport}):
 * the numbers in {@link #fields}, the recorded blocks, the tapped samples and an error
 * text. One per polling thread, filled again by each wait. The indices and flags are
 * those of the library's jni/OperationReport.h.
 */
final class OperationReport {
    // Indices into the fields.
    private static final int FLAGS = 0;
    private static final int FRAMES = 1;
    private static final int TAKEN_FRAMES = 2;
    private static final int PEAK = 3;
    private static final int DROPPED_BLOCKS = 4;
    private static final int DROPPED_PCM_BLOCKS = 5;
    private static final int BLOCKS = 6;
    private static final int PCM_BLOCKS = 7;
    private static final int SOURCE = 8;
    private static final int REASON = 9;
    private static final int TEXT_LENGTH = 10;
    private static final int WORDS_START = 11;
    private static final int WORDS_END = 12;
    private static final int CAUSE_END = 13;
    static final int FIELD_COUNT = 14;

    // Bits of the flags.
    private static final long TIME_STEP = 1;
    private static final long STOPPED = 2;
    private static final long FAILED = 4;
    private static final long PIECE_TAKEN = 8;
    private static final long MAY_HAVE_MORE = 16;

    // Bits of the wait's flags.
    static final int RECORDS = 1;
    static final int LAST_PIECE = 2;

    /** Blocks one wait takes at the most: 720 ms of sound. */
    private static final int MAX_BLOCKS = 16;
    /** Bytes of a recorded block: three frames. */
    static final int BLOCK_BYTES = 90;
    /** Samples of a block the PCM tap hands over: 45 ms. */
    static final int PCM_BLOCK_SAMPLES = 720;
    /** Bytes of an error text: 256 bytes of text and a zero byte. */
    private static final int ERROR_TEXT_BYTES = 257;

    final long[] fields = new long[FIELD_COUNT];
    final byte[] blocks;
    final short[] pcm;
    final byte[] text = new byte[ERROR_TEXT_BYTES];

    /**
     * @param blocks whether recorded blocks are taken (a recording to memory)
     * @param pcm whether tapped samples are taken
     */
    OperationReport(boolean blocks, boolean pcm) {
        this.blocks = new byte[blocks ? MAX_BLOCKS * BLOCK_BYTES : 0];
        this.pcm = new short[pcm ? MAX_BLOCKS * PCM_BLOCK_SAMPLES : 0];
    }

    private boolean has(long flag) {
        return (fields[FLAGS] & flag) != 0;
    }

    /** The time changed since the last wait: {@link #frames()} is new. */
    boolean timeStepped() {
        return has(TIME_STEP);
    }

    /** The operation ended; {@link #frames()} is its last count. */
    boolean stopped() {
        return has(STOPPED);
    }

    /** The piece passed to the wait was taken. */
    boolean pieceTaken() {
        return has(PIECE_TAKEN);
    }

    /** An array filled up: the next wait should not wait. */
    boolean mayHaveMore() {
        return has(MAY_HAVE_MORE);
    }

    /** The frames the library's time counts: recorded, or heard. */
    long frames() {
        return fields[FRAMES];
    }

    /** The frames of the recorded blocks taken, by this thread or the record file. */
    long takenFrames() {
        return fields[TAKEN_FRAMES];
    }

    /** The largest sample level since the last wait. */
    int peak() {
        return (int) fields[PEAK];
    }

    int droppedBlocks() {
        return (int) fields[DROPPED_BLOCKS];
    }

    int droppedPcmBlocks() {
        return (int) fields[DROPPED_PCM_BLOCKS];
    }

    int blockCount() {
        return (int) fields[BLOCKS];
    }

    /** A copy of recorded block {@code i} (below {@link #blockCount()}). */
    byte[] block(int i) {
        return Arrays.copyOfRange(blocks, i * BLOCK_BYTES, (i + 1) * BLOCK_BYTES);
    }

    int pcmCount() {
        return (int) fields[PCM_BLOCKS];
    }

    /** A copy of tapped block {@code i} (below {@link #pcmCount()}). */
    short[] pcmBlock(int i) {
        return Arrays.copyOfRange(pcm, i * PCM_BLOCK_SAMPLES, (i + 1) * PCM_BLOCK_SAMPLES);
    }

    /** An error was reported: {@link #reason()}, {@link #source()} and the texts tell it. */
    boolean failed() {
        return has(FAILED);
    }

    /** Where the error came from: one of the Failures.SOURCE_ constants, or 0. */
    int source() {
        return (int) fields[SOURCE];
    }

    /** Why it failed, as the library decided. */
    Reason reason() {
        return Failures.reasonAt((int) fields[REASON]);
    }

    /** The library's whole text. */
    String text() {
        return utf8(0, (int) fields[TEXT_LENGTH]);
    }

    /** The text without white space around it. */
    String words() {
        return utf8((int) fields[WORDS_START], (int) fields[WORDS_END]);
    }

    /** The words without the file's name that some file errors end with. */
    String cause() {
        return utf8((int) fields[WORDS_START], (int) fields[CAUSE_END]);
    }

    private String utf8(int from, int to) {
        return new String(text, from, to - from, StandardCharsets.UTF_8);
    }
}
