#include "platform/winmm/WinMmSound.h"

#include <windows.h>
#include <mmsystem.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <cwchar>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "platform/WaveFormat.h"
#include "platform/win32/WideText.h"
#include "platform/winmm/WinMmDeviceList.h"

namespace nativeaudio::platform {
namespace {

// How often the buffer watcher looks at the headers even without a signal, and how
// long close() waits for it to end.
constexpr DWORD WatchIntervalMs = 100;
constexpr DWORD WatcherEndMs = 2000;
// A running device that gives no buffer back for this long has stalled: Wine's
// WinMM, for one, goes silent without an error when the sound server goes away.
// It is then reset, which gives its buffers back, and reported as TimedOut.
constexpr ULONGLONG StallLimitMs = 2000;
// Buffers queued before a held output starts to play.
constexpr int HeldStartBuffers = 2;
// How long a sound driver may still play after WinMM has given back the last
// buffer and its position has reached the end: Wine's lost 12 to 20 ms when
// the device was closed then.
constexpr ULONGLONG DriverTailMs = 60;

// WinMM's result codes in the layer's terms, so that callers see the same codes
// and sentences on every system.
SoundResult fromWinMm(MMRESULT result) noexcept {
    switch (result) {
    case MMSYSERR_NOERROR:
        return SoundOk;
    case MMSYSERR_BADDEVICEID:
        return toResult(SoundError::NoDevice);
    case MMSYSERR_ALLOCATED:
        return toResult(SoundError::DeviceBusy);
    case MMSYSERR_INVALHANDLE:
        return toResult(SoundError::NotOpen);
    case MMSYSERR_NODRIVER:
        return toResult(SoundError::NoDriver);
    case MMSYSERR_NOMEM:
        return toResult(SoundError::OutOfMemory);
    case MMSYSERR_NOTSUPPORTED:
        return toResult(SoundError::NotSupported);
    case MMSYSERR_INVALFLAG:
    case MMSYSERR_INVALPARAM:
        return toResult(SoundError::InvalidParameter);
    case WAVERR_BADFORMAT:
        return toResult(SoundError::BadFormat);
    case WAVERR_STILLPLAYING:
        return toResult(SoundError::StillPlaying);
    case WAVERR_UNPREPARED:
        return toResult(SoundError::Unprepared);
    default:
        return toResult(SoundError::Unspecified);
    }
}

// The WinMM code behind a layer code, for the system's text; 0 for the codes
// that do not come from WinMM (those of a sound server).
MMRESULT toWinMm(SoundResult code) noexcept {
    switch (static_cast<SoundError>(code)) {
    case SoundError::Unspecified:
        return MMSYSERR_ERROR;
    case SoundError::NoDevice:
        return MMSYSERR_BADDEVICEID;
    case SoundError::DeviceBusy:
        return MMSYSERR_ALLOCATED;
    case SoundError::NotOpen:
        return MMSYSERR_INVALHANDLE;
    case SoundError::NoDriver:
        return MMSYSERR_NODRIVER;
    case SoundError::OutOfMemory:
        return MMSYSERR_NOMEM;
    case SoundError::NotSupported:
        return MMSYSERR_NOTSUPPORTED;
    case SoundError::InvalidParameter:
        return MMSYSERR_INVALPARAM;
    case SoundError::BadFormat:
        return WAVERR_BADFORMAT;
    case SoundError::StillPlaying:
        return WAVERR_STILLPLAYING;
    case SoundError::Unprepared:
        return WAVERR_UNPREPARED;
    default:
        return MMSYSERR_NOERROR;
    }
}

// WinMM's own text for `code` as one line of UTF-8; empty when WinMM has none.
std::string winMmErrorText(SoundResult code) {
    const MMRESULT result = toWinMm(code);
    if (result == MMSYSERR_NOERROR) {
        return {};
    }
    wchar_t buffer[MAXERRORLENGTH] = {};
    if (::waveOutGetErrorTextW(result, buffer, MAXERRORLENGTH) != MMSYSERR_NOERROR) {
        return {};
    }
    std::wstring_view wide(buffer, ::wcsnlen(buffer, MAXERRORLENGTH));
    while (!wide.empty() && (wide.back() == L'\n' || wide.back() == L'\r' || wide.back() == L' ')) {
        wide.remove_suffix(1);
    }
    std::string text = win32::utf8FromWide(wide);
    win32::cutUtf8ToLength(text, MaxSoundErrorTextLength);
    return text;
}

// A device name cut to fit `name`, always terminated.
void copyDeviceName(char (&name)[WaveDeviceCaps::NameLength], const char (&system)[MAXPNAMELEN]) noexcept {
    const std::size_t length = ::strnlen(system, std::min(sizeof name - 1, sizeof system));
    std::memcpy(name, system, length);
    name[length] = '\0';
}

WAVEFORMATEX speechFormat() noexcept {
    WAVEFORMATEX format{};
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = SpeechFormat.channels;
    format.nSamplesPerSec = SpeechFormat.samplesPerSecond;
    format.wBitsPerSample = SpeechFormat.bitsPerSample;
    format.nBlockAlign = static_cast<WORD>(format.nChannels * format.wBitsPerSample / 8);
    format.nAvgBytesPerSec = format.nSamplesPerSec * format.nBlockAlign;
    return format;
}

// The functions of one direction, so that one stream class serves both.
struct DirectionFunctions {
    MMRESULT (*prepare)(HANDLE, WAVEHDR*);
    MMRESULT (*unprepare)(HANDLE, WAVEHDR*);
    MMRESULT (*submit)(HANDLE, WAVEHDR*);
    MMRESULT (*reset)(HANDLE);
    MMRESULT (*close)(HANDLE);
};

HWAVEIN inputOf(HANDLE device) {
    return static_cast<HWAVEIN>(device);
}
HWAVEOUT outputOf(HANDLE device) {
    return static_cast<HWAVEOUT>(device);
}

const DirectionFunctions InputFunctions{
    [](HANDLE d, WAVEHDR* h) { return ::waveInPrepareHeader(inputOf(d), h, sizeof(WAVEHDR)); },
    [](HANDLE d, WAVEHDR* h) { return ::waveInUnprepareHeader(inputOf(d), h, sizeof(WAVEHDR)); },
    [](HANDLE d, WAVEHDR* h) { return ::waveInAddBuffer(inputOf(d), h, sizeof(WAVEHDR)); },
    [](HANDLE d) { return ::waveInReset(inputOf(d)); },
    [](HANDLE d) { return ::waveInClose(inputOf(d)); },
};
const DirectionFunctions OutputFunctions{
    [](HANDLE d, WAVEHDR* h) { return ::waveOutPrepareHeader(outputOf(d), h, sizeof(WAVEHDR)); },
    [](HANDLE d, WAVEHDR* h) { return ::waveOutUnprepareHeader(outputOf(d), h, sizeof(WAVEHDR)); },
    [](HANDLE d, WAVEHDR* h) { return ::waveOutWrite(outputOf(d), h, sizeof(WAVEHDR)); },
    [](HANDLE d) { return ::waveOutReset(outputOf(d)); },
    [](HANDLE d) { return ::waveOutClose(outputOf(d)); },
};

// One open device. WinMM keeps its own header per buffer (WAVEHDR) and signals its
// own event; a watcher thread copies each header given back into the layer's buffer
// (flags, bytes recorded) and then signals the caller's event, which keeps the
// layer's hand-over order whatever order WinMM writes its fields in. Wine, for one,
// updates dwBytesRecorded of a buffer still being filled, so only a header marked
// WHDR_DONE is read.
class WinMmStream final : public SoundStream {
public:
    WinMmStream(WaveDirection direction, Event& event) noexcept
        : direction_(direction),
          functions_(direction == WaveDirection::Input ? InputFunctions : OutputFunctions),
          event_(event) {
        ::InitializeCriticalSection(&lock_);
    }

    ~WinMmStream() override {
        close();
        ::DeleteCriticalSection(&lock_);
    }

    // Opens device `number` (WAVE_MAPPER: the default).
    SoundResult open(UINT number = WAVE_MAPPER) noexcept {
        deviceEvent_ = ::CreateEventW(nullptr, FALSE, FALSE, nullptr);
        stopEvent_ = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
        if (deviceEvent_ == nullptr || stopEvent_ == nullptr) {
            return toResult(SoundError::OutOfMemory);
        }
        const WAVEFORMATEX format = speechFormat();
        const auto callback = reinterpret_cast<DWORD_PTR>(deviceEvent_);
        MMRESULT result = MMSYSERR_NOERROR;
        if (direction_ == WaveDirection::Input) {
            HWAVEIN in = nullptr;
            result = ::waveInOpen(&in, number, &format, callback, 0, CALLBACK_EVENT);
            device_ = in;
        } else {
            HWAVEOUT out = nullptr;
            result = ::waveOutOpen(&out, number, &format, callback, 0, CALLBACK_EVENT);
            device_ = out;
        }
        if (result != MMSYSERR_NOERROR) {
            device_ = nullptr;
            return fromWinMm(result);
        }
        if (direction_ == WaveDirection::Output) {
            holding_ = ::waveOutPause(outputOf(device_)) == MMSYSERR_NOERROR;
        }
        watcher_ = ::CreateThread(nullptr, 0, &WinMmStream::watch, this, 0, nullptr);
        if (watcher_ == nullptr) {
            close();
            return toResult(SoundError::OutOfMemory);
        }
        event_.set();
        return SoundOk;
    }

    SoundResult prepare(WaveBuffer& buffer) override {
        Locked locked(lock_);
        auto& header = headers_[&buffer];
        if (!header) {
            header = std::make_unique<Header>();
        }
        header->wave = WAVEHDR{};
        header->wave.lpData = reinterpret_cast<LPSTR>(buffer.data);
        header->wave.dwBufferLength = buffer.bufferLength;
        header->preparedLength = buffer.bufferLength;
        const SoundResult result = fromWinMm(functions_.prepare(device_, &header->wave));
        if (result != SoundOk) {
            headers_.erase(&buffer);
        }
        return result;
    }

    SoundResult unprepare(WaveBuffer& buffer) override {
        Locked locked(lock_);
        const auto found = headers_.find(&buffer);
        if (found == headers_.end()) {
            return SoundOk;
        }
        if (device_ == nullptr) {
            headers_.erase(found);
            return SoundOk;
        }
        const SoundResult result = fromWinMm(functions_.unprepare(device_, &found->second->wave));
        if (result == SoundOk) {
            headers_.erase(found);
        }
        // A failed device may still hold a buffer it gave up (giveBackHeld): the
        // header stays until the close, the caller has its buffer back.
        return failure_.load() != SoundOk ? SoundOk : result;
    }

    SoundResult submit(WaveBuffer& buffer) override {
        Locked locked(lock_);
        const auto found = headers_.find(&buffer);
        if (found == headers_.end()) {
            return toResult(SoundError::Unprepared);
        }
        if (const SoundResult failed = failure_.load(); failed != SoundOk) {
            return failed;
        }
        Header& header = *found->second;
        bool othersQueued = false;
        for (const auto& entry : headers_) {
            othersQueued = othersQueued || entry.second->queued;
        }
        if (!othersQueued) {
            markProgress();
        }
        // The caller sets the length of each hand-over (a playback buffer is often
        // filled only in part), while WinMM took the length at prepare time and
        // would play the whole prepared buffer. Longer than prepared: prepare again.
        if (buffer.bufferLength > header.preparedLength) {
            functions_.unprepare(device_, &header.wave);
            header.wave = WAVEHDR{};
            header.wave.lpData = reinterpret_cast<LPSTR>(buffer.data);
            header.wave.dwBufferLength = buffer.bufferLength;
            if (const SoundResult result = fromWinMm(functions_.prepare(device_, &header.wave)); result != SoundOk) {
                headers_.erase(found);
                return result;
            }
            header.preparedLength = buffer.bufferLength;
        }
        header.wave.dwBufferLength = buffer.bufferLength;
        header.wave.dwFlags &= ~static_cast<DWORD>(WHDR_DONE);
        header.wave.dwBytesRecorded = 0;
        header.queued = true;
        const SoundResult result = failedIfError(functions_.submit(device_, &header.wave));
        if (result != SoundOk) {
            header.queued = false;
            return result;
        }
        if (direction_ == WaveDirection::Output) {
            writtenBytes_ += buffer.bufferLength;
            tailOwed_ = true;
            tailStart_ = 0;
        }
        if (holding_) {
            ++heldBuffers_;
            return releaseWhenFilled(false);
        }
        return SoundOk;
    }

    SoundResult start() override {
        const SoundResult result = failedIfError(::waveInStart(inputOf(device_)));
        if (result == SoundOk) {
            markProgress();
            running_.store(true);
        }
        return result;
    }

    // Output starts held (paused) and plays once two buffers are queued or the end
    // is near (drain): Wine's WinMM starts a stream with the first buffer alone and,
    // when that is short, plays a moment of silence before the second.
    SoundResult pause() override {
        pausedByCaller_ = true;
        running_.store(false);
        return holding_ ? SoundOk : failedIfError(::waveOutPause(outputOf(device_)));
    }
    SoundResult restart() override {
        pausedByCaller_ = false;
        if (holding_) {
            return releaseWhenFilled(false);
        }
        markProgress();
        running_.store(true);
        return failedIfError(::waveOutRestart(outputOf(device_)));
    }
    // WinMM plays every written buffer to its end by itself; only a held start is let go.
    SoundResult drain() override {
        if (direction_ != WaveDirection::Output) {
            return toResult(SoundError::NotSupported);
        }
        return releaseWhenFilled(true);
    }

    // What WinMM tells of playing is less than what was heard: Wine's position
    // counts what its driver has taken (about 100 ms ahead of the speaker), a
    // buffer comes back once the driver has played it into the sound server's
    // stream, and the server still holds the last few tens of milliseconds
    // then. So the unplayed part is the larger of what the position and the
    // buffers still held tell, and once both are done, what is left of
    // DriverTailMs after that moment.
    SoundResult unplayedBytes(std::uint64_t& bytes) override {
        bytes = 0;
        if (direction_ != WaveDirection::Output) {
            return toResult(SoundError::NotSupported);
        }
        if (const SoundResult failed = failure_.load(); failed != SoundOk) {
            return failed;
        }
        MMTIME position{};
        position.wType = TIME_BYTES;
        if (const MMRESULT result = ::waveOutGetPosition(outputOf(device_), &position, sizeof position);
            result != MMSYSERR_NOERROR) {
            return fromWinMm(result);
        }
        std::uint64_t played = 0;
        switch (position.wType) {
        case TIME_BYTES:
            played = position.u.cb;
            break;
        case TIME_SAMPLES:
            played = std::uint64_t{position.u.sample} * SpeechBytesPerSample;
            break;
        default:
            return toResult(SoundError::NotSupported);
        }
        std::uint64_t held = 0;
        {
            Locked locked(lock_);
            for (const auto& entry : headers_) {
                held += entry.second->queued ? entry.second->wave.dwBufferLength : 0;
            }
        }
        bytes = std::max(held, writtenBytes_ > played ? writtenBytes_ - played : 0);
        if (bytes > 0 || !tailOwed_) {
            tailStart_ = 0;
            return SoundOk;
        }
        const ULONGLONG now = ::GetTickCount64();
        if (tailStart_ == 0) {
            tailStart_ = now;
        }
        if (now - tailStart_ >= DriverTailMs) {
            tailOwed_ = false;
            return SoundOk;
        }
        // Never more than was written: a stream shorter than the tail is all of it.
        bytes = std::min<std::uint64_t>(
            writtenBytes_, speechBytesForMs(static_cast<std::uint32_t>(DriverTailMs - (now - tailStart_))));
        return SoundOk;
    }

    // WinMM gives every buffer back within the call; they are passed on at once, so
    // that none is still held when reset() returns. Output is held again for the
    // stream that follows.
    SoundResult reset() override {
        running_.store(false);
        const SoundResult result = failedIfError(functions_.reset(device_));
        giveBackDone();
        if (direction_ == WaveDirection::Output && result == SoundOk && !holding_) {
            holding_ = ::waveOutPause(outputOf(device_)) == MMSYSERR_NOERROR;
        }
        heldBuffers_ = 0;
        writtenBytes_ = 0;  // the played position starts again at 0 as well
        tailOwed_ = false;  // and what the driver held is gone
        return result;
    }

    SoundResult close() override {
        running_.store(false);
        if (device_ != nullptr) {
            functions_.reset(device_);
            giveBackDone();
            giveBackHeld();
        }
        if (watcher_ != nullptr) {
            ::SetEvent(stopEvent_);
            ::WaitForSingleObject(watcher_, WatcherEndMs);
            ::CloseHandle(watcher_);
            watcher_ = nullptr;
        }
        SoundResult result = SoundOk;
        if (device_ != nullptr) {
            Locked locked(lock_);
            for (auto& [buffer, header] : headers_) {
                functions_.unprepare(device_, &header->wave);
            }
            result = fromWinMm(functions_.close(device_));
            device_ = nullptr;
            event_.set();
        }
        for (HANDLE* handle : {&deviceEvent_, &stopEvent_}) {
            if (*handle != nullptr) {
                ::CloseHandle(*handle);
                *handle = nullptr;
            }
        }
        return result;
    }

    // WinMM reports no loss of the device on its own; a lost device shows in the
    // results of the calls, or as a stall (see StallLimitMs).
    SoundResult failure() const override { return failure_.load(); }

private:
    struct Header {
        WAVEHDR wave{};
        DWORD preparedLength = 0;
        bool queued = false;
    };

    class Locked {
    public:
        explicit Locked(CRITICAL_SECTION& lock) : lock_(lock) { ::EnterCriticalSection(&lock_); }
        ~Locked() { ::LeaveCriticalSection(&lock_); }
        Locked(const Locked&) = delete;
        Locked& operator=(const Locked&) = delete;

    private:
        CRITICAL_SECTION& lock_;
    };

    // Lets a held output play once two buffers are queued, or at once when `now`,
    // unless the caller paused it.
    SoundResult releaseWhenFilled(bool now) {
        if (!holding_ || pausedByCaller_ || (!now && heldBuffers_ < HeldStartBuffers)) {
            return SoundOk;
        }
        holding_ = false;
        markProgress();
        running_.store(true);
        return fromWinMm(::waveOutRestart(outputOf(device_)));
    }

    void markProgress() noexcept { lastProgress_.store(::GetTickCount64()); }

    // A running device with buffers queued that gave none back within the limit
    // has stalled: reported as a failure, and the caller is woken to see it.
    void checkForStall() noexcept {
        if (!running_.load() || failure_.load() != SoundOk ||
            ::GetTickCount64() - lastProgress_.load() < StallLimitMs) {
            return;
        }
        bool queued = false;
        {
            Locked locked(lock_);
            for (const auto& entry : headers_) {
                queued = queued || entry.second->queued;
            }
        }
        if (queued) {
            // The buffers come back first, so that whoever sees the failure finds
            // them given back, as on every backend: WinMM gives them back on reset,
            // unless the reset fails too (Wine's does once the server is gone); then
            // the device is given up and its buffers are handed back all the same.
            functions_.reset(device_);
            giveBackDone();
            giveBackHeld();
            failure_.store(toResult(SoundError::TimedOut));
            event_.set();
        }
    }

    // Passes every header WinMM marked done on to its buffer, then signals the caller.
    void giveBackDone() noexcept {
        bool gaveBack = false;
        {
            Locked locked(lock_);
            for (auto& [buffer, header] : headers_) {
                if (header->queued && (header->wave.dwFlags & WHDR_DONE) != 0) {
                    header->queued = false;
                    const std::uint32_t recorded = direction_ == WaveDirection::Input ? header->wave.dwBytesRecorded
                                                                                      : buffer->bytesRecorded.load();
                    giveBackBuffer(*buffer, recorded);
                    gaveBack = true;
                    markProgress();
                }
            }
        }
        if (gaveBack) {
            event_.set();
        }
    }

    // A device call that fails with WinMM's general error (Wine's, once the sound
    // server has gone, for a device that was not running) means the device has
    // failed: it is given up as a stalled one is, with that code as its failure.
    SoundResult failedIfError(MMRESULT result) noexcept {
        const SoundResult code = fromWinMm(result);
        if (result == MMSYSERR_ERROR && failure_.load() == SoundOk) {
            running_.store(false);
            giveBackDone();
            giveBackHeld();
            failure_.store(code);
            event_.set();
        }
        return code;
    }

    // Hands back every buffer WinMM still holds, with what it recorded so far, for a
    // device that has stalled and will not be used again (it is only closed).
    void giveBackHeld() noexcept {
        Locked locked(lock_);
        for (auto& [buffer, header] : headers_) {
            if (header->queued) {
                header->queued = false;
                const std::uint32_t recorded =
                    direction_ == WaveDirection::Input
                        ? std::min<std::uint32_t>(header->wave.dwBytesRecorded, buffer->bufferLength) &
                              ~static_cast<std::uint32_t>(SpeechBytesPerSample - 1)
                        : buffer->bytesRecorded.load();
                giveBackBuffer(*buffer, recorded);
            }
        }
    }

    static DWORD WINAPI watch(void* argument) {
        auto* stream = static_cast<WinMmStream*>(argument);
        const HANDLE handles[] = {stream->stopEvent_, stream->deviceEvent_};
        while (::WaitForMultipleObjects(2, handles, FALSE, WatchIntervalMs) != WAIT_OBJECT_0) {
            stream->giveBackDone();
            stream->checkForStall();
        }
        return 0;
    }

    WaveDirection direction_;
    const DirectionFunctions& functions_;
    Event& event_;
    HANDLE device_ = nullptr;
    HANDLE deviceEvent_ = nullptr;
    HANDLE stopEvent_ = nullptr;
    HANDLE watcher_ = nullptr;
    // Output held before its start (see pause()); changed only by the caller's
    // calls, which the front end serialises.
    bool holding_ = false;
    // Running: capture started, or output playing (not paused, not held).
    std::atomic<bool> running_{false};
    std::atomic<ULONGLONG> lastProgress_{0};
    std::atomic<SoundResult> failure_{SoundOk};
    bool pausedByCaller_ = false;
    int heldBuffers_ = 0;
    // Bytes written since the open or the last reset, and whether the driver's
    // tail of them may still be unheard: from when nothing was left in WinMM's
    // hands (tailStart_, 0 until then). Caller's calls only.
    std::uint64_t writtenBytes_ = 0;
    bool tailOwed_ = false;
    ULONGLONG tailStart_ = 0;
    CRITICAL_SECTION lock_;
    std::map<WaveBuffer*, std::unique_ptr<Header>> headers_;
};

class WinMmSound final : public SoundBackend {
public:
    bool isInstalled() override { return ::mixerGetNumDevs() > 0; }

    std::uint32_t deviceCount(WaveDirection direction) override {
        return direction == WaveDirection::Input ? ::waveInGetNumDevs() : ::waveOutGetNumDevs();
    }

    SoundResult defaultCaps(WaveDirection direction, WaveDeviceCaps& caps) override {
        caps = WaveDeviceCaps{};
        if (direction == WaveDirection::Input) {
            WAVEINCAPSA in{};
            const MMRESULT result = ::waveInGetDevCapsA(WAVE_MAPPER, &in, sizeof(in));
            copyDeviceName(caps.name, in.szPname);
            caps.channels = in.wChannels;
            return fromWinMm(result);
        }
        WAVEOUTCAPSA out{};
        const MMRESULT result = ::waveOutGetDevCapsA(WAVE_MAPPER, &out, sizeof(out));
        copyDeviceName(caps.name, out.szPname);
        caps.channels = out.wChannels;
        return fromWinMm(result);
    }

    std::string errorText(SoundResult code) override { return winMmErrorText(code); }

    SoundResult listDevices(WaveDirection direction, std::vector<SoundDeviceInfo>& devices) override {
        return listWinMmDevices(direction, devices);
    }

    // WinMM numbers its devices; the identifier's number is checked against
    // its name, since the numbers shift when devices come and go. WinMM tells
    // nothing when a device goes away: the stall check reports it (TimedOut).
    SoundResult openDevice(WaveDirection direction, const std::string& deviceId, Event& event, Event& cancel,
                           std::unique_ptr<SoundStream>& stream, OpenStep& failedStep) override {
        if (deviceId.empty() || deviceId == WinMmMapperId) {
            return openDefault(direction, event, cancel, stream, failedStep);
        }
        failedStep = OpenStep::Caps;
        UINT number = WAVE_MAPPER;
        if (const SoundResult result = winMmDeviceNumber(direction, deviceId, number); result != SoundOk) {
            return result;
        }
        if (cancel.wait(0) != WaitResult::TimedOut) {
            return toResult(SoundError::Cancelled);
        }
        failedStep = OpenStep::Open;
        auto opened = std::make_unique<WinMmStream>(direction, event);
        const SoundResult result = opened->open(number);
        if (result == SoundOk) {
            stream = std::move(opened);
        }
        return result;
    }

    SoundResult open(WaveDirection direction, Event& event, std::unique_ptr<SoundStream>& stream) override {
        auto opened = std::make_unique<WinMmStream>(direction, event);
        const SoundResult result = opened->open();
        if (result == SoundOk) {
            stream = std::move(opened);
        }
        return result;
    }
};

}  // namespace

std::shared_ptr<SoundBackend> makeWinMmSound() {
    return std::make_shared<WinMmSound>();
}

}  // namespace nativeaudio::platform
