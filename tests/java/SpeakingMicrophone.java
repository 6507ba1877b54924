import org.junit.jupiter.api.extension.AfterEachCallback;
import org.junit.jupiter.api.extension.BeforeAllCallback;
import org.junit.jupiter.api.extension.BeforeEachCallback;
import org.junit.jupiter.api.extension.ExtensionContext;

/**
 * The private sound server's microphone speaking a speech sample over and over during
 * each test: the sample is read once per class, the microphone opened before each test
 * and closed after it. Register it as a static field with {@code @RegisterExtension}.
 */
final class SpeakingMicrophone implements BeforeAllCallback, BeforeEachCallback, AfterEachCallback {
    private final String sampleName;
    private short[] speech;
    private SoundServer.Microphone microphone;

    SpeakingMicrophone(String sampleName) {
        this.sampleName = sampleName;
    }

    /** What the microphone speaks. */
    short[] speech() {
        return speech;
    }

    @Override
    public void beforeAll(ExtensionContext context) throws Exception {
        speech = Speech.sample(sampleName);
    }

    @Override
    public void beforeEach(ExtensionContext context) throws Exception {
        microphone = new SoundServer.Microphone(speech);
    }

    @Override
    public void afterEach(ExtensionContext context) {
        if (microphone != null) {
            microphone.close();
            microphone = null;
        }
    }
}
