/*
 * Tests HandleRegistry, which gives each added shared object a handle. A removed handle finds
 * nothing and is not handed out again, and an object already taken by find outlives its removal
 * until that shared_ptr is released. Concurrent find and remove also destroy each object exactly
 * once.
 */
#include "jni/HandleRegistry.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <set>
#include <thread>
#include <vector>

namespace nativeaudio::jni {
namespace {

// Counts its own destruction, so a test sees when the registry lets an object go.
struct Tracked {
    explicit Tracked(std::atomic<int>& destroyed) : destroyed_(destroyed) {}
    ~Tracked() { destroyed_.fetch_add(1); }
    // A reference, so the counter must outlive every Tracked; the concurrent test compares this
    // address to tell that a found object is still intact.
    std::atomic<int>& destroyed_;
};

TEST(HandleRegistryTest, StaleUnknownAndZeroHandlesFindNothingAndHandlesAreNeverReused) {
    HandleRegistry<int> registry;
    const auto first = registry.add(std::make_shared<int>(1));
    EXPECT_NE(first, HandleRegistry<int>::NoHandle);
    // remove hands back the removed object, so the first removal is non-null and the second, on a
    // handle already gone, is nullptr.
    ASSERT_NE(registry.remove(first), nullptr);
    EXPECT_EQ(registry.remove(first), nullptr) << "a second removal";
    const auto second = registry.add(std::make_shared<int>(2));
    EXPECT_NE(second, first) << "a removed handle was given out again";
    EXPECT_EQ(registry.find(first), nullptr);
    EXPECT_EQ(registry.find(HandleRegistry<int>::NoHandle), nullptr);
    // second + 1 has not been given out, so it counts as an unknown handle.
    EXPECT_EQ(registry.find(second + 1), nullptr);
    EXPECT_EQ(*registry.find(second), 2);
    EXPECT_FALSE(registry.empty());
    registry.remove(second);
    EXPECT_TRUE(registry.empty());
}

TEST(HandleRegistryTest, AnObjectRemovedDuringACallLivesUntilTheCallReturns) {
    std::atomic<int> destroyed{0};
    HandleRegistry<Tracked> registry;
    const auto handle = registry.add(std::make_shared<Tracked>(destroyed));
    // The shared_ptr from find keeps the object alive past remove; destruction waits for
    // inCall.reset().
    auto inCall = registry.find(handle);
    registry.remove(handle);
    EXPECT_EQ(destroyed.load(), 0) << "destroyed under a call that uses it";
    EXPECT_EQ(registry.find(handle), nullptr) << "found after its removal";
    inCall.reset();
    EXPECT_EQ(destroyed.load(), 1);
}

TEST(HandleRegistryTest, ObjectsAreDestroyedOnceWhileThreadsCallAndRemoveAtOnce) {
    constexpr int Objects = 2000;
    std::atomic<int> destroyed{0};
    HandleRegistry<Tracked> registry;
    std::vector<HandleRegistry<Tracked>::Handle> handles;
    for (int i = 0; i < Objects; ++i) {
        handles.push_back(registry.add(std::make_shared<Tracked>(destroyed)));
    }
    std::atomic<bool> removing{true};
    // Keeps finding every handle while the main thread removes them, reading through each found
    // object while it may be being removed.
    std::thread caller([&] {
        while (removing.load()) {
            for (const auto handle : handles) {
                if (auto object = registry.find(handle)) {
                    EXPECT_EQ(&object->destroyed_, &destroyed);
                }
            }
        }
    });
    for (const auto handle : handles) {
        registry.remove(handle);
    }
    removing.store(false);
    caller.join();
    // Exactly 2000 means no object was destroyed twice and none was kept alive by the caller's
    // released copies.
    EXPECT_EQ(destroyed.load(), Objects);
    EXPECT_TRUE(registry.empty());
}

}  // namespace
}  // namespace nativeaudio::jni
