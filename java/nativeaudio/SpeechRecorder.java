package nativeaudio;

import java.io.ByteArrayOutputStream;
import java.io.IOException;
import java.io.InputStream;
import java.lang.ref.Cleaner;
import java.nio.file.Files;
import java.nio.file.Path;
import java.time.Duration;
import java.util.Objects;
import java.util.concurrent.CompletableFuture;
import java.util.concurrent.TimeoutException;
import nativeaudio.SpeechException.Reason;

/**
 * Records speech from the default microphone, or one chosen from {@link AudioDevices},
 * encoded, into a file, into memory or into a stream.
 *
 * <p>A recorder starts when it is made and runs until {@link #stop()}, {@link #close()},
 * the limit set with {@link #stopAfter(Duration)}, or a failure. One daemon thread of its
 * own waits for the library's reports (each block as it is recorded) and hands them to a
 * {@link RecordingListener}.
 * The recording ends with its {@link #completion()}: the duration recorded, or a
 * {@link SpeechException} with its {@link SpeechException.Reason} (the sound server gone,
 * the disk full, ...).
 *
 * <p>Durations are whole numbers of 15-ms frames: the duration at the end is exactly
 * that of the frames in the file or in memory. Blocks the library drops because this
 * recorder fell more than 450 ms behind are counted ({@link #droppedBlocks()}) and
 * reported to the listener. Sound the system held while the whole program stood still
 * (a debugger, an overloaded machine) is kept: it comes over as fast as the recorder
 * takes it, and a stop soon after still keeps what the sound system held.
 *
 * <p>One recorder and one {@link SpeechPlayer} may run at the same time, on controllers
 * of their own in the library: a program may play a prompt while it records the
 * answer. While a recorder runs, starting another recorder fails with a
 * {@link SpeechException} of reason {@link SpeechException.Reason#BUSY}. The class
 * {@code NativeAudio} and the package never run at once: while a recorder or player
 * runs, {@code NativeAudio}'s starts return false, and while {@code NativeAudio} runs an
 * operation, starting a recorder fails with reason {@code BUSY}.
 *
 * <p>The PCM the recorder encodes can be heard as it is captured, without a second
 * capture: give a {@link PcmListener} to {@code recordToFile}, {@code recordToMemory}
 * or {@code recordToStream}.
 *
 * <p>Close a recorder when done with it, best with try-with-resources. The native state
 * of a recording is freed when it ends, closed or not. A recorder dropped without
 * {@code close()} records on to the limit set with {@code stopAfter}, if any; one with
 * no limit, which nothing could stop any more, is stopped by a cleaner once the garbage
 * collector finds it unreachable, so that it does not hold the library for good.
 *
 * <p>The methods may be called from any thread; none of them blocks unless it says so.
 * Null arguments are refused with a {@link NullPointerException} naming the parameter,
 * except a device, where null means the default one.
 */
public final class SpeechRecorder implements AutoCloseable {
    /** Bytes of one recorded block: three 30-byte frames, 45 ms. */
    public static final int BLOCK_BYTES = 90;

    private static final int FRAMES_PER_BLOCK = BLOCK_BYTES / SpeechCodec.FRAME_BYTES;
    private static final RecordingListener SILENT = new RecordingListener() {
    };

    private enum Target { FILE, MEMORY, STREAM }

    private final Recording recording;
    private final Cleaner.Cleanable cleanable;

    private SpeechRecorder(Recording recording) {
        this.recording = recording;
        // The action holds the recording only, never this recorder.
        this.cleanable = OperationRunner.CLEANER.register(this, recording::stopIfUnlimited);
    }

    /**
     * Starts recording into an encoded file, created or truncated: a plain run of 30-byte
     * frames.
     *
     * @param file the file; its folder must exist
     * @return the running recorder
     * @throws NullPointerException when {@code file} is null
     * @throws SpeechException at once when the file cannot be made (reason
     *     {@code FILE_NOT_FOUND} for a missing folder, {@code FILE_NOT_WRITABLE} for a
     *     folder or a file without permission), another recording or an operation of
     *     the class {@code NativeAudio} runs ({@code BUSY}),
     *     the library cannot be loaded ({@code LIBRARY_UNAVAILABLE}) or the system has
     *     no sound system ({@code NO_SOUND_SYSTEM}); failures found later (no sound
     *     server, the disk full) fail the {@link #completion()}
     */
    public static SpeechRecorder recordToFile(Path file) throws SpeechException {
        return recordToFile(file, SILENT);
    }

    /**
     * As {@link #recordToFile(Path)}, reporting to {@code listener}.
     *
     * @param file the file; its folder must exist
     * @param listener told of the time, the level and dropped blocks
     * @return the running recorder
     * @throws NullPointerException when {@code file} or {@code listener} is null
     * @throws SpeechException as {@link #recordToFile(Path)}
     */
    public static SpeechRecorder recordToFile(Path file, RecordingListener listener) throws SpeechException {
        return recordIntoFile(file, listener, null, null);
    }

    /**
     * As {@link #recordToFile(Path, RecordingListener)}, from a chosen capture device.
     * When the device is removed while it records, the recording ends with reason
     * {@code DEVICE_REMOVED} and the file keeps every frame recorded until then.
     *
     * @param file the file; its folder must exist
     * @param microphone a capture device from {@link AudioDevices}, or null for the default
     * @param listener told of the time, the level and dropped blocks
     * @return the running recorder
     * @throws NullPointerException when {@code file} or {@code listener} is null
     * @throws IllegalArgumentException when {@code microphone} is a playback device
     * @throws SpeechException as {@link #recordToFile(Path)}; a device that is no
     *     longer listed throws {@code NO_DEVICE} at once (this call lists the capture
     *     devices first, blocking as {@link AudioDevices#captureDevices()} does, and throws
     *     as it does), one that goes while it opens fails the {@link #completion()}
     */
    public static SpeechRecorder recordToFile(Path file, AudioDevice microphone, RecordingListener listener)
            throws SpeechException {
        return recordIntoFile(file, listener, null, capture(microphone));
    }

    /**
     * As {@link #recordToFile(Path, RecordingListener)}, handing the PCM of each block to
     * {@code pcm} as it is encoded (see {@link PcmListener} for its thread and how a slow
     * one is kept from holding up the recording).
     *
     * @param file the file; its folder must exist
     * @param listener told of the time, the level and dropped blocks
     * @param pcm given the samples of each block encoded
     * @return the running recorder
     * @throws NullPointerException when {@code file}, {@code listener} or {@code pcm} is null
     * @throws SpeechException as {@link #recordToFile(Path)}
     */
    public static SpeechRecorder recordToFile(Path file, RecordingListener listener, PcmListener pcm)
            throws SpeechException {
        Objects.requireNonNull(pcm, "pcm");
        return recordIntoFile(file, listener, pcm, null);
    }

    private static SpeechRecorder recordIntoFile(Path file, RecordingListener listener, PcmListener pcm,
            AudioDevice microphone) throws SpeechException {
        Objects.requireNonNull(file, "file");
        Objects.requireNonNull(listener, "listener");
        refuseUnwritable(file);
        String name = file.toString();
        Failures.Operation operation = Failures.Operation.recording(file, microphone);
        return start(operation, listener, pcm, Target.FILE, file,
                handle -> AudioNatives.recordFile(handle, name, operation.deviceId()));
    }

    /**
     * A chosen microphone that the sound system no longer lists fails at the call, for
     * the cost of one listing, rather than through the completion once the device does
     * not open; so does a listing that fails (no server, or one that does not answer).
     */
    private static void refuseGoneMicrophone(Failures.Operation operation) throws SpeechException {
        if (operation.chosen != null && AudioDevices.captureDevice(operation.chosen.id()).isEmpty()) {
            throw Failures.sound(operation, Failures.SOUND_NO_DEVICE);
        }
    }

    private static AudioDevice capture(AudioDevice microphone) {
        if (microphone != null && !microphone.isCapture()) {
            throw new IllegalArgumentException("cannot record from the playback device " + microphone.id()
                    + ": choose a capture device");
        }
        return microphone;
    }

    /**
     * Starts recording into memory: take the frames with {@link #frames()} or each block
     * as it comes with {@link RecordingListener#block}. The microphone opens after about
     * half a second.
     *
     * @return the running recorder
     * @throws SpeechException when another recording or an operation of the class
     *     {@code NativeAudio} runs ({@code BUSY}), the library
     *     cannot be loaded ({@code LIBRARY_UNAVAILABLE}) or the system has no sound
     *     system ({@code NO_SOUND_SYSTEM})
     */
    public static SpeechRecorder recordToMemory() throws SpeechException {
        return recordToMemory(SILENT);
    }

    /**
     * As {@link #recordToMemory()}, reporting to {@code listener}.
     *
     * @param listener told of the time, the level, each block and dropped blocks
     * @return the running recorder
     * @throws NullPointerException when {@code listener} is null
     * @throws SpeechException as {@link #recordToMemory()}
     */
    public static SpeechRecorder recordToMemory(RecordingListener listener) throws SpeechException {
        Objects.requireNonNull(listener, "listener");
        return start(Failures.Operation.recording(null), listener, null, Target.MEMORY, null,
                handle -> AudioNatives.recordBuffer(handle, null));
    }

    /**
     * As {@link #recordToMemory(RecordingListener)}, from a chosen capture device. When
     * the device is removed while it records, the recording ends with reason
     * {@code DEVICE_REMOVED} and {@link #frames()} keeps every frame recorded until then.
     *
     * @param microphone a capture device from {@link AudioDevices}, or null for the default
     * @param listener told of the time, the level, each block and dropped blocks
     * @return the running recorder
     * @throws NullPointerException when {@code listener} is null
     * @throws IllegalArgumentException when {@code microphone} is a playback device
     * @throws SpeechException as {@link #recordToMemory()}; a device that is no longer
     *     listed throws {@code NO_DEVICE} at once (this call lists the capture devices
     *     first, blocking as {@link AudioDevices#captureDevices()} does, and throws as it
     *     does), one that goes while it opens fails the {@link #completion()}
     */
    public static SpeechRecorder recordToMemory(AudioDevice microphone, RecordingListener listener)
            throws SpeechException {
        return recordFromDevice(Target.MEMORY, capture(microphone), listener, null);
    }

    /**
     * As {@link #recordToMemory(AudioDevice, RecordingListener)}, handing the PCM of each
     * block to {@code pcm} as it is encoded (see {@link PcmListener}).
     *
     * @param microphone a capture device from {@link AudioDevices}, or null for the default
     * @param listener told of the time, the level, each block and dropped blocks
     * @param pcm given the samples of each block encoded
     * @return the running recorder
     * @throws NullPointerException when {@code listener} or {@code pcm} is null
     * @throws IllegalArgumentException when {@code microphone} is a playback device
     * @throws SpeechException as {@link #recordToMemory(AudioDevice, RecordingListener)}
     */
    public static SpeechRecorder recordToMemory(AudioDevice microphone, RecordingListener listener, PcmListener pcm)
            throws SpeechException {
        Objects.requireNonNull(pcm, "pcm");
        return recordFromDevice(Target.MEMORY, capture(microphone), listener, pcm);
    }

    /**
     * As {@link #recordToMemory(RecordingListener)}, handing the PCM of each block to
     * {@code pcm} as it is encoded (see {@link PcmListener}).
     *
     * @param listener told of the time, the level, each block and dropped blocks
     * @param pcm given the samples of each block encoded
     * @return the running recorder
     * @throws NullPointerException when {@code listener} or {@code pcm} is null
     * @throws SpeechException as {@link #recordToMemory()}
     */
    public static SpeechRecorder recordToMemory(RecordingListener listener, PcmListener pcm) throws SpeechException {
        Objects.requireNonNull(listener, "listener");
        Objects.requireNonNull(pcm, "pcm");
        return start(Failures.Operation.recording(null), listener, pcm, Target.MEMORY, null,
                handle -> AudioNatives.recordBuffer(handle, null));
    }

    /**
     * Starts recording into a stream: read the frames from {@link #frameStream()} as
     * they are recorded, for example to send them over a socket. Nothing is kept in
     * {@link #frames()}; blocks wait in the stream until read.
     *
     * @return the running recorder
     * @throws SpeechException as {@link #recordToMemory()}
     */
    public static SpeechRecorder recordToStream() throws SpeechException {
        return recordToStream(SILENT);
    }

    /**
     * As {@link #recordToStream()}, reporting to {@code listener}.
     *
     * @param listener told of the time, the level, each block and dropped blocks
     * @return the running recorder
     * @throws NullPointerException when {@code listener} is null
     * @throws SpeechException as {@link #recordToMemory()}
     */
    public static SpeechRecorder recordToStream(RecordingListener listener) throws SpeechException {
        Objects.requireNonNull(listener, "listener");
        return start(Failures.Operation.recording(null), listener, null, Target.STREAM, null,
                handle -> AudioNatives.recordBuffer(handle, null));
    }

    /**
     * As {@link #recordToStream(RecordingListener)}, from a chosen capture device. When
     * the device is removed while it records, the stream gives every block recorded until
     * then, and then fails with reason {@code DEVICE_REMOVED}.
     *
     * @param microphone a capture device from {@link AudioDevices}, or null for the default
     * @param listener told of the time, the level, each block and dropped blocks
     * @return the running recorder
     * @throws NullPointerException when {@code listener} is null
     * @throws IllegalArgumentException when {@code microphone} is a playback device
     * @throws SpeechException as {@link #recordToMemory(AudioDevice, RecordingListener)}
     */
    public static SpeechRecorder recordToStream(AudioDevice microphone, RecordingListener listener)
            throws SpeechException {
        return recordFromDevice(Target.STREAM, capture(microphone), listener, null);
    }

    private static SpeechRecorder recordFromDevice(Target target, AudioDevice microphone,
            RecordingListener listener, PcmListener pcm) throws SpeechException {
        Objects.requireNonNull(listener, "listener");
        Failures.Operation operation = Failures.Operation.recording(null, microphone);
        return start(operation, listener, pcm, target, null,
                handle -> AudioNatives.recordBuffer(handle, operation.deviceId()));
    }

    /**
     * As {@link #recordToStream(RecordingListener)}, handing the PCM of each block to
     * {@code pcm} as it is encoded (see {@link PcmListener}).
     *
     * @param listener told of the time, the level, each block and dropped blocks
     * @param pcm given the samples of each block encoded
     * @return the running recorder
     * @throws NullPointerException when {@code listener} or {@code pcm} is null
     * @throws SpeechException as {@link #recordToMemory()}
     */
    public static SpeechRecorder recordToStream(RecordingListener listener, PcmListener pcm) throws SpeechException {
        Objects.requireNonNull(listener, "listener");
        Objects.requireNonNull(pcm, "pcm");
        return start(Failures.Operation.recording(null), listener, pcm, Target.STREAM, null,
                handle -> AudioNatives.recordBuffer(handle, null));
    }

    private static void refuseUnwritable(Path file) throws SpeechException {
        Path absolute = file.toAbsolutePath();
        Path folder = absolute.getParent();
        if (Files.isDirectory(absolute)) {
            throw new SpeechException(Reason.FILE_NOT_WRITABLE, "cannot record into " + file + ": it is a folder");
        }
        if (folder == null || !Files.isDirectory(folder)) {
            throw new SpeechException(Reason.FILE_NOT_FOUND,
                    "cannot record into " + file + ": the folder " + folder + " does not exist");
        }
        boolean writable = Files.exists(absolute) ? Files.isWritable(absolute) : Files.isWritable(folder);
        if (!writable) {
            throw new SpeechException(Reason.FILE_NOT_WRITABLE,
                    "cannot record into " + file + ": no permission to write it");
        }
    }

    private interface Start {
        boolean start(long handle);
    }

    private static SpeechRecorder start(Failures.Operation operation, RecordingListener listener, PcmListener pcm,
            Target target, Path file, Start start) throws SpeechException {
        Objects.requireNonNull(listener, "listener");
        refuseGoneMicrophone(operation);
        OperationRunner runner = OperationRunner.begin(operation);
        Recording recording = new Recording(runner, listener, target, file,
                pcm == null ? null : new PcmDelivery(pcm, runner));
        boolean started;
        try {
            if (pcm != null && !AudioNatives.tapPcm(runner.handle())) {
                runner.abandon();
                throw new SpeechException(Reason.OUT_OF_MEMORY,
                        "cannot start the recording: memory for its PCM ran out in the native library");
            }
            started = start.start(runner.handle());
        } catch (RuntimeException | Error e) {
            runner.abandon();
            throw e;
        }
        if (!started) {
            runner.abandon();
            throw OperationRunner.busy(operation);
        }
        SpeechRecorder recorder = new SpeechRecorder(recording);
        if (recording.pcm != null) {
            recording.pcm.start();
        }
        runner.start("nativeaudio recorder", recording);
        return recorder;
    }

    /**
     * Everything a recording holds, driven by the polling thread. It never refers to
     * the recorder, so that a recorder nobody holds can be found unreachable.
     */
    private static final class Recording implements OperationRunner.Driver {
        final OperationRunner runner;
        final RecordingListener listener;
        final Target target;
        final Path file;
        final PcmDelivery pcm;
        final ByteArrayOutputStream frames = new ByteArrayOutputStream();
        final BlockStream stream = new BlockStream();
        volatile long limitFrames = Long.MAX_VALUE;
        volatile long recordedFrames;
        volatile int droppedBlocks;
        volatile int droppedPcmBlocks;
        private long reportedFrames = -1;
        /** The largest level since the last one delivered. */
        private int peak;

        Recording(OperationRunner runner, RecordingListener listener, Target target, Path file, PcmDelivery pcm) {
            this.runner = runner;
            this.listener = listener;
            this.target = target;
            this.file = file;
            this.pcm = pcm;
            stream.runner = runner;
        }

        /** Run by the cleaner of a recorder nobody holds: one without a limit would record for ever. */
        void stopIfUnlimited() {
            if (limitFrames == Long.MAX_VALUE) {
                runner.requestStop();
            }
        }

        @Override
        public OperationReport newReport() {
            return new OperationReport(target != Target.FILE, pcm != null);
        }

        @Override
        public boolean records() {
            return true;
        }

        @Override
        public void take(OperationReport report) {
            takeBlocks(report);
            takePcm(report);
            takeDropped(report);
            peak = Math.max(peak, report.peak());
            if (!report.timeStepped()) {
                return;
            }
            if (target == Target.FILE) {
                // The file thread takes the blocks; the library's time counts them.
                recordedFrames = report.frames();
            }
            long frameCount = recordedFrames;
            if (frameCount == reportedFrames) {
                return;
            }
            reportedFrames = frameCount;
            int level = peak;
            peak = 0;
            Duration recorded = Frames.duration(frameCount);
            runner.deliver(() -> listener.elapsed(recorded));
            runner.deliver(() -> listener.level(level));
            if (frameCount >= limitFrames) {
                runner.requestStop();
            }
        }

        @Override
        public Duration finalDuration(OperationReport last, boolean stopped) {
            if (target == Target.FILE) {
                // Every block the file thread took is in the file.
                recordedFrames = last.takenFrames();
            }
            return Frames.duration(recordedFrames);
        }

        @Override
        public void finished() {
            if (pcm != null) {
                pcm.finish();
            }
            stream.end();
        }

        private void takePcm(OperationReport report) {
            if (pcm == null) {
                return;
            }
            for (int i = 0; i < report.pcmCount(); i++) {
                pcm.offer(report.pcmBlock(i));
            }
            droppedPcmBlocks = report.droppedPcmBlocks() + pcm.droppedBlocks();
        }

        private void takeDropped(OperationReport report) {
            int total = report.droppedBlocks();
            int before = droppedBlocks;
            if (total > before) {
                droppedBlocks = total;
                runner.deliver(() -> listener.dropped(total - before));
            }
        }

        private void takeBlocks(OperationReport report) {
            for (int i = 0; i < report.blockCount(); i++) {
                byte[] copy = report.block(i);
                if (target == Target.MEMORY) {
                    synchronized (frames) {
                        frames.write(copy, 0, copy.length);
                    }
                } else {
                    stream.add(copy);
                }
                recordedFrames += FRAMES_PER_BLOCK;
                runner.deliver(() -> listener.block(copy));
            }
        }
    }

    /**
     * Stops the recording once it has recorded {@code limit} (at once when it already
     * has). It stops at the next block, so it may record up to 45 ms more, and a
     * recording into a file up to about 50 ms more still.
     *
     * @param limit the duration wanted; zero stops at once
     * @throws NullPointerException when {@code limit} is null
     * @throws IllegalArgumentException when {@code limit} is negative
     */
    public void stopAfter(Duration limit) {
        Objects.requireNonNull(limit, "limit");
        if (limit.isNegative()) {
            throw new IllegalArgumentException("a recording cannot stop after a negative duration: " + limit);
        }
        // Beyond about 3 000 years, no limit.
        recording.limitFrames = limit.getSeconds() > Long.MAX_VALUE / 1000 / 2
                ? Long.MAX_VALUE : Frames.covering(limit);
        if (recording.recordedFrames >= recording.limitFrames) {
            requestStop();
        }
    }

    /**
     * As {@link #stopAfter(Duration)}, in seconds.
     *
     * @param seconds the length wanted, 0 or more
     * @throws IllegalArgumentException when {@code seconds} is negative, NaN or infinite
     */
    public void stopAfter(double seconds) {
        if (!(seconds >= 0) || Double.isInfinite(seconds)) {
            throw new IllegalArgumentException("a recording stops after a finite number of seconds, 0 or more: "
                    + seconds);
        }
        stopAfter(Duration.ofNanos(Math.round(Math.min(seconds, Long.MAX_VALUE / 1e9) * 1e9)));
    }

    /**
     * Pauses the recording; the time stands still. Does nothing when paused or ended.
     * Blocks for at most about a second while the library pauses the device.
     */
    public void pause() {
        recording.runner.pause();
    }

    /** Resumes a paused recording. Does nothing when not paused. Blocks as {@link #pause()}. */
    public void resume() {
        recording.runner.resume();
    }

    /**
     * Whether the recording is paused.
     *
     * @return true while paused
     */
    public boolean isPaused() {
        return recording.runner.isPaused();
    }

    /**
     * Asks the recording to stop and returns at once; {@link #completion()} tells when
     * it has. May be called from a listener.
     */
    public void requestStop() {
        recording.runner.requestStop();
    }

    /**
     * Stops the recording and waits, at most ten seconds, until it has ended.
     *
     * @return the duration recorded, as {@link #completion()} gives it
     * @throws SpeechException when the recording failed, now or before, or did not end
     *     within ten seconds (reason {@code TIMED_OUT})
     * @throws InterruptedException when the waiting thread is interrupted
     * @throws IllegalStateException when called by a listener (use {@link #requestStop()})
     */
    public Duration stop() throws SpeechException, InterruptedException {
        return recording.runner.stop();
    }

    /**
     * Waits until the recording has ended, by a stop, a limit or a failure.
     *
     * @param timeout the longest wait
     * @return the duration recorded
     * @throws NullPointerException when {@code timeout} is null
     * @throws SpeechException when the recording failed
     * @throws InterruptedException when the waiting thread is interrupted
     * @throws TimeoutException when the recording runs on after {@code timeout}
     */
    public Duration awaitEnd(Duration timeout) throws SpeechException, InterruptedException, TimeoutException {
        return recording.runner.awaitEnd(timeout);
    }

    /**
     * The end of the recording: completes with the duration recorded, or exceptionally
     * with a {@link SpeechException} (as the JDK's copies do, wrapped in a
     * {@link java.util.concurrent.CompletionException} for the stages that see it
     * wrapped; {@code get()} gives it as the cause of an
     * {@link java.util.concurrent.ExecutionException}). It completes once the library
     * is idle again, so the next recording or playback may start from its callbacks.
     *
     * <p>Each call returns a new copy: completing or cancelling it changes nothing but
     * that copy. To stop the recording, call {@link #requestStop()} or {@link #stop()}.
     *
     * <p>At the end each copy is completed on a daemon thread of the package's,
     * "nativeaudio completion" (one per copy), before {@link #stop()} and
     * {@link #awaitEnd(Duration)} return: stages added before the end run there, never on
     * the polling thread, so a stage may wait for another copy. A copy taken after the end
     * is complete when returned, and its stages run on the thread that adds them.
     *
     * @return a copy of the recording's future
     */
    public CompletableFuture<Duration> completion() {
        return recording.runner.completion();
    }

    /**
     * The frames of a recording into memory taken so far: all of them once it has ended.
     *
     * @return whole blocks of three 30-byte frames; empty for a recording into a file or
     *     a stream
     */
    public byte[] frames() {
        synchronized (recording.frames) {
            return recording.frames.toByteArray();
        }
    }

    /**
     * The frames of a recording into a stream, as they are recorded: whole blocks of
     * three 30-byte frames, then the end of the stream once the recording has ended.
     * Reading blocks until a block or the end is there: while the recording is paused,
     * until it resumes, ends or the stream is closed. When the recording failed, a
     * read after its last block throws an {@link IOException} whose cause is the
     * {@link SpeechException}. Closing the stream (from any thread; a read waiting in
     * another returns the end at once) does not stop the recording; blocks recorded
     * afterwards are dropped. The same stream is returned on every call.
     *
     * @return the stream
     * @throws IllegalStateException when the recorder was not made by {@code recordToStream}
     */
    public InputStream frameStream() {
        if (recording.target != Target.STREAM) {
            throw new IllegalStateException("only a recorder made by recordToStream has a stream of frames");
        }
        return recording.stream;
    }

    /**
     * The blocks of 45 ms that the library dropped because this recorder fell more than
     * 450 ms behind; their speech is missing from the recording. Final once
     * {@link #completion()} has completed.
     *
     * @return the count, 0 in normal operation
     */
    public int droppedBlocks() {
        return recording.droppedBlocks;
    }

    /**
     * The blocks whose PCM the {@link PcmListener} did not get because it fell behind
     * (the recording itself has them). Final once {@link #completion()} has completed.
     *
     * @return the count; 0 without a PCM listener and in normal operation
     */
    public int droppedPcmBlocks() {
        return recording.droppedPcmBlocks;
    }

    /**
     * Stops the recording if it runs and waits, at most ten seconds, for its end. Reports
     * no failure and throws nothing (see {@link #completion()} for how it ended); a
     * second call returns at once. An interrupt does not cut the wait short: called
     * with the interrupt flag set, or interrupted while it waits, it still waits for the
     * end within its bound and returns with the flag set. Called by a
     * {@link RecordingListener} (on the polling thread), it asks for the stop and returns
     * at once.
     */
    @Override
    public void close() {
        recording.runner.close();
        cleanable.clean();
    }

    /** The blocks of a recording into a stream, handed from the polling thread to a reader. */
    private static final class BlockStream extends InputStream {
        private static final byte[] END = new byte[0];
        private final java.util.concurrent.LinkedBlockingQueue<byte[]> blocks =
                new java.util.concurrent.LinkedBlockingQueue<>();
        private volatile boolean closed;
        private OperationRunner runner;
        private byte[] current = new byte[0];
        private int position;
        private boolean ended;

        void add(byte[] block) {
            if (!closed) {
                blocks.add(block);
            }
        }

        void end() {
            blocks.add(END);
        }

        @Override
        public synchronized int read() throws IOException {
            byte[] one = new byte[1];
            return read(one, 0, 1) < 0 ? -1 : one[0] & 0xFF;
        }

        @Override
        public synchronized int read(byte[] bytes, int offset, int length) throws IOException {
            Objects.checkFromIndexSize(offset, length, bytes.length);
            if (length == 0) {
                return 0;
            }
            if (position == current.length && !nextBlock()) {
                return -1;
            }
            int count = Math.min(length, current.length - position);
            System.arraycopy(current, position, bytes, offset, count);
            position += count;
            return count;
        }

        private boolean nextBlock() throws IOException {
            if (ended || closed) {
                return false;
            }
            byte[] next;
            try {
                next = blocks.take();
            } catch (InterruptedException e) {
                Thread.currentThread().interrupt();
                throw new java.io.InterruptedIOException("interrupted while waiting for recorded frames");
            }
            if (next == END && closed) {
                return false;
            }
            if (next == END) {
                ended = true;
                try {
                    runner.awaitEnd(Duration.ofMillis(OperationRunner.STOP_WAIT_MS));
                } catch (SpeechException e) {
                    throw new IOException(e.getMessage(), e);
                } catch (InterruptedException e) {
                    Thread.currentThread().interrupt();
                    throw new java.io.InterruptedIOException("interrupted at the end of the recording");
                } catch (TimeoutException e) {
                    throw new IOException("the recording did not end", e);
                }
                return false;
            }
            current = next;
            position = 0;
            return true;
        }

        @Override
        public synchronized int available() {
            return current.length - position;
        }

        /** Ends the stream for its reader; one waiting for a block returns at once. */
        @Override
        public void close() {
            closed = true;
            blocks.clear();
            blocks.add(END);
        }
    }
}
