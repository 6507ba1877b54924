import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static org.junit.jupiter.api.Assumptions.assumeFalse;

import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.time.Duration;
import java.util.ArrayList;
import java.util.List;
import java.util.concurrent.CopyOnWriteArrayList;
import java.util.concurrent.LinkedBlockingQueue;
import java.util.concurrent.TimeUnit;
import java.util.concurrent.atomic.AtomicInteger;
import nativeaudio.AudioDevice;
import nativeaudio.AudioDevices;
import nativeaudio.DeviceChange;
import nativeaudio.DeviceEvent;
import nativeaudio.DeviceWatch;
import nativeaudio.RecordingListener;
import nativeaudio.RecordingOptions;
import nativeaudio.SpeechCodec;
import nativeaudio.SpeechException;
import nativeaudio.SpeechPlayer;
import nativeaudio.SpeechRecorder;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.Timeout;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.CsvSource;
import org.junit.jupiter.params.provider.ValueSource;

/**
 * Choosing devices on the private sound server, beside its default microphone and speaker
 * "spk" (what feeds the microphone is played into the sink "mic"): null sinks loaded for
 * one test each are listed, played on and recorded from bit for bit, unloaded while in
 * use, and reported by a device watch.
 */
@Timeout(120)
class PackageDeviceTest {
    /** How long the last sound played takes to reach the recording of a monitor. */
    private static final long SPEAKER_LATENCY_MS = 300;

    @TempDir
    static Path scratch;
    private static short[] answer;
    private static byte[] prompt;

    @BeforeAll
    static void speech() throws Exception {
        answer = Speech.sample("Front_Center");
        prompt = Speech.encode(Speech.sample("Front_Left"), scratch);
    }

    /** A null sink "name" (its monitor "name.monitor") at 16 kHz mono, loaded until closed. */
    static final class NullSink implements AutoCloseable {
        final String name;
        private String module;

        NullSink(String name) throws Exception {
            this.name = name;
            // PulseAudio's null sink rewinds what it rendered, which its monitor would hear
            // twice; PipeWire's has no rewinds and takes no such option.
            String options = pactl("info").contains("PipeWire") ? "" : " norewinds=1";
            module = pactl(("load-module module-null-sink sink_name=" + name + " sink_properties=device.description="
                    + name + " format=s16le rate=16000 channels=1" + options).split(" ")).strip();
            assertTrue(module.matches("\\d+"), "module-null-sink " + name + " not loaded: " + module);
        }

        String monitor() {
            return name + ".monitor";
        }

        void unload() throws IOException {
            if (module != null) {
                try {
                    pactl("unload-module", module);
                } catch (InterruptedException e) {
                    Thread.currentThread().interrupt();
                    throw new IOException("interrupted while unloading " + name, e);
                }
                module = null;
            }
        }

        @Override
        public void close() throws IOException {
            unload();
        }
    }

    /** Runs pactl on the server of PULSE_SERVER and returns what it printed. */
    static String pactl(String... arguments) throws IOException, InterruptedException {
        List<String> command = new java.util.ArrayList<>(List.of("pactl"));
        command.addAll(List.of(arguments));
        Process process = new ProcessBuilder(command).redirectErrorStream(true).start();
        byte[] output = process.getInputStream().readAllBytes();
        if (!process.waitFor(10, TimeUnit.SECONDS)) {
            process.destroyForcibly();
            throw new AssertionError("pactl " + String.join(" ", arguments) + " hangs");
        }
        return new String(output, StandardCharsets.UTF_8);
    }

    /** The server's default "Sink" or "Source", as pactl info tells it. */
    private static String serverDefault(String kind) throws Exception {
        String prefix = "Default " + kind + ": ";
        return pactl("info").lines().filter(line -> line.startsWith(prefix)).findFirst()
                .orElseThrow(() -> new AssertionError("pactl info tells no default " + kind))
                .substring(prefix.length()).strip();
    }

    private static AudioDevice find(List<AudioDevice> devices, String id) {
        return devices.stream().filter(device -> device.id().equals(id)).findFirst()
                .orElseThrow(() -> new AssertionError(id + " not listed in " + devices));
    }

    @Test
    void listsLoadedDevicesWithTheirNamesTheDefaultFirstAndMonitorsMarked() throws Exception {
        try (NullSink speaker2 = new NullSink("speaker2")) {
            List<AudioDevice> speakers = AudioDevices.speakers();
            assertEquals(serverDefault("Sink"), speakers.get(0).id(), "the default speaker first: " + speakers);
            assertTrue(speakers.get(0).isDefault());
            AudioDevice chosen = find(speakers, "speaker2");
            assertEquals("speaker2", chosen.name());
            assertEquals("speaker2", chosen.toString());
            assertFalse(chosen.isDefault() || chosen.isMonitor() || chosen.isCapture(), "speaker2's marks");
            assertEquals(16000, chosen.sampleRate());
            assertEquals(1, chosen.channels());
            assertEquals(1, speakers.stream().filter(AudioDevice::isDefault).count(), "one default: " + speakers);

            List<AudioDevice> capture = AudioDevices.captureDevices();
            assertTrue(capture.get(0).isDefault() && capture.get(0).id().equals(serverDefault("Source")),
                    "the default source first: " + capture);
            AudioDevice monitor = find(capture, speaker2.monitor());
            assertTrue(monitor.isMonitor() && monitor.isCapture() && !monitor.isDefault(), "speaker2's monitor");
            assertFalse(monitor.equals(chosen), "a monitor equals its sink");
            assertEquals(chosen, find(AudioDevices.speakers(), "speaker2"), "the same device listed again");
            assertTrue(AudioDevices.microphones().stream().noneMatch(AudioDevice::isMonitor), "monitors among"
                    + " the microphones");

            assertThrows(IllegalArgumentException.class, () -> SpeechPlayer.play(prompt, monitor, played -> { }, 1));
            assertThrows(IllegalArgumentException.class,
                    () -> SpeechRecorder.recordToMemory(chosen, new RecordingListener() { }));
        }
        assertTrue(AudioDevices.speakers().stream().noneMatch(device -> device.id().equals("speaker2")),
                "speaker2 still listed once unloaded");
    }

    @Test
    void aSavedIdFindsItsDeviceWhileItIsThereAndNothingOnceItIsGone() throws Exception {
        try (NullSink saved = new NullSink("saved")) {
            assertEquals(find(AudioDevices.speakers(), "saved"), AudioDevices.speaker("saved").orElseThrow());
            AudioDevice monitor = AudioDevices.captureDevice(saved.monitor()).orElseThrow();
            assertTrue(monitor.isMonitor() && monitor.isCapture(), "the monitor by its id: " + monitor);
            // Ids are per direction: a sink's is no capture device's, a monitor's no speaker's.
            assertTrue(AudioDevices.captureDevice("saved").isEmpty(), "the sink found as a capture device");
            assertTrue(AudioDevices.speaker(saved.monitor()).isEmpty(), "the monitor found as a speaker");
            saved.unload();
            assertTrue(AudioDevices.speaker("saved").isEmpty(), "an unloaded sink found");
            assertTrue(AudioDevices.captureDevice(saved.monitor()).isEmpty(), "an unloaded monitor found");
        }
        assertEquals(serverDefault("Sink"), AudioDevices.speaker(serverDefault("Sink")).orElseThrow().id());
        assertThrows(NullPointerException.class, () -> AudioDevices.speaker(null));
        assertThrows(NullPointerException.class, () -> AudioDevices.captureDevice(null));
    }

    @Test
    void playsOnTheChosenSpeakerSampleForSampleAndNothingOnTheDefault() throws Exception {
        short[] heard;
        short[] heardByDefault;
        try (NullSink speaker2 = new NullSink("speaker2")) {
            AudioDevice chosen = find(AudioDevices.speakers(), "speaker2");
            try (SoundServer.Speaker monitor = new SoundServer.Speaker(scratch.resolve("speaker2.raw"),
                    speaker2.monitor());
                    SoundServer.Speaker defaultSpeaker = new SoundServer.Speaker(scratch.resolve("spk.raw"));
                    SpeechPlayer player = SpeechPlayer.play(prompt, chosen, played -> { }, 1.0)) {
                player.awaitEnd(Duration.ofSeconds(20));
                monitor.awaitFurther(SPEAKER_LATENCY_MS);
                defaultSpeaker.awaitFurther(SPEAKER_LATENCY_MS);
                heard = monitor.finish();
                heardByDefault = defaultSpeaker.finish();
            }
        }
        Speech.assertContainsExactly(heard, Speech.decode(prompt, true, scratch), "the prompt on speaker2");
        for (short sample : heardByDefault) {
            assertEquals(0, sample, "the default speaker played sound");
        }
    }

    @Test
    void recordsFromTheChosenSourceExactlyTheEncodingOfWhatWasPlayedIntoIt() throws Exception {
        PackageDuplexTest.PcmBlocks pcm = new PackageDuplexTest.PcmBlocks();
        PackageRecorderTest.Collected collected = new PackageRecorderTest.Collected();
        byte[] frames;
        try (NullSink microphone2 = new NullSink("microphone2")) {
            AudioDevice chosen = find(AudioDevices.captureDevices(), microphone2.monitor());
            try (SpeechRecorder recorder = SpeechRecorder.recordToMemory(chosen, collected, pcm)) {
                Eventually.until(() -> collected.lastSeconds() > 0, "the recording's first block");
                Process feed = SoundServer.speakOnce(answer, microphone2.name);
                assertTrue(feed.waitFor(20, TimeUnit.SECONDS), "the answer was not spoken");
                double spoken = collected.lastSeconds();
                Eventually.until(() -> collected.lastSeconds() >= spoken + SPEAKER_LATENCY_MS / 1000.0,
                        "the answer's end recorded");
                recorder.stop();
                frames = recorder.frames();
                assertEquals(0, recorder.droppedBlocks());
            }
        }
        short[] captured = pcm.all();
        try (SpeechCodec codec = new SpeechCodec()) {
            assertArrayEquals(frames, codec.encode(captured), "the frames are not the encoding of what was captured");
        }
        Speech.assertContainsExactly(captured, answer, "the answer recorded from microphone2");
    }

    @ParameterizedTest(name = "into {0}")
    @ValueSource(strings = {"a file", "memory"})
    void unloadingTheChosenSourceEndsTheRecordingWithDeviceRemovedKeepingItsFrames(String target) throws Exception {
        Path file = scratch.resolve("removed.enc");
        PackageRecorderTest.Collected collected = new PackageRecorderTest.Collected();
        try (NullSink removable = new NullSink("removable")) {
            AudioDevice chosen = find(AudioDevices.captureDevices(), removable.monitor());
            try (SpeechRecorder recorder = target.equals("memory")
                    ? SpeechRecorder.recordToMemory(chosen, collected)
                    : SpeechRecorder.recordToFile(file, chosen, collected)) {
                Eventually.until(() -> collected.lastSeconds() >= 0.5, "half a second recorded");
                removable.unload();
                SpeechException failure = PackageAudio.failure(recorder.completion());
                assertEquals(SpeechException.Reason.DEVICE_REMOVED, failure.reason(), failure.getMessage());
                // A monitor is named as one, with the system's own description of it.
                assertTrue(failure.getMessage().contains("the monitor \"" + chosen.name() + "\" (removable.monitor)"),
                        failure.getMessage());
                assertFalse(failure.getMessage().contains("microphone"), failure.getMessage());
                byte[] kept = target.equals("memory") ? recorder.frames() : Files.readAllBytes(file);
                double seconds = collected.lastSeconds();
                assertTrue(kept.length > 0 && kept.length % SpeechCodec.FRAME_BYTES == 0, kept.length + " bytes");
                assertTrue(kept.length / SpeechCodec.FRAME_BYTES >= Math.round(seconds / 0.015),
                        kept.length + " bytes kept of " + seconds + " s reported");
            }
            // Once it is gone, the next start on it fails at the call, naming it, and
            // makes no file.
            Path next = scratch.resolve("next.enc");
            SpeechException gone = assertThrows(SpeechException.class, () -> {
                try (SpeechRecorder recorder = target.equals("memory")
                        ? SpeechRecorder.recordToMemory(chosen, collected)
                        : SpeechRecorder.recordToFile(next, chosen, collected)) {
                    recorder.stop();
                }
            });
            assertEquals(SpeechException.Reason.NO_DEVICE, gone.reason(), gone.getMessage());
            assertTrue(gone.getMessage().contains("removable.monitor"), gone.getMessage());
            assertFalse(Files.exists(next), "a file made for a device that is gone");
        }
    }

    @Test
    void unloadingTheChosenSpeakerEndsThePlaybackWithDeviceRemovedAndItsNextStartFails() throws Exception {
        try (NullSink removable = new NullSink("removable")) {
            AudioDevice chosen = find(AudioDevices.speakers(), "removable");
            PackagePlayerTest.PlaybackListenerLog log = new PackagePlayerTest.PlaybackListenerLog();
            try (SpeechPlayer player = SpeechPlayer.play(concat(prompt, 4), chosen, log, 1.0)) {
                Eventually.until(() -> log.lastSeconds() >= 0.3, "a playback on the chosen speaker");
                removable.unload();
                SpeechException failure = PackageAudio.failure(player.completion());
                assertEquals(SpeechException.Reason.DEVICE_REMOVED, failure.reason(), failure.getMessage());
                assertTrue(failure.getMessage().contains("removable"), failure.getMessage());
            }
            // The device is gone before the next start: it fails, naming it, and the one after
            // on the default speaker plays.
            try (SpeechPlayer player = SpeechPlayer.play(prompt, chosen, log, 1.0)) {
                SpeechException failure = PackageAudio.failure(player.completion());
                assertEquals(SpeechException.Reason.NO_DEVICE, failure.reason(), failure.getMessage());
                assertTrue(failure.getMessage().contains("removable"), failure.getMessage());
            }
            try (SpeechPlayer player = SpeechPlayer.play(java.util.Arrays.copyOf(prompt, 300))) {
                assertEquals(Duration.ofMillis(150), player.awaitEnd(Duration.ofSeconds(10)), "the next playback");
            }
        }
    }

    @ParameterizedTest(name = "{0}")
    @ValueSource(strings = {"a file", "an array", "a stream"})
    void theTwoArgumentFormPlaysOnTheChosenSpeakerSampleForSample(String source) throws Exception {
        Path file = scratch.resolve("prompt-two-arguments.enc");
        Files.write(file, prompt);
        short[] heard;
        // A sink of its own for each case: one loaded again under the same name may still
        // be settling on the server.
        String name = "speaker" + source.substring(source.indexOf(' ') + 1);
        try (NullSink sink = new NullSink(name)) {
            AudioDevice chosen = find(AudioDevices.speakers(), name);
            try (SoundServer.Speaker monitor = new SoundServer.Speaker(scratch.resolve(name + ".raw"),
                    sink.monitor());
                    SpeechPlayer player = switch (source) {
                        case "a file" -> SpeechPlayer.play(file, chosen);
                        case "an array" -> SpeechPlayer.play(prompt, chosen);
                        default -> SpeechPlayer.play(new java.io.ByteArrayInputStream(prompt), chosen);
                    }) {
                assertEquals(Duration.ofMillis(prompt.length / SpeechCodec.FRAME_BYTES * 15L),
                        player.awaitEnd(Duration.ofSeconds(20)));
                monitor.awaitFurther(SPEAKER_LATENCY_MS);
                heard = monitor.finish();
            }
        }
        Speech.assertContainsExactly(heard, Speech.decode(prompt, true, scratch), "the prompt on " + name);
    }

    /**
     * Recordings into a file and into a stream, from a chosen source with a PCM listener,
     * written with options and with the four-argument form: the frames are the encoding
     * of exactly the PCM heard, which holds exactly what was played into the source.
     */
    @ParameterizedTest(name = "into {0} by {1}")
    @CsvSource({"a file, options", "a file, arguments", "a stream, options", "a stream, arguments"})
    void recordsFromTheChosenSourceWithItsPcmIntoAFileOrAStream(String target, String form) throws Exception {
        Path file = scratch.resolve("chosen-with-pcm.enc");
        PackageDuplexTest.PcmBlocks pcm = new PackageDuplexTest.PcmBlocks();
        PackageRecorderTest.Collected collected = new PackageRecorderTest.Collected();
        byte[] frames;
        try (NullSink microphone2 = new NullSink("microphone2")) {
            AudioDevice chosen = find(AudioDevices.captureDevices(), microphone2.monitor());
            RecordingOptions options = RecordingOptions.defaults().withMicrophone(chosen).withListener(collected)
                    .withPcmListener(pcm);
            boolean intoFile = target.equals("a file");
            boolean byOptions = form.equals("options");
            try (SpeechRecorder recorder = intoFile
                    ? (byOptions ? SpeechRecorder.recordToFile(file, options)
                            : SpeechRecorder.recordToFile(file, chosen, collected, pcm))
                    : (byOptions ? SpeechRecorder.recordToStream(options)
                            : SpeechRecorder.recordToStream(chosen, collected, pcm))) {
                java.io.ByteArrayOutputStream streamed = new java.io.ByteArrayOutputStream();
                Thread reader = new Thread(() -> {
                    if (!intoFile) {
                        try {
                            recorder.frameStream().transferTo(streamed);
                        } catch (IOException e) {
                            throw new java.io.UncheckedIOException(e);
                        }
                    }
                });
                reader.start();
                Eventually.until(() -> collected.lastSeconds() > 0, "the recording's first block");
                Process feed = SoundServer.speakOnce(answer, microphone2.name);
                assertTrue(feed.waitFor(20, TimeUnit.SECONDS), "the answer was not spoken");
                double spoken = collected.lastSeconds();
                Eventually.until(() -> collected.lastSeconds() >= spoken + SPEAKER_LATENCY_MS / 1000.0,
                        "the answer's end recorded");
                recorder.stop();
                reader.join(10_000);
                assertFalse(reader.isAlive(), "the stream did not end with the recording");
                frames = intoFile ? Files.readAllBytes(file) : streamed.toByteArray();
                assertEquals(0, recorder.droppedBlocks());
                assertEquals(0, recorder.droppedPcmBlocks());
            }
        }
        short[] captured = pcm.all();
        try (SpeechCodec codec = new SpeechCodec()) {
            assertArrayEquals(frames, codec.encode(captured), "the frames are not the encoding of what was captured");
        }
        Speech.assertContainsExactly(captured, answer, "the answer recorded from microphone2");
    }

    @Test
    void aLimitInTheOptionsEndsTheRecordingOnItsOwn() throws Exception {
        try (NullSink microphone2 = new NullSink("microphone2")) {
            AudioDevice chosen = find(AudioDevices.captureDevices(), microphone2.monitor());
            try (SpeechRecorder recorder = SpeechRecorder.recordToMemory(
                    RecordingOptions.defaults().withMicrophone(chosen).withStopAfter(Duration.ofMillis(600)))) {
                Duration recorded = recorder.awaitEnd(Duration.ofSeconds(10));
                // It stops at a block once it has the limit, as stopAfter does.
                assertTrue(recorded.compareTo(Duration.ofMillis(600)) >= 0
                        && recorded.compareTo(Duration.ofMillis(800)) < 0, "recorded " + recorded);
                assertEquals(recorded.toMillis() / 15 * SpeechCodec.FRAME_BYTES, recorder.frames().length);
            }
        }
    }

    private static byte[] concat(byte[] frames, int times) {
        java.io.ByteArrayOutputStream all = new java.io.ByteArrayOutputStream();
        for (int i = 0; i < times; i++) {
            all.writeBytes(frames);
        }
        return all.toByteArray();
    }

    @Test
    void aLoadedSinkReachesTheWatcherAndCloseEndsIt() throws Exception {
        LinkedBlockingQueue<DeviceChange> changes = new LinkedBlockingQueue<>();
        DeviceWatch watch = AudioDevices.watch(changes::add);
        try {
            try (NullSink removable = new NullSink("removable")) {
                assertEquals("removable", removable.name);
                assertEquals(DeviceChange.LIST_CHANGED, changes.poll(5, TimeUnit.SECONDS), "no report of the sink");
                find(AudioDevices.speakers(), "removable");
            }
        } finally {
            watch.close();
        }
        assertFalse(watch.isOpen());
        // Lets the removal's reports that crossed the close come in before they are
        // cleared; there is no report to wait for once the watch is closed.
        Thread.sleep(200);
        changes.clear();
        try (NullSink late = new NullSink("removable")) {
            assertEquals("removable", late.name);
            assertEquals(null, changes.poll(500, TimeUnit.MILLISECONDS), "a report after close");
        }
        watch.close();
    }

    /**
     * A watch of events names each device that came, became the default and went: a
     * null sink is a playback device and its monitor a capture device.
     */
    @Test
    void aWatchOfEventsNamesTheDevicesThatComeGoAndBecomeTheDefault() throws Exception {
        List<DeviceEvent> events = new CopyOnWriteArrayList<>();
        List<String> threads = new CopyOnWriteArrayList<>();
        String defaultSink = serverDefault("Sink");
        try (DeviceWatch watch = AudioDevices.watchEvents(event -> {
            threads.add(Thread.currentThread().getName());
            events.add(event);
        })) {
            try (NullSink sink = new NullSink("eventful")) {
                awaitEvent(events, DeviceEvent.Kind.ADDED, "eventful", false);
                awaitEvent(events, DeviceEvent.Kind.ADDED, "eventful.monitor", true);
                pactl("set-default-sink", "eventful");
                try {
                    awaitEvent(events, DeviceEvent.Kind.DEFAULT_CHANGED, "eventful", false);
                } finally {
                    pactl("set-default-sink", defaultSink);
                }
                awaitEvent(events, DeviceEvent.Kind.DEFAULT_CHANGED, defaultSink, false);
                events.clear();
                sink.unload();
                awaitEvent(events, DeviceEvent.Kind.REMOVED, "eventful", false);
                awaitEvent(events, DeviceEvent.Kind.REMOVED, "eventful.monitor", true);
            }
            assertTrue(watch.isOpen());
        }
        assertTrue(threads.stream().allMatch(name -> name.equals("nativeaudio device watch")), threads.toString());
    }

    /**
     * Waits until an event of the kind names the device, among those come since the last
     * clear (a server tells the sink and its monitor in either order); fails after five
     * seconds, showing what came.
     */
    private static void awaitEvent(List<DeviceEvent> events, DeviceEvent.Kind kind, String id, boolean capture)
            throws InterruptedException {
        long deadline = System.nanoTime() + TimeUnit.SECONDS.toNanos(5);
        while (System.nanoTime() < deadline) {
            for (DeviceEvent event : events) {
                if (event.kind() == kind && event.deviceId().equals(java.util.Optional.of(id))) {
                    assertEquals(capture, event.isCapture(), event.toString());
                    assertEquals(DeviceChange.LIST_CHANGED, event.change());
                    return;
                }
            }
            Thread.sleep(20);
        }
        throw new AssertionError("no " + kind + " of " + id + " within 5 s; came: " + events);
    }

    @Test
    void aWatchGoesOnAfterItsListenerThrowsAnError() throws Exception {
        LinkedBlockingQueue<DeviceChange> changes = new LinkedBlockingQueue<>();
        AtomicInteger calls = new AtomicInteger();
        List<Throwable> uncaught = new CopyOnWriteArrayList<>();
        try (DeviceWatch watch = AudioDevices.watch(change -> {
            Thread.currentThread().setUncaughtExceptionHandler((thread, thrown) -> uncaught.add(thrown));
            changes.add(change);
            if (calls.getAndIncrement() == 0) {
                throw new AssertionError("the listener's error");
            }
        })) {
            try (NullSink first = new NullSink("erring")) {
                assertEquals("erring", first.name);
                assertEquals(DeviceChange.LIST_CHANGED, changes.poll(5, TimeUnit.SECONDS), "no report of the sink");
            }
            Eventually.until(() -> !uncaught.isEmpty(), "error handed to the uncaught-exception handler");
            assertEquals("the listener's error", uncaught.get(0).getMessage());
            // Lets the first sink's removal reports (one or several, merged) come in before
            // they are cleared, so that the next report is the second sink's.
            Thread.sleep(200);
            changes.clear();
            try (NullSink second = new NullSink("erring")) {
                assertEquals("erring", second.name);
                assertEquals(DeviceChange.LIST_CHANGED, changes.poll(5, TimeUnit.SECONDS),
                        "no report after the listener's error");
            }
            assertTrue(watch.isOpen(), "the watch closed");
        }
    }

    /** How many watches a program may open: more than a sound server serves clients (64). */
    private static final int MANY_WATCHES = 100;

    @Test
    void aHundredWatchesShareOneConnectionAndLeaveTheServerToOthers() throws Exception {
        List<DeviceWatch> watches = new ArrayList<>();
        List<LinkedBlockingQueue<DeviceChange>> changes = new ArrayList<>();
        int clientsBefore = clients();
        try {
            for (int i = 0; i < MANY_WATCHES; i++) {
                LinkedBlockingQueue<DeviceChange> queue = new LinkedBlockingQueue<>();
                changes.add(queue);
                watches.add(AudioDevices.watch(queue::add));
            }
            assertEquals(clientsBefore + 1, clients(), "clients of the server with " + MANY_WATCHES + " watches");
            find(AudioDevices.speakers(), "spk");
            try (SpeechPlayer player = SpeechPlayer.play(prompt)) {
                player.awaitEnd(Duration.ofSeconds(30));
            }
            try (NullSink sink = new NullSink("watched")) {
                assertEquals("watched", sink.name);
                for (LinkedBlockingQueue<DeviceChange> queue : changes) {
                    assertEquals(DeviceChange.LIST_CHANGED, queue.poll(5, TimeUnit.SECONDS), "a watch missed the sink");
                }
            }
            // Closing all but one leaves the connection to the last.
            for (DeviceWatch watch : watches.subList(1, watches.size())) {
                watch.close();
            }
            changes.get(0).clear();
            try (NullSink sink = new NullSink("watched")) {
                assertEquals("watched", sink.name);
                assertEquals(DeviceChange.LIST_CHANGED, changes.get(0).poll(5, TimeUnit.SECONDS),
                        "the last watch missed the sink");
            }
        } finally {
            watches.forEach(DeviceWatch::close);
        }
        Eventually.until(() -> clients() == clientsBefore, "closing the last watch closes its connection");
    }

    /** The clients connected to the server, pactl's own query left out. */
    private static int clients() {
        try {
            return (int) pactl("list", "short", "clients").lines().filter(line -> !line.isBlank()).count() - 1;
        } catch (IOException e) {
            throw new java.io.UncheckedIOException(e);
        } catch (InterruptedException e) {
            Thread.currentThread().interrupt();
            throw new AssertionError("interrupted", e);
        }
    }

    @Test
    void aServerWithAllTheClientsItServesRefusesWithAReasonOfItsOwn() throws Exception {
        assumeFalse(pactl("info").contains("PipeWire"), "PulseAudio's limit of clients");
        List<Process> others = new ArrayList<>();
        try {
            // Other programs take every client the server serves (64).
            while (others.size() < 80) {
                others.add(new ProcessBuilder("pactl", "subscribe").redirectErrorStream(true)
                        .redirectOutput(ProcessBuilder.Redirect.DISCARD).start());
            }
            Eventually.until(() -> others.stream().filter(Process::isAlive).count() < others.size(),
                    "the server turning a client away");
            SpeechException refused = assertThrows(SpeechException.class, AudioDevices::speakers);
            assertEquals(SpeechException.Reason.SERVER_REFUSED, refused.reason(), refused.toString());
            assertThrows(SpeechException.class, () -> AudioDevices.watch(change -> { }));
        } finally {
            others.forEach(Process::destroy);
            for (Process other : others) {
                other.waitFor(5, TimeUnit.SECONDS);
            }
        }
        find(AudioDevices.speakers(), "spk");
    }

}
