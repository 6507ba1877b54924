// The C API: checks every argument, then hands whole frames to the codec. Each opaque state
// is a tag followed by the codec's own state; the tag tells a state made ready by this
// library from memory that was never initialised (or was freed and reused).

#include "speechcodec/speechcodec.h"

#include <climits>
#include <cstdint>
#include <new>

#include "codec/CodecState.h"
#include "codec/SpeechCodec.h"

namespace codec = nativeaudio::codec;

static_assert(SPEECHCODEC_FRAME_SAMPLES == codec::FrameSamples && SPEECHCODEC_FRAME_BYTES == codec::FrameBytes &&
              SPEECHCODEC_SAMPLE_RATE == codec::SampleRateHz && SPEECHCODEC_DELAY_SAMPLES == codec::DelaySamples &&
              SPEECHCODEC_STATE_ALIGNMENT == codec::CodecStateAlignment);

struct speechcodec_encoder {
    std::uint64_t tag;
    codec::EncoderState state;
};

struct speechcodec_decoder {
    std::uint64_t tag;
    codec::DecoderState state;
};

namespace {

constexpr std::uint64_t EncoderTag = 0x5345'4e43'4f44'4552;  // "SENCODER"
constexpr std::uint64_t DecoderTag = 0x5344'4543'4f44'4552;  // "SDECODER"
constexpr std::align_val_t StateAlignment{SPEECHCODEC_STATE_ALIGNMENT};
constexpr std::size_t FrameSamples = SPEECHCODEC_FRAME_SAMPLES;
constexpr std::size_t FrameBytes = SPEECHCODEC_FRAME_BYTES;

bool aligned(const void* memory) {
    return reinterpret_cast<std::uintptr_t>(memory) % SPEECHCODEC_STATE_ALIGNMENT == 0;
}

// Checks the memory offered for a state of type T; SPEECHCODEC_OK when it fits.
template <typename T>
int checkStateMemory(const void* memory, std::size_t size) {
    if (memory == nullptr) {
        return SPEECHCODEC_ERROR_NULL;
    }
    if (size < sizeof(T)) {
        return SPEECHCODEC_ERROR_SIZE;
    }
    return aligned(memory) ? SPEECHCODEC_OK : SPEECHCODEC_ERROR_ALIGNMENT;
}

void startEncoder(void* memory) {
    auto* encoder = new (memory) speechcodec_encoder{};
    (void)codec::initEncoderState(&encoder->state);
    encoder->tag = EncoderTag;
}

void startDecoder(void* memory) {
    auto* decoder = new (memory) speechcodec_decoder{};
    (void)codec::initDecoderState(&decoder->state);
    decoder->tag = DecoderTag;
}

// SPEECHCODEC_OK when the state can be used.
template <typename T>
int checkState(const T* state, std::uint64_t tag) {
    if (state == nullptr) {
        return SPEECHCODEC_ERROR_NULL;
    }
    return aligned(state) && state->tag == tag ? SPEECHCODEC_OK : SPEECHCODEC_ERROR_STATE;
}

// The frame count of a run of `units` (samples or bytes) of `perFrame` each, written as
// `outPerFrame` units into `capacity`; a negative error when it is not whole frames, does
// not fit, or is too long to report.
long long frameCount(std::size_t units, std::size_t perFrame, std::size_t capacity, std::size_t outPerFrame) {
    if (units % perFrame != 0) {
        return SPEECHCODEC_ERROR_SIZE;
    }
    const std::size_t frames = units / perFrame;
    if (frames > INT_MAX / outPerFrame || capacity < frames * outPerFrame) {
        return SPEECHCODEC_ERROR_SIZE;
    }
    return static_cast<long long>(frames);
}

}  // namespace

extern "C" {

int speechcodec_version(void) {
    return SPEECHCODEC_VERSION_NUMBER;
}

const char* speechcodec_version_string(void) {
#define SPEECHCODEC_TEXT(x) #x
#define SPEECHCODEC_VERSION_TEXT(a, b, c) SPEECHCODEC_TEXT(a) "." SPEECHCODEC_TEXT(b) "." SPEECHCODEC_TEXT(c)
    return SPEECHCODEC_VERSION_TEXT(SPEECHCODEC_VERSION_MAJOR, SPEECHCODEC_VERSION_MINOR, SPEECHCODEC_VERSION_PATCH);
#undef SPEECHCODEC_VERSION_TEXT
#undef SPEECHCODEC_TEXT
}

const char* speechcodec_error_name(int code) {
    switch (code) {
    case SPEECHCODEC_OK:
        return "ok";
    case SPEECHCODEC_ERROR_NULL:
        return "null pointer";
    case SPEECHCODEC_ERROR_SIZE:
        return "wrong size: not whole frames, or a buffer too small";
    case SPEECHCODEC_ERROR_ALIGNMENT:
        return "state memory not aligned to SPEECHCODEC_STATE_ALIGNMENT";
    case SPEECHCODEC_ERROR_STATE:
        return "not a state made ready by speechcodec_*_init or _create";
    case SPEECHCODEC_ERROR_MEMORY:
        return "out of memory";
    default:
        return "unknown error";
    }
}

size_t speechcodec_encoder_size(void) {
    return sizeof(speechcodec_encoder);
}

int speechcodec_encoder_init(void* memory, size_t size) {
    const int status = checkStateMemory<speechcodec_encoder>(memory, size);
    if (status == SPEECHCODEC_OK) {
        startEncoder(memory);
    }
    return status;
}

speechcodec_encoder* speechcodec_encoder_create(int* error) {
    void* memory = ::operator new(sizeof(speechcodec_encoder), StateAlignment, std::nothrow);
    if (memory != nullptr) {
        startEncoder(memory);
    }
    if (error != nullptr) {
        *error = memory != nullptr ? SPEECHCODEC_OK : SPEECHCODEC_ERROR_MEMORY;
    }
    return static_cast<speechcodec_encoder*>(memory);
}

void speechcodec_encoder_destroy(speechcodec_encoder* encoder) {
    if (encoder != nullptr) {
        encoder->tag = 0;
        ::operator delete(encoder, StateAlignment);
    }
}

int speechcodec_encoder_reset(speechcodec_encoder* encoder) {
    const int status = checkState(encoder, EncoderTag);
    if (status == SPEECHCODEC_OK) {
        startEncoder(encoder);
    }
    return status;
}

int speechcodec_encode(speechcodec_encoder* encoder, const int16_t* pcm, size_t samples, uint8_t* frames,
                       size_t capacity) {
    const int status = checkState(encoder, EncoderTag);
    if (status != SPEECHCODEC_OK) {
        return status;
    }
    if (pcm == nullptr || frames == nullptr) {
        return SPEECHCODEC_ERROR_NULL;
    }
    const long long count = frameCount(samples, FrameSamples, capacity, FrameBytes);
    if (count < 0) {
        return static_cast<int>(count);
    }
    codec::encodeFrames(encoder->state, pcm, frames, static_cast<std::size_t>(count));
    return static_cast<int>(count * static_cast<long long>(FrameBytes));
}

size_t speechcodec_decoder_size(void) {
    return sizeof(speechcodec_decoder);
}

int speechcodec_decoder_init(void* memory, size_t size) {
    const int status = checkStateMemory<speechcodec_decoder>(memory, size);
    if (status == SPEECHCODEC_OK) {
        startDecoder(memory);
    }
    return status;
}

speechcodec_decoder* speechcodec_decoder_create(int* error) {
    void* memory = ::operator new(sizeof(speechcodec_decoder), StateAlignment, std::nothrow);
    if (memory != nullptr) {
        startDecoder(memory);
    }
    if (error != nullptr) {
        *error = memory != nullptr ? SPEECHCODEC_OK : SPEECHCODEC_ERROR_MEMORY;
    }
    return static_cast<speechcodec_decoder*>(memory);
}

void speechcodec_decoder_destroy(speechcodec_decoder* decoder) {
    if (decoder != nullptr) {
        decoder->tag = 0;
        ::operator delete(decoder, StateAlignment);
    }
}

int speechcodec_decoder_reset(speechcodec_decoder* decoder) {
    const int status = checkState(decoder, DecoderTag);
    if (status == SPEECHCODEC_OK) {
        codec::resetDecoder(decoder->state);
    }
    return status;
}

int speechcodec_decode(speechcodec_decoder* decoder, const uint8_t* frames, size_t bytes, int16_t* pcm,
                       size_t capacity) {
    const int status = checkState(decoder, DecoderTag);
    if (status != SPEECHCODEC_OK) {
        return status;
    }
    if (frames == nullptr || pcm == nullptr) {
        return SPEECHCODEC_ERROR_NULL;
    }
    const long long count = frameCount(bytes, FrameBytes, capacity, FrameSamples);
    if (count < 0) {
        return static_cast<int>(count);
    }
    codec::decodeFrames(decoder->state, frames, pcm, static_cast<std::size_t>(count));
    return static_cast<int>(count * static_cast<long long>(FrameSamples));
}

int speechcodec_conceal(speechcodec_decoder* decoder, int16_t* pcm, size_t capacity) {
    const int status = checkState(decoder, DecoderTag);
    if (status != SPEECHCODEC_OK) {
        return status;
    }
    if (pcm == nullptr) {
        return SPEECHCODEC_ERROR_NULL;
    }
    if (capacity < FrameSamples) {
        return SPEECHCODEC_ERROR_SIZE;
    }
    codec::concealFrame(decoder->state, pcm);
    return static_cast<int>(FrameSamples);
}

}  // extern "C"
