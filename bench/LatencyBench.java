import java.io.IOException;
import java.io.InputStream;
import java.io.PipedInputStream;
import java.io.PipedOutputStream;
import java.io.PrintStream;
import java.nio.ByteBuffer;
import java.nio.ByteOrder;
import java.nio.file.Files;
import java.nio.file.Path;
import java.time.Duration;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.HashMap;
import java.util.List;
import java.util.Locale;
import java.util.Map;
import java.util.concurrent.CountDownLatch;
import java.util.concurrent.TimeUnit;
import java.util.concurrent.atomic.AtomicLong;
import nativeaudio.LivePlayer;
import nativeaudio.PcmListener;
import nativeaudio.RecordingListener;
import nativeaudio.SpeechCodec;
import nativeaudio.SpeechPlayer;
import nativeaudio.SpeechRecorder;

/**
 * The Java side of bench/latency.sh: where the time goes between sound and frames, with
 * clicks as the timestamps. Times are System.nanoTime, the monotonic clock that
 * sound_probe reports its stream starts on.
 *
 * <pre>
 * LatencyBench clicks OUT.raw SECONDS       a click every half second, silence between
 * LatencyBench start COUNT                  start call to first block delivered, COUNT times
 * LatencyBench capture SECONDS DIR          records; keeps each block's PCM and delivery time
 * LatencyBench playback CLICKS.raw DIR      plays the clicks' frames; keeps when each frame was taken
 * LatencyBench loop SECONDS                 recorder's frames straight into a player
 * LatencyBench live-playback CLICKS.raw DIR  offers the clicks' frames to a LivePlayer in real time
 * LatencyBench live-loop SECONDS            recorder's frames offered to a LivePlayer
 * LatencyBench report capture|playback|loop DIR PROBE_TIMES RECORDING.raw CLICKS.raw
 * </pre>
 */
public final class LatencyBench {
    static final int RATE = SpeechCodec.SAMPLE_RATE;
    /** A click a second: every delay measured is shorter, so each heard click has one source. */
    static final int PERIOD = RATE;
    static final int CLICK = RATE / 100;
    static final int THRESHOLD = 3000;
    static final long FRAME_NS = 15_000_000L;

    private LatencyBench() {
    }

    public static void main(String[] args) throws Exception {
        switch (args[0]) {
            case "clicks" -> write(Path.of(args[1]), clicks(Integer.parseInt(args[2]) * RATE));
            case "start" -> start(Integer.parseInt(args[1]));
            case "capture" -> capture(Double.parseDouble(args[1]), Path.of(args[2]));
            case "playback" -> playback(read(Path.of(args[1])), Path.of(args[2]));
            case "loop" -> loop(Double.parseDouble(args[1]));
            case "live-playback" -> livePlayback(read(Path.of(args[1])), Path.of(args[2]));
            case "live-loop" -> liveLoop(Double.parseDouble(args[1]));
            case "report" -> report(args[1], Path.of(args[2]), Path.of(args[3]), read(Path.of(args[4])),
                    read(Path.of(args[5])));
            default -> throw new IllegalArgumentException("unknown command " + args[0]);
        }
    }

    /** A 10-ms 1-kHz tone burst every second, starting half a second in. */
    static short[] clicks(int length) {
        short[] pcm = new short[length];
        for (int at = PERIOD / 2; at + CLICK <= length; at += PERIOD) {
            for (int i = 0; i < CLICK; i++) {
                double window = Math.sin(Math.PI * i / CLICK);
                pcm[at + i] = (short) (20000 * window * Math.sin(2 * Math.PI * 1000 * i / RATE));
            }
        }
        return pcm;
    }

    /** Where each click begins: the first sample above the threshold after 100 ms below it. */
    static List<Integer> onsets(short[] pcm) {
        List<Integer> onsets = new ArrayList<>();
        int quietSince = 0;
        for (int i = 0; i < pcm.length; i++) {
            if (Math.abs(pcm[i]) > THRESHOLD) {
                if (i - quietSince >= RATE / 10) {
                    onsets.add(i);
                }
                quietSince = i;
            }
        }
        return onsets;
    }

    /** Start call to first block delivered, over {@code count} fresh recorders. */
    static void start(int count) throws Exception {
        List<Double> delays = new ArrayList<>();
        for (int n = 0; n < count; n++) {
            CountDownLatch first = new CountDownLatch(1);
            AtomicLong firstAt = new AtomicLong();
            long startedAt = System.nanoTime();
            try (SpeechRecorder recorder = SpeechRecorder.recordToMemory(RecordingListener.onBlock(block -> {
                if (firstAt.compareAndSet(0, System.nanoTime())) {
                    first.countDown();
                }
            }))) {
                if (!first.await(10, TimeUnit.SECONDS)) {
                    throw new IllegalStateException("no block within 10 s");
                }
                recorder.stop();
            }
            delays.add((firstAt.get() - startedAt) / 1e6);
        }
        print("start call -> first block delivered", delays);
    }

    static void capture(double seconds, Path dir) throws Exception {
        List<Long> delivered = new ArrayList<>();
        List<short[]> blocks = new ArrayList<>();
        PcmListener pcm = samples -> {
            synchronized (blocks) {
                blocks.add(samples.clone());
            }
        };
        RecordingListener timing = RecordingListener.onBlock(block -> {
            synchronized (delivered) {
                delivered.add(System.nanoTime());
            }
        });
        try (SpeechRecorder recorder = SpeechRecorder.recordToMemory(timing, pcm)) {
            recorder.stopAfter(Duration.ofMillis((long) (seconds * 1000)));
            recorder.awaitEnd(Duration.ofMillis((long) (seconds * 1000) + 10_000));
        }
        Thread.sleep(500);  // the PCM listener runs on a thread of its own
        synchronized (blocks) {
            write(dir.resolve("captured-pcm.raw"), concat(blocks));
        }
        try (PrintStream out = new PrintStream(Files.newOutputStream(dir.resolve("capture-times.txt")))) {
            synchronized (delivered) {
                delivered.forEach(out::println);
            }
        }
    }

    static void playback(short[] clicks, Path dir) throws Exception {
        byte[] frames = SpeechCodec.encodeAll(clicks);
        long[] taken = new long[frames.length / SpeechCodec.FRAME_BYTES];
        InputStream source = new InputStream() {
            int at;

            @Override
            public int read() {
                if (at >= frames.length) {
                    return -1;
                }
                stamp(at);
                return frames[at++] & 0xff;
            }

            @Override
            public int read(byte[] b, int off, int len) {
                if (at >= frames.length) {
                    return -1;
                }
                int n = Math.min(len, frames.length - at);
                for (int i = 0; i < n; i++) {
                    stamp(at + i);
                }
                System.arraycopy(frames, at, b, off, n);
                at += n;
                return n;
            }

            private void stamp(int offset) {
                if (offset % SpeechCodec.FRAME_BYTES == 0) {
                    taken[offset / SpeechCodec.FRAME_BYTES] = System.nanoTime();
                }
            }
        };
        try (SpeechPlayer player = SpeechPlayer.play(source)) {
            player.awaitEnd(Duration.ofSeconds(clicks.length / RATE + 30));
        }
        write(dir.resolve("decoded.raw"), SpeechCodec.decodeAll(frames, true));
        try (PrintStream out = new PrintStream(Files.newOutputStream(dir.resolve("playback-times.txt")))) {
            for (long t : taken) {
                out.println(t);
            }
        }
    }

    static void loop(double seconds) throws Exception {
        PipedOutputStream toPlayer = new PipedOutputStream();
        PipedInputStream frames = new PipedInputStream(toPlayer, 64 * SpeechCodec.FRAME_BYTES);
        try (SpeechPlayer player = SpeechPlayer.play(frames)) {
            RecordingListener echo = RecordingListener.onBlock(block -> {
                try {
                    toPlayer.write(block);
                } catch (IOException e) {
                    throw new IllegalStateException(e);
                }
            });
            try (SpeechRecorder recorder = SpeechRecorder.recordToMemory(echo)) {
                recorder.stopAfter(Duration.ofMillis((long) (seconds * 1000)));
                recorder.awaitEnd(Duration.ofMillis((long) (seconds * 1000) + 10_000));
            }
            toPlayer.close();
            player.awaitEnd(Duration.ofSeconds(30));
        }
    }

    static void livePlayback(short[] clicks, Path dir) throws Exception {
        byte[] frames = SpeechCodec.encodeAll(clicks);
        int count = frames.length / SpeechCodec.FRAME_BYTES;
        long[] offered = new long[count];
        try (LivePlayer player = new LivePlayer()) {
            player.start();
            long start = System.nanoTime();
            for (int i = 0; i < count; i++) {
                long due = start + i * FRAME_NS;
                long wait = due - System.nanoTime();
                if (wait > 0) {
                    Thread.sleep(wait / 1_000_000, (int) (wait % 1_000_000));
                }
                offered[i] = System.nanoTime();
                player.offer(i & 0xffff, (long) i * SpeechCodec.FRAME_SAMPLES, frames, i * SpeechCodec.FRAME_BYTES);
            }
            Thread.sleep(1000);
            System.out.println("live player: " + player.statistics());
        }
        write(dir.resolve("decoded.raw"), SpeechCodec.decodeAll(frames, true));
        try (PrintStream out = new PrintStream(Files.newOutputStream(dir.resolve("playback-times.txt")))) {
            for (long t : offered) {
                out.println(t);
            }
        }
    }

    static void liveLoop(double seconds) throws Exception {
        try (LivePlayer player = new LivePlayer()) {
            player.start();
            long[] next = {0};
            RecordingListener echo = RecordingListener.onBlock(block -> {
                for (int at = 0; at < block.length; at += SpeechCodec.FRAME_BYTES) {
                    long frame = next[0]++;
                    player.offer((int) (frame & 0xffff), frame * SpeechCodec.FRAME_SAMPLES & 0xffffffffL, block, at);
                }
            });
            try (SpeechRecorder recorder = SpeechRecorder.recordToMemory(echo)) {
                recorder.stopAfter(Duration.ofMillis((long) (seconds * 1000)));
                recorder.awaitEnd(Duration.ofMillis((long) (seconds * 1000) + 10_000));
            }
            Thread.sleep(500);
            System.out.println("live player: " + player.statistics());
        }
    }

    static void report(String what, Path dir, Path probeTimes, short[] recording, short[] clicks) throws IOException {
        Map<String, Long> times = new HashMap<>();
        for (String line : Files.readAllLines(probeTimes)) {
            String[] f = line.trim().split("\\s+");
            if (f.length == 2 && f[1].matches("-?\\d+")) {
                times.put(f[0], Long.parseLong(f[1]));
            }
        }
        long playStart = times.get("play_start_ns");
        long recordStart = times.get("record_start_ns");
        List<Double> delays = new ArrayList<>();
        switch (what) {
            case "capture" -> {
                // A click played into the microphone at a known time, against the delivery of
                // the block that holds it.
                short[] captured = read(dir.resolve("captured-pcm.raw"));
                List<Long> delivered = Files.readAllLines(dir.resolve("capture-times.txt")).stream()
                        .map(Long::parseLong).toList();
                List<Long> played = new ArrayList<>();
                for (int at : onsets(clicks)) {
                    played.add(playStart + at * 1_000_000_000L / RATE);
                }
                for (int at : onsets(captured)) {
                    // The encoder works two frames behind its input: the click's sound is in
                    // the frame two after the one its samples arrived in.
                    int block = (at / SpeechCodec.FRAME_SAMPLES + 2) / 3;
                    if (block >= delivered.size()) {
                        continue;
                    }
                    long deliveredAt = delivered.get(block);
                    // The latest click played before the block was delivered.
                    long source = played.stream().filter(t -> t <= deliveredAt).mapToLong(Long::longValue).max()
                            .orElse(Long.MIN_VALUE);
                    if (source != Long.MIN_VALUE && deliveredAt - source < 1_000_000_000L) {
                        delays.add((deliveredAt - source) / 1e6);
                    }
                }
                print("sound into the microphone -> its frames in Java (encoded)", delays);
            }
            case "playback", "live-playback" -> {
                // A frame taken by the player at a known time, against its click on the speaker.
                short[] decoded = read(dir.resolve("decoded.raw"));
                List<Long> taken = Files.readAllLines(dir.resolve("playback-times.txt")).stream().map(Long::parseLong)
                        .toList();
                List<Long> heard = new ArrayList<>();
                for (int at : onsets(recording)) {
                    heard.add(recordStart + at * 1_000_000_000L / RATE);
                }
                for (int at : onsets(decoded)) {
                    int frame = at / SpeechCodec.FRAME_SAMPLES;
                    long handed = taken.get(frame) + (at % SpeechCodec.FRAME_SAMPLES) * 1_000_000_000L / RATE;
                    final long from = handed;
                    long out = heard.stream().filter(t -> t >= from).mapToLong(Long::longValue).min()
                            .orElse(Long.MAX_VALUE);
                    if (out != Long.MAX_VALUE && out - from < 1_000_000_000L) {
                        delays.add((out - from) / 1e6);
                    }
                }
                print(what.equals("playback") ? "frame handed to the player -> its sound on the speaker (SpeechPlayer)"
                        : "frame offered -> its sound on the speaker (LivePlayer)", delays);
            }
            case "loop", "live-loop" -> {
                List<Long> heard = new ArrayList<>();
                for (int at : onsets(recording)) {
                    heard.add(recordStart + at * 1_000_000_000L / RATE);
                }
                for (int at : onsets(clicks)) {
                    long played = playStart + at * 1_000_000_000L / RATE;
                    long out = heard.stream().filter(t -> t >= played).mapToLong(Long::longValue).min()
                            .orElse(Long.MAX_VALUE);
                    if (out != Long.MAX_VALUE && out - played < 1_000_000_000L) {
                        delays.add((out - played) / 1e6);
                    }
                }
                print(what.equals("loop") ? "microphone -> encoder -> decoder -> speaker (SpeechPlayer)"
                        : "microphone -> encoder -> decoder -> speaker (LivePlayer)", delays);
            }
            default -> throw new IllegalArgumentException(what);
        }
    }

    static void print(String what, List<Double> delays) {
        if (delays.isEmpty()) {
            System.out.printf(Locale.ROOT, "%-58s no clicks found%n", what);
            return;
        }
        double[] d = delays.stream().mapToDouble(Double::doubleValue).sorted().toArray();
        System.out.printf(Locale.ROOT, "%-58s min %6.1f  median %6.1f  max %6.1f ms  (%d)%n", what, d[0],
                d[d.length / 2], d[d.length - 1], d.length);
    }

    static short[] concat(List<short[]> parts) {
        int length = parts.stream().mapToInt(p -> p.length).sum();
        short[] all = new short[length];
        int at = 0;
        for (short[] part : parts) {
            System.arraycopy(part, 0, all, at, part.length);
            at += part.length;
        }
        return all;
    }

    static short[] read(Path file) throws IOException {
        byte[] bytes = Files.readAllBytes(file);
        short[] samples = new short[bytes.length / 2];
        ByteBuffer.wrap(bytes).order(ByteOrder.LITTLE_ENDIAN).asShortBuffer().get(samples);
        return samples;
    }

    static void write(Path file, short[] samples) throws IOException {
        ByteBuffer bytes = ByteBuffer.allocate(samples.length * 2).order(ByteOrder.LITTLE_ENDIAN);
        bytes.asShortBuffer().put(samples);
        Files.write(file, bytes.array());
    }
}
