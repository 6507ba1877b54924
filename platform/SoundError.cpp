/*
 * Turns a SoundResult into a sentence. A code with the system flag uses the system's message; any
 * other failure uses the backend's own words when it gives them, then the table below, then a
 * generic text with the number. The two-argument form puts the device's name into the sentence and
 * words a missing or removed device on its own.
 */
#include "platform/SoundError.h"

#include "platform/SoundBackend.h"
#include "platform/SystemError.h"

#include <array>
#include <string_view>

namespace nativeaudio::platform {

namespace {

// Indexed by the SoundError value.
constexpr std::array<std::string_view, 18> SoundErrorTexts = {
    "The sound device operation succeeded.",
    "An unspecified error occurred in the sound device.",
    "No default sound device of this kind is available.",
    "The sound device is already in use.",
    "The sound device is not open.",
    "No sound system is installed.",
    "The sound system could not allocate the memory it needs.",
    "The sound device does not support this operation.",
    "The sound device does not support the requested sound format.",
    "The buffer is still held by the sound device.",
    "The buffer has not been prepared for the sound device.",
    "An invalid buffer or parameter was passed to the sound device.",
    "The sound server could not be reached.",
    "The connection to the sound server was lost.",
    "The sound server did not answer in time.",
    "The sound device was not opened: the operation was stopped.",
    "The sound device was removed while in use.",
    "The sound server turned the connection away: it serves as many clients as it can.",
};

// Ties the table to the enum: a new code that LastSoundError moves to, with no text of its own
// here, fails to compile.
static_assert(SoundErrorTexts.size() == toResult(LastSoundError) + 1, "every SoundError needs a text");

}  // namespace

std::string soundErrorText(SoundResult code) {
    // Checked first: such a code, e.g. SystemErrorFlag | 24, lies above every table index and
    // carries the system's code in its low 16 bits.
    if (isSystemErrorResult(code)) {
        return systemErrorText(static_cast<int>(code & SystemErrorCodeMask));
    }
    // Success never asks the backend, so its text is always the table's first entry.
    if (code != SoundOk) {
        if (const auto backend = currentSoundBackend()) {
            if (std::string text = backend->errorText(code); !text.empty()) {
                return text;
            }
        }
    }
    if (code < SoundErrorTexts.size()) {
        return std::string(SoundErrorTexts[code]);
    }
    return "Unknown sound device error " + std::to_string(code) + ".";
}

std::string soundErrorText(SoundResult code, std::string_view deviceId) {
    if (deviceId.empty()) {
        return soundErrorText(code);
    }
    std::string text = "The sound device \"";
    text.append(deviceId);
    // NoDevice and DeviceRemoved get whole sentences of their own; any other code puts the
    // device's name in front of the general sentence.
    switch (static_cast<SoundError>(code)) {
    case SoundError::NoDevice:
        text.append("\" is not present.");
        break;
    case SoundError::DeviceRemoved:
        text.append("\" was removed while in use.");
        break;
    default:
        text.append("\": ");
        text.append(soundErrorText(code));
        break;
    }
    return text;
}

}  // namespace nativeaudio::platform
