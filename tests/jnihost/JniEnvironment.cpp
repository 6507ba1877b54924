/*
 * Supplies the JNI function table that the library under test sees. The table is built once: every
 * slot first holds an aborting stub that knows its own index, and then the supported entries are
 * written over it. Each entry reaches its JniEnvironment through the Binding behind the JNIEnv
 * pointer. Most entries call checkUsable and objectAs first, record a fault on misuse and return a
 * neutral value. Objects live in objects_ until endCall, element buffers are guarded copies
 * tracked in pinned_, and a thrown exception sits in pending_ until endCall hands it back.
 */
#include "JniEnvironment.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <utility>

namespace nativeaudio::jnihost {
namespace {

// The entries of the JNI function table, in order, for the message of an entry the
// host does not implement.
constexpr const char* FunctionNames[] = {
#include "JniFunctionNames.inc"
};
// The static_assert ties the name list to this jni.h. Every slot of JNINativeInterface_ is
// pointer-sized, so the count times the pointer size must equal the struct's size, or the names
// would be matched to the wrong slots.
constexpr std::size_t TableEntries = std::size(FunctionNames);
static_assert(sizeof(JNINativeInterface_) == TableEntries * sizeof(void*),
              "the list of JNI function names does not match this jni.h");

// Every pinned buffer gets this many bytes of GuardValue after its data, and findPinned checks
// them when the buffer is released.
constexpr std::size_t GuardBytes = 16;
constexpr std::byte GuardValue{0xA5};
// Class of the exception left pending when an array region falls outside its array; its message is
// empty.
constexpr const char* ArrayBoundsClass = "java/lang/ArrayIndexOutOfBoundsException";
constexpr const char* ConstructorName = "<init>";
constexpr const char* MessageConstructor = "(Ljava/lang/String;)V";

// The one method the host knows: a Throwable's constructor taking its message.
struct MethodDescriptor {
    const char* name;
    const char* signature;
};
// Only the address of this object is used: getMethodID returns it as the jmethodID, and newObjectV
// accepts no other.
MethodDescriptor messageConstructor{ConstructorName, MessageConstructor};

// Each slot gets its own instantiation, so the message names the function at that position. The
// stub never returns, so no value of the slot's real return type is needed.
template <std::size_t Index>
void JNICALL unimplemented(JNIEnv*) {
    std::fprintf(stderr, "jnihost: the library called the JNI function %s, which the test host does not implement\n",
                 FunctionNames[Index]);
    // Flushed first because abort does not flush stdio streams.
    std::fflush(stderr);
    std::abort();
}

// Java's modified UTF-8: U+0000 as two bytes, each UTF-16 unit on its own (a surrogate
// pair becomes two three-byte sequences).
std::string modifiedUtf8(const std::u16string& text) {
    // Examples: 'A' (0x41) gives one byte, U+00E9 gives C3 A9, and U+20AC gives E2 82 AC.
    // Surrogates are encoded unit by unit with no pairing.
    std::string out;
    for (const char16_t unit : text) {
        // The unit != 0 test sends U+0000 to the two-byte branch as C0 80. The output therefore
        // never holds a zero byte, and getStringUTFChars depends on that for its terminator.
        if (unit != 0 && unit < 0x80) {
            out += static_cast<char>(unit);
        } else if (unit < 0x800) {
            out += static_cast<char>(0xC0 | (unit >> 6));
            out += static_cast<char>(0x80 | (unit & 0x3F));
        } else {
            out += static_cast<char>(0xE0 | (unit >> 12));
            out += static_cast<char>(0x80 | ((unit >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (unit & 0x3F));
        }
    }
    return out;
}

// Decodes up to the first zero byte. Continuation bytes add only their low six bits, so C3 A9
// gives U+00E9. A lead byte of 0x80–0xBF or 0xF0 and above, or a sequence cut short by the
// terminator, gives U+FFFD and moves on one byte.
std::u16string fromModifiedUtf8(const char* text) {
    std::u16string out;
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    for (std::size_t i = 0; bytes[i] != 0;) {
        if (bytes[i] < 0x80) {
            out += static_cast<char16_t>(bytes[i]);
            i += 1;
        } else if ((bytes[i] & 0xE0) == 0xC0 && bytes[i + 1] != 0) {
            out += static_cast<char16_t>(((bytes[i] & 0x1F) << 6) | (bytes[i + 1] & 0x3F));
            i += 2;
        } else if ((bytes[i] & 0xF0) == 0xE0 && bytes[i + 1] != 0 && bytes[i + 2] != 0) {
            out +=
                static_cast<char16_t>(((bytes[i] & 0x0F) << 12) | ((bytes[i + 1] & 0x3F) << 6) | (bytes[i + 2] & 0x3F));
            i += 3;
        } else {
            out += u'\uFFFD';
            i += 1;
        }
    }
    return out;
}

JniEnvironment& host(JNIEnv* env) {
    return JniEnvironment::of(env);
}

// Returns 0 on every failure: an unusable environment, a dead handle, or a live object that is no
// array (only that last case records a fault here).
jsize JNICALL getArrayLength(JNIEnv* env, jarray array) {
    auto& h = host(env);
    auto* object = h.checkUsable("GetArrayLength") ? h.objectAs<HostObject>(array, "GetArrayLength") : nullptr;
    if (auto* bytes = dynamic_cast<ByteArrayObject*>(object)) {
        return static_cast<jsize>(bytes->elements.size());
    }
    if (auto* doubles = dynamic_cast<DoubleArrayObject*>(object)) {
        return static_cast<jsize>(doubles->elements.size());
    }
    if (object != nullptr) {
        h.fault("GetArrayLength: not an array");
    }
    return 0;
}

// Each region function checks its bounds through this. On failure it records a fault and leaves
// ArrayIndexOutOfBoundsException pending, so later calls are refused by checkUsable until the
// exception is cleared.
template <typename Array>
bool inBounds(JniEnvironment& h, const Array& array, jsize start, jsize length, const char* function) {
    // The sum is taken as size_t after both values are known to be non-negative, so it cannot
    // overflow jsize. Example: start 8 and length 3 on 10 elements gives 11 > 10 and fails; start
    // 10 and length 0 passes.
    if (start < 0 || length < 0 ||
        static_cast<std::size_t>(start) + static_cast<std::size_t>(length) > array.elements.size()) {
        h.fault(std::string(function) + ": region " + std::to_string(start) + "+" + std::to_string(length) +
                " outside an array of " + std::to_string(array.elements.size()));
        h.setPending({ArrayBoundsClass, u""});
        return false;
    }
    return true;
}

template <typename Array, typename Element>
void getRegion(JNIEnv* env, jarray handle, jsize start, jsize length, Element* to, const char* function) {
    auto& h = host(env);
    if (!h.checkUsable(function)) {
        return;
    }
    auto* array = h.objectAs<Array>(handle, function);
    // length > 0 skips memcpy for an empty region, where the caller's buffer may be null.
    if (array != nullptr && inBounds(h, *array, start, length, function) && length > 0) {
        std::memcpy(to, array->elements.data() + start, static_cast<std::size_t>(length) * sizeof(Element));
    }
}

template <typename Array, typename Element>
void setRegion(JNIEnv* env, jarray handle, jsize start, jsize length, const Element* from, const char* function) {
    auto& h = host(env);
    if (!h.checkUsable(function)) {
        return;
    }
    auto* array = h.objectAs<Array>(handle, function);
    if (array != nullptr && inBounds(h, *array, start, length, function) && length > 0) {
        std::memcpy(array->elements.data() + start, from, static_cast<std::size_t>(length) * sizeof(Element));
    }
}

void JNICALL getByteArrayRegion(JNIEnv* env, jbyteArray array, jsize start, jsize length, jbyte* to) {
    getRegion<ByteArrayObject>(env, array, start, length, to, "GetByteArrayRegion");
}
void JNICALL setByteArrayRegion(JNIEnv* env, jbyteArray array, jsize start, jsize length, const jbyte* from) {
    setRegion<ByteArrayObject>(env, array, start, length, from, "SetByteArrayRegion");
}
void JNICALL getDoubleArrayRegion(JNIEnv* env, jdoubleArray array, jsize start, jsize length, jdouble* to) {
    getRegion<DoubleArrayObject>(env, array, start, length, to, "GetDoubleArrayRegion");
}
void JNICALL setDoubleArrayRegion(JNIEnv* env, jdoubleArray array, jsize start, jsize length, const jdouble* from) {
    setRegion<DoubleArrayObject>(env, array, start, length, from, "SetDoubleArrayRegion");
}

template <typename Array, typename Element>
Element* getElements(JNIEnv* env, jarray handle, jboolean* isCopy, const char* function) {
    auto& h = host(env);
    if (!h.checkUsable(function)) {
        return nullptr;
    }
    auto* array = h.objectAs<Array>(handle, function);
    if (array == nullptr) {
        return nullptr;
    }
    if (isCopy != nullptr) {
        *isCopy = JNI_TRUE;
    }
    // The owner is recorded so that releaseElements can refuse the copy with another array.
    // isString false makes endCall report the copy if it is not released.
    return static_cast<Element*>(h.pin(array, array->elements.data(), array->elements.size() * sizeof(Element), false));
}

template <typename Array, typename Element>
void releaseElements(JNIEnv* env, jarray handle, Element* elements, jint mode, const char* function) {
    auto& h = host(env);
    auto* pinned = h.findPinned(elements, function);
    auto* array = h.objectAs<Array>(handle, function);
    if (pinned == nullptr || array == nullptr) {
        return;
    }
    if (pinned->owner != array) {
        h.fault(std::string(function) + ": elements released with another array");
        return;
    }
    // Mode 0 copies back and frees, JNI_COMMIT copies back and keeps the copy, and JNI_ABORT frees
    // without copying. Any other mode records a fault and still frees the copy, because only
    // JNI_COMMIT keeps it.
    if (mode == 0 || mode == JNI_COMMIT) {
        std::memcpy(array->elements.data(), pinned->storage.data(), pinned->bytes);
    } else if (mode != JNI_ABORT) {
        h.fault(std::string(function) + ": unknown release mode " + std::to_string(mode));
    }
    if (mode != JNI_COMMIT) {
        h.unpin(elements);
    }
}

jbyte* JNICALL getByteArrayElements(JNIEnv* env, jbyteArray array, jboolean* isCopy) {
    return getElements<ByteArrayObject, jbyte>(env, array, isCopy, "GetByteArrayElements");
}
void JNICALL releaseByteArrayElements(JNIEnv* env, jbyteArray array, jbyte* elements, jint mode) {
    releaseElements<ByteArrayObject>(env, array, elements, mode, "ReleaseByteArrayElements");
}
jdouble* JNICALL getDoubleArrayElements(JNIEnv* env, jdoubleArray array, jboolean* isCopy) {
    return getElements<DoubleArrayObject, jdouble>(env, array, isCopy, "GetDoubleArrayElements");
}
void JNICALL releaseDoubleArrayElements(JNIEnv* env, jdoubleArray array, jdouble* elements, jint mode) {
    releaseElements<DoubleArrayObject>(env, array, elements, mode, "ReleaseDoubleArrayElements");
}

// Shared check for the string entries: null unless the environment is usable and the handle is a
// live StringObject.
StringObject* stringOf(JNIEnv* env, jstring handle, const char* function) {
    auto& h = host(env);
    return h.checkUsable(function) ? h.objectAs<StringObject>(handle, function) : nullptr;
}

jsize JNICALL getStringLength(JNIEnv* env, jstring string) {
    auto* text = stringOf(env, string, "GetStringLength");
    return text ? static_cast<jsize>(text->characters.size()) : 0;
}

void JNICALL getStringRegion(JNIEnv* env, jstring string, jsize start, jsize length, jchar* to) {
    auto* text = stringOf(env, string, "GetStringRegion");
    if (text == nullptr) {
        return;
    }
    // Uses the same rule as inBounds, but the pending exception is
    // StringIndexOutOfBoundsException.
    if (start < 0 || length < 0 ||
        static_cast<std::size_t>(start) + static_cast<std::size_t>(length) > text->characters.size()) {
        host(env).fault("GetStringRegion: region outside the string");
        host(env).setPending({"java/lang/StringIndexOutOfBoundsException", u""});
        return;
    }
    std::memcpy(to, text->characters.data() + start, static_cast<std::size_t>(length) * sizeof(jchar));
}

const jchar* JNICALL getStringChars(JNIEnv* env, jstring string, jboolean* isCopy) {
    auto* text = stringOf(env, string, "GetStringChars");
    if (text == nullptr) {
        return nullptr;
    }
    if (isCopy != nullptr) {
        *isCopy = JNI_TRUE;
    }
    // A null owner leaves the copy unattached to any object, and isString true lets it survive
    // endCall. It stays valid until released or until the environment is destroyed. No terminator
    // is added.
    return static_cast<const jchar*>(
        host(env).pin(nullptr, text->characters.data(), text->characters.size() * sizeof(jchar), true));
}

// The jstring is ignored: the copy is found by its address alone. findPinned records a fault for
// an unknown address and checks the guard bytes before the copy is freed.
void JNICALL releaseStringChars(JNIEnv* env, jstring, const jchar* characters) {
    if (host(env).findPinned(characters, "ReleaseStringChars") != nullptr) {
        host(env).unpin(characters);
    }
}

// The count comes from encoding the whole string and excludes any terminator. U+0000 counts two
// bytes.
jsize JNICALL getStringUTFLength(JNIEnv* env, jstring string) {
    auto* text = stringOf(env, string, "GetStringUTFLength");
    return text ? static_cast<jsize>(modifiedUtf8(text->characters).size()) : 0;
}

const char* JNICALL getStringUTFChars(JNIEnv* env, jstring string, jboolean* isCopy) {
    auto* text = stringOf(env, string, "GetStringUTFChars");
    if (text == nullptr) {
        return nullptr;
    }
    if (isCopy != nullptr) {
        *isCopy = JNI_TRUE;
    }
    const std::string bytes = modifiedUtf8(text->characters);
    // The size + 1 bytes include the terminator from c_str. The local string is destroyed on
    // return, but the pinned copy holds its own bytes.
    return static_cast<const char*>(host(env).pin(nullptr, bytes.c_str(), bytes.size() + 1, true));
}

void JNICALL releaseStringUTFChars(JNIEnv* env, jstring, const char* characters) {
    if (host(env).findPinned(characters, "ReleaseStringUTFChars") != nullptr) {
        host(env).unpin(characters);
    }
}

jstring JNICALL newString(JNIEnv* env, const jchar* characters, jsize length) {
    auto& h = host(env);
    if (!h.checkUsable("NewString")) {
        return nullptr;
    }
    // A null pointer is accepted only with length 0. A negative length or missing characters
    // records a fault, returns null and leaves no exception pending.
    if (length < 0 || (characters == nullptr && length > 0)) {
        h.fault("NewString: no characters");
        return nullptr;
    }
    auto text = std::make_unique<StringObject>();
    // jchar and char16_t are both 16-bit unsigned units, so the characters are copied unchanged.
    text->characters.assign(reinterpret_cast<const char16_t*>(characters), static_cast<std::size_t>(length));
    return static_cast<jstring>(h.adopt(std::move(text)));
}

// Never fails while usable, and no lookup is made. Each call creates a new ClassObject even for a
// name seen before. The name is kept only to label exceptions; a null name becomes empty.
jclass JNICALL findClass(JNIEnv* env, const char* name) {
    auto& h = host(env);
    if (!h.checkUsable("FindClass")) {
        return nullptr;
    }
    auto type = std::make_unique<ClassObject>();
    type->name = name != nullptr ? name : "";
    return static_cast<jclass>(h.adopt(std::move(type)));
}

jmethodID JNICALL getMethodID(JNIEnv* env, jclass type, const char* name, const char* signature) {
    auto& h = host(env);
    if (!h.checkUsable("GetMethodID") || h.objectAs<ClassObject>(type, "GetMethodID") == nullptr) {
        return nullptr;
    }
    // Only the message constructor is known, and it is accepted for any class. Any other name or
    // signature records a fault and leaves NoSuchMethodError pending.
    if (name == nullptr || signature == nullptr || std::strcmp(name, ConstructorName) != 0 ||
        std::strcmp(signature, MessageConstructor) != 0) {
        h.fault(std::string("GetMethodID: the host knows no method ") + (name ? name : "null") +
                (signature ? signature : ""));
        h.setPending({"java/lang/NoSuchMethodError", u""});
        return nullptr;
    }
    return reinterpret_cast<jmethodID>(&messageConstructor);
}

// The C++ form of NewObject forwards to NewObjectV, so both are here.
jobject JNICALL newObjectV(JNIEnv* env, jclass type, jmethodID method, va_list arguments) {
    auto& h = host(env);
    auto* typeObject = h.checkUsable("NewObject") ? h.objectAs<ClassObject>(type, "NewObject") : nullptr;
    if (typeObject == nullptr) {
        return nullptr;
    }
    // Compares the method by address with messageConstructor; the descriptor's fields are never
    // read.
    if (reinterpret_cast<MethodDescriptor*>(method) != &messageConstructor) {
        h.fault("NewObject: not a constructor the host handed out");
        return nullptr;
    }
    // Reads exactly one variadic argument, the message. A null message leaves the message empty. A
    // live handle of the wrong type records a fault, but the object is still created.
    const jstring message = va_arg(arguments, jstring);
    auto throwable = std::make_unique<ThrowableObject>();
    // The class name is taken from whatever FindClass received; nothing checks that it names a
    // Throwable.
    throwable->exception.className = typeObject->name;
    if (message != nullptr) {
        if (auto* text = h.objectAs<StringObject>(message, "NewObject")) {
            throwable->exception.message = text->characters;
        }
    }
    return h.adopt(std::move(throwable));
}

jobject JNICALL newObject(JNIEnv* env, jclass type, jmethodID method, ...) {
    va_list arguments;
    va_start(arguments, method);
    const jobject object = newObjectV(env, type, method, arguments);
    va_end(arguments);
    return object;
}

// The exception's data is copied into pending_. The throwable object itself stays in objects_
// until endCall.
jint JNICALL throwException(JNIEnv* env, jthrowable exception) {
    auto& h = host(env);
    if (!h.checkUsable("Throw")) {
        return JNI_ERR;
    }
    auto* throwable = h.objectAs<ThrowableObject>(exception, "Throw");
    if (throwable == nullptr) {
        return JNI_ERR;
    }
    h.setPending(throwable->exception);
    return JNI_OK;
}

jint JNICALL throwNew(JNIEnv* env, jclass type, const char* message) {
    auto& h = host(env);
    auto* typeObject = h.checkUsable("ThrowNew") ? h.objectAs<ClassObject>(type, "ThrowNew") : nullptr;
    if (typeObject == nullptr) {
        return JNI_ERR;
    }
    // The message arrives in modified UTF-8 and is stored as UTF-16; a null message gives an empty
    // one.
    h.setPending({typeObject->name, message ? fromModifiedUtf8(message) : u""});
    return JNI_OK;
}

// No thread or pending check, so it can be called with an exception pending and never records a
// fault.
jboolean JNICALL exceptionCheck(JNIEnv* env) {
    return host(env).hasPending() ? JNI_TRUE : JNI_FALSE;
}

void JNICALL exceptionClear(JNIEnv* env) {
    host(env).clearPending();
}

// Each call adopts a new ThrowableObject holding a copy of the exception, and the exception stays
// pending.
jthrowable JNICALL exceptionOccurred(JNIEnv* env) {
    auto& h = host(env);
    const auto pending = h.pending();
    if (!pending) {
        return nullptr;
    }
    auto throwable = std::make_unique<ThrowableObject>();
    throwable->exception = *pending;
    return static_cast<jthrowable>(h.adopt(std::move(throwable)));
}

// Local references live until the native method returns; deleting one early is allowed.
void JNICALL deleteLocalRef(JNIEnv*, jobject) {}

template <std::size_t... Index>
JNINativeInterface_ unimplementedTable(std::index_sequence<Index...>) {
    using Entry = void(JNICALL*)(JNIEnv*);
    // The pack expansion yields TableEntries stubs, each with its own index. They are memcpy'd
    // because the struct's fields have different types, which works only because all slots are
    // pointer-sized (see the static_assert).
    const Entry entries[] = {&unimplemented<Index>...};
    JNINativeInterface_ table;
    static_assert(sizeof(entries) == sizeof(table));
    std::memcpy(&table, entries, sizeof(table));
    return table;
}

// Any slot not assigned below keeps its aborting stub.
JNINativeInterface_ makeFunctionTable() {
    JNINativeInterface_ table = unimplementedTable(std::make_index_sequence<TableEntries>());
    table.GetArrayLength = &getArrayLength;
    table.GetByteArrayRegion = &getByteArrayRegion;
    table.SetByteArrayRegion = &setByteArrayRegion;
    table.GetDoubleArrayRegion = &getDoubleArrayRegion;
    table.SetDoubleArrayRegion = &setDoubleArrayRegion;
    table.GetByteArrayElements = &getByteArrayElements;
    table.ReleaseByteArrayElements = &releaseByteArrayElements;
    table.GetDoubleArrayElements = &getDoubleArrayElements;
    table.ReleaseDoubleArrayElements = &releaseDoubleArrayElements;
    table.GetStringLength = &getStringLength;
    table.GetStringRegion = &getStringRegion;
    table.GetStringChars = &getStringChars;
    table.ReleaseStringChars = &releaseStringChars;
    table.GetStringUTFLength = &getStringUTFLength;
    table.GetStringUTFChars = &getStringUTFChars;
    table.ReleaseStringUTFChars = &releaseStringUTFChars;
    table.NewString = &newString;
    table.FindClass = &findClass;
    table.GetMethodID = &getMethodID;
    // NewObject and NewObjectV both get entries, since the library may call either form.
    table.NewObject = &newObject;
    table.NewObjectV = &newObjectV;
    table.Throw = &throwException;
    table.ThrowNew = &throwNew;
    table.ExceptionCheck = &exceptionCheck;
    table.ExceptionClear = &exceptionClear;
    table.ExceptionOccurred = &exceptionOccurred;
    table.DeleteLocalRef = &deleteLocalRef;
    return table;
}

// Built once during static initialization and shared, read-only, by every JniEnvironment.
const JNINativeInterface_ functionTable = makeFunctionTable();

}  // namespace

// The constructing thread becomes the owner. checkUsable and findPinned compare against it, so the
// environment must be created on the thread that makes the calls.
JniEnvironment::JniEnvironment() : owner_(std::this_thread::get_id()) {
    // The JNIEnv's function pointer and the back pointer to this environment together make of()
    // work.
    binding_.env.functions = &functionTable;
    binding_.self = this;
}

JniEnvironment::~JniEnvironment() = default;

// The cast holds because env is the first member of the standard-layout Binding, so a JNIEnv* from
// env() is also the Binding's address. Any other pointer is undefined here.
JniEnvironment& JniEnvironment::of(JNIEnv* env) {
    return *reinterpret_cast<Binding*>(env)->self;
}

void JniEnvironment::fault(std::string text) {
    faults_.push_back(std::move(text));
}

// The thread is checked before the pending exception, so only one fault is recorded per refused
// call. The caller then returns its neutral value.
bool JniEnvironment::checkUsable(const char* function) {
    if (std::this_thread::get_id() != owner_) {
        fault(std::string(function) + ": JNIEnv used on another thread");
        return false;
    }
    if (pending_) {
        fault(std::string(function) + ": called while an exception is pending");
        return false;
    }
    return true;
}

// The map's key and the handle are the same pointer, which lets objectAs recognize live handles.
// The map owns the object until endCall clears it.
jobject JniEnvironment::adopt(std::unique_ptr<HostObject> object) {
    HostObject* handle = object.get();
    objects_.emplace(handle, std::move(object));
    return reinterpret_cast<jobject>(handle);
}

jbyteArray JniEnvironment::newByteArray(const std::vector<std::uint8_t>& elements) {
    auto array = std::make_unique<ByteArrayObject>();
    // Each uint8_t is converted to the signed jbyte, so values above 127 become negative; bytesOf
    // converts them back.
    array->elements.assign(elements.begin(), elements.end());
    return static_cast<jbyteArray>(adopt(std::move(array)));
}

jdoubleArray JniEnvironment::newDoubleArray(std::size_t length) {
    auto array = std::make_unique<DoubleArrayObject>();
    array->elements.assign(length, 0.0);
    return static_cast<jdoubleArray>(adopt(std::move(array)));
}

jstring JniEnvironment::newString(const std::u16string& characters) {
    auto text = std::make_unique<StringObject>();
    text->characters = characters;
    return static_cast<jstring>(adopt(std::move(text)));
}

// Reads the handle without checking it. It must come from newByteArray and be read before endCall
// frees it.
std::vector<std::uint8_t> JniEnvironment::bytesOf(jbyteArray array) {
    const auto& elements = reinterpret_cast<ByteArrayObject*>(array)->elements;
    return {elements.begin(), elements.end()};
}

std::vector<double> JniEnvironment::doublesOf(jdoubleArray array) {
    return reinterpret_cast<DoubleArrayObject*>(array)->elements;
}

void* JniEnvironment::pin(HostObject* owner, const void* data, std::size_t bytes, bool isString) {
    Pinned pinned;
    pinned.owner = owner;
    pinned.bytes = bytes;
    pinned.isString = isString;
    // The storage is bytes + GuardBytes, all GuardValue, with the data copied over the front.
    // Example: 3 doubles take 24 bytes, storage is 40, and bytes 24–39 are the guard. Because the
    // storage is never empty, even an empty array gets its own address.
    pinned.storage.assign(bytes + GuardBytes, GuardValue);
    // memcpy is skipped for zero bytes, since data may then be null.
    if (bytes > 0) {
        std::memcpy(pinned.storage.data(), data, bytes);
    }
    void* address = pinned.storage.data();
    // The key is the storage's heap address. Moving the vector into the map keeps that buffer, so
    // the returned pointer stays valid.
    pinned_.emplace(address, std::move(pinned));
    return address;
}

JniEnvironment::Pinned* JniEnvironment::findPinned(const void* data, const char* function) {
    if (std::this_thread::get_id() != owner_) {
        fault(std::string(function) + ": JNIEnv used on another thread");
        return nullptr;
    }
    const auto found = pinned_.find(data);
    if (found == pinned_.end()) {
        fault(std::string(function) + ": not a buffer the host handed out");
        return nullptr;
    }
    Pinned& pinned = found->second;
    // Reports the first changed guard byte only, then still returns the buffer so the release can
    // finish.
    for (std::size_t i = 0; i < GuardBytes; ++i) {
        if (pinned.storage[pinned.bytes + i] != GuardValue) {
            fault(std::string(function) + ": written past the end of the elements");
            break;
        }
    }
    return &pinned;
}

// Frees the copy; any pointer the library kept to it is dangling afterwards.
void JniEnvironment::unpin(const void* data) {
    pinned_.erase(data);
}

std::optional<JavaException> JniEnvironment::endCall() {
    // Unreleased array copies are reported and dropped, while string copies are kept across calls.
    for (auto it = pinned_.begin(); it != pinned_.end();) {
        if (!it->second.isString) {
            fault("array elements not released before the method returned");
            it = pinned_.erase(it);
        } else {
            ++it;
        }
    }
    // Frees every handle of the call, including those from newByteArray, newDoubleArray and
    // newString.
    objects_.clear();
    // Returns the pending exception and resets pending_, so the next call starts with none.
    return std::exchange(pending_, std::nullopt);
}

std::vector<std::string> JniEnvironment::takeFaults() {
    // Hands over the faults and leaves the list empty.
    return std::exchange(faults_, {});
}

}  // namespace nativeaudio::jnihost
