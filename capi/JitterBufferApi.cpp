// The jitter buffer's C API: checks every argument, then hands the call to the buffer. The
// opaque handle is a tag followed by the buffer; the tag tells a live buffer from memory that
// never held one (or was freed).

#include <climits>
#include <cstdint>
#include <new>

#include "jitter/JitterBuffer.h"
#include "speechcodec/speechcodec_jitter.h"

namespace jitter = nativeaudio::jitter;

// Put returns the buffer's StoreOutcome cast straight to int. These checks stop the build if the C
// constants and the enum values ever drift apart.
static_assert(SPEECHCODEC_JITTER_STORED == static_cast<int>(jitter::StoreOutcome::Stored) &&
              SPEECHCODEC_JITTER_DUPLICATE == static_cast<int>(jitter::StoreOutcome::Duplicate) &&
              SPEECHCODEC_JITTER_LATE == static_cast<int>(jitter::StoreOutcome::Late) &&
              SPEECHCODEC_JITTER_OVERFLOW == static_cast<int>(jitter::StoreOutcome::Overflow));

struct speechcodec_jitter {
    std::uint64_t tag;
    jitter::JitterBuffer buffer;
};

namespace {

constexpr std::uint64_t JitterTag = 0x534a'4954'5445'5242;  // "SJITTERB"

// A null handle gives SPEECHCODEC_ERROR_NULL. A handle whose first word is not JitterTag gives
// SPEECHCODEC_ERROR_STATE, before any use of the buffer.
int checkJitter(const speechcodec_jitter* handle) {
    if (handle == nullptr) {
        return SPEECHCODEC_ERROR_NULL;
    }
    return handle->tag == JitterTag ? SPEECHCODEC_OK : SPEECHCODEC_ERROR_STATE;
}

}  // namespace

extern "C" {

// bad_alloc is caught so that no exception crosses the C boundary. Failure returns null, and error
// is written only when the caller passes a place for it.
speechcodec_jitter* speechcodec_jitter_create(int* error) {
    speechcodec_jitter* handle = nullptr;
    try {
        handle = new speechcodec_jitter{JitterTag, {}};
    } catch (const std::bad_alloc&) {
        handle = nullptr;
    }
    if (error != nullptr) {
        *error = handle != nullptr ? SPEECHCODEC_OK : SPEECHCODEC_ERROR_MEMORY;
    }
    return handle;
}

void speechcodec_jitter_destroy(speechcodec_jitter* handle) {
    if (handle != nullptr) {
        // Clears the tag before freeing, so the block no longer carries JitterTag.
        handle->tag = 0;
        delete handle;
    }
}

// Checks run in order: handle, then frame pointer, then size. Only one whole frame of exactly
// SPEECHCODEC_FRAME_BYTES is accepted.
int speechcodec_jitter_put(speechcodec_jitter* handle, const std::uint8_t* frame, std::size_t bytes,
                           std::uint16_t sequence, std::uint32_t timestamp, std::int64_t arrival_ms) {
    if (const int check = checkJitter(handle); check != SPEECHCODEC_OK) {
        return check;
    }
    if (frame == nullptr) {
        return SPEECHCODEC_ERROR_NULL;
    }
    if (bytes != SPEECHCODEC_FRAME_BYTES) {
        return SPEECHCODEC_ERROR_SIZE;
    }
    return static_cast<int>(handle->buffer.put(frame, sequence, timestamp, arrival_ms));
}

int speechcodec_jitter_pull(speechcodec_jitter* handle, std::int16_t* pcm, std::size_t samples, std::int64_t now_ms) {
    if (const int check = checkJitter(handle); check != SPEECHCODEC_OK) {
        return check;
    }
    if (pcm == nullptr) {
        return SPEECHCODEC_ERROR_NULL;
    }
    // The result reports the sample count as an int. Zero, and any count above INT_MAX, is
    // refused.
    if (samples == 0 || samples > INT_MAX) {
        return SPEECHCODEC_ERROR_SIZE;
    }
    // Pull fills all samples requested, so the count is returned unchanged.
    handle->buffer.pull(pcm, samples, now_ms);
    return static_cast<int>(samples);
}

int speechcodec_jitter_stats(const speechcodec_jitter* handle, speechcodec_jitter_statistics* stats) {
    if (const int check = checkJitter(handle); check != SPEECHCODEC_OK) {
        return check;
    }
    if (stats == nullptr) {
        return SPEECHCODEC_ERROR_NULL;
    }
    // The C struct is built by position, so the order of these fields must match its declaration.
    const jitter::JitterStatistics s = handle->buffer.statistics();
    *stats = speechcodec_jitter_statistics{
        s.currentDelayMs,    s.targetDelayMs,    s.bufferedMs,         s.framesReceived, s.framesDecoded,
        s.framesConcealed,   s.framesLate,       s.framesDuplicate,    s.framesOverflow, s.samplesExpanded,
        s.samplesCompressed, s.expandOperations, s.compressOperations, s.underrunSamples};
    return SPEECHCODEC_OK;
}

int speechcodec_jitter_reset(speechcodec_jitter* handle) {
    if (const int check = checkJitter(handle); check != SPEECHCODEC_OK) {
        return check;
    }
    // Clears the buffer but keeps the handle and its tag, so the handle stays usable.
    handle->buffer.reset();
    return SPEECHCODEC_OK;
}

}  // extern "C"
