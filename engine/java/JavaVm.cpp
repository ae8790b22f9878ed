#include "engine/java/JavaVm.h"

#include <dlfcn.h>
#include <pthread.h>

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <stdexcept>

#include "engine/java/JavaError.h"

namespace Engine {
namespace {

// The process's VM and where its messages go. Never destroyed: the VM's threads (and any thread
// attached to it) print through ForwardOutput and ask for the VM while static destructors run at
// exit, and the VM outlives them all.
struct VmState {
    std::mutex mutex;
    JavaVm* vm = nullptr;  // written once, under mutex, before anyone can use it
    std::function<void(std::string_view)> output;  // written once, before the VM starts
};
VmState& State() {
    static auto* state = new VmState;
    return *state;
}
// The bridge uses nothing newer, and Android's VM answers GetEnv for no later version.
constexpr jint JniVersion = JNI_VERSION_1_6;

// The JVM's "vfprintf" hook: everything the VM prints goes here.
jint JNICALL ForwardOutput(FILE* stream, const char* format, va_list args) {
    va_list copy;
    va_copy(copy, args);
    char small[512];
    int length = std::vsnprintf(small, sizeof small, format, copy);
    va_end(copy);
    if (length < 0) return length;
    std::string text;
    if (static_cast<size_t>(length) < sizeof small) {
        text.assign(small, static_cast<size_t>(length));
    } else {
        text.resize(static_cast<size_t>(length) + 1);
        std::vsnprintf(text.data(), text.size(), format, args);
        text.resize(static_cast<size_t>(length));
    }
    if (const auto& output = State().output)
        output(text);
    else
        std::fputs(text.c_str(), stream ? stream : stderr);
    return length;
}

// Detaches the thread that Env() attached, when that thread ends.
struct Attachment {
    // Stays null on a thread that Env() did not attach, such as one Java started, so that thread
    // is not detached here.
    JavaVM* vm = nullptr;
    ~Attachment() {
        if (vm) vm->DetachCurrentThread();
    }
};
thread_local Attachment t_attachment;

void CheckClassPath(const std::string& classPath) {
    if (classPath.empty()) throw JavaError("the Java VM needs a class path (the project's jar)");
    size_t start = 0;
    // For "a.jar:b.jar" (11 characters) the entries start at 0 and 6, and the next start, 12, ends
    // the loop. A trailing ':' gives an empty entry, which is skipped like other empty ones.
    while (start <= classPath.size()) {
        size_t end = classPath.find(':', start);
        if (end == std::string::npos) end = classPath.size();
        std::string entry = classPath.substr(start, end - start);
        std::error_code error;
        if (!entry.empty() && !std::filesystem::exists(entry, error))
            throw JavaError("the Java class path entry " + entry +
                            " does not exist (build the jar, or fix the path)");
        start = end + 1;
    }
}

}  // namespace

JavaVm& JavaVm::Create(JavaVmSettings settings) {
    std::string library = settings.jvmLibrary.empty() ? HOTBOOT_JVM_LIBRARY : settings.jvmLibrary;
    if (!std::filesystem::exists(library))
        throw JavaError("the Java VM library " + library +
                        " does not exist (install openjdk-17-jdk-headless: scripts/setup.sh)");
    CheckClassPath(settings.classPath);

    VmState& state = State();
    std::lock_guard lock(state.mutex);
    if (state.vm) throw std::logic_error("this process has a Java VM already (one per process)");
    // Loaded for the process's life, as the VM is never destroyed.
    void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_GLOBAL);
    if (!handle) throw JavaError("the Java VM library " + library + " does not load: " + dlerror());
    using CreateFunction = jint(JNICALL*)(JavaVM**, void**, void*);
    auto create = reinterpret_cast<CreateFunction>(dlsym(handle, "JNI_CreateJavaVM"));
    if (!create) throw JavaError("the Java VM library " + library + " has no JNI_CreateJavaVM");

    state.output = std::move(settings.output);
    std::vector<std::string> texts;
    texts.push_back("-Djava.class.path=" + settings.classPath);
    // The VM takes no SIGHUP, SIGINT, SIGTERM or SIGQUIT: the process that embeds it decides what
    // they do. Without it the VM's own handlers would run its shutdown and call exit() on one of
    // its threads, in the middle of the embedder's frame.
    texts.push_back("-Xrs");
    for (auto& option : settings.options) texts.push_back(option);
    std::vector<JavaVMOption> options;
    options.reserve(texts.size() + 1);
    for (auto& text : texts) options.push_back({text.data(), nullptr});
    options.push_back({const_cast<char*>("vfprintf"), reinterpret_cast<void*>(&ForwardOutput)});
    JavaVMInitArgs args{};
    args.version = JniVersion;
    args.nOptions = static_cast<jint>(options.size());
    args.options = options.data();
    args.ignoreUnrecognized = JNI_FALSE;

    const auto started = std::chrono::steady_clock::now();
    JavaVM* vm = nullptr;
    JNIEnv* env = nullptr;
    jint result = create(&vm, reinterpret_cast<void**>(&env), &args);
    if (result == JNI_EEXIST)
        throw std::logic_error("this process has a Java VM already (made outside the engine)");
    if (result != JNI_OK)
        throw JavaError("the Java VM did not start (JNI_CreateJavaVM gave " +
                        std::to_string(result) + "; check the options)");
    state.vm = new JavaVm(vm);
    state.vm->_startMilliseconds =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started)
            .count();
    return *state.vm;
}

JavaVm& JavaVm::Adopt(JavaVM* vm) {
    VmState& state = State();
    std::lock_guard lock(state.mutex);
    if (state.vm) {
        if (state.vm->_vm == vm) return *state.vm;
        throw std::logic_error("this process has another Java VM already");
    }
    state.vm = new JavaVm(vm);
    return *state.vm;
}

JavaVm& JavaVm::Instance() {
    if (JavaVm* vm = TryInstance()) return *vm;
    throw std::logic_error("there is no Java VM in this process (JavaVm::Create or Adopt first)");
}

JavaVm* JavaVm::TryInstance() {
    VmState& state = State();
    std::lock_guard lock(state.mutex);
    return state.vm;
}

JNIEnv* JavaVm::Env() {
    JNIEnv* env = nullptr;
    jint state = _vm->GetEnv(reinterpret_cast<void**>(&env), JniVersion);
    // The usual path: a thread attached already, by Java or by an earlier Env(), gets its own
    // JNIEnv. That pointer is valid on this thread only and must not be passed to another.
    if (state == JNI_OK) return env;
    if (state != JNI_EDETACHED) throw JavaError("the Java VM does not support JNI 1.6");
    // Java shows the thread under its native name; 16 bytes is Linux's limit, with the final zero.
    char name[16] = "native";
    pthread_getname_np(pthread_self(), name, sizeof name);
    JavaVMAttachArgs args{JniVersion, name, nullptr};
    // A daemon: an engine thread never keeps the VM from ending.
    if (_vm->AttachCurrentThreadAsDaemon(reinterpret_cast<void**>(&env), &args) != JNI_OK)
        throw JavaError("this thread could not attach to the Java VM");
    // Set after the attach has succeeded, so a failed one leaves nothing to detach.
    t_attachment.vm = _vm;
    return env;
}

}  // namespace Engine
