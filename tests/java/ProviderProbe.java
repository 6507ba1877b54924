import java.io.File;
import javax.sound.sampled.AudioFileFormat;
import javax.sound.sampled.AudioSystem;

/**
 * Run in a JVM of its own by PackageProviderTest, with the jar on the module path: the
 * type and length AudioSystem finds for the file named. Prints one line.
 */
final class ProviderProbe {
    private ProviderProbe() {
    }

    public static void main(String[] args) throws Exception {
        AudioFileFormat format = AudioSystem.getAudioFileFormat(new File(args[0]));
        System.out.println(format.getType() + " " + format.getFrameLength());
    }
}
