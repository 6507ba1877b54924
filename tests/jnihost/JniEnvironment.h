#pragma once
// A JNIEnv of the test host's own, for one thread, with exactly the JNI functions the
// library calls: byte and double arrays (length, regions, elements), strings (length,
// region, UTF-16 and modified UTF-8 characters, new strings) and the exception it throws
// (FindClass, GetMethodID, NewObject, Throw). Every other entry of the function table
// aborts the process with the function's name.
//
// It checks what a checking JVM would: handles it did not hand out, element buffers not
// released or written past their end, regions out of bounds, calls while an exception is
// pending, use from another thread. Each such misuse is recorded as a fault.

#include <jni.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace nativeaudio::jnihost {

// An exception the library threw: its class name (as FindClass got it) and message.
struct JavaException {
    std::string className;
    std::u16string message;
};

// What Java objects are here. Handles (jobject) point at these.
struct HostObject {
    virtual ~HostObject() = default;
};
struct ByteArrayObject final : HostObject {
    std::vector<jbyte> elements;
};
struct DoubleArrayObject final : HostObject {
    std::vector<jdouble> elements;
};
struct StringObject final : HostObject {
    std::u16string characters;
};
struct ClassObject final : HostObject {
    std::string name;
};
struct ThrowableObject final : HostObject {
    JavaException exception;
};

class JniEnvironment {
public:
    JniEnvironment();
    ~JniEnvironment();
    JniEnvironment(const JniEnvironment&) = delete;
    JniEnvironment& operator=(const JniEnvironment&) = delete;

    JNIEnv* env() noexcept { return &binding_.env; }

    // Objects the host passes as arguments; they live until endCall().
    jbyteArray newByteArray(const std::vector<std::uint8_t>& elements);
    jdoubleArray newDoubleArray(std::size_t length);
    jstring newString(const std::u16string& characters);

    static std::vector<std::uint8_t> bytesOf(jbyteArray array);
    static std::vector<double> doublesOf(jdoubleArray array);

    // After a native method returned: records element buffers still held as faults,
    // frees every object of the call and returns the exception left pending, if any.
    // String characters the library still holds stay valid until the environment goes.
    std::optional<JavaException> endCall();

    // Misuse seen since the last call, then cleared.
    std::vector<std::string> takeFaults();

    // The implementation of the table's entries reaches the environment through these.
    static JniEnvironment& of(JNIEnv* env);
    void fault(std::string text);
    bool checkUsable(const char* function);
    template <typename T>
    T* objectAs(jobject handle, const char* function);
    jobject adopt(std::unique_ptr<HostObject> object);
    void setPending(const JavaException& exception) { pending_ = exception; }
    bool hasPending() const { return pending_.has_value(); }
    void clearPending() { pending_.reset(); }
    std::optional<JavaException> pending() const { return pending_; }

    // Element buffers handed out by Get<Type>ArrayElements and Get<String>Chars: a copy
    // with guard bytes behind it, so a write past the end is found on release.
    struct Pinned {
        HostObject* owner = nullptr;
        std::vector<std::byte> storage;
        std::size_t bytes = 0;
        bool isString = false;
    };
    void* pin(HostObject* owner, const void* data, std::size_t bytes, bool isString);
    // The pinned buffer at `data` (checking its guard bytes), or null.
    Pinned* findPinned(const void* data, const char* function);
    void unpin(const void* data);

private:
    // A JNIEnv* points at `env`, the first member of this standard-layout pair, which
    // leads back to the environment.
    struct Binding {
        JNIEnv env;
        JniEnvironment* self;
    };
    Binding binding_;
    std::thread::id owner_;
    std::map<HostObject*, std::unique_ptr<HostObject>> objects_;
    std::map<const void*, Pinned> pinned_;
    std::optional<JavaException> pending_;
    std::vector<std::string> faults_;
};

template <typename T>
T* JniEnvironment::objectAs(jobject handle, const char* function) {
    auto* object = reinterpret_cast<HostObject*>(handle);
    if (handle == nullptr || objects_.count(object) == 0) {
        fault(std::string(function) + ": not a live object handle");
        return nullptr;
    }
    auto* typed = dynamic_cast<T*>(object);
    if (typed == nullptr) {
        fault(std::string(function) + ": object of the wrong type");
    }
    return typed;
}

}  // namespace nativeaudio::jnihost
