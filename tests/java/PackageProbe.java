import nativeaudio.AudioLibrary;
import nativeaudio.SpeechCodec;
import nativeaudio.internal.NativeLibrary;

/**
 * Run in a JVM of its own by PackageLoaderTest: whether the package reaches the library,
 * from where, and whether NativeAudio shares it. Prints one line.
 */
final class PackageProbe {
    private PackageProbe() {
    }

    public static void main(String[] args) {
        if (!AudioLibrary.isAvailable()) {
            System.out.println("unavailable " + AudioLibrary.unavailableReason().orElseThrow());
            return;
        }
        int frames = SpeechCodec.encodeAll(new short[240]).length / SpeechCodec.FRAME_BYTES;
        System.out.println(AudioLibrary.version() + " " + NativeAudio.GetVersion() + " " + frames + " "
                + NativeLibrary.loadedFrom());
    }
}
