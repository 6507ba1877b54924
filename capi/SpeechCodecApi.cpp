// The C API: checks every argument, then hands whole frames to the codec. Each opaque state
// is a block of the caller's memory (or of malloc's): a tag that tells a state made ready by
// this library from memory that was never initialised (or was freed and reused), the place
// of the codec's own state in the block, and that state. The codec's state wants stricter
// alignment than malloc gives, so it sits at the first such address past the tag; a block
// copied elsewhere with memcpy may find it at the wrong place for its new address, and the
// next call moves it there (it holds nothing that points into itself).

#include "speechcodec/speechcodec.h"

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "codec/CodecState.h"
#include "codec/SpeechCodec.h"

namespace codec = nativeaudio::codec;

static_assert(SPEECHCODEC_FRAME_SAMPLES == codec::FrameSamples && SPEECHCODEC_FRAME_BYTES == codec::FrameBytes &&
              SPEECHCODEC_SAMPLE_RATE == codec::SampleRateHz && SPEECHCODEC_DELAY_SAMPLES == codec::DelaySamples);
static_assert(codec::CodecStateAlignment % SPEECHCODEC_STATE_ALIGNMENT == 0);

namespace {

constexpr std::uint64_t EncoderTag = 0x5345'4e43'4f44'4552;  // "SENCODER"
constexpr std::uint64_t DecoderTag = 0x5344'4543'4f44'4552;  // "SDECODER"
constexpr std::size_t FrameSamples = SPEECHCODEC_FRAME_SAMPLES;
constexpr std::size_t FrameBytes = SPEECHCODEC_FRAME_BYTES;

// The block's header: the tag, then the offset of the codec's state from the block's start.
struct Header {
    std::uint64_t tag;
    std::uint64_t stateOffset;
};
constexpr std::size_t HeaderBytes = sizeof(Header);
static_assert(HeaderBytes % SPEECHCODEC_STATE_ALIGNMENT == 0);
// Room for the state at any address the block's alignment allows.
constexpr std::size_t LargestPadding = codec::CodecStateAlignment - SPEECHCODEC_STATE_ALIGNMENT;

template <typename State>
constexpr std::size_t blockSize() {
    return HeaderBytes + LargestPadding + sizeof(State);
}

bool aligned(const void* memory) {
    return reinterpret_cast<std::uintptr_t>(memory) % SPEECHCODEC_STATE_ALIGNMENT == 0;
}

unsigned char* bytesOf(void* block) {
    return static_cast<unsigned char*>(block);
}

// Where the state belongs in a block at this address.
std::size_t stateOffsetAt(const void* block) {
    const std::uintptr_t after = reinterpret_cast<std::uintptr_t>(block) + HeaderBytes;
    return HeaderBytes + (codec::CodecStateAlignment - after % codec::CodecStateAlignment) % codec::CodecStateAlignment;
}

Header headerOf(const void* block) {
    Header header;
    std::memcpy(&header, block, sizeof header);
    return header;
}

// Checks the memory offered for a state of type State; SPEECHCODEC_OK when it fits.
template <typename State>
int checkStateMemory(const void* memory, std::size_t size) {
    if (memory == nullptr) {
        return SPEECHCODEC_ERROR_NULL;
    }
    if (size < blockSize<State>()) {
        return SPEECHCODEC_ERROR_SIZE;
    }
    return aligned(memory) ? SPEECHCODEC_OK : SPEECHCODEC_ERROR_ALIGNMENT;
}

void writeHeader(void* block, std::uint64_t tag) {
    const Header header{tag, stateOffsetAt(block)};
    std::memcpy(block, &header, sizeof header);
}

void startEncoder(void* block) {
    (void)codec::initEncoderState(bytesOf(block) + stateOffsetAt(block));
    writeHeader(block, EncoderTag);
}

void startDecoder(void* block) {
    (void)codec::initDecoderState(bytesOf(block) + stateOffsetAt(block));
    writeHeader(block, DecoderTag);
}

// SPEECHCODEC_OK when the block holds a state made ready with this tag, which is then at
// its place for the block's address (moved there when the block was copied from elsewhere).
int checkState(void* block, std::uint64_t tag, std::size_t stateSize) {
    if (block == nullptr) {
        return SPEECHCODEC_ERROR_NULL;
    }
    if (!aligned(block)) {
        return SPEECHCODEC_ERROR_ALIGNMENT;
    }
    Header header = headerOf(block);
    if (header.tag != tag || header.stateOffset < HeaderBytes || header.stateOffset > HeaderBytes + LargestPadding ||
        header.stateOffset % SPEECHCODEC_STATE_ALIGNMENT != 0) {
        return SPEECHCODEC_ERROR_STATE;
    }
    const std::size_t wanted = stateOffsetAt(block);
    if (header.stateOffset != wanted) {
        std::memmove(bytesOf(block) + wanted, bytesOf(block) + header.stateOffset, stateSize);
        header.stateOffset = wanted;
        std::memcpy(block, &header, sizeof header);
    }
    return SPEECHCODEC_OK;
}

codec::EncoderState& encoderIn(speechcodec_encoder* block) {
    return *std::launder(reinterpret_cast<codec::EncoderState*>(bytesOf(block) + stateOffsetAt(block)));
}

codec::DecoderState& decoderIn(speechcodec_decoder* block) {
    return *std::launder(reinterpret_cast<codec::DecoderState*>(bytesOf(block) + stateOffsetAt(block)));
}

int checkEncoder(speechcodec_encoder* encoder) {
    return checkState(encoder, EncoderTag, sizeof(codec::EncoderState));
}

int checkDecoder(speechcodec_decoder* decoder) {
    return checkState(decoder, DecoderTag, sizeof(codec::DecoderState));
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
    return blockSize<codec::EncoderState>();
}

int speechcodec_encoder_init(void* memory, size_t size) {
    const int status = checkStateMemory<codec::EncoderState>(memory, size);
    if (status == SPEECHCODEC_OK) {
        startEncoder(memory);
    }
    return status;
}

speechcodec_encoder* speechcodec_encoder_create(int* error) {
    void* memory = std::malloc(speechcodec_encoder_size());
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
        writeHeader(encoder, 0);
        std::free(encoder);
    }
}

int speechcodec_encoder_reset(speechcodec_encoder* encoder) {
    const int status = checkEncoder(encoder);
    if (status == SPEECHCODEC_OK) {
        startEncoder(encoder);
    }
    return status;
}

int speechcodec_encode(speechcodec_encoder* encoder, const int16_t* pcm, size_t samples, uint8_t* frames,
                       size_t capacity) {
    const int status = checkEncoder(encoder);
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
    codec::encodeFrames(encoderIn(encoder), pcm, frames, static_cast<std::size_t>(count));
    return static_cast<int>(count * static_cast<long long>(FrameBytes));
}

size_t speechcodec_decoder_size(void) {
    return blockSize<codec::DecoderState>();
}

int speechcodec_decoder_init(void* memory, size_t size) {
    const int status = checkStateMemory<codec::DecoderState>(memory, size);
    if (status == SPEECHCODEC_OK) {
        startDecoder(memory);
    }
    return status;
}

speechcodec_decoder* speechcodec_decoder_create(int* error) {
    void* memory = std::malloc(speechcodec_decoder_size());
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
        writeHeader(decoder, 0);
        std::free(decoder);
    }
}

int speechcodec_decoder_reset(speechcodec_decoder* decoder) {
    const int status = checkDecoder(decoder);
    if (status == SPEECHCODEC_OK) {
        codec::resetDecoder(decoderIn(decoder));
    }
    return status;
}

int speechcodec_decode(speechcodec_decoder* decoder, const uint8_t* frames, size_t bytes, int16_t* pcm,
                       size_t capacity) {
    const int status = checkDecoder(decoder);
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
    codec::decodeFrames(decoderIn(decoder), frames, pcm, static_cast<std::size_t>(count));
    return static_cast<int>(count * static_cast<long long>(FrameSamples));
}

int speechcodec_conceal(speechcodec_decoder* decoder, int16_t* pcm, size_t capacity) {
    const int status = checkDecoder(decoder);
    if (status != SPEECHCODEC_OK) {
        return status;
    }
    if (pcm == nullptr) {
        return SPEECHCODEC_ERROR_NULL;
    }
    if (capacity < FrameSamples) {
        return SPEECHCODEC_ERROR_SIZE;
    }
    codec::concealFrame(decoderIn(decoder), pcm);
    return static_cast<int>(FrameSamples);
}

}  // extern "C"
