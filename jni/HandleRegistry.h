#pragma once
// Objects that Java holds as numbers (handles), used by many threads at once and
// removed by one.
//
// A handle is never given out twice, so a stale or made-up handle finds nothing
// rather than another object. A call holds the object's shared_ptr for its
// duration; removing a handle only drops the registry's reference, so the object
// is destroyed by whoever lets go of it last: the remover when no call uses it, or
// else the last call to return. The lock is held only to look a handle up.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

namespace nativeaudio::jni {

template <typename T>
class HandleRegistry {
public:
    using Handle = std::int64_t;
    // Never a handle: what Java holds when it has none.
    static constexpr Handle NoHandle = 0;

    HandleRegistry() = default;
    HandleRegistry(const HandleRegistry&) = delete;
    HandleRegistry& operator=(const HandleRegistry&) = delete;

    // Registers `object` under a new handle. Throws std::bad_alloc.
    Handle add(std::shared_ptr<T> object) {
        std::lock_guard lock(mutex_);
        const Handle handle = ++lastHandle_;
        objects_.emplace(handle, std::move(object));
        return handle;
    }

    // The object of `handle`, or empty for a handle that was removed or never given.
    std::shared_ptr<T> find(Handle handle) const {
        std::lock_guard lock(mutex_);
        const auto found = objects_.find(handle);
        return found != objects_.end() ? found->second : nullptr;
    }

    // Unregisters `handle` and hands its object over (empty when there was none);
    // calls that still hold it keep it alive until they return.
    std::shared_ptr<T> remove(Handle handle) {
        std::lock_guard lock(mutex_);
        const auto found = objects_.find(handle);
        if (found == objects_.end()) {
            return nullptr;
        }
        std::shared_ptr<T> object = std::move(found->second);
        objects_.erase(found);
        return object;
    }

    // Runs call(object) on the object of `handle` for the call's duration: its result,
    // or `none` when there is no such object or the lookup or the call threw.
    template <typename Result, typename Call>
    Result callOn(Handle handle, Result none, Call call) const noexcept {
        try {
            const std::shared_ptr<T> object = find(handle);
            return object ? call(*object) : none;
        } catch (...) {
            return none;
        }
    }

    bool empty() const {
        std::lock_guard lock(mutex_);
        return objects_.empty();
    }

private:
    mutable std::mutex mutex_;
    std::map<Handle, std::shared_ptr<T>> objects_;
    Handle lastHandle_ = NoHandle;
};

}  // namespace nativeaudio::jni
