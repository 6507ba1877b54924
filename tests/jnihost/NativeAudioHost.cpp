/*
 * Each wrapper calls one library method with the host's JNIEnv and a null class, as a static
 * native method receives, and then routes the result through finish, which records whatever
 * exception the call left pending. Methods that take an array build a Java array from the caller's
 * vector, call the library, copy the array's final contents back into the vector, and only then
 * call finish. callWithTime serves the four time queries. takeBlock, takeTime and error offer
 * fixed-size buffers and turn a false return into an empty optional.
 */
#include "NativeAudioHost.h"

#include <cstring>

namespace nativeaudio::jnihost {
namespace {

// The class argument of a static native method; the library ignores it.
const jclass NativeAudioClass = nullptr;

// Only JNI_FALSE reads as false; any other value, such as 2, reads as true.
bool fromJava(jboolean value) {
    return value != JNI_FALSE;
}

}  // namespace

template <typename Result>
Result NativeAudioHost::finish(Result result) {
    // lastException_ is overwritten on every call, so it reflects only the most recent call, and
    // it is empty when nothing was thrown.
    lastException_ = environment_.endCall();
    return result;
}

jint NativeAudioHost::getVersion() {
    return finish(methods_.GetVersion(environment_.env(), NativeAudioClass));
}

bool NativeAudioHost::newJavaClass16k() {
    return finish(fromJava(methods_.NewJavaClass16k(environment_.env(), NativeAudioClass)));
}

bool NativeAudioHost::deleteJavaClass16k() {
    return finish(fromJava(methods_.DeleteJavaClass16k(environment_.env(), NativeAudioClass)));
}

bool NativeAudioHost::recordFile(const std::u16string* name) {
    // A null name reaches the library as a null jstring, not as an empty one.
    const jstring text = name != nullptr ? environment_.newString(*name) : nullptr;
    return finish(fromJava(methods_.RecordFile(environment_.env(), NativeAudioClass, text)));
}

bool NativeAudioHost::recordBuffer() {
    return finish(fromJava(methods_.RecordBuffer(environment_.env(), NativeAudioClass)));
}

bool NativeAudioHost::playFile(const std::u16string* name) {
    const jstring text = name != nullptr ? environment_.newString(*name) : nullptr;
    return finish(fromJava(methods_.PlayFile(environment_.env(), NativeAudioClass, text)));
}

bool NativeAudioHost::playBuffer() {
    return finish(fromJava(methods_.PlayBuffer(environment_.env(), NativeAudioClass)));
}

bool NativeAudioHost::pause() {
    return finish(fromJava(methods_.Pause(environment_.env(), NativeAudioClass)));
}

bool NativeAudioHost::stop() {
    return finish(fromJava(methods_.Stop(environment_.env(), NativeAudioClass)));
}

bool NativeAudioHost::getBuffer(std::vector<std::uint8_t>* frames) {
    const jbyteArray array = frames != nullptr ? environment_.newByteArray(*frames) : nullptr;
    const bool result = fromJava(methods_.GetBuffer(environment_.env(), NativeAudioClass, array));
    // The vector is replaced by the array's contents whatever the result, so a false return can
    // still change it, and this read happens before finish.
    if (frames != nullptr) {
        *frames = JniEnvironment::bytesOf(array);
    }
    return finish(result);
}

bool NativeAudioHost::resetBuffer() {
    return finish(fromJava(methods_.ResetBuffer(environment_.env(), NativeAudioClass)));
}

bool NativeAudioHost::setBuffer(const std::vector<std::uint8_t>* frames, jint length, bool last) {
    const jbyteArray array = frames != nullptr ? environment_.newByteArray(*frames) : nullptr;
    return finish(
        fromJava(methods_.SetBuffer(environment_.env(), NativeAudioClass, array, length, last ? JNI_TRUE : JNI_FALSE)));
}

bool NativeAudioHost::callWithTime(jboolean(JNICALL* method)(JNIEnv*, jclass, jdoubleArray),
                                   std::vector<double>* time) {
    // Only the vector's size shapes the Java array and its values are not passed in; afterwards
    // the vector takes whatever the library left in the array.
    const jdoubleArray array = time != nullptr ? environment_.newDoubleArray(time->size()) : nullptr;
    const bool result = fromJava(method(environment_.env(), NativeAudioClass, array));
    if (time != nullptr) {
        *time = JniEnvironment::doublesOf(array);
    }
    return finish(result);
}

bool NativeAudioHost::funIsStopPlaying(std::vector<double>* time) {
    return callWithTime(methods_.FunIsStopPlaying, time);
}
bool NativeAudioHost::funGetTimePlaying(std::vector<double>* time) {
    return callWithTime(methods_.FunGetTimePlaying, time);
}
bool NativeAudioHost::funIsStopRecording(std::vector<double>* time) {
    return callWithTime(methods_.FunIsStopRecording, time);
}
bool NativeAudioHost::funGetTimeRecording(std::vector<double>* time) {
    return callWithTime(methods_.FunGetTimeRecording, time);
}

bool NativeAudioHost::funGetError(std::vector<std::uint8_t>* text) {
    const jbyteArray array = text != nullptr ? environment_.newByteArray(*text) : nullptr;
    const bool result = fromJava(methods_.FunGetError(environment_.env(), NativeAudioClass, array));
    if (text != nullptr) {
        *text = JniEnvironment::bytesOf(array);
    }
    return finish(result);
}

jint NativeAudioHost::funGetMaxSample() {
    return finish(methods_.FunGetMaxSample(environment_.env(), NativeAudioClass));
}

bool NativeAudioHost::funGetIsBuffering() {
    return finish(fromJava(methods_.FunGetIsBuffering(environment_.env(), NativeAudioClass)));
}

std::optional<std::vector<std::uint8_t>> NativeAudioHost::takeBlock() {
    // A zero-filled array of BlockBytes is offered, and the block comes back only when GetBuffer
    // returns true, so a loop over takeBlock keeps taking blocks until the library has none.
    std::vector<std::uint8_t> frames(BlockBytes, 0);
    return getBuffer(&frames) ? std::optional(std::move(frames)) : std::nullopt;
}

bool NativeAudioHost::setBuffer(std::span<const std::uint8_t> piece, bool last) {
    const std::vector<std::uint8_t> frames(piece.begin(), piece.end());
    // The span is copied so it can become a Java array; an empty span gives a zero-length array,
    // not null, with length 0, which is how the final piece is sent.
    return setBuffer(&frames, static_cast<jint>(frames.size()), last);
}

std::optional<double> NativeAudioHost::takeTime(jboolean(JNICALL* method)(JNIEnv*, jclass, jdoubleArray)) {
    // A one-element array is offered; the -1.0 seed is not passed to Java, and time[0] is read
    // only on a true return.
    std::vector<double> time(1, -1.0);
    return callWithTime(method, &time) ? std::optional(time[0]) : std::nullopt;
}

std::optional<double> NativeAudioHost::playStopped() {
    return takeTime(methods_.FunIsStopPlaying);
}
std::optional<double> NativeAudioHost::playTime() {
    return takeTime(methods_.FunGetTimePlaying);
}
std::optional<double> NativeAudioHost::recordStopped() {
    return takeTime(methods_.FunIsStopRecording);
}
std::optional<double> NativeAudioHost::recordTime() {
    return takeTime(methods_.FunGetTimeRecording);
}

std::optional<std::string> NativeAudioHost::error() {
    std::vector<std::uint8_t> text(ErrorTextBytes, 0);
    if (!funGetError(&text)) {
        return std::nullopt;
    }
    const auto* characters = reinterpret_cast<const char*>(text.data());
    // strnlen stops at the first zero byte or at the buffer's end, so bytes after the first zero
    // are dropped, and a buffer with no zero at all gives a 257-byte string.
    return std::string(characters, ::strnlen(characters, text.size()));
}

}  // namespace nativeaudio::jnihost
