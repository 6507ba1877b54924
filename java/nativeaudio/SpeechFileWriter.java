package nativeaudio;

import java.io.File;
import java.io.IOException;
import java.io.OutputStream;
import java.nio.file.Files;
import java.util.Objects;
import javax.sound.sampled.AudioFileFormat;
import javax.sound.sampled.AudioFormat;
import javax.sound.sampled.AudioInputStream;
import javax.sound.sampled.AudioSystem;
import javax.sound.sampled.spi.AudioFileWriter;

/**
 * The javax.sound service provider that writes encoded speech files:
 * {@code AudioSystem.write(audio, SpeechCodec.FILE_TYPE, new File("speech.enc"))} encodes
 * PCM that the JDK converts to 16 kHz 16-bit mono, as {@link SpeechCodec#encodeAll(AudioInputStream)}
 * does (padded to whole frames and followed by the codec's delay in silence). For 16 kHz
 * mono input the frames are those of {@code speechcodec encode}.
 *
 * <p>Registered in {@code META-INF/services} and by {@code provides} in the module
 * {@code nativeaudio}. Encoding needs the native library. Null arguments are refused
 * with a {@link NullPointerException}; writing blocks while the stream is read.
 */
public final class SpeechFileWriter extends AudioFileWriter {
    /** Made by the JDK's service loader. */
    public SpeechFileWriter() {
    }

    /**
     * The one type written.
     *
     * @return {@link SpeechCodec#FILE_TYPE}
     */
    @Override
    public AudioFileFormat.Type[] getAudioFileTypes() {
        return new AudioFileFormat.Type[] {SpeechCodec.FILE_TYPE};
    }

    /**
     * The type written for this stream: none when the JDK cannot convert its format to
     * the codec's.
     *
     * @param stream the audio
     * @return {@link SpeechCodec#FILE_TYPE}, or nothing
     */
    @Override
    public AudioFileFormat.Type[] getAudioFileTypes(AudioInputStream stream) {
        AudioFormat format = Objects.requireNonNull(stream, "stream").getFormat();
        boolean convertible = format.matches(SpeechCodec.PCM_FORMAT)
                || AudioSystem.isConversionSupported(SpeechCodec.PCM_FORMAT, format);
        return convertible ? getAudioFileTypes() : new AudioFileFormat.Type[0];
    }

    /**
     * Encodes the stream to its end into {@code out}.
     *
     * @param stream PCM that the JDK converts to the codec's format
     * @param fileType {@link SpeechCodec#FILE_TYPE}
     * @param out where the frames go; not closed
     * @return the bytes written
     * @throws IllegalArgumentException when the type is another, or the format cannot be converted
     * @throws IOException when reading or writing fails
     */
    @Override
    public int write(AudioInputStream stream, AudioFileFormat.Type fileType, OutputStream out) throws IOException {
        Objects.requireNonNull(out, "out");
        byte[] frames = encode(stream, fileType);
        out.write(frames);
        return frames.length;
    }

    /**
     * Encodes the stream to its end into a file, created or replaced.
     *
     * @param stream PCM that the JDK converts to the codec's format
     * @param fileType {@link SpeechCodec#FILE_TYPE}
     * @param out the file
     * @return the bytes written
     * @throws IllegalArgumentException when the type is another, or the format cannot be converted
     * @throws IOException when reading or writing fails
     */
    @Override
    public int write(AudioInputStream stream, AudioFileFormat.Type fileType, File out) throws IOException {
        Objects.requireNonNull(out, "out");
        byte[] frames = encode(stream, fileType);
        Files.write(out.toPath(), frames);
        return frames.length;
    }

    private static byte[] encode(AudioInputStream stream, AudioFileFormat.Type fileType) throws IOException {
        Objects.requireNonNull(stream, "stream");
        Objects.requireNonNull(fileType, "fileType");
        if (!fileType.equals(SpeechCodec.FILE_TYPE)) {
            throw new IllegalArgumentException("this writer writes only " + SpeechCodec.FILE_TYPE + ", not " + fileType);
        }
        try {
            return SpeechCodec.encodeAll(stream);
        } catch (UnsatisfiedLinkError e) {
            throw new IOException("cannot encode: " + e.getMessage(), e);
        }
    }
}
