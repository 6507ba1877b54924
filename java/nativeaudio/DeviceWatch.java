package nativeaudio;

import java.util.concurrent.atomic.AtomicBoolean;
import java.util.function.Consumer;

/**
 * A running watch of the sound system's devices, made by {@link AudioDevices#watch} or
 * {@link AudioDevices#watchEvents}. Its
 * daemon thread waits in the library for a change and tells the listener; close the
 * watch to end it. A watch never closed runs until the sound server goes away or the JVM
 * exits. The watches of a process share one connection to the sound server, which the
 * last watch to close closes.
 */
public final class DeviceWatch implements AutoCloseable {
    /** How long the thread waits in the library at a time. */
    private static final int WAIT_MS = 1000;
    /** How long close waits for the thread, which a slow listener may hold. */
    private static final long CLOSE_WAIT_MS = 2000;

    private static final DeviceEvent.Kind[] KINDS = {DeviceEvent.Kind.LIST_CHANGED, DeviceEvent.Kind.ADDED,
        DeviceEvent.Kind.REMOVED, DeviceEvent.Kind.DEFAULT_CHANGED};

    private final long handle;
    /** Told once for every wake with changes, as the first watches did; or null. */
    private final Consumer<DeviceChange> changes;
    /** Told each change in detail; or null. */
    private final DeviceListener events;
    private final AtomicBoolean closed = new AtomicBoolean();
    private final Thread thread;

    private DeviceWatch(long handle, Consumer<DeviceChange> changes, DeviceListener events) {
        this.handle = handle;
        this.changes = changes;
        this.events = events;
        this.thread = new Thread(this::run, "nativeaudio device watch");
        thread.setDaemon(true);
    }

    /** Starts a watch that tells {@code changes} or {@code events}, the one that is not null. */
    static DeviceWatch start(long handle, Consumer<DeviceChange> changes, DeviceListener events) {
        DeviceWatch watch = new DeviceWatch(handle, changes, events);
        watch.thread.start();
        return watch;
    }

    private void run() {
        long seen = 0;
        while (!closed.get()) {
            long now = DeviceNatives.awaitDeviceChange(handle, seen, WAIT_MS);
            if (now == DeviceNatives.WATCH_CLOSED) {
                return;
            }
            if (now == DeviceNatives.WATCH_LOST) {
                // Ended before the report, so that the listener sees the watch closed.
                if (closed.compareAndSet(false, true)) {
                    DeviceNatives.unwatchDevices(handle);
                    deliver(new DeviceEvent(DeviceEvent.Kind.WATCH_LOST, null, false));
                }
                return;
            }
            if (now > seen) {
                seen = now;
                reportChanges();
            }
        }
    }

    /** Takes what changed; the first kind of listener hears of it once. */
    private void reportChanges() {
        Object[] taken = DeviceNatives.takeDeviceChanges(handle);
        if (events == null) {
            report(new DeviceEvent(DeviceEvent.Kind.LIST_CHANGED, null, false));
            return;
        }
        if (taken == null) {
            return;
        }
        String[] ids = (String[]) taken[0];
        int[] codes = (int[]) taken[1];
        for (int i = 0; i < ids.length; i++) {
            DeviceEvent.Kind kind = KINDS[codes[i] & (DeviceNatives.CAPTURE_CHANGE - 1)];
            boolean named = kind != DeviceEvent.Kind.LIST_CHANGED;
            report(new DeviceEvent(kind, named ? ids[i] : null,
                    named && (codes[i] & DeviceNatives.CAPTURE_CHANGE) != 0));
        }
    }

    private void report(DeviceEvent event) {
        if (!closed.get()) {
            deliver(event);
        }
    }

    /**
     * Tells the listener. What it throws, an exception or an error, goes to the thread's
     * uncaught-exception handler and the watch goes on; so does what that handler throws.
     */
    private void deliver(DeviceEvent event) {
        try {
            if (events != null) {
                events.changed(event);
            } else {
                changes.accept(event.change());
            }
        } catch (RuntimeException | Error e) {
            Thread current = Thread.currentThread();
            try {
                current.getUncaughtExceptionHandler().uncaughtException(current, e);
            } catch (RuntimeException | Error ignored) {
                // The handler had its chance; the watch still runs.
            }
        }
    }

    /**
     * Whether the watch still runs: not closed, and the sound server not gone. Any
     * thread; does not block; throws nothing.
     *
     * @return true while it reports changes
     */
    public boolean isOpen() {
        return !closed.get();
    }

    /**
     * Ends the watch and waits, at most about two seconds, for its thread to end: once it
     * returns no report runs, unless the listener held its thread longer than that. May
     * be called from any thread, the listener's included (it then returns at once); a
     * second call returns at once. Throws nothing.
     */
    @Override
    public void close() {
        if (!closed.compareAndSet(false, true)) {
            return;
        }
        DeviceNatives.unwatchDevices(handle);
        if (Thread.currentThread() == thread) {
            return;
        }
        UninterruptibleJoin.join(thread, CLOSE_WAIT_MS);
    }
}
