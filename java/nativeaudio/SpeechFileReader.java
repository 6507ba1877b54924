package nativeaudio;

import java.io.File;
import java.io.IOException;
import java.io.InputStream;
import java.net.URL;
import java.net.URLConnection;
import java.nio.ByteBuffer;
import java.nio.ByteOrder;
import java.nio.file.Files;
import java.util.Locale;
import java.util.Objects;
import javax.sound.sampled.AudioFileFormat;
import javax.sound.sampled.AudioInputStream;
import javax.sound.sampled.AudioSystem;
import javax.sound.sampled.UnsupportedAudioFileException;
import javax.sound.sampled.spi.AudioFileReader;

/**
 * The javax.sound service provider that reads encoded speech files, so that
 * {@code AudioSystem.getAudioInputStream(new File("speech.enc"))} gives their decoded
 * speech: 16 kHz 16-bit mono PCM ({@link SpeechCodec#PCM_FORMAT}), the codec's delay
 * dropped, the same samples as {@code speechcodec decode}.
 *
 * <p>Encoded files are a plain run of 30-byte frames with no header, so nothing in their
 * bytes tells them from other data. This reader therefore knows them only by the
 * extension {@value SpeechCodec#FILE_EXTENSION} of a {@link File} or {@link URL}, and
 * refuses every {@link InputStream} with an {@link UnsupportedAudioFileException}.
 *
 * <p>Registered in {@code META-INF/services} and by {@code provides} in the module
 * {@code nativeaudio}; the JDK finds it, programs need not use this class. Decoding
 * needs the native library: when it cannot be loaded, a file with the extension fails
 * with an {@link IOException}. Null arguments are refused with a
 * {@link NullPointerException}.
 */
public final class SpeechFileReader extends AudioFileReader {
    private static final int READ_FRAMES = 64;

    /** Made by the JDK's service loader. */
    public SpeechFileReader() {
    }

    /**
     * Always refused: a stream of headerless frames cannot be recognised.
     *
     * @param stream any stream; nothing is read
     * @return never
     * @throws UnsupportedAudioFileException always
     */
    @Override
    public AudioFileFormat getAudioFileFormat(InputStream stream) throws UnsupportedAudioFileException {
        Objects.requireNonNull(stream, "stream");
        throw unrecognisable();
    }

    /**
     * The format of an encoded file named by a URL whose path ends with the extension.
     *
     * @param url the file
     * @return the type {@link SpeechCodec#FILE_TYPE}, decoded format and, where the
     *     server tells the size, length
     * @throws UnsupportedAudioFileException when the path lacks the extension
     * @throws IOException when the URL cannot be read
     */
    @Override
    public AudioFileFormat getAudioFileFormat(URL url) throws UnsupportedAudioFileException, IOException {
        requireExtension(Objects.requireNonNull(url, "url").getPath());
        URLConnection connection = url.openConnection();
        long size = connection.getContentLengthLong();
        connection.getInputStream().close();
        return format(size);
    }

    /**
     * The format of an encoded file with the extension.
     *
     * @param file the file
     * @return the type {@link SpeechCodec#FILE_TYPE}, decoded format and length in samples
     * @throws UnsupportedAudioFileException when the name lacks the extension
     * @throws IOException when the file cannot be read or is not whole frames
     */
    @Override
    public AudioFileFormat getAudioFileFormat(File file) throws UnsupportedAudioFileException, IOException {
        requireExtension(Objects.requireNonNull(file, "file").getName());
        return format(wholeFramesSize(file));
    }

    /**
     * Always refused: a stream of headerless frames cannot be recognised.
     *
     * @param stream any stream; nothing is read
     * @return never
     * @throws UnsupportedAudioFileException always
     */
    @Override
    public AudioInputStream getAudioInputStream(InputStream stream) throws UnsupportedAudioFileException {
        Objects.requireNonNull(stream, "stream");
        throw unrecognisable();
    }

    /**
     * The decoded speech of an encoded file named by a URL whose path ends with the
     * extension.
     *
     * @param url the file
     * @return 16 kHz 16-bit mono PCM, decoded as it is read
     * @throws UnsupportedAudioFileException when the path lacks the extension
     * @throws IOException when the URL cannot be read
     */
    @Override
    public AudioInputStream getAudioInputStream(URL url) throws UnsupportedAudioFileException, IOException {
        requireExtension(Objects.requireNonNull(url, "url").getPath());
        URLConnection connection = url.openConnection();
        long size = connection.getContentLengthLong();
        return decoding(connection.getInputStream(), size, url.toString());
    }

    /**
     * The decoded speech of an encoded file with the extension.
     *
     * @param file the file
     * @return 16 kHz 16-bit mono PCM of known length, decoded as it is read
     * @throws UnsupportedAudioFileException when the name lacks the extension
     * @throws IOException when the file cannot be read or is not whole frames
     */
    @Override
    public AudioInputStream getAudioInputStream(File file) throws UnsupportedAudioFileException, IOException {
        requireExtension(Objects.requireNonNull(file, "file").getName());
        long size = wholeFramesSize(file);
        return decoding(Files.newInputStream(file.toPath()), size, file.toString());
    }

    static boolean hasExtension(String name) {
        return name.toLowerCase(Locale.ROOT).endsWith("." + SpeechCodec.FILE_EXTENSION);
    }

    private static void requireExtension(String name) throws UnsupportedAudioFileException {
        if (!hasExtension(name)) {
            throw new UnsupportedAudioFileException("not an encoded speech file: " + name + " does not end with ."
                    + SpeechCodec.FILE_EXTENSION);
        }
    }

    private static UnsupportedAudioFileException unrecognisable() {
        return new UnsupportedAudioFileException("encoded speech frames have no header, so a stream of them"
                + " cannot be recognised; read a file or URL named *." + SpeechCodec.FILE_EXTENSION);
    }

    private static long wholeFramesSize(File file) throws IOException {
        long size = Files.size(file.toPath());
        if (size % SpeechCodec.FRAME_BYTES != 0) {
            throw new IOException(file + " holds " + size + " bytes, which ends with a partial frame of "
                    + size % SpeechCodec.FRAME_BYTES + " bytes; frames are " + SpeechCodec.FRAME_BYTES + " bytes");
        }
        return size;
    }

    private static AudioFileFormat format(long size) {
        return new AudioFileFormat(SpeechCodec.FILE_TYPE, SpeechCodec.PCM_FORMAT, samples(size));
    }

    /** Samples decoded from {@code size} bytes of frames, the delay dropped; NOT_SPECIFIED when unknown. */
    private static int samples(long size) {
        if (size < 0) {
            return AudioSystem.NOT_SPECIFIED;
        }
        long samples = Math.max(0, size / SpeechCodec.FRAME_BYTES * SpeechCodec.FRAME_SAMPLES
                - SpeechCodec.DELAY_SAMPLES);
        return samples > Integer.MAX_VALUE ? AudioSystem.NOT_SPECIFIED : (int) samples;
    }

    private static AudioInputStream decoding(InputStream frames, long size, String name) throws IOException {
        try {
            return new AudioInputStream(new DecodingStream(frames, name), SpeechCodec.PCM_FORMAT, samples(size));
        } catch (UnsatisfiedLinkError e) {
            frames.close();
            throw new IOException("cannot decode " + name + ": " + e.getMessage(), e);
        }
    }

    /** Decodes frames as they are read, dropping the codec's delay from the front. */
    private static final class DecodingStream extends InputStream {
        private final InputStream frames;
        private final String name;
        private final SpeechCodec codec = new SpeechCodec();
        private final byte[] frameBytes = new byte[READ_FRAMES * SpeechCodec.FRAME_BYTES];
        private byte[] pcm = new byte[0];
        private int position;
        private int delayBytesLeft = SpeechCodec.DELAY_SAMPLES * 2;
        private boolean ended;

        DecodingStream(InputStream frames, String name) {
            this.frames = frames;
            this.name = name;
        }

        @Override
        public int read() throws IOException {
            byte[] one = new byte[1];
            return read(one, 0, 1) < 0 ? -1 : one[0] & 0xFF;
        }

        @Override
        public int read(byte[] bytes, int offset, int length) throws IOException {
            Objects.checkFromIndexSize(offset, length, bytes.length);
            if (length == 0) {
                return 0;
            }
            while (position == pcm.length) {
                if (ended || !decodeMore()) {
                    return -1;
                }
            }
            int count = Math.min(length, pcm.length - position);
            System.arraycopy(pcm, position, bytes, offset, count);
            position += count;
            return count;
        }

        private boolean decodeMore() throws IOException {
            int read = frames.readNBytes(frameBytes, 0, frameBytes.length);
            if (read % SpeechCodec.FRAME_BYTES != 0) {
                throw new IOException(name + " ends with a partial frame of " + read % SpeechCodec.FRAME_BYTES
                        + " bytes; frames are " + SpeechCodec.FRAME_BYTES + " bytes");
            }
            if (read == 0) {
                ended = true;
                codec.close();
                return false;
            }
            short[] samples = codec.decode(frameBytes, 0, read);
            ByteBuffer out = ByteBuffer.allocate(samples.length * 2).order(ByteOrder.LITTLE_ENDIAN);
            out.asShortBuffer().put(samples);
            pcm = out.array();
            position = Math.min(delayBytesLeft, pcm.length);
            delayBytesLeft -= position;
            return true;
        }

        @Override
        public int available() {
            return pcm.length - position;
        }

        @Override
        public void close() throws IOException {
            ended = true;
            codec.close();
            frames.close();
        }
    }
}
