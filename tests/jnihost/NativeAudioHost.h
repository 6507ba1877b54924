#pragma once
// The 19 native methods called as a JVM would, from one thread, with Java arrays and
// strings of the host's own JNIEnv. Each method takes what Java would pass: a pointer
// argument that is null becomes a null array or string, and an array's size is the Java
// array's length. What the library wrote into an array is copied back.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "JniEnvironment.h"
#include "NativeAudioLibrary.h"

namespace nativeaudio::jnihost {

// Array sizes a Java caller uses.
constexpr std::size_t BlockBytes = 90;       // GetBuffer: one recorded block, three frames
constexpr std::size_t ErrorTextBytes = 257;  // FunGetError: a text and its zero byte
constexpr std::size_t MaxPieceBytes = 300;   // SetBuffer: ten frames

class NativeAudioHost {
public:
    explicit NativeAudioHost(const NativeAudioLibrary& library) : methods_(library.methods()) {}

    jint getVersion();
    bool newJavaClass16k();
    bool deleteJavaClass16k();
    bool recordFile(const std::u16string* name);
    bool recordFile(const std::u16string& name) { return recordFile(&name); }
    bool recordBuffer();
    bool playFile(const std::u16string* name);
    bool playFile(const std::u16string& name) { return playFile(&name); }
    bool playBuffer();
    bool pause();
    bool stop();
    bool getBuffer(std::vector<std::uint8_t>* frames);
    bool resetBuffer();
    bool setBuffer(const std::vector<std::uint8_t>* frames, jint length, bool last);
    bool funIsStopPlaying(std::vector<double>* time);
    bool funGetTimePlaying(std::vector<double>* time);
    bool funIsStopRecording(std::vector<double>* time);
    bool funGetTimeRecording(std::vector<double>* time);
    bool funGetError(std::vector<std::uint8_t>* text);
    jint funGetMaxSample();
    bool funGetIsBuffering();

    // The usual Java calls: the block, time or text when the method returned true.
    std::optional<std::vector<std::uint8_t>> takeBlock();
    bool setBuffer(std::span<const std::uint8_t> piece, bool last);
    std::optional<double> playStopped();
    std::optional<double> playTime();
    std::optional<double> recordStopped();
    std::optional<double> recordTime();
    std::optional<std::string> error();

    // The exception the last call left pending, if any.
    const std::optional<JavaException>& lastException() const noexcept { return lastException_; }
    // JNI misuse seen since the last look (see JniEnvironment).
    std::vector<std::string> takeFaults() { return environment_.takeFaults(); }

private:
    template <typename Result>
    Result finish(Result result);
    bool callWithTime(jboolean(JNICALL* method)(JNIEnv*, jclass, jdoubleArray), std::vector<double>* time);
    std::optional<double> takeTime(jboolean(JNICALL* method)(JNIEnv*, jclass, jdoubleArray));

    NativeAudioMethods methods_;
    JniEnvironment environment_;
    std::optional<JavaException> lastException_;
};

}  // namespace nativeaudio::jnihost
