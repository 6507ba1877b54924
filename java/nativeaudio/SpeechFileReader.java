package nativeaudio;

import java.io.BufferedInputStream;
import java.io.ByteArrayInputStream;
import java.io.File;
import java.io.IOException;
import java.io.InputStream;
import java.net.URL;
import java.net.URLConnection;
import java.nio.ByteBuffer;
import java.nio.ByteOrder;
import java.nio.charset.StandardCharsets;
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
 * bytes tells them from other data. This reader therefore knows them by the extension
 * {@value SpeechCodec#FILE_EXTENSION} of a {@link File} or {@link URL}, and refuses every
 * {@link InputStream}, which has no name, with an {@link UnsupportedAudioFileException}.
 * A file or URL with the extension is refused the same way, so that {@code AudioSystem}
 * goes on to its other readers, when its bytes are not whole frames or begin with the
 * header of another sound format (RIFF/WAVE, AIFF, AU, Ogg, FLAC, MP3 with ID3, CAF,
 * MIDI). Files and URLs follow one rule: the size is checked before anything is decoded
 * (a URL whose server does not tell the size is read into memory first).
 *
 * <p>Registered in {@code META-INF/services} and by {@code provides} in the module
 * {@code nativeaudio}; the JDK finds it, programs need not use this class. Decoding
 * needs the native library: when it cannot be loaded, a file with the extension fails
 * with an {@link IOException}, as does a folder with the extension. Null arguments are
 * refused with a {@link NullPointerException}.
 */
public final class SpeechFileReader extends AudioFileReader {
    private static final int READ_FRAMES = 64;
    /** Bytes at the start of a file compared with the headers of other formats. */
    private static final int HEADER_BYTES = 4;
    /** The first bytes of other sound formats, with their names for the message. */
    private static final String[][] FOREIGN_HEADERS = {
        {"RIFF", "RIFF (WAVE)"}, {"RIFX", "RIFF (WAVE)"}, {"RF64", "RF64 (WAVE)"}, {"FORM", "AIFF"},
        {".snd", "AU"}, {"OggS", "Ogg"}, {"fLaC", "FLAC"}, {"ID3", "MP3"}, {"caff", "CAF"}, {"MThd", "MIDI"},
    };
    /** Size of a source whose size is not known before it is read. */
    private static final long UNKNOWN_SIZE = -1;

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
     * @return the type {@link SpeechCodec#FILE_TYPE}, decoded format and length
     * @throws UnsupportedAudioFileException when the path lacks the extension, or the
     *     bytes are not whole frames or begin with another format's header
     * @throws IOException when the URL cannot be read
     */
    @Override
    public AudioFileFormat getAudioFileFormat(URL url) throws UnsupportedAudioFileException, IOException {
        try (Source source = Source.of(Objects.requireNonNull(url, "url"))) {
            return format(source.size);
        }
    }

    /**
     * The format of an encoded file with the extension.
     *
     * @param file the file
     * @return the type {@link SpeechCodec#FILE_TYPE}, decoded format and length in samples
     * @throws UnsupportedAudioFileException when the name lacks the extension, or the
     *     bytes are not whole frames or begin with another format's header
     * @throws IOException when the file cannot be read or is a folder
     */
    @Override
    public AudioFileFormat getAudioFileFormat(File file) throws UnsupportedAudioFileException, IOException {
        try (Source source = Source.of(Objects.requireNonNull(file, "file"))) {
            return format(source.size);
        }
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
     * @return 16 kHz 16-bit mono PCM of known length, decoded as it is read
     * @throws UnsupportedAudioFileException when the path lacks the extension, or the
     *     bytes are not whole frames or begin with another format's header
     * @throws IOException when the URL cannot be read
     */
    @Override
    public AudioInputStream getAudioInputStream(URL url) throws UnsupportedAudioFileException, IOException {
        return decoding(Source.of(Objects.requireNonNull(url, "url")));
    }

    /**
     * The decoded speech of an encoded file with the extension.
     *
     * @param file the file
     * @return 16 kHz 16-bit mono PCM of known length, decoded as it is read
     * @throws UnsupportedAudioFileException when the name lacks the extension, or the
     *     bytes are not whole frames or begin with another format's header
     * @throws IOException when the file cannot be read or is a folder
     */
    @Override
    public AudioInputStream getAudioInputStream(File file) throws UnsupportedAudioFileException, IOException {
        return decoding(Source.of(Objects.requireNonNull(file, "file")));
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

    /**
     * An opened file or URL with the extension, its size known and its bytes checked:
     * whole frames, no other format's header.
     */
    private static final class Source implements AutoCloseable {
        final InputStream bytes;
        final long size;
        final String name;

        private Source(InputStream bytes, long size, String name) {
            this.bytes = bytes;
            this.size = size;
            this.name = name;
        }

        static Source of(File file) throws UnsupportedAudioFileException, IOException {
            requireExtension(file.getName());
            if (file.isDirectory()) {
                throw new IOException("cannot read " + file + ": it is a folder");
            }
            long size = Files.size(file.toPath());
            return checked(Files.newInputStream(file.toPath()), size, file.toString());
        }

        static Source of(URL url) throws UnsupportedAudioFileException, IOException {
            requireExtension(url.getPath());
            URLConnection connection = url.openConnection();
            long size = connection.getContentLengthLong();
            return checked(connection.getInputStream(), size < 0 ? UNKNOWN_SIZE : size, url.toString());
        }

        /** Checks the opened bytes, closing them when they are refused or the check fails. */
        private static Source checked(InputStream opened, long size, String name)
                throws UnsupportedAudioFileException, IOException {
            InputStream in = opened;
            try {
                if (size == UNKNOWN_SIZE) {
                    byte[] all = opened.readAllBytes();
                    opened.close();
                    in = new ByteArrayInputStream(all);
                    size = all.length;
                }
                if (size % SpeechCodec.FRAME_BYTES != 0) {
                    throw new UnsupportedAudioFileException(name + " holds " + size
                            + " bytes, which are not whole frames (a partial frame of "
                            + size % SpeechCodec.FRAME_BYTES + " bytes at the end); frames are "
                            + SpeechCodec.FRAME_BYTES + " bytes");
                }
                BufferedInputStream buffered = new BufferedInputStream(in);
                buffered.mark(HEADER_BYTES);
                byte[] head = buffered.readNBytes(HEADER_BYTES);
                buffered.reset();
                refuseForeignHeader(head, name);
                return new Source(buffered, size, name);
            } catch (UnsupportedAudioFileException | IOException | RuntimeException e) {
                in.close();
                throw e;
            }
        }

        private static void refuseForeignHeader(byte[] head, String name) throws UnsupportedAudioFileException {
            String start = new String(head, StandardCharsets.ISO_8859_1);
            for (String[] header : FOREIGN_HEADERS) {
                if (start.startsWith(header[0])) {
                    throw new UnsupportedAudioFileException(name + " begins with the header of a " + header[1]
                            + " file, not with encoded speech frames");
                }
            }
        }

        @Override
        public void close() throws IOException {
            bytes.close();
        }
    }

    private static AudioFileFormat format(long size) {
        return new AudioFileFormat(SpeechCodec.FILE_TYPE, SpeechCodec.PCM_FORMAT, samples(size));
    }

    /** Samples decoded from {@code size} bytes of frames, the delay dropped; NOT_SPECIFIED when too many. */
    private static int samples(long size) {
        long samples = Math.max(0, size / SpeechCodec.FRAME_BYTES * SpeechCodec.FRAME_SAMPLES
                - SpeechCodec.DELAY_SAMPLES);
        return samples > Integer.MAX_VALUE ? AudioSystem.NOT_SPECIFIED : (int) samples;
    }

    private static AudioInputStream decoding(Source source) throws IOException {
        try {
            return new AudioInputStream(new DecodingStream(source.bytes, source.name), SpeechCodec.PCM_FORMAT,
                    samples(source.size));
        } catch (UnsatisfiedLinkError e) {
            source.close();
            throw new IOException("cannot decode " + source.name + ": " + e.getMessage(), e);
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
