package nativeaudio;

/**
 * Told of each change by a watch of the devices made with
 * {@link AudioDevices#watchEvents}: on the watch's one daemon thread, "nativeaudio device
 * watch", one call at a time, in the order the sound system told the changes. It may
 * list the devices again and may close the watch. An exception or error it throws goes
 * to that thread's uncaught-exception handler and the watch goes on.
 */
@FunctionalInterface
public interface DeviceListener {
    /**
     * A device came, went or became the default, the lists changed in a way the system
     * does not tell, or the watch was lost.
     *
     * @param event the change; never null
     */
    void changed(DeviceEvent event);
}
