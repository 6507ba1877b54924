#pragma once
// One wait of the Java package's polling thread: it hands the library the next piece
// of a playback from memory (if any), waits, boundedly, until the controller has
// something to report or is woken, and returns everything there is in one go.
//
// What Java passes and gets (see nativeaudio.OperationReport, which names the same
// indices and flags):
// - the piece frames[0..length-1] (null for none) and the call flags;
// - `fields`: ReportField::Count numbers;
// - `blocks`: recorded blocks of 90 bytes, as many as fit;
// - `pcm`: tapped blocks of 720 samples, as many as fit;
// - `text`: the error text (UTF-8, zero byte), when Failed is set.

#include <jni.h>

#include <cstdint>

#include "control/AudioController.h"

namespace nativeaudio::jni {

// Indices into the fields.
enum class ReportField : jsize {
    Flags,             // ReportFlag bits
    Frames,            // whole frames the time counts: recorded, or heard
    TakenFrames,       // frames of the blocks consumers took: what a record file holds
    Peak,              // the largest sample level since the last wait
    DroppedBlocks,     // recorded blocks dropped, in all
    DroppedPcmBlocks,  // tapped blocks dropped, in all
    Blocks,            // recorded blocks written into `blocks`
    PcmBlocks,         // tapped blocks written into `pcm`
    Source,            // with Failed: the ErrorSource of the text
    Reason,            // with Failed: the FailureReason (the Java enum's ordinal)
    TextLength,        // with Failed: bytes of the text
    WordsStart,        // with Failed: the text without the white space around it ...
    WordsEnd,          // ... is text[WordsStart..WordsEnd)
    CauseEnd,          // with Failed: text[WordsStart..CauseEnd) is without the file's name
    Count
};

// Bits of ReportField::Flags.
enum ReportFlag : std::int64_t {
    TimeStep = 1,      // the time changed: Frames is new
    Stopped = 2,       // the operation ended (reported once); Frames is its last
    Failed = 4,        // an error text, its kind and reason
    PieceTaken = 8,    // the piece passed was taken
    MayHaveMore = 16,  // `blocks` or `pcm` filled up: call again at once
};

// Bits of the call's flags.
enum WaitFlag : jint {
    Records = 1,    // a recording (else a playback): which time and stop report
    LastPiece = 2,  // the piece passed ends the stream
};

// Longest wait, so that a Java thread comes back to check on itself.
inline constexpr jint MaxReportWaitMs = 1000;

// False (and nothing taken) when an array is null or too short.
bool awaitOperationReport(JNIEnv* env, AudioController& controller, jint timeoutMs, jint flags, jbyteArray piece,
                          jint pieceLength, jlongArray fields, jbyteArray blocks, jshortArray pcm,
                          jbyteArray text) noexcept;

}  // namespace nativeaudio::jni
