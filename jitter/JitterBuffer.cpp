/*
 * Two locks split the work. mutex_ guards the frame store, estimator and timestamp unwrapping
 * shared with put. pullMutex_ serializes pulls and covers the decoder, the speech buffer and the
 * playout state. Counters are atomics, so statistics reads them during a pull. pull calls produce
 * whenever the speech buffer is empty; produce picks a step under mutex_, then decodes, conceals
 * or writes silence outside it. After a decoded or concealed-lost frame, steer compares the delay
 * of the first pending sample with the target and merges or repeats one pitch period.
 */
#include "jitter/JitterBuffer.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>

#include "codec/SpeechCodec.h"
#include "jitter/SequenceNumbers.h"
#include "jitter/TimeStretcher.h"

namespace nativeaudio::jitter {

namespace {

std::int64_t clampedTimeSamples(std::int64_t ms) noexcept {
    // Clamping before multiplying bounds the product for any input time.
    return std::clamp(ms, -TimeLimitMs, TimeLimitMs) * SamplesPerMs;
}

int msOfSamples(std::int64_t samples) noexcept {
    // Division truncates toward zero, so a value just under one millisecond reports 0.
    return static_cast<int>(std::clamp<std::int64_t>(samples / SamplesPerMs, INT32_MIN, INT32_MAX));
}

// Summed in double so squares of int16 samples cannot overflow; zero samples give 0.
double meanSquare(const std::int16_t* x, int count) noexcept {
    double sum = 0.0;
    for (int i = 0; i < count; ++i) {
        sum += static_cast<double>(x[i]) * x[i];
    }
    return count > 0 ? sum / count : 0.0;
}

}  // namespace

void JitterBuffer::DecoderDeleter::operator()(codec::DecoderState* state) const noexcept {
    ::operator delete (state, std::align_val_t{codec::CodecStateAlignment});
}

JitterBuffer::JitterBuffer()
    : decoder_(codec::initDecoderState(
          ::operator new (codec::decoderStateSize(), std::align_val_t{codec::CodecStateAlignment}))) {}

JitterBuffer::~JitterBuffer() = default;

StoreOutcome JitterBuffer::put(const std::uint8_t* frame, std::uint16_t sequence, std::uint32_t senderTimestamp,
                               std::int64_t arrivalMs) noexcept {
    // Converted before taking the lock, keeping the locked section short.
    const std::int64_t arrival = clampedTimeSamples(arrivalMs);
    const std::lock_guard lock(mutex_);
    StoredFrame stored;
    // The first timestamp is taken raw; later ones are unwrapped against the last frame put,
    // stored or not, since newestTimestamp_ follows every put.
    stored.timestamp = timestampKnown_ ? unwrapTimestamp(senderTimestamp, newestTimestamp_) : senderTimestamp;
    stored.sequence = store_.unwrap(sequence);
    std::memcpy(stored.bytes.data(), frame, FrameBytes);
    newestTimestamp_ = stored.timestamp;
    timestampKnown_ = true;

    StoreOutcome outcome = store_.put(stored);
    const bool dropped = outcome == StoreOutcome::Late || outcome == StoreOutcome::Overflow;
    // Duplicates neither extend nor break the run. After ResyncDrops - 1 drops in a row, the next
    // drop empties the now unanchored store and stores the frame as its anchor. Stored then resets
    // the run, and playoutStarted turning false makes chooseStep start the new stream through
    // startWhenDue.
    if (dropped && droppedInRow_ + 1 >= ResyncDrops) {
        // The sender started afresh: this frame begins the new stream, played when it is due.
        store_.clear();
        estimator_.reset();
        outcome = store_.put(stored);
    }
    countOutcome(outcome);
    // A late frame tells of jitter as much as one in time; a copy or an overflow does not.
    if (outcome == StoreOutcome::Stored || outcome == StoreOutcome::Late) {
        estimator_.recordArrival(stored.timestamp, arrival);
    }
    return outcome;
}

void JitterBuffer::countOutcome(StoreOutcome outcome) noexcept {
    switch (outcome) {
    case StoreOutcome::Stored:
        ++framesReceived_;
        droppedInRow_ = 0;
        break;
    case StoreOutcome::Late:
        ++framesLate_;
        ++droppedInRow_;
        break;
    case StoreOutcome::Duplicate:
        ++framesDuplicate_;
        break;
    case StoreOutcome::Overflow:
        ++framesOverflow_;
        ++droppedInRow_;
        break;
    }
}

void JitterBuffer::pull(std::int16_t* pcm, std::size_t samples, std::int64_t nowMs) noexcept {
    const std::lock_guard lock(pullMutex_);
    lastPullSamples_ = static_cast<int>(std::min<std::size_t>(samples, MaxPullMarginSamples));
    const std::int64_t now = clampedTimeSamples(nowMs);
    std::size_t written = 0;
    // Each produce refills the empty speech buffer; the sample at offset written plays at now +
    // written, so later refills are timed from there.
    while (written < samples) {
        if (speech_.pendingSamples() == 0) {
            produce(now + static_cast<std::int64_t>(written));
        }
        const int wanted = static_cast<int>(std::min<std::size_t>(samples - written, PendingCapacity));
        written += static_cast<std::size_t>(speech_.play(pcm + written, wanted));
    }
    // Published for statistics, which reads it without pullMutex_.
    pendingSamples_ = speech_.pendingSamples();
}

int JitterBuffer::targetSamples() const noexcept {
    // Example: a jitter delay of 640 samples plus a 320-sample pull block gives 960 before
    // clamping; the pull block is capped by MaxPullMarginSamples.
    return std::clamp(estimator_.jitterDelaySamples() + lastPullSamples_.load(), MinTargetSamples, MaxTargetSamples);
}

bool JitterBuffer::startWhenDue(std::int64_t nowSamples, StoredFrame& frame, int& silenceSamples) noexcept {
    if (!store_.peekEarliest(frame)) {
        silenceSamples = FrameSamples;
        return false;
    }
    // How long the earliest frame has waited beyond the fastest transit. Example: floor 1000,
    // timestamp 5000, now 6500 gives 500; with target 800, min(FrameSamples, 300) samples of
    // silence follow, so playout starts once it is due.
    const std::int64_t waited = nowSamples - estimator_.transitFloor() - frame.timestamp;
    const int target = targetSamples();
    if (waited < target) {
        silenceSamples = static_cast<int>(std::min<std::int64_t>(FrameSamples, target - waited));
        return false;
    }
    // Frames between the last played and this one never came: their time went by in silence.
    if (store_.playoutStarted()) {
        while (store_.nextSequence() < frame.sequence) {
            store_.skipNext();
            ++framesConcealed_;
        }
    }
    store_.startPlayout();
    playing_ = true;
    underrunFrames_ = 0;
    return true;
}

JitterBuffer::Step JitterBuffer::chooseStep(std::int64_t nowSamples, StoredFrame& frame, int& silenceSamples) noexcept {
    if (!store_.playoutStarted()) {
        playing_ = false;  // a new stream: it starts when due
    }
    if (!playing_ && !startWhenDue(nowSamples, frame, silenceSamples)) {
        return Step::Silence;
    }
    // Concealment played while waiting stood in for frames that, as later ones show, were lost.
    while (underrunFrames_ > 0 && !store_.empty() && !store_.holdsNext()) {
        store_.skipNext();
        --underrunFrames_;
        nextTimestamp_ += FrameSamples;
        ++framesConcealed_;
    }
    if (store_.takeNext(frame)) {
        return Step::Decode;
    }
    if (!store_.empty()) {
        // A later frame is here, so this one is lost or late: its turn has come.
        store_.skipNext();
        return Step::ConcealLost;
    }
    // Stopping sends the next step through startWhenDue, which waits until a frame is due; any gap
    // then is skipped as concealed.
    if (underrunFrames_ >= UnderrunConcealFrames) {
        playing_ = false;
        silenceSamples = FrameSamples;
        return Step::Silence;
    }
    return Step::Underrun;
}

void JitterBuffer::produce(std::int64_t nowSamples) noexcept {
    StoredFrame frame;
    int silenceSamples = 0;
    Step step;
    bool started = false;
    {
        const std::lock_guard lock(mutex_);
        step = chooseStep(nowSamples, frame, silenceSamples);
        started = store_.playoutStarted();
    }
    switch (step) {
    case Step::Decode:
        decodeInto(frame);
        break;
    case Step::ConcealLost:
        concealInto();
        nextTimestamp_ += FrameSamples;
        ++framesConcealed_;
        break;
    case Step::Underrun:
        // The frame may still come (a stall): conceal while waiting, and keep its turn.
        concealInto();
        // nextTimestamp_ does not move, so the time spent concealing shows as extra delay when
        // steer next runs after a decode.
        ++underrunFrames_;
        underrunSamples_ += FrameSamples;
        return;
    case Step::Silence:
        playSilence(silenceSamples);
        // Silence before the first start is waiting, not underrun, so it is not counted.
        if (started) {
            underrunSamples_ += static_cast<std::uint64_t>(silenceSamples);
        }
        return;
    }
    steer(nowSamples);
}

void JitterBuffer::decodeInto(const StoredFrame& frame) noexcept {
    std::int16_t* out = speech_.pending() + speech_.pendingSamples();
    codec::decodeFrames(*decoder_, frame.bytes.data(), out, 1);
    // The level jumps up to a louder frame at once and decays by SpeechLevelDecay per decoded
    // frame; isPause measures quietness against it.
    speechLevel_ = std::max(meanSquare(out, FrameSamples), speechLevel_ * SpeechLevelDecay);
    speech_.grow(FrameSamples);
    // Taken from the frame, so a jump in sender timestamps moves the delay measure with it.
    nextTimestamp_ = frame.timestamp + FrameSamples;
    underrunFrames_ = 0;
    ++framesDecoded_;
}

void JitterBuffer::concealInto() noexcept {
    codec::concealFrame(*decoder_, speech_.pending() + speech_.pendingSamples());
    speech_.grow(FrameSamples);
}

void JitterBuffer::playSilence(int samples) noexcept {
    // Called only with the silence length chooseStep chose, which is at most FrameSamples.
    std::memset(speech_.pending() + speech_.pendingSamples(), 0,
                static_cast<std::size_t>(samples) * sizeof(std::int16_t));
    speech_.grow(samples);
}

void JitterBuffer::steer(std::int64_t nowSamples) noexcept {
    std::int64_t floor = 0;
    int target = 0;
    {
        const std::lock_guard lock(mutex_);
        floor = estimator_.transitFloor();
        target = targetSamples();
    }
    // The sender time of the first sample waiting, and how long it will have waited when it plays.
    const std::int64_t headTimestamp = nextTimestamp_ - speech_.pendingSamples();
    // Example: now 10000, floor 1000, head 8400 gives 600; with target 480 the error is 120. The
    // two margins form a dead band in which nothing changes, and the passed amount is capped at
    // MaxTargetSamples so it fits an int.
    const std::int64_t delay = nowSamples - floor - headTimestamp;
    const std::int64_t error = delay - target;
    if (error > CompressMarginSamples) {
        compress(static_cast<int>(std::min<std::int64_t>(error, MaxTargetSamples)));
    } else if (error < -ExpandMarginSamples) {
        expand(static_cast<int>(std::min<std::int64_t>(-error, MaxTargetSamples)));
    }
    // Recomputed after merging or repeating, since resize changes the pending count.
    currentDelaySamples_ = static_cast<int>(std::clamp<std::int64_t>(
        nowSamples - floor - (nextTimestamp_ - speech_.pendingSamples()), INT32_MIN / 2, INT32_MAX / 2));
}

bool JitterBuffer::isPause(const std::int16_t* x, int count) const noexcept {
    // The threshold follows recent speech but never falls below SilenceLevel.
    return meanSquare(x, count) < std::max(SilenceLevel, speechLevel_ * PauseLevelRatio);
}

void JitterBuffer::compress(int excessSamples) noexcept {
    // Two of the longest periods must be decoded to choose among them: decode ahead what is here.
    while (speech_.pendingSamples() < 2 * MaxPeriodSamples && speech_.roomSamples() >= FrameSamples) {
        StoredFrame frame;
        {
            const std::lock_guard lock(mutex_);
            if (!store_.takeNext(frame)) {
                break;
            }
        }
        decodeInto(frame);
    }
    // Merging never takes the delay below the point where it would be stretched back.
    const int longest =
        std::min({MaxPeriodSamples, excessSamples + ExpandMarginSamples - 1, speech_.pendingSamples() / 2});
    if (longest < MinPeriodSamples) {
        return;
    }
    std::int16_t* x = speech_.pending();
    int period = longest;
    // In a pause no period is searched: the longest allowed span is merged directly.
    if (!isPause(x, 2 * longest)) {
        const PeriodMatch match = findPeriodAfter(x, speech_.pendingSamples(), MinPeriodSamples, longest);
        if (match.period == 0 || match.correlation < CompressCorrelation) {
            return;
        }
        period = match.period;
    }
    speech_.resize(mergeTwoPeriods(x, speech_.pendingSamples(), period));
    samplesCompressed_ += static_cast<std::uint64_t>(period);
    ++compressOperations_;
}

void JitterBuffer::expand(int deficitSamples) noexcept {
    // As for compress, the CompressMarginSamples bound keeps the result from being merged back.
    // The repeated period must also fit the free room and the pending speech.
    const int longest = std::min({MaxPeriodSamples, deficitSamples + CompressMarginSamples - 1,
                                  speech_.pendingSamples(), speech_.roomSamples()});
    if (longest < MinPeriodSamples) {
        return;
    }
    std::int16_t* x = speech_.pending();
    int period = longest;
    // Measured over the samples just before the pending ones together with the first pending ones.
    if (!isPause(x - longest, 2 * longest)) {
        const PeriodMatch match =
            findPeriodAround(x, HistorySamples, speech_.pendingSamples(), MinPeriodSamples, longest);
        if (match.period == 0 || match.correlation < ExpandCorrelation) {
            return;
        }
        period = match.period;
    }
    speech_.resize(repeatPeriod(x, speech_.pendingSamples(), period));
    samplesExpanded_ += static_cast<std::uint64_t>(period);
    ++expandOperations_;
}

JitterStatistics JitterBuffer::statistics() const noexcept {
    JitterStatistics s;
    {
        // Target and buffered span are read under mutex_ so they match the frame store and
        // estimator.
        const std::lock_guard lock(mutex_);
        s.targetDelayMs = msOfSamples(targetSamples());
        s.bufferedMs = msOfSamples(store_.heldSpanFrames() * FrameSamples + pendingSamples_.load());
    }
    s.currentDelayMs = msOfSamples(currentDelaySamples_.load());
    s.framesReceived = framesReceived_.load();
    s.framesDecoded = framesDecoded_.load();
    s.framesConcealed = framesConcealed_.load();
    s.framesLate = framesLate_.load();
    s.framesDuplicate = framesDuplicate_.load();
    s.framesOverflow = framesOverflow_.load();
    s.samplesExpanded = samplesExpanded_.load();
    s.samplesCompressed = samplesCompressed_.load();
    s.expandOperations = expandOperations_.load();
    s.compressOperations = compressOperations_.load();
    s.underrunSamples = underrunSamples_.load();
    return s;
}

void JitterBuffer::reset() noexcept {
    // Taken in the same order as pull, whose produce, steer and compress lock mutex_ under
    // pullMutex_, so a reset waits for a running pull and cannot deadlock with it.
    const std::lock_guard pullLock(pullMutex_);
    const std::lock_guard lock(mutex_);
    store_.clear();
    estimator_.reset();
    newestTimestamp_ = 0;
    droppedInRow_ = 0;
    timestampKnown_ = false;
    codec::resetDecoder(*decoder_);
    speech_.clear();
    nextTimestamp_ = 0;
    speechLevel_ = 0.0;
    underrunFrames_ = 0;
    playing_ = false;
    for (auto* count : {&lastPullSamples_, &currentDelaySamples_, &pendingSamples_}) {
        *count = 0;
    }
    for (auto* count :
         {&framesReceived_, &framesDecoded_, &framesConcealed_, &framesLate_, &framesDuplicate_, &framesOverflow_,
          &samplesExpanded_, &samplesCompressed_, &expandOperations_, &compressOperations_, &underrunSamples_}) {
        *count = 0;
    }
}

}  // namespace nativeaudio::jitter
