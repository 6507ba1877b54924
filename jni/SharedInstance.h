#pragma once
// The one current instance of a class, used by many threads at once and replaced by one.
//
// Java may poll from several threads while another thread deletes or replaces the
// controller. Each call holds a Use for its duration; replacing first makes the slot
// empty, so calls that begin afterwards find nothing, then waits until the calls
// still using the old instance have returned, and only then destroys it. The lock is
// held only to copy the pointer, never during a call, so calls run concurrently and a
// replacement cannot be starved by a stream of new calls.

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>

namespace nativeaudio::jni {

template <typename T>
class SharedInstance {
public:
    // Access to the current instance for the duration of one call; empty when there is none.
    class Use {
    public:
        Use(const Use&) = delete;
        Use& operator=(const Use&) = delete;
        ~Use() {
            if (instance_ != nullptr) {
                owner_.release();
            }
        }
        explicit operator bool() const noexcept { return instance_ != nullptr; }
        T* operator->() const noexcept { return instance_; }
        T& operator*() const noexcept { return *instance_; }

    private:
        friend class SharedInstance;
        Use(SharedInstance& owner, T* instance) noexcept : owner_(owner), instance_(instance) {}
        SharedInstance& owner_;
        T* instance_;
    };

    SharedInstance() = default;
    SharedInstance(const SharedInstance&) = delete;
    SharedInstance& operator=(const SharedInstance&) = delete;
    ~SharedInstance() { delete current_; }

    Use use() {
        std::lock_guard lock(mutex_);
        if (current_ != nullptr) {
            ++users_;
        }
        return Use(*this, current_);
    }

    // Destroys the current instance once nobody uses it, then installs what `make`
    // returns (a std::unique_ptr<T>, possibly empty). If `make` throws, the slot stays
    // empty and the exception propagates. Replacements are serialised.
    template <typename Make>
    void replace(Make make) {
        std::lock_guard replacing(replaceMutex_);
        std::unique_ptr<T> previous;
        {
            std::unique_lock lock(mutex_);
            previous.reset(current_);
            current_ = nullptr;
            unused_.wait(lock, [this] { return users_ == 0; });
        }
        previous.reset();
        std::unique_ptr<T> next = make();
        std::lock_guard lock(mutex_);
        current_ = next.release();
    }

    void reset() {
        replace([] { return std::unique_ptr<T>(); });
    }

private:
    void release() {
        std::lock_guard lock(mutex_);
        if (--users_ == 0) {
            unused_.notify_all();
        }
    }

    std::mutex replaceMutex_;
    std::mutex mutex_;
    std::condition_variable unused_;
    T* current_ = nullptr;
    std::size_t users_ = 0;
};

}  // namespace nativeaudio::jni
