package nativeaudio;

import java.io.ByteArrayOutputStream;
import java.io.IOException;
import java.io.InputStream;
import java.nio.file.Files;
import java.nio.file.Path;
import java.time.Duration;
import java.util.Objects;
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
 * <p>Each target has a form that takes {@link RecordingOptions}: the capture device,
 * the listener, the PCM listener and a limit in any combination, without a null. The
 * other forms are short forms of it.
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
public final class SpeechRecorder extends RunningOperation {
    /** Bytes of one recorded block: three 30-byte frames, 45 ms. */
    public static final int BLOCK_BYTES = 90;

    private static final int FRAMES_PER_BLOCK = BLOCK_BYTES / SpeechCodec.FRAME_BYTES;
    /** PCM blocks waiting for a {@link PcmListener}: about 2.9 s of sound. */
    private static final int PCM_QUEUE_BLOCKS = 64;

    private enum Target { FILE, MEMORY, STREAM }

    private final Recording recording;

    private SpeechRecorder(Recording recording) {
        // The cleaner's action holds the recording only, never this recorder.
        super(recording.runner, recording::stopIfUnlimited);
        this.recording = recording;
    }

    /**
     * Starts recording from the default microphone into an encoded file, created or
     * truncated: a plain run of 30-byte frames. Any thread; blocks only to check the
     * file and start the library.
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
        return recordToFile(file, RecordingOptions.defaults());
    }

    /**
     * As {@link #recordToFile(Path)}, from a chosen capture device. When the device is
     * removed while it records, the recording ends with reason {@code DEVICE_REMOVED}
     * and the file keeps every frame recorded until then.
     *
     * @param file the file; its folder must exist
     * @param microphone a capture device from {@link AudioDevices}
     * @return the running recorder
     * @throws NullPointerException when {@code file} or {@code microphone} is null
     * @throws IllegalArgumentException when {@code microphone} is a playback device
     * @throws SpeechException as {@link #recordToFile(Path, RecordingOptions)}
     */
    public static SpeechRecorder recordToFile(Path file, AudioDevice microphone) throws SpeechException {
        Objects.requireNonNull(file, "file");
        return recordToFile(file, RecordingOptions.defaults().withMicrophone(microphone));
    }

    /**
     * As {@link #recordToFile(Path)}, with the device, listeners and limit of
     * {@code options}.
     *
     * @param file the file; its folder must exist
     * @param options the device, the listener, the PCM listener and the limit
     * @return the running recorder
     * @throws NullPointerException when {@code file} or {@code options} is null
     * @throws SpeechException as {@link #recordToFile(Path)}; a chosen device that is no
     *     longer listed throws {@code NO_DEVICE} at once (this call lists the capture
     *     devices first, blocking as {@link AudioDevices#captureDevices()} does, and throws
     *     as it does), one that goes while it opens fails the {@link #completion()}
     */
    public static SpeechRecorder recordToFile(Path file, RecordingOptions options) throws SpeechException {
        Objects.requireNonNull(file, "file");
        Objects.requireNonNull(options, "options");
        refuseUnwritable(file);
        String name = file.toString();
        Failures.Operation operation = Failures.Operation.recording(file, options.microphone().orElse(null));
        return start(operation, options, Target.FILE, file,
                handle -> AudioNatives.recordFile(handle, name, operation.deviceId()));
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
        return recordToFile(file, thin(file, null, listener, null));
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
     * @throws SpeechException as {@link #recordToFile(Path, RecordingOptions)}
     */
    public static SpeechRecorder recordToFile(Path file, AudioDevice microphone, RecordingListener listener)
            throws SpeechException {
        return recordToFile(file, thin(file, microphone, listener, null));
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
        return recordToFile(file, thin(file, null, listener, pcm));
    }

    /**
     * As {@link #recordToFile(Path, AudioDevice, RecordingListener)}, handing the PCM of
     * each block to {@code pcm} as it is encoded (see {@link PcmListener}).
     *
     * @param file the file; its folder must exist
     * @param microphone a capture device from {@link AudioDevices}, or null for the default
     * @param listener told of the time, the level and dropped blocks
     * @param pcm given the samples of each block encoded
     * @return the running recorder
     * @throws NullPointerException when {@code file}, {@code listener} or {@code pcm} is null
     * @throws IllegalArgumentException when {@code microphone} is a playback device
     * @throws SpeechException as {@link #recordToFile(Path, RecordingOptions)}
     */
    public static SpeechRecorder recordToFile(Path file, AudioDevice microphone, RecordingListener listener,
            PcmListener pcm) throws SpeechException {
        Objects.requireNonNull(pcm, "pcm");
        return recordToFile(file, thin(file, microphone, listener, pcm));
    }

    /**
     * The options of a thin form: its listener is checked in the order the forms always
     * have, and a null device means the default one, a null PCM listener none.
     */
    private static RecordingOptions thin(Path file, AudioDevice microphone, RecordingListener listener,
            PcmListener pcm) {
        Objects.requireNonNull(file, "file");
        Objects.requireNonNull(listener, "listener");
        return RecordingOptions.of(microphone, listener, pcm);
    }

    private static RecordingOptions thin(AudioDevice microphone, RecordingListener listener, PcmListener pcm) {
        Objects.requireNonNull(listener, "listener");
        return RecordingOptions.of(microphone, listener, pcm);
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

    /**
     * Starts recording from the default microphone into memory: take the frames with
     * {@link #frames()} or each block as it comes with {@link RecordingListener#block}.
     * The microphone opens after about half a second. Any thread; blocks only to start
     * the library.
     *
     * @return the running recorder
     * @throws SpeechException when another recording or an operation of the class
     *     {@code NativeAudio} runs ({@code BUSY}), the library
     *     cannot be loaded ({@code LIBRARY_UNAVAILABLE}) or the system has no sound
     *     system ({@code NO_SOUND_SYSTEM})
     */
    public static SpeechRecorder recordToMemory() throws SpeechException {
        return recordToMemory(RecordingOptions.defaults());
    }

    /**
     * As {@link #recordToMemory()}, from a chosen capture device. When the device is
     * removed while it records, the recording ends with reason {@code DEVICE_REMOVED}
     * and {@link #frames()} keeps every frame recorded until then.
     *
     * @param microphone a capture device from {@link AudioDevices}
     * @return the running recorder
     * @throws NullPointerException when {@code microphone} is null
     * @throws IllegalArgumentException when {@code microphone} is a playback device
     * @throws SpeechException as {@link #recordToMemory(RecordingOptions)}
     */
    public static SpeechRecorder recordToMemory(AudioDevice microphone) throws SpeechException {
        return recordToMemory(RecordingOptions.defaults().withMicrophone(microphone));
    }

    /**
     * As {@link #recordToMemory()}, with the device, listeners and limit of
     * {@code options}.
     *
     * @param options the device, the listener, the PCM listener and the limit
     * @return the running recorder
     * @throws NullPointerException when {@code options} is null
     * @throws SpeechException as {@link #recordToMemory()}; a chosen device that is no
     *     longer listed throws {@code NO_DEVICE} at once (this call lists the capture
     *     devices first, blocking as {@link AudioDevices#captureDevices()} does, and throws
     *     as it does), one that goes while it opens fails the {@link #completion()}
     */
    public static SpeechRecorder recordToMemory(RecordingOptions options) throws SpeechException {
        return recordIntoBuffer(Target.MEMORY, options);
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
        return recordToMemory(thin(null, listener, null));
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
     * @throws SpeechException as {@link #recordToMemory(RecordingOptions)}
     */
    public static SpeechRecorder recordToMemory(AudioDevice microphone, RecordingListener listener)
            throws SpeechException {
        return recordToMemory(thin(microphone, listener, null));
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
        return recordToMemory(thin(microphone, listener, pcm));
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
        return recordToMemory(thin(null, listener, pcm));
    }

    /**
     * Starts recording from the default microphone into a stream: read the frames from
     * {@link #frameStream()} as they are recorded, for example to send them over a
     * socket. Nothing is kept in {@link #frames()}; blocks wait in the stream until
     * read. Any thread; blocks only to start the library.
     *
     * @return the running recorder
     * @throws SpeechException as {@link #recordToMemory()}
     */
    public static SpeechRecorder recordToStream() throws SpeechException {
        return recordToStream(RecordingOptions.defaults());
    }

    /**
     * As {@link #recordToStream()}, from a chosen capture device. When the device is
     * removed while it records, the stream gives every block recorded until then, and
     * then fails with reason {@code DEVICE_REMOVED}.
     *
     * @param microphone a capture device from {@link AudioDevices}
     * @return the running recorder
     * @throws NullPointerException when {@code microphone} is null
     * @throws IllegalArgumentException when {@code microphone} is a playback device
     * @throws SpeechException as {@link #recordToMemory(RecordingOptions)}
     */
    public static SpeechRecorder recordToStream(AudioDevice microphone) throws SpeechException {
        return recordToStream(RecordingOptions.defaults().withMicrophone(microphone));
    }

    /**
     * As {@link #recordToStream()}, with the device, listeners and limit of
     * {@code options}.
     *
     * @param options the device, the listener, the PCM listener and the limit
     * @return the running recorder
     * @throws NullPointerException when {@code options} is null
     * @throws SpeechException as {@link #recordToMemory(RecordingOptions)}
     */
    public static SpeechRecorder recordToStream(RecordingOptions options) throws SpeechException {
        return recordIntoBuffer(Target.STREAM, options);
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
        return recordToStream(thin(null, listener, null));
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
        return recordToStream(thin(microphone, listener, null));
    }

    /**
     * As {@link #recordToStream(AudioDevice, RecordingListener)}, handing the PCM of each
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
    public static SpeechRecorder recordToStream(AudioDevice microphone, RecordingListener listener, PcmListener pcm)
            throws SpeechException {
        Objects.requireNonNull(pcm, "pcm");
        return recordToStream(thin(microphone, listener, pcm));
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
        return recordToStream(thin(null, listener, pcm));
    }

    private static SpeechRecorder recordIntoBuffer(Target target, RecordingOptions options) throws SpeechException {
        Objects.requireNonNull(options, "options");
        Failures.Operation operation = Failures.Operation.recording(null, options.microphone().orElse(null));
        return start(operation, options, target, null,
                handle -> AudioNatives.recordBuffer(handle, operation.deviceId()));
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

    private static SpeechRecorder start(Failures.Operation operation, RecordingOptions options, Target target,
            Path file, Start start) throws SpeechException {
        refuseGoneMicrophone(operation);
        OperationRunner runner = OperationRunner.begin(operation);
        PcmListener pcm = options.pcmListener().orElse(null);
        // A slow PCM listener loses blocks, counted, never the recording's time.
        Recording recording = new Recording(runner, options.listener(), target, file,
                pcm == null ? null : new ListenerFeed<>("nativeaudio recorder pcm", "PCM listener of the recording",
                        PCM_QUEUE_BLOCKS, ListenerFeed.WhenFull.DROP_NEWEST, pcm::samples, runner));
        options.stopAfter().ifPresent(limit -> recording.limitFrames = limitFrames(limit));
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
        if (recording.limitFrames == 0) {
            runner.requestStop();
        }
        return recorder;
    }

    /** The frames that cover {@code limit}: beyond about 3 000 years, no limit. */
    private static long limitFrames(Duration limit) {
        return limit.getSeconds() > Long.MAX_VALUE / 1000 / 2 ? Long.MAX_VALUE : Frames.covering(limit);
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
        final ListenerFeed<short[]> pcm;
        final ByteArrayOutputStream frames = new ByteArrayOutputStream();
        final BlockStream stream = new BlockStream();
        volatile long limitFrames = Long.MAX_VALUE;
        volatile long recordedFrames;
        volatile int droppedBlocks;
        volatile int droppedPcmBlocks;
        private long reportedFrames = -1;
        /** The largest level since the last one delivered. */
        private int peak;

        Recording(OperationRunner runner, RecordingListener listener, Target target, Path file,
                ListenerFeed<short[]> pcm) {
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
            droppedPcmBlocks = report.droppedPcmBlocks() + pcm.droppedCount();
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
        recording.limitFrames = limitFrames(limit);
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
