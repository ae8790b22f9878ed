#include "engine/core/AsyncOperation.h"

#include "engine/core/Threads.h"

namespace Engine {

void AsyncOperation::Complete() {
    ENGINE_CHECK_MAIN_THREAD();
    if (_done) return;
    _done = true;
    auto callbacks = std::move(_callbacks);
    _callbacks.clear();
    for (auto& callback : callbacks) callback();
}

void AsyncOperation::OnComplete(std::function<void()> callback) {
    ENGINE_CHECK_MAIN_THREAD();
    if (_done) {
        callback();
        return;
    }
    _callbacks.push_back(std::move(callback));
}

}  // namespace Engine
