#pragma once
// The tests' narrow view into a controller: its operation, queues and
// registered engine, and the operation's signals, which nothing else outside
// the operation may see.

#include "control/AudioController.h"
#include "platform/Event.h"
#include "queues/Operation.h"

namespace nativeaudio {

class OperationTestView {
public:
    enum class Signal { RecordStop, RecordDone, PlayStop, PlayDone, PlayStart, PlayRoom };

    explicit OperationTestView(Operation& operation) noexcept : operation_(operation) {}

    bool isSignalled(Signal signal) noexcept { return event(signal).wait(0) != platform::WaitResult::TimedOut; }
    // Sets or clears a signal, to see which later step touches it.
    void force(Signal signal, bool signalled) noexcept { signalled ? event(signal).set() : event(signal).reset(); }

private:
    platform::Event& event(Signal signal) noexcept {
        switch (signal) {
        case Signal::RecordStop:
            return operation_.recordStopEvent;
        case Signal::RecordDone:
            return operation_.recordDoneEvent;
        case Signal::PlayStop:
            return operation_.playStopEvent;
        case Signal::PlayDone:
            return operation_.playDoneEvent;
        case Signal::PlayStart:
            return operation_.playStartEvent;
        case Signal::PlayRoom:
            break;
        }
        return operation_.playRoomEvent;
    }

    Operation& operation_;
};

class ControllerTestView {
public:
    explicit ControllerTestView(AudioController& controller) noexcept : controller_(controller) {}

    Operation& operation() noexcept { return controller_.operation; }
    OperationTestView signals() noexcept { return OperationTestView(controller_.operation); }
    RecordQueue& recordQueue() noexcept { return controller_.recordQueue; }
    PlayQueue& playQueue() noexcept { return controller_.playQueue; }
    Registered<WaveRecorder>& recorder() noexcept { return controller_.recorder; }
    // Both threads of the operation have returned, their last reports posted.
    bool threadsFinished() const noexcept {
        return controller_.deviceThread.hasFinished() && controller_.fileThread.hasFinished();
    }

private:
    AudioController& controller_;
};

inline ControllerTestView inside(AudioController& controller) noexcept {
    return ControllerTestView(controller);
}

}  // namespace nativeaudio
