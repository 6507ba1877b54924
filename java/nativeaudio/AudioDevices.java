package nativeaudio;

import java.util.ArrayList;
import java.util.Comparator;
import java.util.List;
import java.util.Objects;
import java.util.Optional;
import java.util.function.Consumer;
import nativeaudio.SpeechException.Reason;
import nativeaudio.internal.NativeLibrary;

/**
 * The sound system's microphones and speakers, to choose one for a {@link SpeechRecorder}
 * or {@link SpeechPlayer}, and a watch that tells when they change.
 *
 * <p>Each list is asked of the sound system afresh when called: it blocks for as long as
 * the sound server takes to answer, a few milliseconds usually and never more than about
 * five seconds (connecting, then answering). The methods may be called from any thread.
 */
public final class AudioDevices {
    /** The sound system's code for a request it cannot serve (no device events on WinMM). */
    private static final int NOT_SUPPORTED = 7;

    private AudioDevices() {
    }

    /**
     * The capture devices a user speaks into: the monitors of playback devices left out,
     * the default device first, the others in the sound system's order.
     *
     * @return an unmodifiable list, empty when the system has no microphone
     * @throws SpeechException when the devices cannot be listed: reason
     *     {@code NO_SOUND_SYSTEM}, {@code NO_SOUND_SERVER}, {@code SERVER_REFUSED},
     *     {@code SERVER_NOT_ANSWERING}, {@code SERVER_LOST} or {@code LIBRARY_UNAVAILABLE}
     */
    public static List<AudioDevice> microphones() throws SpeechException {
        List<AudioDevice> microphones = new ArrayList<>(list(true));
        microphones.removeIf(AudioDevice::isMonitor);
        return List.copyOf(microphones);
    }

    /**
     * All capture devices, the monitors of playback devices included (marked by
     * {@link AudioDevice#isMonitor()}; recording one records what its playback device
     * plays), the default device first.
     *
     * @return an unmodifiable list
     * @throws SpeechException as {@link #microphones()}
     */
    public static List<AudioDevice> captureDevices() throws SpeechException {
        return list(true);
    }

    /**
     * The playback devices, the default device first, the others in the sound system's
     * order.
     *
     * @return an unmodifiable list, empty when the system has no speaker
     * @throws SpeechException as {@link #microphones()}
     */
    public static List<AudioDevice> speakers() throws SpeechException {
        return list(false);
    }

    /**
     * The capture device (a microphone or a monitor) whose {@link AudioDevice#id()} is
     * {@code id}, as listed now: the way back to a device whose id a program saved, e.g.
     * the user's choice from an earlier run.
     *
     * <p>How long an id stays valid depends on the sound system:
     * <ul>
     * <li>PulseAudio and PipeWire: the id is the source's name. The devices of sound
     * cards are named after the card's bus address and profile (say
     * {@code alsa_input.pci-0000_00_1f.3.analog-stereo} or {@code alsa_input.usb-...}),
     * Bluetooth devices after their address, so the id is the same after a restart of the
     * sound server or of the machine, and after a USB device is plugged in again at the
     * same port; another port, another card profile (analog to HDMI, headset to
     * headphones) or a newly configured device has another id. A monitor's id is its
     * speaker's followed by {@code .monitor}.
     * <li>Windows (WinMM): the id is the device's number followed by its name
     * ({@code 1:Microphone (USB Audio)}); numbers follow the order of the drivers and can
     * change when devices are added or removed and after a restart, so a saved id may
     * then not be found although the device is there: compare {@link AudioDevice#name()}
     * to find it again. The default device's id ({@code mapper}) never changes.
     * </ul>
     *
     * @param id an identifier as {@link AudioDevice#id()} gave it
     * @return the device, or empty when no capture device has that id (it is gone)
     * @throws NullPointerException when {@code id} is null
     * @throws SpeechException as {@link #microphones()}
     */
    public static Optional<AudioDevice> captureDevice(String id) throws SpeechException {
        Objects.requireNonNull(id, "id");
        return withId(list(true), id);
    }

    /**
     * The playback device whose {@link AudioDevice#id()} is {@code id}, as listed now; how
     * stable an id is, per sound system, is told at {@link #captureDevice(String)} (on a
     * sound server the id is the sink's name).
     *
     * @param id an identifier as {@link AudioDevice#id()} gave it
     * @return the device, or empty when no playback device has that id (it is gone)
     * @throws NullPointerException when {@code id} is null
     * @throws SpeechException as {@link #microphones()}
     */
    public static Optional<AudioDevice> speaker(String id) throws SpeechException {
        Objects.requireNonNull(id, "id");
        return withId(list(false), id);
    }

    private static Optional<AudioDevice> withId(List<AudioDevice> devices, String id) {
        return devices.stream().filter(device -> device.id().equals(id)).findFirst();
    }

    /**
     * Starts watching both lists of devices: {@code listener} is told
     * {@link DeviceChange#LIST_CHANGED} after a device came or went or a default changed
     * (changes close together may come as one report; {@link #watchEvents} tells which
     * device changed), and {@link DeviceChange#WATCH_LOST}
     * once if the sound server goes away, after which the watch has ended. The listener
     * runs on one daemon thread of the watch, one call at a time; it may list the devices
     * again and may close the watch. An exception or error it throws goes to that
     * thread's uncaught-exception handler and the watch goes on.
     *
     * <p>All the watches of the process share one connection to the sound server, made
     * by the first and closed with the last, so that a program with many watches takes
     * one of the server's clients (a server serves a limited number, 64 by default, to
     * all the programs of the desktop); a recorder, a player and a list of devices each
     * take one more while they run.
     *
     * <p>Blocks while it connects, as long as a list at most. Where the sound system tells
     * nothing of its devices (Windows' WinMM), it throws
     * {@link UnsupportedOperationException}: list the devices again when the user is
     * about to choose one.
     *
     * @param listener told of each change
     * @return the running watch; close it to stop watching
     * @throws NullPointerException when {@code listener} is null
     * @throws UnsupportedOperationException when the sound system reports no changes
     * @throws SpeechException as {@link #microphones()}
     */
    public static DeviceWatch watch(Consumer<DeviceChange> listener) throws SpeechException {
        Objects.requireNonNull(listener, "listener");
        return startWatch(listener, null);
    }

    /**
     * Starts watching both lists of devices, telling {@code listener} what changed: which
     * device came ({@link DeviceEvent.Kind#ADDED}), went ({@link DeviceEvent.Kind#REMOVED})
     * or became the default of its direction ({@link DeviceEvent.Kind#DEFAULT_CHANGED}),
     * one event per change in the order the sound system told them, so that a program
     * need not list the devices again and compare. Where the sound system does not say
     * which device changed, the event is {@link DeviceEvent.Kind#LIST_CHANGED}: list
     * again. If the sound server goes away, {@link DeviceEvent.Kind#WATCH_LOST} comes
     * once, and the watch has ended.
     *
     * <p>A sound server tells each device of a direction: loading a sink on it adds a
     * playback device and its monitor, a capture device. What a program changes faster
     * than its listener takes (more than 256 changes waiting) comes, past that, as one
     * {@code LIST_CHANGED}.
     *
     * <p>Otherwise as {@link #watch(Consumer)}: the listener's thread (see
     * {@link DeviceListener}), the shared connection, how long it blocks while it
     * connects (it also lists the devices once, to name those that go), and what it
     * throws.
     *
     * @param listener told of each change
     * @return the running watch; close it to stop watching
     * @throws NullPointerException when {@code listener} is null
     * @throws UnsupportedOperationException when the sound system reports no changes
     * @throws SpeechException as {@link #microphones()}
     */
    public static DeviceWatch watchEvents(DeviceListener listener) throws SpeechException {
        Objects.requireNonNull(listener, "listener");
        return startWatch(null, listener);
    }

    private static DeviceWatch startWatch(Consumer<DeviceChange> changes, DeviceListener events)
            throws SpeechException {
        loadLibrary();
        long handle = DeviceNatives.watchDevices();
        if (handle == -NOT_SUPPORTED) {
            throw new UnsupportedOperationException(
                    "this sound system does not report changes of its devices: list them again when needed");
        }
        if (handle <= 0) {
            throw Failures.sound(Failures.Operation.watching(), (int) -handle);
        }
        try {
            return DeviceWatch.start(handle, changes, events);
        } catch (RuntimeException | Error e) {
            DeviceNatives.unwatchDevices(handle);
            throw e;
        }
    }

    private static List<AudioDevice> list(boolean capture) throws SpeechException {
        loadLibrary();
        int[] error = new int[1];
        Object[] lists = DeviceNatives.listDevices(capture, error);
        if (lists == null) {
            throw Failures.sound(Failures.Operation.listing(capture), error[0]);
        }
        String[] ids = (String[]) lists[0];
        String[] names = (String[]) lists[1];
        int[] numbers = (int[]) lists[2];
        List<AudioDevice> devices = new ArrayList<>(ids.length);
        for (int i = 0; i < ids.length; i++) {
            int at = i * DeviceNatives.NUMBERS_PER_DEVICE;
            int flags = numbers[at];
            devices.add(new AudioDevice(ids[i], names[i], capture, (flags & DeviceNatives.DEFAULT_FLAG) != 0,
                    (flags & DeviceNatives.MONITOR_FLAG) != 0, numbers[at + 1], numbers[at + 2]));
        }
        // A stable sort: the default first, the others kept in the sound system's order.
        devices.sort(Comparator.comparing(device -> !device.isDefault()));
        return List.copyOf(devices);
    }

    private static void loadLibrary() throws SpeechException {
        try {
            NativeLibrary.load();
        } catch (UnsatisfiedLinkError e) {
            throw new SpeechException(Reason.LIBRARY_UNAVAILABLE, e.getMessage(), e);
        }
    }
}
