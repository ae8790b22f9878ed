#include "engine/java/JavaRunnable.h"

#include <memory>
#include <mutex>
#include <unordered_map>

#include "engine/core/Log.h"
#include "engine/java/JavaClass.h"
#include "engine/java/JavaError.h"

namespace Engine {
namespace {

// A live runnable's function, and whether Java owns it now (KeepUntilRun) or has run it.
struct Entry {
    // Shared so that RunNative can keep the function alive through its call even if the entry is
    // erased meanwhile.
    std::shared_ptr<std::function<void()>> function;
    bool untilRun = false;
    bool ran = false;
};

// The live runnables' functions by handle. A handle is never used again, so a Java object whose
// C++ side is gone finds nothing. Never destroyed: the VM's threads may run a runnable (and so
// look its handle up) while static destructors run at exit, and the VM outlives them all.
struct Functions {
    std::mutex mutex;
    std::unordered_map<int64_t, Entry> byHandle;  // under mutex
    int64_t nextHandle = 1;                       // under mutex
};
Functions& TheFunctions() {
    static auto* functions = new Functions;
    return *functions;
}

void JNICALL RunNative(JNIEnv*, jclass, jlong handle) {
    std::shared_ptr<std::function<void()>> function;
    {
        Functions& functions = TheFunctions();
        std::lock_guard lock(functions.mutex);
        if (auto it = functions.byHandle.find(handle); it != functions.byHandle.end()) {
            function = it->second.function;
            if (it->second.untilRun)
                functions.byHandle.erase(it);
            else
                it->second.ran = true;
        }
    }
    if (!function) return;
    try {
        (*function)();
    } catch (const std::exception& e) {
        Log::Error(std::string("A Java runnable's function failed: ") + e.what());
    } catch (...) {
        Log::Error("A Java runnable's function failed");
    }
}

// The runnable class, with its native run registered, once per process. Never destroyed, as the
// functions are not: any thread may make a runnable while static destructors run.
JavaClass& RunnableClass() {
    static const auto* runnableClass = new std::shared_ptr<JavaClass>([] {
        auto found = JavaClass::Find(JavaRunnable::ClassName);
        JNIEnv* env = JavaVm::Instance().Env();
        JNINativeMethod run{const_cast<char*>("run"), const_cast<char*>("(J)V"),
                            reinterpret_cast<void*>(&RunNative)};
        env->RegisterNatives(found->get(), &run, 1);
        ThrowIfJavaException(env, "registering the native run of " + found->name());
        return found;
    }());
    return **runnableClass;
}

}  // namespace

JavaRunnable::JavaRunnable(std::function<void()> run) {
    JavaClass& runnableClass = RunnableClass();
    Functions& functions = TheFunctions();
    {
        std::lock_guard lock(functions.mutex);
        _handle = functions.nextHandle++;
        functions.byHandle.emplace(
            _handle, Entry{.function = std::make_shared<std::function<void()>>(std::move(run))});
    }
    try {
        _object = JavaRef(JavaVm::Instance().Env(), runnableClass.New(_handle).get());
    } catch (...) {
        std::lock_guard lock(functions.mutex);
        functions.byHandle.erase(_handle);
        throw;
    }
}

JavaRunnable::~JavaRunnable() {
    if (_handedOver) return;
    Functions& functions = TheFunctions();
    std::lock_guard lock(functions.mutex);
    functions.byHandle.erase(_handle);
}

void JavaRunnable::KeepUntilRun() {
    if (_handedOver) return;
    _handedOver = true;
    Functions& functions = TheFunctions();
    std::lock_guard lock(functions.mutex);
    auto it = functions.byHandle.find(_handle);
    if (it == functions.byHandle.end()) return;
    if (it->second.ran)
        functions.byHandle.erase(it);
    else
        it->second.untilRun = true;
}

}  // namespace Engine
