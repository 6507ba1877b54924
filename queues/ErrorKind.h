#pragma once

#include <cstdint>

namespace nativeaudio {

// What an error text reports, as numbers a caller can act on without reading
// the text: where the failure came from and that source's own code.
enum class ErrorSource : std::uint32_t {
    Unknown = 0,   // stored without a kind
    Sound = 1,     // code: the platform::SoundResult of the failed device call
    File = 2,      // code: the system's error number of the failed file call
    Memory = 3,    // memory or system events could not be had
    NotEnded = 4,  // a stopped operation whose threads have not ended yet
    Refused = 5,   // a call the operation refused and survives (a piece after the stream's last)
};

struct ErrorKind {
    ErrorSource source = ErrorSource::Unknown;
    std::uint32_t code = 0;
};

}  // namespace nativeaudio
