/*
 * Lets Java run C++ functions through numeric handles. The constructor stores the function in a
 * table and gives its handle to a new Java object, whose native run passes the handle back to
 * RunNative. An entry leaves the table when the C++ object is destroyed or, after KeepUntilRun,
 * when Java has run it.
 */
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
// C++ side is gone finds nothing.
std::mutex g_mutex;
std::unordered_map<int64_t, Entry> g_functions;
int64_t g_nextHandle = 1;

void JNICALL RunNative(JNIEnv*, jclass, jlong handle) {
    std::shared_ptr<std::function<void()>> function;
    {
        // The lock covers the look-up and not the call, so the function may itself make or destroy
        // runnables without deadlock.
        std::lock_guard lock(g_mutex);
        if (auto it = g_functions.find(handle); it != g_functions.end()) {
            function = it->second.function;
            // After the handover a runnable runs once: its entry goes before the call. Before it,
            // the entry stays and Java may run it repeatedly.
            if (it->second.untilRun)
                g_functions.erase(it);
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

// The runnable class, with its native run registered, once per process.
JavaClass& RunnableClass() {
    static const std::shared_ptr<JavaClass> runnableClass = [] {
        auto found = JavaClass::Find(JavaRunnable::ClassName);
        JNIEnv* env = JavaVm::Instance().Env();
        JNINativeMethod run{const_cast<char*>("run"), const_cast<char*>("(J)V"),
                            reinterpret_cast<void*>(&RunNative)};
        env->RegisterNatives(found->get(), &run, 1);
        ThrowIfJavaException(env, "registering the native run of " + found->name());
        return found;
    }();
    return *runnableClass;
}

}  // namespace

JavaRunnable::JavaRunnable(std::function<void()> run) {
    JavaClass& runnableClass = RunnableClass();
    {
        std::lock_guard lock(g_mutex);
        // Taken under the lock, so two threads cannot get the same handle.
        _handle = g_nextHandle++;
        g_functions.emplace(
            _handle, Entry{.function = std::make_shared<std::function<void()>>(std::move(run))});
    }
    // The entry exists before the Java object does, so a run() finds it at once. If making the
    // object fails, the destructor will not run, so the entry is erased here.
    try {
        _object = JavaRef(JavaVm::Instance().Env(), runnableClass.New(_handle).get());
    } catch (...) {
        std::lock_guard lock(g_mutex);
        g_functions.erase(_handle);
        throw;
    }
}

JavaRunnable::~JavaRunnable() {
    if (_handedOver) return;
    std::lock_guard lock(g_mutex);
    g_functions.erase(_handle);
}

void JavaRunnable::KeepUntilRun() {
    if (_handedOver) return;
    _handedOver = true;
    std::lock_guard lock(g_mutex);
    auto it = g_functions.find(_handle);
    if (it == g_functions.end()) return;
    // Java may have run it before this call, as runOnUiThread does at once when called on the UI
    // thread. Waiting for another run would then keep the entry for good.
    if (it->second.ran)
        g_functions.erase(it);
    else
        it->second.untilRun = true;
}

}  // namespace Engine
