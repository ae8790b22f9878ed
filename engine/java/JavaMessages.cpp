#include "engine/java/JavaMessages.h"

#include <stdexcept>

#include "engine/core/Log.h"
#include "engine/core/ThreadAnnotations.h"
#include "engine/java/JavaPlayer.h"
#include "engine/runtime/Runtime.h"

namespace Engine {
namespace {

// Held while a message is handed over, so that the runtime cannot end meanwhile.
Mutex g_mutex;
Runtime* g_bound GUARDED_BY(g_mutex) = nullptr;

}  // namespace

JavaMessages::JavaMessages(Runtime& runtime) : _runtime(runtime) {
    JavaPlayer::RegisterNatives();
    MutexLock lock(g_mutex);
    if (g_bound) throw std::logic_error("Java's messages go to another runtime already");
    g_bound = &_runtime;
}

JavaMessages::~JavaMessages() {
    MutexLock lock(g_mutex);
    if (g_bound == &_runtime) g_bound = nullptr;
}

void JavaMessages::Send(std::string objectName, std::string method, std::string text) {
    MutexLock lock(g_mutex);
    if (!g_bound) {
        lock.Unlock();
        Log::Error("A message from Java for " + objectName + "." + method +
                   " dropped: no engine runtime receives Java's messages");
        return;
    }
    g_bound->messages().Post(std::move(objectName), std::move(method), std::move(text));
    g_bound->WakeMainThread();
}

}  // namespace Engine
