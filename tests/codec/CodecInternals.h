#pragma once
// For the tests only: encoder and decoder states of their own, whose fields a test can read.

#include <memory>
#include <new>

#include "codec/CodecState.h"
#include "codec/SpeechCodec.h"

namespace nativeaudio::testing {

struct FreeCodecState {
    void operator()(void* state) const { ::operator delete (state, std::align_val_t{codec::CodecStateAlignment}); }
};
using OwnedEncoderState = std::unique_ptr<codec::EncoderState, FreeCodecState>;
using OwnedDecoderState = std::unique_ptr<codec::DecoderState, FreeCodecState>;

inline void* codecStateMemory(std::size_t size) {
    return ::operator new (size, std::align_val_t{codec::CodecStateAlignment});
}

inline OwnedEncoderState newEncoderState() {
    return OwnedEncoderState(codec::initEncoderState(codecStateMemory(codec::encoderStateSize())));
}

inline OwnedDecoderState newDecoderState() {
    return OwnedDecoderState(codec::initDecoderState(codecStateMemory(codec::decoderStateSize())));
}

}  // namespace nativeaudio::testing
