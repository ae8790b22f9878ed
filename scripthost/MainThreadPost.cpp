#include "scripthost/MainThreadPost.h"

#include <mono/metadata/class.h>
#include <mono/metadata/object.h>

#include <memory>
#include <stdexcept>

#include "engine/core/Log.h"
#include "engine/core/ThreadAnnotations.h"
#include "engine/managed/ManagedDomain.h"
#include "engine/managed/ManagedScope.h"
#include "engine/runtime/Runtime.h"
#include "scripthost/ScriptDomain.h"

namespace Downloader {
namespace {

// The runtime posts go to. Never destroyed: the logic's threads may post during the process's
// end, after static destructors have run.
struct Binding {
    Engine::Mutex mutex;
    Engine::Runtime* runtime GUARDED_BY(mutex) = nullptr;
};

Binding& TheBinding() {
    static Binding* const binding = new Binding;
    return *binding;
}

// A posted action, held by a GC handle from the post until the work has run or is dropped.
class PostedAction {
public:
    PostedAction(MonoObject* action, uint64_t serial)
        : _handle(mono_gchandle_new(action, 0)), _serial(serial) {}
    // On the posting thread (a post that found no runtime) or the main thread (the work ran, or
    // the runtime ended with it queued). A domain that has gone freed its handles already, and
    // the number may name another's now.
    ~PostedAction() {
        if (ScriptDomain::CurrentSerial() != _serial) return;
        Engine::ManagedScope scope;
        mono_gchandle_free(_handle);
    }
    PostedAction(const PostedAction&) = delete;
    PostedAction& operator=(const PostedAction&) = delete;

    // Main thread: runs the action if its domain still runs.
    void Run() const {
        ScriptDomain* domain = ScriptDomain::Current();
        if (!domain || domain->serial() != _serial) return;
        Engine::ManagedScope scope;
        MonoObject* target = mono_gchandle_get_target(_handle);
        MonoMethod* invoke = mono_get_delegate_invoke(mono_object_get_class(target));
        if (auto failure = Engine::ManagedDomain::Invoke(invoke, target, nullptr))
            Engine::Log::Error("An action the logic posted to the main thread failed: " +
                               OneLine(*failure));
    }

private:
    uint32_t _handle;
    uint64_t _serial;
};

}  // namespace

MainThreadPost::MainThreadPost(Engine::Runtime& runtime) : _runtime(&runtime) {
    Binding& binding = TheBinding();
    Engine::MutexLock lock(binding.mutex);
    if (binding.runtime && binding.runtime != &runtime)
        throw std::logic_error("the logic's posts go to another runtime already");
    binding.runtime = &runtime;
}

MainThreadPost::~MainThreadPost() { Shutdown(); }

void MainThreadPost::Shutdown() {
    Binding& binding = TheBinding();
    Engine::MutexLock lock(binding.mutex);
    if (binding.runtime == _runtime) binding.runtime = nullptr;
}

void MainThreadPost::Post(MonoObject* action) {
    ENGINE_CHECK_MANAGED_SCOPE();
    const uint64_t serial = ScriptDomain::CurrentSerial();
    if (!action || serial == 0) return;
    auto posted = std::make_shared<PostedAction>(action, serial);
    Binding& binding = TheBinding();
    Engine::MutexLock lock(binding.mutex);
    // Without a runtime the post ends here, and its handle with it.
    if (binding.runtime) binding.runtime->PostToMainThread([posted] { posted->Run(); });
}

}  // namespace Downloader
