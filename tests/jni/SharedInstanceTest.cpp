/*
 * Tests SharedInstance, a slot holding at most one instance that callers reach through use() and
 * that replace() and reset() swap out. The tests check that replace destroys the old instance
 * before the factory runs and that a throwing factory leaves the slot empty. They also check that
 * reset waits for a use() still held while hiding the instance from new calls, and that callers
 * racing with replacements never see a destroyed instance. Tracked counts live objects and clears
 * a mark in its destructor, so a use after destruction reads as not alive.
 */
#include "jni/SharedInstance.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <stdexcept>
#include <thread>
#include <vector>

namespace nativeaudio::jni {
namespace {

using namespace std::chrono_literals;

// Counts lives and notices use after destruction.
struct Tracked {
    // Nonzero on purpose: the destructor overwrites the mark with 0, so alive() turns false on a
    // destroyed object whose memory still holds it.
    static constexpr int AliveMark = 0x5A5A;
    explicit Tracked(std::atomic<int>& lifeCount, int number = 0) : lives(lifeCount), id(number) { lives.fetch_add(1); }
    ~Tracked() {
        mark = 0;
        lives.fetch_sub(1);
    }
    bool alive() const { return mark == AliveMark; }

    std::atomic<int>& lives;
    int id;
    // volatile keeps the destructor's store and the reads in alive() from being removed or cached
    // by the optimizer.
    volatile int mark = AliveMark;
};

TEST(SharedInstance, IsEmptyUntilSomethingIsInstalled) {
    SharedInstance<Tracked> slot;
    EXPECT_FALSE(slot.use());
}

TEST(SharedInstance, ReplaceDestroysThePreviousInstanceBeforeMakingTheNext) {
    std::atomic<int> lives{0};
    SharedInstance<Tracked> slot;
    slot.replace([&] { return std::make_unique<Tracked>(lives, 1); });
    ASSERT_TRUE(slot.use());
    EXPECT_EQ(slot.use()->id, 1);

    // -1 is a value lives never takes, so the later check also shows the factory really ran.
    int livesWhileMaking = -1;
    slot.replace([&] {
        livesWhileMaking = lives.load();
        return std::make_unique<Tracked>(lives, 2);
    });
    // 0 here means the first instance was already destroyed when the factory ran, so two instances
    // never live at once.
    EXPECT_EQ(livesWhileMaking, 0);
    EXPECT_EQ(slot.use()->id, 2);

    slot.reset();
    EXPECT_FALSE(slot.use());
    EXPECT_EQ(lives.load(), 0);
}

TEST(SharedInstance, AFailedMakeLeavesTheSlotEmpty) {
    std::atomic<int> lives{0};
    SharedInstance<Tracked> slot;
    slot.replace([&] { return std::make_unique<Tracked>(lives); });
    // The old instance is gone before the factory throws, so nothing is left to restore and lives
    // drops to 0.
    EXPECT_THROW(slot.replace([]() -> std::unique_ptr<Tracked> { throw std::runtime_error("no mixer"); }),
                 std::runtime_error);
    EXPECT_FALSE(slot.use());
    EXPECT_EQ(lives.load(), 0);
}

TEST(SharedInstance, RemovalWaitsForCallsInProgressAndHidesTheInstanceFromNewOnes) {
    std::atomic<int> lives{0};
    SharedInstance<Tracked> slot;
    slot.replace([&] { return std::make_unique<Tracked>(lives); });

    std::promise<void> holding;
    std::promise<void> letGo;
    // Holds one use() across the promise handshake, so reset meets a call still in progress.
    std::thread caller([&] {
        auto use = slot.use();
        holding.set_value();
        letGo.get_future().wait();
        EXPECT_TRUE(use->alive());
    });
    holding.get_future().wait();

    // Runs on its own thread because reset blocks until the held use() is released.
    auto removal = std::async(std::launch::async, [&] { slot.reset(); });
    // The removal must not finish while the call still uses the instance ...
    EXPECT_EQ(removal.wait_for(200ms), std::future_status::timeout);
    EXPECT_EQ(lives.load(), 1);
    // ... and calls that begin meanwhile find no instance.
    EXPECT_FALSE(slot.use());

    letGo.set_value();
    caller.join();
    // Once the caller lets go, the blocked reset must end well within two seconds.
    ASSERT_EQ(removal.wait_for(2s), std::future_status::ready);
    EXPECT_EQ(lives.load(), 0);
}

TEST(SharedInstance, ConcurrentCallsNeverSeeADestroyedInstance) {
    constexpr int Callers = 4;
    constexpr int Replacements = 200;
    std::atomic<int> lives{0};
    std::atomic<bool> done{false};
    std::atomic<int> deadSeen{0};
    std::atomic<long> calls{0};
    SharedInstance<Tracked> slot;

    std::vector<std::thread> callers;
    for (int i = 0; i < Callers; ++i) {
        callers.emplace_back([&] {
            while (!done.load()) {
                if (auto use = slot.use()) {
                    if (!use->alive()) {
                        deadSeen.fetch_add(1);
                    }
                    calls.fetch_add(1);
                }
            }
        });
    }
    for (int i = 0; i < Replacements; ++i) {
        // lives stays 1 after each replace, since the previous instance is destroyed before the
        // next is made.
        slot.replace([&] { return std::make_unique<Tracked>(lives, i); });
        EXPECT_EQ(lives.load(), 1);
        // Let the callers use each instance before it is replaced.
        const long before = calls.load();
        const auto deadline = std::chrono::steady_clock::now() + 2s;
        while (calls.load() < before + Callers && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::yield();
        }
    }
    slot.reset();
    done.store(true);
    for (auto& caller : callers) {
        caller.join();
    }
    EXPECT_EQ(deadSeen.load(), 0);
    EXPECT_EQ(lives.load(), 0);
    // Holds when no wait hit its deadline: each of the 200 replacements then added at least 4
    // calls, so 800 in all.
    EXPECT_GE(calls.load(), Replacements * Callers);
}

}  // namespace
}  // namespace nativeaudio::jni
