/*
 * Runs a thread that polls a stop eventfd and an inotify descriptor, and calls the listener with
 * ListChanged when a card's control node appears or vanishes or the sound folder itself comes or
 * goes. start() creates both descriptors and then the thread. The destructor signals the eventfd,
 * joins the thread and then closes the descriptors. If the /dev/snd watch is lost or was never
 * set, each poll pass, at most CardPollMs apart, tries to set it again.
 */
#include "platform/alsa/AlsaDeviceWatch.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <string_view>

#include "platform/alsa/AlsaSettings.h"
#include "platform/Thread.h"

namespace nativeaudio::platform::alsa {

namespace {

constexpr const char* SoundFolder = "/dev/snd";
constexpr const char* DeviceFolder = "/dev";
constexpr std::string_view SoundFolderName = "snd";
constexpr std::string_view ControlPrefix = "controlC";

class AlsaDeviceWatch final : public SoundDeviceWatch {
public:
    explicit AlsaDeviceWatch(SoundDeviceListener listener) : listener_(std::move(listener)) {}

    ~AlsaDeviceWatch() override {
        if (stopFd_ >= 0) {
            // Writing 1 makes the eventfd readable, which loop() takes as its signal to return
            // before the join.
            const std::uint64_t one = 1;
            const ssize_t written = ::write(stopFd_, &one, sizeof(one));
            (void)written;
        }
        thread_.join();
        closeFd(inotifyFd_);
        closeFd(stopFd_);
    }

    AlsaDeviceWatch(const AlsaDeviceWatch&) = delete;
    AlsaDeviceWatch& operator=(const AlsaDeviceWatch&) = delete;

    SoundResult start() {
        // Non-blocking, so that cardsChanged() can drain the queue until read returns no more
        // data.
        inotifyFd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (inotifyFd_ < 0) {
            return systemErrorResult(errno);
        }
        stopFd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        if (stopFd_ < 0) {
            return systemErrorResult(errno);
        }
        watchFolders();
        // On failure, watchAlsaDevices drops this object, and its destructor closes both
        // descriptors.
        if (!thread_.start(&AlsaDeviceWatch::run, this)) {
            return toResult(SoundError::OutOfMemory);
        }
        return SoundOk;
    }

private:
    static void closeFd(int& fd) {
        if (fd >= 0) {
            ::close(fd);
            fd = -1;
        }
    }

    // /dev/snd when it is there; /dev otherwise, for /dev/snd to appear.
    void watchFolders() {
        // This fails when /dev/snd is absent; only then is /dev watched, and only once, because
        // deviceWatch_ stays set.
        soundWatch_ = ::inotify_add_watch(inotifyFd_, SoundFolder, IN_CREATE | IN_DELETE | IN_DELETE_SELF);
        if (soundWatch_ < 0 && deviceWatch_ < 0) {
            deviceWatch_ = ::inotify_add_watch(inotifyFd_, DeviceFolder, IN_CREATE | IN_ONLYDIR);
        }
    }

    static void run(AlsaDeviceWatch* self) { self->loop(); }

    void loop() {
        // Index 0 is the stop eventfd and is checked first, so a stop wins over pending inotify
        // events.
        std::array<pollfd, 2> fds{pollfd{stopFd_, POLLIN, 0}, pollfd{inotifyFd_, POLLIN, 0}};
        for (;;) {
            // The timeout bounds how long a missing /dev/snd goes unwatched, since each pass
            // retries the watch below.
            const int ready = ::poll(fds.data(), fds.size(), static_cast<int>(CardPollMs));
            // EINTR only starts another pass; any other poll failure ends the thread without
            // telling the listener.
            if (ready < 0 && errno != EINTR) {
                return;
            }
            if ((fds[0].revents & POLLIN) != 0) {
                return;
            }
            if (ready > 0 && (fds[1].revents & POLLIN) != 0 && cardsChanged()) {
                tell();
            }
            if (soundWatch_ < 0) {
                watchFolders();
            }
        }
    }

    // Reads what inotify told: true when a card's control device came or
    // went, or /dev/snd itself did.
    bool cardsChanged() {
        // Aligned so that the copied headers start on a struct boundary; one read can hold several
        // events, each a header followed by len bytes of null-padded name.
        alignas(inotify_event) std::array<char, 4096> buffer;
        bool changed = false;
        for (;;) {
            const ssize_t length = ::read(inotifyFd_, buffer.data(), buffer.size());
            if (length <= 0) {
                return changed;
            }
            for (ssize_t offset = 0; offset < length;) {
                inotify_event event;
                std::memcpy(&event, buffer.data() + offset, sizeof(event));
                const std::string_view name =
                    event.len > 0 ? std::string_view(buffer.data() + offset + sizeof(event)) : std::string_view();
                if (event.wd == soundWatch_) {
                    // IN_IGNORED follows the watch's removal, as when /dev/snd is deleted;
                    // clearing soundWatch_ makes the loop watch the folder again.
                    if ((event.mask & (IN_DELETE_SELF | IN_IGNORED)) != 0) {
                        soundWatch_ = -1;
                        changed = true;
                    } else if (name.starts_with(ControlPrefix)) {
                        changed = true;
                    }
                } else if (event.wd == deviceWatch_ && name == SoundFolderName) {
                    changed = true;
                }
                // Steps over the header and name: a 16-byte header with len 16 advances the offset
                // by 32.
                offset += static_cast<ssize_t>(sizeof(event) + event.len);
            }
        }
    }

    void tell() {
        // Swallowing the exception keeps it from escaping the thread function and keeps the watch
        // running.
        try {
            listener_(SoundDeviceChange::ListChanged);
        } catch (...) {
            // A listener's failure stays with it.
        }
    }

    SoundDeviceListener listener_;
    int inotifyFd_ = -1;
    int stopFd_ = -1;
    int soundWatch_ = -1;
    int deviceWatch_ = -1;
    Thread thread_;
};

}  // namespace

// The watch is handed out only when start() succeeds; otherwise `watch` is left untouched and the
// half-started object is destroyed here.
SoundResult watchAlsaDevices(SoundDeviceListener listener, std::unique_ptr<SoundDeviceWatch>& watch) {
    auto started = std::make_unique<AlsaDeviceWatch>(std::move(listener));
    if (const SoundResult result = started->start(); result != SoundOk) {
        return result;
    }
    watch = std::move(started);
    return SoundOk;
}

}  // namespace nativeaudio::platform::alsa
