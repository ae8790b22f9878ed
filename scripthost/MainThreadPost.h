#pragma once
// Engine.MainThread.Post: how a thread of the logic's own hands an action to the main thread.
// The action runs there in the network-pump phase of a later frame if the domain that posted it
// still runs then; a managed throw there is one error line.
//
// Posts reach the engine through a binding to the runtime, made by this service (the script host
// makes it with the first load of a runtime) and ended with the runtime's services, under a lock:
// a post is handed to a runtime that is alive or dropped at once, never handed to one that is
// gone. The binding itself is never destroyed, since a logic thread may post while the process
// ends. A post holds its action by a GC handle that is freed whether the work runs or is dropped,
// unless the domain has gone first (unloading it freed its handles).
//
//   runtime.Service<Downloader::MainThreadPost>();   // main thread, before the logic runs
//   Downloader::MainThreadPost::Post(action);        // any thread, inside a ManagedScope
struct _MonoObject;  // NOLINT(bugprone-reserved-identifier): Mono's own name for MonoObject

namespace Engine {
class Runtime;
}

namespace Downloader {

class MainThreadPost {
public:
    // Binds posts to `runtime` (main thread). Throws std::logic_error when another runtime is
    // bound (a process has one at a time).
    explicit MainThreadPost(Engine::Runtime& runtime);
    ~MainThreadPost();
    MainThreadPost(const MainThreadPost&) = delete;
    MainThreadPost& operator=(const MainThreadPost&) = delete;

    // Ends the binding: the runtime calls it as it ends, before it drops the work still queued.
    void Shutdown();

    // Any thread, inside the caller's ManagedScope: hands `action` (a System.Action of the running
    // domain) to the bound runtime's main thread, or drops it when no runtime is bound or no
    // logic runs.
    static void Post(_MonoObject* action);

private:
    Engine::Runtime* _runtime;
};

}  // namespace Downloader
