#include <gtest/gtest.h>

#include <new>
#include <stdexcept>

#include "platform/CallbackGuard.h"

// Callbacks from C libraries: an exception in their body ends in the failure
// action instead of unwinding through C frames (which would end the process).

namespace nativeaudio::platform {
namespace {

// Called the way a C library calls it: through a plain function pointer.
void callFromC(void (*callback)(void*), void* userdata) {
    callback(userdata);
}

struct Outcome {
    bool throwBadAlloc = false;
    bool throwOther = false;
    bool finished = false;
    bool failed = false;
};

void guardedCallback(void* userdata) {
    auto* outcome = static_cast<Outcome*>(userdata);
    runCallback(
        [outcome] {
            if (outcome->throwBadAlloc) {
                throw std::bad_alloc();
            }
            if (outcome->throwOther) {
                throw std::runtime_error("inside a callback");
            }
            outcome->finished = true;
        },
        [outcome] { outcome->failed = true; });
}

TEST(CallbackGuardTest, ExceptionsEndInTheFailureActionAndNormalBodiesFinish) {
    for (Outcome outcome : {Outcome{}, Outcome{true, false}, Outcome{false, true}}) {
        const bool throws = outcome.throwBadAlloc || outcome.throwOther;
        callFromC(guardedCallback, &outcome);
        EXPECT_EQ(outcome.finished, !throws);
        EXPECT_EQ(outcome.failed, throws);
    }
    static_assert(noexcept(runCallback([] {})));
}

}  // namespace
}  // namespace nativeaudio::platform
