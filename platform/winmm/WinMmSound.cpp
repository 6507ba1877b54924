#include "platform/winmm/WinMmSound.h"

#include <windows.h>
#include <mmsystem.h>

#include <cstring>
#include <map>
#include <memory>

#include "platform/WaveFormat.h"

namespace nativeaudio::platform {
namespace {

// How often the buffer watcher looks at the headers even without a signal, and how
// long close() waits for it to end.
constexpr DWORD WatchIntervalMs = 100;
constexpr DWORD WatcherEndMs = 2000;

// WinMM's result codes in the layer's terms, so that callers see the same codes
// and sentences on every system.
SoundResult fromWinMm(MMRESULT result) noexcept {
    switch (result) {
        case MMSYSERR_NOERROR: return SoundOk;
        case MMSYSERR_BADDEVICEID: return toResult(SoundError::NoDevice);
        case MMSYSERR_ALLOCATED: return toResult(SoundError::DeviceBusy);
        case MMSYSERR_INVALHANDLE: return toResult(SoundError::NotOpen);
        case MMSYSERR_NODRIVER: return toResult(SoundError::NoDriver);
        case MMSYSERR_NOMEM: return toResult(SoundError::OutOfMemory);
        case MMSYSERR_NOTSUPPORTED: return toResult(SoundError::NotSupported);
        case MMSYSERR_INVALFLAG:
        case MMSYSERR_INVALPARAM: return toResult(SoundError::InvalidParameter);
        case WAVERR_BADFORMAT: return toResult(SoundError::BadFormat);
        case WAVERR_STILLPLAYING: return toResult(SoundError::StillPlaying);
        case WAVERR_UNPREPARED: return toResult(SoundError::Unprepared);
        default: return toResult(SoundError::Unspecified);
    }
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

HWAVEIN inputOf(HANDLE device) { return static_cast<HWAVEIN>(device); }
HWAVEOUT outputOf(HANDLE device) { return static_cast<HWAVEOUT>(device); }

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

    SoundResult open() noexcept {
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
            result = ::waveInOpen(&in, WAVE_MAPPER, &format, callback, 0, CALLBACK_EVENT);
            device_ = in;
        } else {
            HWAVEOUT out = nullptr;
            result = ::waveOutOpen(&out, WAVE_MAPPER, &format, callback, 0, CALLBACK_EVENT);
            device_ = out;
        }
        if (result != MMSYSERR_NOERROR) {
            device_ = nullptr;
            return fromWinMm(result);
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
        return result;
    }

    SoundResult submit(WaveBuffer& buffer) override {
        Locked locked(lock_);
        const auto found = headers_.find(&buffer);
        if (found == headers_.end()) {
            return toResult(SoundError::Unprepared);
        }
        Header& header = *found->second;
        header.wave.dwFlags &= ~static_cast<DWORD>(WHDR_DONE);
        header.wave.dwBytesRecorded = 0;
        header.queued = true;
        const SoundResult result = fromWinMm(functions_.submit(device_, &header.wave));
        if (result != SoundOk) {
            header.queued = false;
        }
        return result;
    }

    SoundResult start() override { return fromWinMm(::waveInStart(inputOf(device_))); }
    SoundResult pause() override { return fromWinMm(::waveOutPause(outputOf(device_))); }
    SoundResult restart() override { return fromWinMm(::waveOutRestart(outputOf(device_))); }
    // WinMM plays every written buffer to its end by itself.
    SoundResult drain() override {
        return direction_ == WaveDirection::Output ? SoundOk : toResult(SoundError::NotSupported);
    }

    // WinMM gives every buffer back within the call; they are passed on at once, so
    // that none is still held when reset() returns.
    SoundResult reset() override {
        const SoundResult result = fromWinMm(functions_.reset(device_));
        giveBackDone();
        return result;
    }

    SoundResult close() override {
        if (device_ != nullptr) {
            functions_.reset(device_);
            giveBackDone();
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
    // results of the calls themselves.
    SoundResult failure() const override { return SoundOk; }

private:
    struct Header {
        WAVEHDR wave{};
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

    // Passes every header WinMM marked done on to its buffer, then signals the caller.
    void giveBackDone() noexcept {
        bool gaveBack = false;
        {
            Locked locked(lock_);
            for (auto& [buffer, header] : headers_) {
                if (header->queued && (header->wave.dwFlags & WHDR_DONE) != 0) {
                    header->queued = false;
                    const std::uint32_t recorded =
                        direction_ == WaveDirection::Input ? header->wave.dwBytesRecorded : buffer->bytesRecorded.load();
                    giveBackBuffer(*buffer, recorded);
                    gaveBack = true;
                }
            }
        }
        if (gaveBack) {
            event_.set();
        }
    }

    static DWORD WINAPI watch(void* argument) {
        auto* stream = static_cast<WinMmStream*>(argument);
        const HANDLE handles[] = {stream->stopEvent_, stream->deviceEvent_};
        while (::WaitForMultipleObjects(2, handles, FALSE, WatchIntervalMs) != WAIT_OBJECT_0) {
            stream->giveBackDone();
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
    CRITICAL_SECTION lock_;
    std::map<WaveBuffer*, std::unique_ptr<Header>> headers_;
};

class WinMmSound final : public SoundBackend {
public:
    std::uint32_t mixerCount() override { return ::mixerGetNumDevs(); }

    std::uint32_t deviceCount(WaveDirection direction) override {
        return direction == WaveDirection::Input ? ::waveInGetNumDevs() : ::waveOutGetNumDevs();
    }

    SoundResult defaultCaps(WaveDirection direction, WaveDeviceCaps& caps) override {
        caps = WaveDeviceCaps{};
        if (direction == WaveDirection::Input) {
            WAVEINCAPSA in{};
            const MMRESULT result = ::waveInGetDevCapsA(WAVE_MAPPER, &in, sizeof(in));
            std::strncpy(caps.name, in.szPname, WaveDeviceCaps::NameLength - 1);
            caps.channels = in.wChannels;
            return fromWinMm(result);
        }
        WAVEOUTCAPSA out{};
        const MMRESULT result = ::waveOutGetDevCapsA(WAVE_MAPPER, &out, sizeof(out));
        std::strncpy(caps.name, out.szPname, WaveDeviceCaps::NameLength - 1);
        caps.channels = out.wChannels;
        return fromWinMm(result);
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

std::shared_ptr<SoundBackend> makeWinMmSound() { return std::make_shared<WinMmSound>(); }

}  // namespace nativeaudio::platform
