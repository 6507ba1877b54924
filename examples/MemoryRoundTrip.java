import java.io.ByteArrayOutputStream;
import java.util.Arrays;

/**
 * Records three seconds of speech into memory, then plays them back from memory.
 *
 * <p>Run it with nothing but the jar on the class path:
 * <pre>java -cp build/java/nativeaudio.jar examples/MemoryRoundTrip.java</pre>
 */
public final class MemoryRoundTrip {
    private static final double SECONDS = 3.0;
    private static final long POLL_MS = 10;

    private MemoryRoundTrip() {
    }

    public static void main(String[] args) throws InterruptedException {
        NativeAudio.NewJavaClass16k();   // throws IllegalStateException without a sound system
        try {
            byte[] speech = record();
            System.out.printf("recorded %d bytes%n", speech.length);
            play(speech);
        } finally {
            NativeAudio.DeleteJavaClass16k();
        }
    }

    /** Records into memory: take each 90-byte block as it comes, stop after SECONDS. */
    static byte[] record() throws InterruptedException {
        ByteArrayOutputStream speech = new ByteArrayOutputStream();
        byte[] block = new byte[NativeAudio.RECORD_BLOCK_BYTES];
        double[] time = new double[1];
        NativeAudio.RecordBuffer();
        while (!NativeAudio.FunIsStopRecording(time)) {
            while (NativeAudio.GetBuffer(block)) {
                speech.write(block, 0, block.length);
            }
            if (NativeAudio.FunGetTimeRecording(time)) {
                System.out.printf("\rrecording %5.2f s, level %5d", time[0], NativeAudio.FunGetMaxSample());
                if (time[0] >= SECONDS) {
                    NativeAudio.Stop();
                }
            }
            reportError();
            Thread.sleep(POLL_MS);
        }
        // Blocks still queued when the recording stopped are dropped with it.
        System.out.println();
        return speech.toByteArray();
    }

    /** Plays from memory: offer pieces of up to 300 bytes; a refused piece is offered again. */
    static void play(byte[] speech) throws InterruptedException {
        double[] time = new double[1];
        int offset = 0;
        boolean endSent = false;
        NativeAudio.PlayBuffer();
        while (!NativeAudio.FunIsStopPlaying(time)) {
            if (!endSent) {
                int length = Math.min(NativeAudio.PLAY_PIECE_MAX_BYTES, speech.length - offset);
                boolean last = offset + length == speech.length;
                byte[] piece = Arrays.copyOfRange(speech, offset, offset + length);
                if (NativeAudio.SetBuffer(piece, length, last)) {
                    offset += length;
                    endSent = last;
                }
            }
            if (NativeAudio.FunGetTimePlaying(time)) {
                System.out.printf("\rplaying %5.2f s", time[0]);
            }
            reportError();
            Thread.sleep(POLL_MS);
        }
        System.out.printf("%nplayed %.2f s%n", time[0]);
    }

    private static void reportError() {
        byte[] text = new byte[NativeAudio.ERROR_TEXT_BYTES];
        if (NativeAudio.FunGetError(text)) {
            System.out.println("\nerror: " + NativeAudio.textOf(text));
        }
    }
}
