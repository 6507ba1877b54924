/*
 * Builds the list of PCM names that ALSA hints for one direction. Each hint's NAME, DESC and IOID
 * are read through HintText, which frees them. Names with no value, names for the other direction
 * and names that bypass the plug layer are dropped. The DefaultDeviceName entry always goes first.
 * The hint array is freed on both the normal and the throwing path.
 */
#include "platform/alsa/AlsaDeviceList.h"

#include <cerrno>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/alsa/AlsaSettings.h"

namespace nativeaudio::platform::alsa {

namespace {

// One hint value, freed when it goes.
class HintText {
public:
    // Takes ownership of what snd_device_name_get_hint returns, which is null when the hint lacks
    // that field; the destructor releases it with free().
    HintText(const AlsaLibrary& library, const void* hint, const char* id)
        : text_(library.snd_device_name_get_hint(hint, id)) {}
    ~HintText() { std::free(text_); }
    HintText(const HintText&) = delete;
    HintText& operator=(const HintText&) = delete;

    std::string_view view() const { return text_ != nullptr ? std::string_view(text_) : std::string_view(); }
    bool empty() const { return text_ == nullptr; }

private:
    char* text_;
};

// Names that reach a card's hardware without conversion, or one channel
// layout of it: listed by ALSA, not offered here.
bool bypassesPlugLayer(std::string_view name) {
    // These are matched as prefixes, so "surround" without a colon covers every surround layout
    // name, such as surround51: or surround71:.
    constexpr std::string_view Prefixes[] = {"hw:",     "front:", "rear:", "center_lfe:", "side:",   "surround",
                                             "iec958:", "spdif:", "hdmi:", "dmix:",       "dsnoop:", "usbstream:"};
    for (const std::string_view prefix : Prefixes) {
        if (name.starts_with(prefix)) {
            return true;
        }
    }
    return false;
}

bool servesDirection(std::string_view ioid, WaveDirection direction) {
    // A hint with no IOID is kept for input and output alike.
    if (ioid.empty()) {
        return true;  // both directions
    }
    return direction == WaveDirection::Input ? ioid == "Input" : ioid == "Output";
}

std::string firstLine(std::string_view text) {
    // When there is no newline, find returns npos and substr takes the whole text; for example,
    // "Card\nAnalog" gives "Card".
    return std::string(text.substr(0, text.find('\n')));
}

}  // namespace

SoundResult listAlsaDevices(const AlsaLibrary& library, WaveDirection direction,
                            std::vector<SoundDeviceInfo>& devices) {
    devices.clear();
    void** hints = nullptr;
    // A card index of -1 asks for hints of every card; only ENOMEM is told apart from other
    // failures.
    if (const int error = library.snd_device_name_hint(-1, "pcm", &hints); error < 0) {
        return error == -ENOMEM ? toResult(SoundError::OutOfMemory) : toResult(SoundError::Unspecified);
    }
    SoundDeviceInfo defaultDevice;
    defaultDevice.id = DefaultDeviceName;
    defaultDevice.name = "Default ALSA device";
    defaultDevice.isDefault = true;
    std::vector<SoundDeviceInfo> others;
    try {
        // The hint array ends with a null pointer.
        for (void** hint = hints; *hint != nullptr; ++hint) {
            const HintText name(library, *hint, "NAME");
            const HintText description(library, *hint, "DESC");
            const HintText ioid(library, *hint, "IOID");
            if (name.empty() || !servesDirection(ioid.view(), direction) || bypassesPlugLayer(name.view())) {
                continue;
            }
            SoundDeviceInfo info;
            info.id = std::string(name.view());
            info.name = description.empty() ? info.id : firstLine(description.view());
            // The hinted default PCM is not listed twice: it only lends its description to the
            // entry that goes first.
            if (info.id == DefaultDeviceName) {
                defaultDevice.name = info.name;
                continue;
            }
            others.push_back(std::move(info));
        }
        devices.push_back(std::move(defaultDevice));
        for (SoundDeviceInfo& info : others) {
            devices.push_back(std::move(info));
        }
    } catch (...) {
        library.snd_device_name_free_hint(hints);
        devices.clear();
        return toResult(SoundError::OutOfMemory);
    }
    library.snd_device_name_free_hint(hints);
    return SoundOk;
}

}  // namespace nativeaudio::platform::alsa
