#include "engine/java/JavaMessages.h"

#include <stdexcept>

#include "engine/core/Log.h"
#include "engine/core/ThreadAnnotations.h"
#include "engine/java/JavaPlayer.h"
#include "engine/runtime/Runtime.h"

namespace Engine {
namespace {

// The runtime that receives Java's messages. Its mutex is held while a message is handed over,
// so that the runtime cannot end meanwhile. Never destroyed: the VM's threads may send a message
// while static destructors run at exit, and must find the lock and "no runtime", not freed memory.
struct Binding {
    Mutex mutex;
    Runtime* bound GUARDED_BY(mutex) = nullptr;
};
Binding& TheBinding() {
    static auto* binding = new Binding;
    return *binding;
}

}  // namespace

JavaMessages::JavaMessages(Runtime& runtime) : _runtime(runtime) {
    JavaPlayer::RegisterNatives();
    Binding& binding = TheBinding();
    MutexLock lock(binding.mutex);
    if (binding.bound) throw std::logic_error("Java's messages go to another runtime already");
    binding.bound = &_runtime;
}

JavaMessages::~JavaMessages() {
    Binding& binding = TheBinding();
    MutexLock lock(binding.mutex);
    if (binding.bound == &_runtime) binding.bound = nullptr;
}

void JavaMessages::Send(std::string objectName, std::string method, std::string text) {
    Binding& binding = TheBinding();
    MutexLock lock(binding.mutex);
    if (!binding.bound) {
        lock.Unlock();
        Log::Error("A message from Java for " + objectName + "." + method +
                   " dropped: no engine runtime receives Java's messages");
        return;
    }
    binding.bound->messages().Post(std::move(objectName), std::move(method), std::move(text));
    binding.bound->WakeMainThread();
}

}  // namespace Engine
