#pragma once
// The completion side of an engine asynchronous operation (file fetch, web request, archive
// open). Engine pieces derive from it, finish their work on the main thread and call
// `Complete()`; every routine that waits on the operation is then resumed in the same frame.
// Shared ownership: the engine piece and each waiting routine hold it.
//
//   auto fetch = runtime.Service<Engine::FileFetcher>().Fetch(url);     // a subclass of
//   AsyncOperation co_await fetch;                              // inside a routine
//   use(fetch->Text());
#include <functional>
#include <memory>
#include <vector>

namespace Engine {

class AsyncOperation : public std::enable_shared_from_this<AsyncOperation> {
public:
    AsyncOperation() = default;
    virtual ~AsyncOperation() = default;
    AsyncOperation(const AsyncOperation&) = delete;
    AsyncOperation& operator=(const AsyncOperation&) = delete;

    bool IsDone() const { return _done; }

    // Marks the operation done and wakes its waiters, once; later calls do nothing. Main thread.
    void Complete();

    // Runs `callback` once when the operation completes (at once if it already has). Main thread.
    void OnComplete(std::function<void()> callback);

private:
    bool _done = false;
    std::vector<std::function<void()>> _callbacks;
};

}  // namespace Engine
