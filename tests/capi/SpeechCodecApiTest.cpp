// The C API: every refused call (null pointers, wrong sizes, unaligned or uninitialised
// memory) returns its code and leaves outputs and state untouched; accepted calls give the
// codec's own bytes and samples, in heap states and in states placed (or copied) anywhere.

#include "speechcodec/speechcodec.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "CodecDigest.h"
#include "SpeechSamples.h"
#include "codec/SpeechCodec.h"

namespace {

// Held as size_t so products with vector sizes and byte counts need no casts.
constexpr std::size_t FrameSamples = SPEECHCODEC_FRAME_SAMPLES;
constexpr std::size_t FrameBytes = SPEECHCODEC_FRAME_BYTES;

// Memory at `offset` bytes past a multiple of 32 (more than a state needs), so that a test
// chooses where a state sits.
constexpr std::size_t BlockAlignment = 32;
// The block is filled with 0xa5 rather than zeros, so a state that init never saw holds bytes no
// init wrote. The 32 spare bytes take any offset below 32: with offset 8, get() lies 8 bytes past
// a multiple of 32.
class StateMemory {
public:
    explicit StateMemory(std::size_t size, std::size_t offset = 0)
        : block_(static_cast<unsigned char*>(::operator new (size + BlockAlignment, std::align_val_t{BlockAlignment}))),
          offset_(offset) {
        std::memset(block_.get(), 0xa5, size + BlockAlignment);
    }
    void* get() const { return block_.get() + offset_; }

private:
    struct Free {
        // Aligned new must be matched by a delete with the same alignment.
        void operator()(unsigned char* p) const { ::operator delete (p, std::align_val_t{BlockAlignment}); }
    };
    std::unique_ptr<unsigned char, Free> block_;
    std::size_t offset_;
};

struct EncoderDeleter {
    void operator()(speechcodec_encoder* e) const { speechcodec_encoder_destroy(e); }
};
struct DecoderDeleter {
    void operator()(speechcodec_decoder* d) const { speechcodec_decoder_destroy(d); }
};
using Encoder = std::unique_ptr<speechcodec_encoder, EncoderDeleter>;
using Decoder = std::unique_ptr<speechcodec_decoder, DecoderDeleter>;

// Passing nullptr for the error code asks for none; callers test the returned pointer instead.
Encoder newEncoder() {
    return Encoder(speechcodec_encoder_create(nullptr));
}
Decoder newDecoder() {
    return Decoder(speechcodec_decoder_create(nullptr));
}

// Speech padded to whole frames and two frames of silence, as the tool encodes it.
std::vector<std::int16_t> paddedSpeech(const char* name) {
    std::vector<std::int16_t> pcm = nativeaudio::testing::loadSpeech(name);
    // Rounds up to whole frames and adds two frames of zeros: 2.5 frames of speech become 3 + 2 =
    // 5 frames.
    pcm.resize(((pcm.size() + FrameSamples - 1) / FrameSamples + 2) * FrameSamples, 0);
    return pcm;
}

TEST(SpeechCodecApi, VersionAndErrorNames) {
    // The packed number and the dotted string must both agree with the header's macros.
    EXPECT_EQ(speechcodec_version(), SPEECHCODEC_VERSION_NUMBER);
    EXPECT_EQ(std::string(speechcodec_version_string()), std::to_string(SPEECHCODEC_VERSION_MAJOR) + "." +
                                                             std::to_string(SPEECHCODEC_VERSION_MINOR) + "." +
                                                             std::to_string(SPEECHCODEC_VERSION_PATCH));
    std::vector<std::string> names;
    // -99 and 7 are not codes, yet each must still get a name, the shared unknown one.
    for (const int code : {SPEECHCODEC_OK, SPEECHCODEC_ERROR_NULL, SPEECHCODEC_ERROR_SIZE, SPEECHCODEC_ERROR_ALIGNMENT,
                           SPEECHCODEC_ERROR_STATE, SPEECHCODEC_ERROR_MEMORY, -99, 7}) {
        // ASSERT rather than EXPECT, because a null name would crash the string built on the next
        // line.
        ASSERT_NE(speechcodec_error_name(code), nullptr) << code;
        names.emplace_back(speechcodec_error_name(code));
    }
    EXPECT_EQ(names.front(), "ok");
    EXPECT_EQ(names[6], "unknown error");
    EXPECT_EQ(names[7], "unknown error");
    // Only the six real codes are sorted and checked for duplicates; the two unknowns are expected
    // to share one name.
    std::sort(names.begin(), names.begin() + 6);
    // unique returns the end of the range only when no two neighbours are equal.
    EXPECT_EQ(std::unique(names.begin(), names.begin() + 6), names.begin() + 6) << "each code has its own name";
}

TEST(SpeechCodecApi, InitRefusesMissingShortOrUnalignedMemory) {
    struct Case {
        const char* what;
        std::size_t size;
        std::size_t offset;
        bool null;
        int expected;
    };
    for (const bool encoder : {true, false}) {
        // Each case runs against both kinds, with that kind's own size as the need.
        const std::size_t need = encoder ? speechcodec_encoder_size() : speechcodec_decoder_size();
        // Offsets 8 and 24 are accepted and 4 and 1 refused, so init asks for alignment to 8
        // bytes.
        const Case cases[] = {
            {"null memory", need, 0, true, SPEECHCODEC_ERROR_NULL},
            {"one byte short", need - 1, 0, false, SPEECHCODEC_ERROR_SIZE},
            {"size zero", 0, 0, false, SPEECHCODEC_ERROR_SIZE},
            {"off by 4 bytes", need, 4, false, SPEECHCODEC_ERROR_ALIGNMENT},
            {"off by 1 byte", need, 1, false, SPEECHCODEC_ERROR_ALIGNMENT},
            {"off by 8 bytes, as malloc may give", need, 8, false, SPEECHCODEC_OK},
            {"off by 24 bytes", need, 24, false, SPEECHCODEC_OK},
            {"exact", need, 0, false, SPEECHCODEC_OK},
            {"larger", need + 100, 0, false, SPEECHCODEC_OK},
        };
        for (const Case& c : cases) {
            // The memory is always need + 100 bytes, so a short size is refused for what the
            // caller claims, not for what is actually there.
            StateMemory memory(need + 100, c.offset);
            void* at = c.null ? nullptr : memory.get();
            const int result = encoder ? speechcodec_encoder_init(at, c.size) : speechcodec_decoder_init(at, c.size);
            EXPECT_EQ(result, c.expected) << (encoder ? "encoder, " : "decoder, ") << c.what;
        }
    }
}

// Memory that init never saw (or that a reset of the other kind's state would misread) is
// refused; so are null states, null buffers and lengths that are not whole frames or do not
// fit the output. Nothing is written on a refusal.
TEST(SpeechCodecApi, CallsWithWrongArgumentsAreRefusedAndWriteNothing) {
    const Encoder encoder = newEncoder();
    const Decoder decoder = newDecoder();
    ASSERT_TRUE(encoder && decoder);
    // This block is never initialised and is filled with 0xa5; it serves as both a raw encoder and
    // a raw decoder.
    StateMemory garbage(std::max(speechcodec_encoder_size(), speechcodec_decoder_size()));
    auto* rawEncoder = static_cast<speechcodec_encoder*>(garbage.get());
    auto* rawDecoder = static_cast<speechcodec_decoder*>(garbage.get());

    // 0x5a in frames and 77 in out are markers: after each refused case the buffers must still
    // hold only them.
    std::vector<std::int16_t> pcm(3 * FrameSamples, 1000);
    std::vector<std::uint8_t> frames(3 * FrameBytes, 0x5a);
    struct EncodeCase {
        const char* what;
        speechcodec_encoder* state;
        const std::int16_t* pcm;
        std::size_t samples;
        std::uint8_t* out;
        std::size_t capacity;
        int expected;
    };
    // 2^40 frames with unbounded capacity asks for more bytes than the int result can return, so
    // the lengths alone must refuse it. The decoder-as-encoder case shows a state of the other
    // kind is told apart.
    const EncodeCase encodes[] = {
        {"null state", nullptr, pcm.data(), FrameSamples, frames.data(), FrameBytes, SPEECHCODEC_ERROR_NULL},
        {"uninitialised state", rawEncoder, pcm.data(), FrameSamples, frames.data(), FrameBytes,
         SPEECHCODEC_ERROR_STATE},
        {"a decoder as encoder", reinterpret_cast<speechcodec_encoder*>(decoder.get()), pcm.data(), FrameSamples,
         frames.data(), FrameBytes, SPEECHCODEC_ERROR_STATE},
        {"null samples", encoder.get(), nullptr, FrameSamples, frames.data(), FrameBytes, SPEECHCODEC_ERROR_NULL},
        {"null output", encoder.get(), pcm.data(), FrameSamples, nullptr, FrameBytes, SPEECHCODEC_ERROR_NULL},
        {"part of a frame", encoder.get(), pcm.data(), FrameSamples + 1, frames.data(), 2 * FrameBytes,
         SPEECHCODEC_ERROR_SIZE},
        {"output one byte short", encoder.get(), pcm.data(), 2 * FrameSamples, frames.data(), 2 * FrameBytes - 1,
         SPEECHCODEC_ERROR_SIZE},
        {"more than an int can count", encoder.get(), pcm.data(), (std::size_t{1} << 40) * FrameSamples, frames.data(),
         SIZE_MAX, SPEECHCODEC_ERROR_SIZE},
    };
    for (const EncodeCase& c : encodes) {
        EXPECT_EQ(speechcodec_encode(c.state, c.pcm, c.samples, c.out, c.capacity), c.expected) << c.what;
        // Checked after every case, so a case that writes is named by its own message.
        EXPECT_EQ(frames, std::vector<std::uint8_t>(3 * FrameBytes, 0x5a)) << c.what;
    }

    // 77 marks the output samples the same way 0x5a marks the bytes.
    std::vector<std::int16_t> out(3 * FrameSamples, 77);
    struct DecodeCase {
        const char* what;
        speechcodec_decoder* state;
        const std::uint8_t* in;
        std::size_t bytes;
        std::int16_t* pcm;
        std::size_t capacity;
        int expected;
    };
    // These mirror the encode cases; here the short output is one sample below what the frames
    // decode to.
    const DecodeCase decodes[] = {
        {"null state", nullptr, frames.data(), FrameBytes, out.data(), FrameSamples, SPEECHCODEC_ERROR_NULL},
        {"uninitialised state", rawDecoder, frames.data(), FrameBytes, out.data(), FrameSamples,
         SPEECHCODEC_ERROR_STATE},
        {"an encoder as decoder", reinterpret_cast<speechcodec_decoder*>(encoder.get()), frames.data(), FrameBytes,
         out.data(), FrameSamples, SPEECHCODEC_ERROR_STATE},
        {"null frames", decoder.get(), nullptr, FrameBytes, out.data(), FrameSamples, SPEECHCODEC_ERROR_NULL},
        {"null output", decoder.get(), frames.data(), FrameBytes, nullptr, FrameSamples, SPEECHCODEC_ERROR_NULL},
        {"part of a frame", decoder.get(), frames.data(), FrameBytes - 1, out.data(), FrameSamples,
         SPEECHCODEC_ERROR_SIZE},
        {"output one sample short", decoder.get(), frames.data(), 2 * FrameBytes, out.data(), 2 * FrameSamples - 1,
         SPEECHCODEC_ERROR_SIZE},
        {"more than an int can count", decoder.get(), frames.data(), (std::size_t{1} << 40) * FrameBytes, out.data(),
         SIZE_MAX, SPEECHCODEC_ERROR_SIZE},
    };
    for (const DecodeCase& c : decodes) {
        EXPECT_EQ(speechcodec_decode(c.state, c.in, c.bytes, c.pcm, c.capacity), c.expected) << c.what;
        EXPECT_EQ(out, std::vector<std::int16_t>(3 * FrameSamples, 77)) << c.what;
    }

    struct ConcealCase {
        const char* what;
        speechcodec_decoder* state;
        std::int16_t* pcm;
        std::size_t capacity;
        int expected;
    };
    // Conceal always yields one frame, so a capacity of one sample less is too small.
    const ConcealCase conceals[] = {
        {"null state", nullptr, out.data(), FrameSamples, SPEECHCODEC_ERROR_NULL},
        {"uninitialised state", rawDecoder, out.data(), FrameSamples, SPEECHCODEC_ERROR_STATE},
        {"null output", decoder.get(), nullptr, FrameSamples, SPEECHCODEC_ERROR_NULL},
        {"output one sample short", decoder.get(), out.data(), FrameSamples - 1, SPEECHCODEC_ERROR_SIZE},
    };
    for (const ConcealCase& c : conceals) {
        EXPECT_EQ(speechcodec_conceal(c.state, c.pcm, c.capacity), c.expected) << c.what;
        EXPECT_EQ(out, std::vector<std::int16_t>(3 * FrameSamples, 77)) << c.what;
    }

    EXPECT_EQ(speechcodec_encoder_reset(nullptr), SPEECHCODEC_ERROR_NULL);
    EXPECT_EQ(speechcodec_decoder_reset(nullptr), SPEECHCODEC_ERROR_NULL);
    EXPECT_EQ(speechcodec_encoder_reset(rawEncoder), SPEECHCODEC_ERROR_STATE);
    EXPECT_EQ(speechcodec_decoder_reset(rawDecoder), SPEECHCODEC_ERROR_STATE);
    // Destroying null must be a no-op; the test only needs it not to crash.
    speechcodec_encoder_destroy(nullptr);
    speechcodec_decoder_destroy(nullptr);

    // Zero frames is a valid, empty call.
    EXPECT_EQ(speechcodec_encode(encoder.get(), pcm.data(), 0, frames.data(), 0), 0);
    // With zero input a zero capacity is enough, and the result is 0 bytes or samples, not an
    // error.
    EXPECT_EQ(speechcodec_decode(decoder.get(), frames.data(), 0, out.data(), 0), 0);
}

// The bytes and samples are those of the codec's own digests, in any split into calls, from
// a heap state, a state placed in the caller's memory, and a byte-for-byte copy of a state
// taken mid-stream; concealed frames are the codec's too.
TEST(SpeechCodecApi, GivesTheCodecsOutputFromHeapPlacedAndCopiedStates) {
    const std::vector<std::int16_t> pcm = paddedSpeech("Front_Left");
    // The reference runs the unpadded speech through the codec directly; the assertion below
    // checks it came to the same number of frames as the padding here.
    const auto reference = nativeaudio::testing::runCodec(nativeaudio::testing::loadSpeech("Front_Left"));
    const std::size_t frameCount = pcm.size() / FrameSamples;
    ASSERT_EQ(reference.frames.size(), frameCount * FrameBytes);

    const Encoder heapEncoder = newEncoder();
    StateMemory placedEncoderMemory(speechcodec_encoder_size());
    ASSERT_EQ(speechcodec_encoder_init(placedEncoderMemory.get(), speechcodec_encoder_size()), SPEECHCODEC_OK);
    auto* placedEncoder = static_cast<speechcodec_encoder*>(placedEncoderMemory.get());
    StateMemory copiedEncoderMemory(speechcodec_encoder_size());
    auto* copiedEncoder = static_cast<speechcodec_encoder*>(copiedEncoderMemory.get());

    std::vector<std::uint8_t> heapFrames(reference.frames.size());
    std::vector<std::uint8_t> placedFrames(reference.frames.size());
    std::vector<std::uint8_t> copiedFrames(reference.frames.size());
    // The copied encoder takes over from the placed one at this frame.
    const std::size_t half = frameCount / 2;
    // The heap encoder does the whole stream in one call; the result is the number of bytes
    // written.
    ASSERT_EQ(speechcodec_encode(heapEncoder.get(), pcm.data(), pcm.size(), heapFrames.data(), heapFrames.size()),
              static_cast<int>(heapFrames.size()));
    // The placed encoder goes frame by frame. At frame half its bytes are copied before it encodes
    // that frame, so the copy starts from the same point and encodes the rest in one call.
    for (std::size_t i = 0; i < frameCount; ++i) {
        if (i == half) {
            std::memcpy(copiedEncoder, placedEncoder, speechcodec_encoder_size());
            ASSERT_EQ(speechcodec_encode(copiedEncoder, &pcm[i * FrameSamples], pcm.size() - i * FrameSamples,
                                         &copiedFrames[i * FrameBytes], copiedFrames.size() - i * FrameBytes),
                      static_cast<int>((frameCount - i) * FrameBytes));
        }
        ASSERT_EQ(speechcodec_encode(placedEncoder, &pcm[i * FrameSamples], FrameSamples, &placedFrames[i * FrameBytes],
                                     FrameBytes),
                  static_cast<int>(FrameBytes));
    }
    // The copy produced only the second half; its first half is the placed encoder's output, which
    // the copy's state had already followed.
    std::copy_n(placedFrames.begin(), half * FrameBytes, copiedFrames.begin());
    EXPECT_EQ(heapFrames, reference.frames);
    EXPECT_EQ(placedFrames, reference.frames);
    EXPECT_EQ(copiedFrames, reference.frames);

    const Decoder heapDecoder = newDecoder();
    StateMemory placedDecoderMemory(speechcodec_decoder_size());
    ASSERT_EQ(speechcodec_decoder_init(placedDecoderMemory.get(), speechcodec_decoder_size()), SPEECHCODEC_OK);
    auto* placedDecoder = static_cast<speechcodec_decoder*>(placedDecoderMemory.get());
    std::vector<std::int16_t> heapPcm(pcm.size());
    std::vector<std::int16_t> placedPcm(pcm.size());
    ASSERT_EQ(
        speechcodec_decode(heapDecoder.get(), heapFrames.data(), heapFrames.size(), heapPcm.data(), heapPcm.size()),
        static_cast<int>(heapPcm.size()));
    // Decodes in chunks of seven frames: with 100 frames the last chunk starts at 98 and holds 2.
    for (std::size_t i = 0; i < frameCount; i += 7) {
        const std::size_t count = std::min<std::size_t>(7, frameCount - i);
        ASSERT_EQ(speechcodec_decode(placedDecoder, &heapFrames[i * FrameBytes], count * FrameBytes,
                                     &placedPcm[i * FrameSamples], count * FrameSamples),
                  static_cast<int>(count * FrameSamples));
    }
    // Whole-stream and chunked decoding must give identical samples, so chunk boundaries leave no
    // trace.
    EXPECT_EQ(heapPcm, reference.decoded);
    EXPECT_EQ(placedPcm, reference.decoded);

    // Lost frames are concealed as the codec conceals them, and the frames after them
    // decode as the codec decodes them.
    nativeaudio::codec::SpeechCodec codec;
    const Decoder lossy = newDecoder();
    for (std::size_t i = 0; i < frameCount; ++i) {
        std::int16_t expected[FrameSamples];
        std::int16_t actual[FrameSamples];
        // Frames 4 and 5 of every nine count as lost: 4, 5, 13, 14, 22, 23 and so on, two losses
        // in a row each time.
        if (i % 9 == 4 || i % 9 == 5) {
            codec.concealFrame(expected);
            ASSERT_EQ(speechcodec_conceal(lossy.get(), actual, FrameSamples), static_cast<int>(FrameSamples));
        } else {
            // The codec's own decoder gets the same sequence, so expected and actual share their
            // loss history.
            codec.decodeFrame(&heapFrames[i * FrameBytes], expected);
            ASSERT_EQ(speechcodec_decode(lossy.get(), &heapFrames[i * FrameBytes], FrameBytes, actual, FrameSamples),
                      static_cast<int>(FrameSamples));
        }
        // Compared frame by frame, so a mismatch names the first frame where concealment or
        // recovery differs.
        ASSERT_TRUE(std::equal(expected, expected + FrameSamples, actual)) << "frame " << i;
    }

    // A reset starts a new stream: the same input gives the same output again.
    ASSERT_EQ(speechcodec_encoder_reset(heapEncoder.get()), SPEECHCODEC_OK);
    ASSERT_EQ(speechcodec_decoder_reset(heapDecoder.get()), SPEECHCODEC_OK);
    std::vector<std::uint8_t> again(heapFrames.size());
    // ASSERT_GT only checks that something came out; the exact match is checked next.
    ASSERT_GT(speechcodec_encode(heapEncoder.get(), pcm.data(), pcm.size(), again.data(), again.size()), 0);
    EXPECT_EQ(again, reference.frames);
    std::vector<std::int16_t> decodedAgain(pcm.size());
    ASSERT_GT(
        speechcodec_decode(heapDecoder.get(), again.data(), again.size(), decodedAgain.data(), decodedAgain.size()), 0);
    EXPECT_EQ(decodedAgain, reference.decoded);
}

// States in plain malloc memory, copied mid-stream with memcpy to places of every alignment
// that malloc may give (8, 16 and 24 bytes past a multiple of 32), go on as the codec does;
// a copy at a place of the wrong alignment is refused as such, and changes nothing.
TEST(SpeechCodecApi, StatesWorkInMallocMemoryAndAfterCopiesToAnyAlignedPlace) {
    const std::vector<std::int16_t> pcm = paddedSpeech("Rear_Center");
    const auto reference = nativeaudio::testing::runCodec(nativeaudio::testing::loadSpeech("Rear_Center"));
    const std::size_t frameCount = pcm.size() / FrameSamples;
    struct FreeBlock {
        void operator()(void* p) const { std::free(p); }
    };
    // Released with free, as the memory came from malloc.
    const std::unique_ptr<speechcodec_encoder, FreeBlock> encoder(
        static_cast<speechcodec_encoder*>(std::malloc(speechcodec_encoder_size())));
    const std::unique_ptr<speechcodec_decoder, FreeBlock> decoder(
        static_cast<speechcodec_decoder*>(std::malloc(speechcodec_decoder_size())));
    ASSERT_TRUE(encoder && decoder);
    ASSERT_EQ(speechcodec_encoder_init(encoder.get(), speechcodec_encoder_size()), SPEECHCODEC_OK);
    ASSERT_EQ(speechcodec_decoder_init(decoder.get(), speechcodec_decoder_size()), SPEECHCODEC_OK);

    // Each copy goes on from the state it was copied from, at its own offset.
    std::vector<std::uint8_t> frames(reference.frames.size());
    std::vector<std::int16_t> decoded(pcm.size());
    speechcodec_encoder* currentEncoder = encoder.get();
    speechcodec_decoder* currentDecoder = decoder.get();
    // A vector of StateMemory may move its elements as it grows, but a move carries the
    // unique_ptr, so each block keeps its address and the current states stay valid.
    std::vector<StateMemory> places;
    // Copies happen at frames 5, 15, 25, 35 and 45, to these offsets in turn: i = 25 gives i / 10
    // = 2 and offset 24. Later frames stay at the last place.
    const std::size_t offsets[] = {8, 16, 24, 0, 8};
    for (std::size_t i = 0; i < frameCount; ++i) {
        if (i % 10 == 5 && i / 10 < std::size(offsets)) {
            const std::size_t offset = offsets[i / 10];
            // Room for both states plus rounding and spare, since the decoder sits after the
            // encoder at the next multiple of 32.
            places.emplace_back(speechcodec_encoder_size() + speechcodec_decoder_size() + 64, offset);
            auto* at = static_cast<unsigned char*>(places.back().get());
            // Checks that StateMemory placed the block where the test meant.
            ASSERT_EQ(reinterpret_cast<std::uintptr_t>(at) % BlockAlignment, offset);
            std::memcpy(at, currentEncoder, speechcodec_encoder_size());
            // Rounded up to a multiple of 32, so the decoder has the same offset modulo 32 as the
            // encoder: an encoder size of 100 would put the decoder at 128.
            const std::size_t decoderAt =
                (speechcodec_encoder_size() + BlockAlignment - 1) / BlockAlignment * BlockAlignment;
            std::memcpy(at + decoderAt, currentDecoder, speechcodec_decoder_size());
            currentEncoder = reinterpret_cast<speechcodec_encoder*>(at);
            currentDecoder = reinterpret_cast<speechcodec_decoder*>(at + decoderAt);
        }
        ASSERT_EQ(speechcodec_encode(currentEncoder, &pcm[i * FrameSamples], FrameSamples, &frames[i * FrameBytes],
                                     FrameBytes),
                  static_cast<int>(FrameBytes))
            << "frame " << i;
        // The decoder gets the reference frames, not the ones just encoded, so each side is
        // checked on its own.
        ASSERT_EQ(speechcodec_decode(currentDecoder, &reference.frames[i * FrameBytes], FrameBytes,
                                     &decoded[i * FrameSamples], FrameSamples),
                  static_cast<int>(FrameSamples))
            << "frame " << i;
    }
    EXPECT_EQ(frames, reference.frames);
    EXPECT_EQ(decoded, reference.decoded);

    // Copied to a place 4 bytes off: every call says so, and the original goes on unharmed.
    StateMemory wrong(speechcodec_encoder_size() + speechcodec_decoder_size() + 64, 4);
    auto* misplacedEncoder = static_cast<speechcodec_encoder*>(wrong.get());
    std::memcpy(misplacedEncoder, currentEncoder, speechcodec_encoder_size());
    std::uint8_t frame[FrameBytes];
    // The misplaced copy is refused with the alignment code, which differs from the state code an
    // uninitialised block gets.
    EXPECT_EQ(speechcodec_encode(misplacedEncoder, pcm.data(), FrameSamples, frame, FrameBytes),
              SPEECHCODEC_ERROR_ALIGNMENT);
    EXPECT_EQ(speechcodec_encoder_reset(misplacedEncoder), SPEECHCODEC_ERROR_ALIGNMENT);
    // The decoder copy reuses the same misaligned place and overwrites the encoder bytes, which
    // are no longer used.
    auto* misplacedDecoder = static_cast<speechcodec_decoder*>(wrong.get());
    std::memcpy(misplacedDecoder, currentDecoder, speechcodec_decoder_size());
    std::int16_t samples[FrameSamples];
    EXPECT_EQ(speechcodec_decode(misplacedDecoder, reference.frames.data(), FrameBytes, samples, FrameSamples),
              SPEECHCODEC_ERROR_ALIGNMENT);
    EXPECT_EQ(speechcodec_conceal(misplacedDecoder, samples, FrameSamples), SPEECHCODEC_ERROR_ALIGNMENT);
    EXPECT_EQ(speechcodec_decoder_reset(misplacedDecoder), SPEECHCODEC_ERROR_ALIGNMENT);
}

// What the header promises of the edge calls: conceal before any frame gives silence, and
// calls of zero length change nothing.
TEST(SpeechCodecApi, ConcealBeforeAnyFrameIsSilenceAndEmptyCallsChangeNothing) {
    const Decoder decoder = newDecoder();
    // Filled with 77 first, so zeros after conceal show that it wrote silence.
    std::vector<std::int16_t> out(FrameSamples, 77);
    ASSERT_EQ(speechcodec_conceal(decoder.get(), out.data(), out.size()), static_cast<int>(FrameSamples));
    EXPECT_EQ(out, std::vector<std::int16_t>(FrameSamples, 0));

    const std::vector<std::int16_t> pcm = paddedSpeech("Side_Left");
    // The same speech runs through a fresh encoder and decoder, so the zero-length calls meet
    // states with history.
    const auto reference = nativeaudio::testing::runCodec(nativeaudio::testing::loadSpeech("Side_Left"));
    const Encoder encoder = newEncoder();
    const Decoder fresh = newDecoder();
    std::vector<std::uint8_t> frames(reference.frames.size());
    std::vector<std::int16_t> decoded(pcm.size());
    // One-element buffers with markers, which the zero-length calls must leave as they are.
    std::uint8_t noFrames[1] = {0x5a};
    std::int16_t noSamples[1] = {77};
    for (std::size_t i = 0; i < pcm.size() / FrameSamples; ++i) {
        ASSERT_EQ(speechcodec_encode(encoder.get(), &pcm[i * FrameSamples], 0, noFrames, 0), 0);
        ASSERT_EQ(speechcodec_decode(fresh.get(), noFrames, 0, noSamples, 0), 0);
        ASSERT_EQ(speechcodec_encode(encoder.get(), &pcm[i * FrameSamples], FrameSamples, &frames[i * FrameBytes],
                                     FrameBytes),
                  static_cast<int>(FrameBytes));
        ASSERT_EQ(speechcodec_decode(fresh.get(), &reference.frames[i * FrameBytes], FrameBytes,
                                     &decoded[i * FrameSamples], FrameSamples),
                  static_cast<int>(FrameSamples));
    }
    EXPECT_EQ(noFrames[0], 0x5a);
    EXPECT_EQ(noSamples[0], 77);
    // Both outputs equal the reference only if every zero-length call left its state untouched.
    EXPECT_EQ(frames, reference.frames);
    EXPECT_EQ(decoded, reference.decoded);
}

}  // namespace
