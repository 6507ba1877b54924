/*
 * Fills one report for the Java polling thread. It checks every array first, hands the controller
 * a playback piece if one came, and waits on the controller. It then takes the stop and time
 * reports, the frame count, recorded and tapped blocks (for recordings) and the error text. All
 * numbers go into Java's long array in one write at the end. The numbers are gathered in a local
 * Fields array, so a refused call writes nothing to Java; takeRecorded and takeError only add to
 * the fields they are given.
 */
#include "jni/OperationReport.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

#include "codec/CodecConstants.h"
#include "jni/FailureReason.h"
#include "jni/JavaArrays.h"
#include "jni/JniConstants.h"
#include "queues/AudioConstants.h"

namespace nativeaudio::jni {

namespace {

// FieldCount sizes both the local Fields and the length check on Java's array, so a new
// ReportField entry grows both at once.
constexpr auto FieldCount = static_cast<jsize>(ReportField::Count);
constexpr std::int64_t FrameSamples = codec::FrameSamples;

using Fields = std::array<jlong, static_cast<std::size_t>(FieldCount)>;

jlong& field(Fields& fields, ReportField which) {
    return fields[static_cast<std::size_t>(which)];
}

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// The error text and where its words and its cause lie: without white space around,
// and without the file's name that file errors of some calls end with.
void takeError(JNIEnv* env, AudioController& controller, bool records, jbyteArray text, Fields& fields) {
    std::array<char, nativeaudio::ErrorTextSize> buffer{};
    ErrorKind kind;
    if (!controller.takeError(buffer.data(), kind)) {
        return;
    }
    // strnlen stops one byte short of the buffer, so the byte after the text is always the zero
    // that the copy below hands over with it.
    const std::string_view all(buffer.data(), ::strnlen(buffer.data(), buffer.size() - 1));
    std::size_t start = 0;
    std::size_t end = all.size();
    while (start < end && isSpace(all[start])) {
        ++start;
    }
    while (end > start && isSpace(all[end - 1])) {
        --end;
    }
    std::size_t causeEnd = end;
    const std::string& file = records ? controller.recordFileName() : controller.playFileName();
    const std::string_view words = all.substr(start, end - start);
    // Example: words "cannot open: a.wav" with file "a.wav". The size 18 is more than 5 + 2, the
    // words end with the name, and the two bytes before it are ": ". So causeEnd = end - 7, and
    // text[WordsStart..CauseEnd) reads "cannot open".
    if (kind.source == ErrorSource::File && !file.empty() && words.size() > file.size() + 2 && words.ends_with(file) &&
        words.substr(words.size() - file.size() - 2, 2) == ": ") {
        causeEnd = end - file.size() - 2;
    }
    // The copy takes the text and its terminating zero: all.size() + 1 bytes, counted from the
    // untrimmed text so the indices above point into it.
    env->SetByteArrayRegion(text, 0, static_cast<jsize>(all.size() + 1), reinterpret_cast<const jbyte*>(buffer.data()));
    field(fields, ReportField::Flags) |= ReportFlag::Failed;
    field(fields, ReportField::Source) = static_cast<jlong>(kind.source);
    field(fields, ReportField::Reason) = static_cast<jlong>(failureReason(kind, records));
    field(fields, ReportField::TextLength) = static_cast<jlong>(all.size());
    field(fields, ReportField::WordsStart) = static_cast<jlong>(start);
    field(fields, ReportField::WordsEnd) = static_cast<jlong>(end);
    field(fields, ReportField::CauseEnd) = static_cast<jlong>(causeEnd);
}

// Recorded blocks and tapped samples, as many as the arrays hold.
void takeRecorded(JNIEnv* env, AudioController& controller, jbyteArray blocks, jshortArray pcm, Fields& fields) {
    // Integer division counts whole blocks only; a 200-byte array holds 2 blocks of 90 bytes, and
    // its last 20 bytes stay untouched.
    const jsize blockRoom = env->GetArrayLength(blocks) / RecordBlockBytes;
    jsize taken = 0;
    std::array<std::uint8_t, nativeaudio::RecordBlockBytes> block{};
    while (taken < blockRoom && controller.popRecordBytes(block.data())) {
        env->SetByteArrayRegion(blocks, taken * RecordBlockBytes, RecordBlockBytes,
                                reinterpret_cast<const jbyte*>(block.data()));
        ++taken;
    }
    const jsize pcmRoom = env->GetArrayLength(pcm) / PcmBlockSamples;
    jsize tapped = 0;
    std::array<std::int16_t, nativeaudio::RecordBlockSamples> samples{};
    while (tapped < pcmRoom && controller.takeRecordedPcm(samples.data())) {
        env->SetShortArrayRegion(pcm, tapped * PcmBlockSamples, PcmBlockSamples, samples.data());
        ++tapped;
    }
    field(fields, ReportField::Blocks) = taken;
    field(fields, ReportField::PcmBlocks) = tapped;
    // A full array means the controller may hold more, so Java is told to call again at once. An
    // array with no room for a single block never sets the flag.
    if ((blockRoom > 0 && taken == blockRoom) || (pcmRoom > 0 && tapped == pcmRoom)) {
        field(fields, ReportField::Flags) |= ReportFlag::MayHaveMore;
    }
    field(fields, ReportField::Peak) = controller.takePeak();
    field(fields, ReportField::DroppedBlocks) = controller.droppedRecordBlocks();
    field(fields, ReportField::DroppedPcmBlocks) = controller.droppedPcmBlocks();
    // Unlike Blocks, this is a running total over the operation, not the count of this call.
    field(fields, ReportField::TakenFrames) =
        static_cast<jlong>(controller.takenRecordBlocks() * nativeaudio::FramesPerRecordBlock);
}

}  // namespace

bool awaitOperationReport(JNIEnv* env, AudioController& controller, jint timeoutMs, jint flags, jbyteArray piece,
                          jint pieceLength, jlongArray fields, jbyteArray blocks, jshortArray pcm,
                          jbyteArray text) noexcept {
    const bool records = (flags & WaitFlag::Records) != 0;
    if (!hasElements(env, fields, FieldCount) || !hasElements(env, text, ErrorTextBytes) ||
        !hasElements(env, blocks, 0) || !hasElements(env, pcm, 0) ||
        (piece != nullptr && !isPlayablePiece(env, piece, pieceLength))) {
        return false;
    }
    Fields report{};
    if (piece != nullptr) {
        std::array<std::uint8_t, static_cast<std::size_t>(MaxPieceBytes)> bytes{};
        env->GetByteArrayRegion(piece, 0, pieceLength, reinterpret_cast<jbyte*>(bytes.data()));
        if (controller.pushPlayBytes(bytes.data(), pieceLength, (flags & WaitFlag::LastPiece) != 0)) {
            field(report, ReportField::Flags) |= ReportFlag::PieceTaken;
        }
    }
    // A piece taken is news in itself: the next one goes at once.
    const bool pieceTaken = (field(report, ReportField::Flags) & ReportFlag::PieceTaken) != 0;
    // Example: a timeout of 5000 waits 1000 ms, a negative one waits 0. After a taken piece the
    // wait is 0 whatever was asked.
    const jint wait = pieceTaken ? 0 : std::clamp<jint>(timeoutMs, 0, MaxReportWaitMs);
    (void)controller.awaitReport(static_cast<std::uint32_t>(wait));

    // The stop report first: what is taken after it is all there is.
    double seconds = 0.0;
    const bool stopped = records ? controller.takeRecordStopped(&seconds) : controller.takePlayStopped(&seconds);
    const bool timeStep = records ? controller.takeRecordTime(&seconds) : controller.takePlayTime(&seconds);
    if (stopped) {
        field(report, ReportField::Flags) |= ReportFlag::Stopped;
    }
    if (timeStep) {
        field(report, ReportField::Flags) |= ReportFlag::TimeStep;
    }
    // Whole frames only: the remainder of samples below one frame is dropped.
    field(report, ReportField::Frames) =
        (records ? controller.recordedSamples() : controller.playedSamples()) / FrameSamples;
    if (records) {
        takeRecorded(env, controller, blocks, pcm, report);
    }
    // The error is taken for playbacks too, after any recorded blocks, and sets Failed only when
    // the controller had a text.
    takeError(env, controller, records, text, report);
    // The fields are written last and once, so Java reads all numbers of this wait together.
    env->SetLongArrayRegion(fields, 0, FieldCount, report.data());
    return true;
}

}  // namespace nativeaudio::jni
