import static org.junit.jupiter.api.Assertions.assertTrue;

import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;

/** Hands encoded frames to a buffer playback the way a Java program does: piece by piece, paced by SetBuffer. */
final class PlayStream {
    private final byte[] frames;
    private int offset;
    private boolean ended;
    /** For each SetBuffer call: whether the piece was accepted. */
    final List<Boolean> answers = new ArrayList<>();

    PlayStream(byte[] frames) {
        this.frames = frames;
    }

    /** Offers the next piece once; true when it was accepted. */
    boolean offer(boolean lastPieceEndsStream) {
        int length = Math.min(NativeAudio.PLAY_PIECE_MAX_BYTES, frames.length - offset);
        boolean last = lastPieceEndsStream && offset + length == frames.length;
        // A fresh array each time, as a program would fill its own buffer.
        byte[] piece = Arrays.copyOfRange(frames, offset, offset + NativeAudio.PLAY_PIECE_MAX_BYTES);
        boolean accepted = NativeAudio.SetBuffer(piece, length, last);
        answers.add(accepted);
        if (accepted) {
            offset += length;
            ended = offset == frames.length;
        }
        return accepted;
    }

    /**
     * Offers the first piece until it is taken: a playback takes pieces once its thread
     * runs, a moment after PlayBuffer.
     */
    void firstPieceTaken(boolean lastPieceEndsStream, long timeoutMs) {
        long deadline = System.nanoTime() + timeoutMs * 1_000_000L;
        while (!offer(lastPieceEndsStream)) {
            assertTrue(System.nanoTime() < deadline, "the first piece was never taken");
            Reports.sleep(Reports.POLL_MS);
        }
    }

    /**
     * Offers pieces until all were accepted, retrying refused ones every {@code pollMs};
     * fails after {@code timeoutMs}.
     */
    void pushAll(boolean endStream, long pollMs, long timeoutMs) {
        long deadline = System.nanoTime() + timeoutMs * 1_000_000L;
        while (!ended) {
            assertTrue(System.nanoTime() < deadline, "the playback took only " + offset + " of "
                    + frames.length + " bytes within " + timeoutMs + " ms");
            if (!offer(endStream)) {
                Reports.sleep(pollMs);
            }
        }
    }
}
