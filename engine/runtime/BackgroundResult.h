#pragma once
// A value computed on the runtime's background thread (Runtime::RunInBackground), as an
// operation a routine waits on: for work on data of its own that is too long for a frame
// (decoding a whole manifest, a key file). It completes on the main thread in a later frame,
// never inside the call that starts it, with the value or, when the work threw, with the
// exception's text; so a waiting routine always resumes. The work must touch nothing of the main
// thread's: it gets copies (or moved-out values) of what it needs. A routine that has ended
// meanwhile is not resumed; the value then goes with the operation.
//
//   auto parsed = Engine::ComputeInBackground([text = fetch->TakeBytes()] { return Parse(text); });
//   co_await parsed;
//   if (parsed->failed()) Log::Error(parsed->failure()); else Use(parsed->value());
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "engine/core/AsyncOperation.h"
#include "engine/runtime/Runtime.h"

namespace Engine {

template <class T>
class BackgroundResult final : public AsyncOperation {
public:
    // Main thread, once completed.
    bool failed() const { return !_value.has_value(); }
    // Why the work failed (its exception's text); empty when it did not.
    const std::string& failure() const { return _failure; }
    // The value; only when completed and not failed.
    T& value() { return *_value; }

private:
    template <class F>
    friend auto ComputeInBackground(F work)
        -> std::shared_ptr<BackgroundResult<std::invoke_result_t<F&>>>;
    std::optional<T> _value;
    std::string _failure;
};

// Main thread: runs `work` on the background thread of the current runtime, after every job
// posted before it.
template <class F>
auto ComputeInBackground(F work) -> std::shared_ptr<BackgroundResult<std::invoke_result_t<F&>>> {
    using T = std::invoke_result_t<F&>;
    auto result = std::make_shared<BackgroundResult<T>>();
    // Written on the background thread before `then` is handed over, read on the main thread
    // after: the hand-over orders the two.
    Runtime::Current().RunInBackground(
        [result, work = std::move(work)]() mutable {
            try {
                result->_value.emplace(work());
            } catch (const std::exception& ex) {
                result->_failure = ex.what();
            } catch (...) {
                result->_failure = "an unknown failure";
            }
        },
        [result] { result->Complete(); });
    return result;
}

}  // namespace Engine
