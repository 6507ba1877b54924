package nativeaudio;

import java.io.ByteArrayInputStream;
import java.io.ByteArrayOutputStream;
import java.io.IOException;
import java.io.InputStream;
import java.lang.ref.Cleaner;
import java.lang.ref.Reference;
import java.nio.ByteBuffer;
import java.nio.ByteOrder;
import java.util.Arrays;
import java.util.ConcurrentModificationException;
import java.util.Objects;
import java.util.concurrent.atomic.AtomicInteger;
import java.util.concurrent.atomic.AtomicReference;
import javax.sound.sampled.AudioFileFormat;
import javax.sound.sampled.AudioFormat;
import javax.sound.sampled.AudioInputStream;
import javax.sound.sampled.AudioSystem;

/**
 * The library's speech codec, with no sound device involved: 240 samples of 16 kHz,
 * 16-bit mono PCM (15 ms) become one 30-byte frame, and back.
 *
 * <p>A codec object codes one stream: its encoder and its decoder each carry state from
 * frame to frame. Encoding runs two frames (480 samples) behind its input: the frame
 * written for samples n..n+239 codes samples n-480..n-241. {@link #finish()} pads the
 * input to whole frames and adds 480 samples of silence, so that the end of the input
 * comes out; decoding gives the samples frame by frame, 480 samples late, and
 * {@link #decodeAll(byte[], boolean)} can trim that delay. These are the conventions of
 * the {@code speechcodec} tool, and both give the same bytes and samples for the same
 * input.
 *
 * <p>A codec object is not to be shared between threads: it refuses a call made while
 * another thread is inside it with a {@link ConcurrentModificationException}, and
 * keeps its stream intact.
 *
 * <p>Close a codec to free its native memory (about 54 kB) when it is done. One that is
 * dropped without {@code close()} is freed by a cleaner once the garbage collector finds
 * it unreachable; since the collector does not see native memory, making many codecs
 * without closing them asks it to run now and then.
 *
 * <p>Null arguments are refused with a {@link NullPointerException} naming the
 * parameter. No method blocks other than for the coding itself.
 */
public final class SpeechCodec implements AutoCloseable {
    /** Samples per second. */
    public static final int SAMPLE_RATE = 16_000;
    /** Samples of one frame, 15 ms. */
    public static final int FRAME_SAMPLES = 240;
    /** Bytes of one encoded frame. */
    public static final int FRAME_BYTES = 30;
    /** Samples by which decoded speech lags the encoder's input: two frames. */
    public static final int DELAY_SAMPLES = 2 * FRAME_SAMPLES;
    /** The PCM format of the codec: 16 kHz, 16-bit signed little-endian, mono. */
    public static final AudioFormat PCM_FORMAT = new AudioFormat(SAMPLE_RATE, 16, 1, true, false);
    /** The duration of one frame: 15 ms. */
    public static final java.time.Duration FRAME_DURATION = java.time.Duration.ofMillis(15);
    /**
     * The file extension ({@value}) by which this package's javax.sound service providers
     * ({@link SpeechFileReader}, {@link SpeechFileWriter}) know an encoded file. The
     * library itself assumes no extension.
     */
    public static final String FILE_EXTENSION = "enc";
    /** The javax.sound file type of encoded files, a plain run of frames with the extension {@value #FILE_EXTENSION}. */
    public static final AudioFileFormat.Type FILE_TYPE = new AudioFileFormat.Type("Speech frames", FILE_EXTENSION);

    private static final int DELAY_FRAMES = DELAY_SAMPLES / FRAME_SAMPLES;
    private static final int READ_FRAMES = 64;

    /** Codecs made and not freed yet, and the count at which the collector is asked to run. */
    private static final AtomicInteger UNFREED = new AtomicInteger();
    private static final int COLLECT_STEP = 1024;
    private static volatile int collectAt = COLLECT_STEP;

    /** The native codec; freed by close() or by the cleaner, whichever comes first. */
    private static final class NativeCodec implements Runnable {
        volatile long handle;

        NativeCodec(long handle) {
            this.handle = handle;
        }

        @Override
        public void run() {
            long freed = handle;
            handle = 0;
            if (freed != 0) {
                CodecNatives.destroy(freed);
                int left = UNFREED.decrementAndGet();
                if (left + COLLECT_STEP < collectAt) {
                    collectAt = left + COLLECT_STEP;
                }
            }
        }
    }

    private final AtomicReference<Thread> user = new AtomicReference<>();
    private final NativeCodec state;
    private final Cleaner.Cleanable cleanable;
    /** Input samples that do not fill a frame yet. */
    private final short[] partial = new short[FRAME_SAMPLES];
    private int partialLength;
    private boolean finished;

    /**
     * Makes a codec for one stream.
     *
     * @throws UnsatisfiedLinkError when the native library cannot be loaded
     *     ({@link AudioLibrary#isAvailable()} tells beforehand)
     * @throws OutOfMemoryError when the native codec cannot be allocated
     */
    public SpeechCodec() {
        collectIfManyUnfreed();
        long handle = CodecNatives.create();
        if (handle == 0) {
            throw new OutOfMemoryError("no memory for a native speech codec");
        }
        UNFREED.incrementAndGet();
        state = new NativeCodec(handle);
        cleanable = OperationRunner.CLEANER.register(this, state);
    }

    // The collector sees a small Java object per codec, not its native memory: once many
    // codecs have been made since the last look, it is asked to find the dropped ones.
    private static void collectIfManyUnfreed() {
        int unfreed = UNFREED.get();
        if (unfreed >= collectAt) {
            collectAt = unfreed + COLLECT_STEP;
            System.gc();
        }
    }

    /**
     * Encodes samples: all whole frames they complete, together with samples held back
     * from earlier calls; the rest is held for the next call or {@link #finish()}.
     *
     * @param pcm 16 kHz mono samples
     * @return the frames, 30 bytes each; possibly none
     * @throws NullPointerException when {@code pcm} is null
     * @throws IllegalStateException after {@link #finish()} or {@link #close()}
     */
    public byte[] encode(short[] pcm) {
        Objects.requireNonNull(pcm, "pcm");
        return encode(pcm, 0, pcm.length);
    }

    /**
     * As {@link #encode(short[])}, for {@code length} samples from {@code offset}.
     *
     * @param pcm 16 kHz mono samples
     * @param offset the first sample
     * @param length how many samples
     * @return the frames, 30 bytes each; possibly none
     * @throws NullPointerException when {@code pcm} is null
     * @throws IndexOutOfBoundsException when the range lies outside {@code pcm}
     * @throws IllegalStateException after {@link #finish()} or {@link #close()}
     */
    public byte[] encode(short[] pcm, int offset, int length) {
        Objects.requireNonNull(pcm, "pcm");
        Objects.checkFromIndexSize(offset, length, pcm.length);
        enter();
        try {
            requireEncoding();
            return encodeHeld(pcm, offset, length);
        } finally {
            leave();
        }
    }

    /**
     * Ends the stream: encodes the samples held back, padded with silence to a whole
     * frame, then two frames of silence that bring the end of the input out.
     *
     * @return the last frames
     * @throws IllegalStateException when already finished or closed
     */
    public byte[] finish() {
        enter();
        try {
            requireEncoding();
            return finishHeld();
        } finally {
            leave();
        }
    }

    /**
     * Encodes a whole stream of PCM of any format the JDK converts to 16 kHz 16-bit mono,
     * then finishes: as {@link #encode(short[])} over all of it and {@link #finish()}.
     *
     * @param audio the audio, read to its end but not closed
     * @return all frames
     * @throws NullPointerException when {@code audio} is null
     * @throws IOException when reading fails
     * @throws IllegalArgumentException when the JDK cannot convert the format
     * @throws IllegalStateException after {@link #finish()} or {@link #close()}
     */
    public byte[] encode(AudioInputStream audio) throws IOException {
        Objects.requireNonNull(audio, "audio");
        AudioInputStream pcm = toCodecFormat(audio);
        enter();
        try {
            requireEncoding();
            ByteArrayOutputStream frames = new ByteArrayOutputStream();
            byte[] bytes = new byte[READ_FRAMES * FRAME_SAMPLES * 2];
            short[] samples = new short[READ_FRAMES * FRAME_SAMPLES];
            int carry = 0;
            while (true) {
                int wanted = bytes.length - carry;
                int read = pcm.readNBytes(bytes, carry, wanted);
                int available = carry + read;
                int count = available / 2;
                ByteBuffer.wrap(bytes, 0, count * 2).order(ByteOrder.LITTLE_ENDIAN).asShortBuffer()
                        .get(samples, 0, count);
                frames.writeBytes(encodeHeld(samples, 0, count));
                // readNBytes gives fewer bytes only at the end; an odd byte there is no sample.
                if (read < wanted) {
                    break;
                }
                carry = available - count * 2;
                if (carry > 0) {
                    bytes[0] = bytes[count * 2];
                }
            }
            frames.writeBytes(finishHeld());
            return frames.toByteArray();
        } finally {
            leave();
        }
    }

    /**
     * Decodes whole frames into samples, 240 per frame, continuing the stream of earlier
     * calls. The samples lag the encoder's input by {@value #DELAY_SAMPLES}.
     *
     * @param frames whole 30-byte frames; any bytes decode
     * @return the samples
     * @throws NullPointerException when {@code frames} is null
     * @throws IllegalArgumentException when the length is not a multiple of 30
     * @throws IllegalStateException after {@link #close()}
     */
    public short[] decode(byte[] frames) {
        Objects.requireNonNull(frames, "frames");
        return decode(frames, 0, frames.length);
    }

    /**
     * As {@link #decode(byte[])}, for {@code length} bytes from {@code offset}.
     *
     * @param frames whole 30-byte frames
     * @param offset the first byte
     * @param length how many bytes: a multiple of 30
     * @return the samples
     * @throws NullPointerException when {@code frames} is null
     * @throws IndexOutOfBoundsException when the range lies outside {@code frames}
     * @throws IllegalArgumentException when the length is not a multiple of 30
     * @throws IllegalStateException after {@link #close()}
     */
    public short[] decode(byte[] frames, int offset, int length) {
        Objects.requireNonNull(frames, "frames");
        Objects.checkFromIndexSize(offset, length, frames.length);
        if (length % FRAME_BYTES != 0) {
            throw new IllegalArgumentException(length + " bytes end with a partial frame of " + length % FRAME_BYTES
                    + " bytes; frames are " + FRAME_BYTES + " bytes");
        }
        enter();
        try {
            requireOpen();
            int count = length / FRAME_BYTES;
            short[] pcm = new short[count * FRAME_SAMPLES];
            if (!CodecNatives.decodeFrames(state.handle, frames, offset, count, pcm, 0)) {
                throw new IllegalStateException("the native decoder refused a checked range");
            }
            return pcm;
        } finally {
            leave();
        }
    }

    /**
     * Stands in for one lost frame, as a receiver does for a frame the network lost: 240
     * samples that continue the speech decoded so far (its last pitch period repeated, less
     * the less periodic it was), in place of the frame's own. Call it once per lost frame, in
     * stream order, then go on decoding the frames that arrive; consecutive losses fade to
     * silence within 45 ms, and the next frame decoded joins without a click. A stream
     * without losses decodes exactly as if this method did not exist.
     *
     * @return {@value #FRAME_SAMPLES} samples
     * @throws IllegalStateException after {@link #close()}
     */
    public short[] conceal() {
        enter();
        try {
            requireOpen();
            short[] pcm = new short[FRAME_SAMPLES];
            if (!CodecNatives.concealFrame(state.handle, pcm, 0)) {
                throw new IllegalStateException("the native decoder refused a checked range");
            }
            return pcm;
        } finally {
            leave();
        }
    }

    /** Returns the decoder to its first state, for a new stream; the encoder is untouched. */
    public void resetDecoder() {
        enter();
        try {
            requireOpen();
            CodecNatives.resetDecoder(state.handle);
        } finally {
            leave();
        }
    }

    /**
     * Frees the native codec. Later calls fail with {@link IllegalStateException}; a
     * second close does nothing.
     *
     * @throws ConcurrentModificationException when another thread is using the codec
     */
    @Override
    public void close() {
        enter();
        try {
            cleanable.clean();
        } finally {
            leave();
        }
    }

    /**
     * Encodes samples as one whole stream, as {@code speechcodec encode --raw} does.
     *
     * @param pcm 16 kHz mono samples
     * @return the frames: one per started 240 samples, and two more
     * @throws NullPointerException when {@code pcm} is null
     */
    public static byte[] encodeAll(short[] pcm) {
        Objects.requireNonNull(pcm, "pcm");
        try (SpeechCodec codec = new SpeechCodec()) {
            byte[] body = codec.encode(pcm);
            byte[] tail = codec.finish();
            byte[] all = Arrays.copyOf(body, body.length + tail.length);
            System.arraycopy(tail, 0, all, body.length, tail.length);
            return all;
        }
    }

    /**
     * Encodes audio as one whole stream; see {@link #encode(AudioInputStream)}.
     *
     * @param audio PCM that the JDK converts to the codec's format; read but not closed
     * @return the frames
     * @throws NullPointerException when {@code audio} is null
     * @throws IOException when reading fails
     * @throws IllegalArgumentException when the JDK cannot convert the format
     */
    public static byte[] encodeAll(AudioInputStream audio) throws IOException {
        Objects.requireNonNull(audio, "audio");
        try (SpeechCodec codec = new SpeechCodec()) {
            return codec.encode(audio);
        }
    }

    /**
     * Decodes frames as one whole stream, as {@code speechcodec decode} does.
     *
     * @param frames whole 30-byte frames
     * @param keepDelay false to drop the first {@value #DELAY_SAMPLES} samples, so that the
     *     output lines up with the encoder's input; true to keep them, as the library plays
     * @return the samples
     * @throws NullPointerException when {@code frames} is null
     * @throws IllegalArgumentException when the length is not a multiple of 30
     */
    public static short[] decodeAll(byte[] frames, boolean keepDelay) {
        Objects.requireNonNull(frames, "frames");
        short[] pcm;
        try (SpeechCodec codec = new SpeechCodec()) {
            pcm = codec.decode(frames);
        }
        if (keepDelay) {
            return pcm;
        }
        return Arrays.copyOfRange(pcm, Math.min(DELAY_SAMPLES, pcm.length), pcm.length);
    }

    /**
     * Decodes frames, delay dropped, into audio that {@code AudioSystem.write} turns into
     * a WAV file.
     *
     * @param frames whole 30-byte frames
     * @return 16 kHz 16-bit mono audio of known length
     * @throws NullPointerException when {@code frames} is null
     * @throws IllegalArgumentException when the length is not a multiple of 30
     */
    public static AudioInputStream decodeToAudio(byte[] frames) {
        Objects.requireNonNull(frames, "frames");
        short[] pcm = decodeAll(frames, false);
        ByteBuffer bytes = ByteBuffer.allocate(pcm.length * 2).order(ByteOrder.LITTLE_ENDIAN);
        bytes.asShortBuffer().put(pcm);
        InputStream in = new ByteArrayInputStream(bytes.array());
        return new AudioInputStream(in, PCM_FORMAT, pcm.length);
    }

    /**
     * The audio in the codec's format, converted by the JDK where it differs.
     *
     * @throws IllegalArgumentException when the JDK cannot convert it
     */
    static AudioInputStream toCodecFormat(AudioInputStream audio) {
        if (audio.getFormat().matches(PCM_FORMAT)) {
            return audio;
        }
        return AudioSystem.getAudioInputStream(PCM_FORMAT, audio);
    }

    private byte[] encodeHeld(short[] pcm, int offset, int length) {
        int total = partialLength + length;
        int frames = total / FRAME_SAMPLES;
        byte[] out = new byte[frames * FRAME_BYTES];
        int at = offset;
        int end = offset + length;
        int written = 0;
        if (frames > 0 && partialLength > 0) {
            int fill = FRAME_SAMPLES - partialLength;
            System.arraycopy(pcm, at, partial, partialLength, fill);
            encodeFrames(partial, 0, 1, out, 0);
            at += fill;
            partialLength = 0;
            written = 1;
        }
        int direct = (end - at) / FRAME_SAMPLES;
        encodeFrames(pcm, at, direct, out, written * FRAME_BYTES);
        at += direct * FRAME_SAMPLES;
        System.arraycopy(pcm, at, partial, partialLength, end - at);
        partialLength += end - at;
        return out;
    }

    private byte[] finishHeld() {
        int frames = (partialLength > 0 ? 1 : 0) + DELAY_FRAMES;
        short[] tail = new short[frames * FRAME_SAMPLES];
        System.arraycopy(partial, 0, tail, 0, partialLength);
        partialLength = 0;
        finished = true;
        byte[] out = new byte[frames * FRAME_BYTES];
        encodeFrames(tail, 0, frames, out, 0);
        return out;
    }

    private void encodeFrames(short[] pcm, int offset, int frames, byte[] out, int outOffset) {
        if (frames > 0 && !CodecNatives.encodeFrames(state.handle, pcm, offset, frames, out, outOffset)) {
            throw new IllegalStateException("the native encoder refused a checked range");
        }
    }

    private void requireOpen() {
        if (state.handle == 0) {
            throw new IllegalStateException("the codec is closed");
        }
    }

    private void requireEncoding() {
        requireOpen();
        if (finished) {
            throw new IllegalStateException("the encoded stream is finished; a new stream needs a new codec");
        }
    }

    // A second thread arriving while one is inside is refused; the same thread may not
    // nest calls either, which the codec's own methods never do.
    private void enter() {
        Thread current = Thread.currentThread();
        if (!user.compareAndSet(null, current)) {
            throw new ConcurrentModificationException("the codec is in use by another thread;"
                    + " a codec object codes one stream and is not shared between threads");
        }
    }

    private void leave() {
        user.set(null);
        // The cleaner must not free the native codec while a call still uses it.
        Reference.reachabilityFence(this);
    }
}
