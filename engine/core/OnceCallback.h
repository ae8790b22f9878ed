#pragma once
// A callback that runs at most once: move-only, called as an rvalue (`std::move(done)(result)`),
// and empty from that call on, so what it captured is let go right after it ran. It is what a
// one-shot reply ("onDone runs exactly once") is typed as, so the rule lives in the type rather
// than in a comment. Builds with thread checks (HOTBOOT_THREAD_CHECKS) abort on a second call;
// release builds ignore it. Calling one that was never set does nothing. One destroyed unrun
// simply lets go of what it captured: "at most once" means the owner that cancels work may drop
// its reply (a transfer whose handle is let go), while work that ends on its own calls it.
//
//   Engine::OnceCallback<void(const Result&)> done = [](const Result& r) { Use(r); };
//   std::move(done)(result);  // done is empty now
//
// Not thread-safe: one thread calls it (it may be made and moved on another).
#include <concepts>
#include <functional>
#include <type_traits>
#include <utility>

namespace Engine {

namespace OnceCallbackDetail {
// Prints that a once-callback ran twice, and aborts (builds with thread checks only).
[[noreturn]] void CalledTwice();
}  // namespace OnceCallbackDetail

template <class Signature>
class OnceCallback;

template <class... Args>
class OnceCallback<void(Args...)> {
public:
    OnceCallback() = default;
    OnceCallback(std::nullptr_t) {}  // NOLINT: an empty callback, as with std::function
    template <class F>
    requires(!std::same_as<std::remove_cvref_t<F>, OnceCallback> &&
             std::is_invocable_v<std::decay_t<F>&, Args...>)
        OnceCallback(F&& f)  // NOLINT: made from a lambda where a callback is asked for
        : _f(std::forward<F>(f)) {}

    OnceCallback(OnceCallback&& other) noexcept
        : _f(std::exchange(other._f, nullptr)), _called(other._called) {}
    OnceCallback& operator=(OnceCallback&& other) noexcept {
        _f = std::exchange(other._f, nullptr);
        _called = other._called;
        return *this;
    }
    OnceCallback(const OnceCallback&) = delete;
    OnceCallback& operator=(const OnceCallback&) = delete;

    explicit operator bool() const { return static_cast<bool>(_f); }
    bool called() const { return _called; }

    // Runs the callback and empties it first: what it captured goes when the call returns, and
    // the callback may destroy the object that held it.
    void operator()(Args... args) && {
        if (_called) {
#if defined(HOTBOOT_THREAD_CHECKS)
            OnceCallbackDetail::CalledTwice();
#else
            return;
#endif
        }
        _called = true;
        if (!_f) return;
        std::function<void(Args...)> f = std::exchange(_f, nullptr);
        f(std::forward<Args>(args)...);
    }

private:
    std::function<void(Args...)> _f;
    bool _called = false;
};

}  // namespace Engine
