/** Run in a JVM of its own by LoaderTest: loads the library and tells from where. */
final class LoaderProbe {
    private LoaderProbe() {
    }

    public static void main(String[] args) {
        int version = NativeAudio.GetVersion();
        System.out.println(version + " " + NativeAudioLoader.loadedFrom());
    }
}
