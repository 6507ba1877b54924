#pragma once
// The fixed sizes, time-outs and texts of the controller, the frame queues and
// the device engines, in one place.

#include <cstddef>
#include <cstdint>

#include "codec/CodecConstants.h"

namespace nativeaudio {

// --- frame queues --------------------------------------------------------------
// Slots in the ring of each queue; all of them can hold data at once.
inline constexpr int QueueSlots = 10;
// A recorded block: 720 samples (45 ms), encoded as three frames of 30 bytes.
inline constexpr int RecordBlockSamples = 720;
inline constexpr int FramesPerRecordBlock = RecordBlockSamples / codec::FrameSamples;
inline constexpr std::int64_t RecordBlockMs = 45;
inline constexpr std::size_t RecordBlockBytes = FramesPerRecordBlock * codec::FrameBytes;
// Sound a recording may keep behind the ten slots (see BlockBacklog): a
// minute, more than a sound server holds for a client that stood still.
inline constexpr std::int64_t RecordBacklogMs = 60'000;
inline constexpr std::uint64_t RecordBacklogBlocks = RecordBacklogMs / RecordBlockMs;
// Encoded blocks whose samples the PCM tap holds for its reader: 900 ms.
inline constexpr int PcmTapBlocks = 20;
// A play slot: up to ten frames (2400 samples, 150 ms) from one piece of at most 300 bytes.
inline constexpr int PlaySlotSamples = 2400;
inline constexpr int MaxPieceBytes = PlaySlotSamples / codec::FrameSamples * static_cast<int>(codec::FrameBytes);
// Pacing of the play queue: pieces accepted back to back after a start, then in turn.
inline constexpr std::int32_t PrerollPieces = 12;
inline constexpr std::int32_t PacedPieces = 1;

// Progress time: blocks x block length x 100 x seconds per sample, cut to hundredths.
inline constexpr double HundredthsPerSecond = 100.0;
inline constexpr double SecondsPerSample = 0.0000625;
inline constexpr double SecondsPerHundredth = 0.01;

// Error texts: at most 256 characters, held in UTF-8 (up to four bytes a
// character) with a zero byte; handed out as at most 256 bytes and a zero byte,
// cut between characters.
inline constexpr std::size_t MaxErrorTextCharacters = 256;
inline constexpr std::size_t MaxUtf8CharacterBytes = 4;
inline constexpr std::size_t ErrorTextStorageBytes = MaxErrorTextCharacters * MaxUtf8CharacterBytes + 1;
inline constexpr std::size_t ErrorTextSize = 257;
inline constexpr std::size_t MaxErrorTextLength = ErrorTextSize - 1;

// --- capture engine -------------------------------------------------------------
inline constexpr std::size_t CaptureBufferCount = 4;
inline constexpr std::uint32_t CaptureBufferBytes = RecordBlockSamples * 2;

// Where a controller keeps a recording's backlog (the Java package's does), the
// capture engine waits this long for room in a full record queue while the
// consumer takes blocks; a wait in which it took none means it stopped
// taking, and blocks are dropped at once until it takes one again.
inline constexpr std::uint32_t RecordRoomWaitMs = 100;
// A stop of a recording that keeps its backlog first delivers what the sound
// system already holds, for at most this long: within NativeAudio's Stop
// bound of a second, and longer for the Java package's recorder, whose stop
// waits seconds (a server hands a backlog of seconds over at its own pace,
// slower on a loaded machine). While more than
// HeldBacklogBlocks of the time since the start are still missing (the sound
// system held sound through a stall), a buffer may take up to
// HeldBacklogWaitMs to come back; otherwise one that is not given back within
// HeldSoundWaitMs means nothing more is held.
inline constexpr std::uint32_t StopDrainLimitMs = 400;
inline constexpr std::uint32_t KeptStopDrainLimitMs = 2000;
inline constexpr std::int64_t HeldBacklogBlocks = 2 * static_cast<std::int64_t>(CaptureBufferCount);
inline constexpr std::uint32_t HeldBacklogWaitMs = 50;
inline constexpr std::uint32_t HeldSoundWaitMs = 5;

// --- playback engine ------------------------------------------------------------
inline constexpr std::size_t PlaybackBufferCount = 2;
inline constexpr std::uint32_t PlaybackBufferBytes = PlaySlotSamples * 2;
// Playback time lags the written buffers by the two the device may still hold.
inline constexpr std::int32_t BuffersHeldByDevice = 2;
// An empty queue is tried again every 50 ms, at most 1002 times (about 50 s).
inline constexpr std::uint32_t StarvedRetryMs = 50;
// Longest wait of a stream in short pieces for a whole slot's worth before
// it starts playing, one slot's length; and how often the engine looks.
inline constexpr std::uint32_t FirstBlockWaitMs = 150;
inline constexpr std::uint32_t FullBlockPollMs = 5;
inline constexpr int StarvedRetryLimit = 1002;
// After a shortage both buffers are written, then the engine rests longer than one buffer.
inline constexpr std::uint32_t RefillRestMs = 200;
// Each wait for the device to play out the end of a stream.
inline constexpr std::uint32_t DrainWaitMs = 200;
// At the end of a stream the engine waits until the device has played every
// sample written: at most as long as those samples last and this margin (the
// sound system's latency, with room for a loaded machine), looking every
// PlayedPollMs; a stop or a failure ends the wait at once.
inline constexpr std::uint32_t PlayOutMarginMs = 1500;
inline constexpr std::uint32_t PlayedPollMs = 10;

// --- file transfer --------------------------------------------------------------
// The play-file thread reads ten frames at a time.
inline constexpr std::size_t FileReadBytes = static_cast<std::size_t>(MaxPieceBytes);
// The record-file thread rests this long whenever the record queue is empty.
inline constexpr std::uint32_t WriteLoopRestMs = 50;

// --- waits ----------------------------------------------------------------------
// Longest normal wait for a thread of an operation to end.
inline constexpr std::uint32_t ThreadEndTimeoutMs = 500;
// A thread that has signalled its end needs at most this long for its last steps.
inline constexpr std::uint32_t ThreadExitGraceMs = 100;
// Waits for a thread's end look this often whether the thread is gone already.
inline constexpr std::uint32_t ThreadEndPollMs = 10;
// The capture thread waits this long for the record file before it captures.
inline constexpr std::uint32_t RecordStartupWaitMs = 500;
// Waits that end on an event re-check the failure flag and the device this often,
// so that a failure elsewhere or a silent device never leaves a thread waiting.
inline constexpr std::uint32_t FailureCheckMs = 100;

// --- texts ----------------------------------------------------------------------
inline constexpr const char* NoSoundDriverText = " Sound driver is not installed.";
inline constexpr const char* MemoryErrorText = "Memory allocation error.";
// A stopped operation whose file or device did not let its threads end in time.
inline constexpr const char* OperationNotEndedText =
    "The stopped operation has not ended yet (its file or sound device does not answer); "
    "a new start is refused until it has.";
// SetBuffer after the stream's last piece: refused, the playback goes on to its end.
inline constexpr const char* PieceAfterLastText =
    "The piece came after the stream's last piece and is not played; ResetBuffer starts a new stream.";
// "No mixers present", in UTF-8 and as the Windows-1251 bytes of the same text.
inline constexpr const char* NoMixerText = "Отсутствуют микшеры!";
inline constexpr const char* NoMixerTextCp1251 =
    "\xCE\xF2\xF1\xF3\xF2\xF1\xF2\xE2\xF3\xFE\xF2 \xEC\xE8\xEA\xF8\xE5\xF0\xFB!";

}  // namespace nativeaudio
