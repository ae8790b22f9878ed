#pragma once
// Resumable routines: sequences of steps separated by waits, resumed by the engine on later
// frames. A routine is written as a C++20 coroutine returning `Engine::Routine`:
//
//   Engine::Routine Blink(Engine::GameObject* go) {
//       co_await Engine::WaitSeconds{0.5};   // game time; stands still while the time scale is 0
//       go->SetActive(false);
//       co_await Engine::NextFrame{};
//       co_await fetch;                      // a std::shared_ptr<AsyncOperation>
//       co_await otherRoutineHandle;         // until that routine has ended
//       co_await Child();                    // starts Child on the same host and waits for it
//   }
//   RoutineHandle h = component->StartRoutine(Blink(go));   // the first step runs inside this call
//
// Only these waits can be awaited (the promise refuses anything else at compile time).
// Parameters are copied into the coroutine's frame; lambda captures are not — a coroutine lambda
// must not capture state it needs after its first wait.
//
// The scheduler is also open to routines that are not C++ coroutines (e.g. an iterator of the
// managed runtime): anything that implements `RoutineBody` can be started.
//
// Timing (see Runtime.h for where routines run in a frame):
// - `NextFrame` resumes in the next frame's routine phase, never in the frame it was asked in.
// - `WaitSeconds{s}` resumes in the first routine phase, of a later frame, at which game time has
//   reached the deadline; so even s <= 0 waits until the next frame.
// - waiting on a routine or an operation resumes in the routine phase of the frame in which it
//   ended or completed (the same frame when that happened earlier in the frame or during the
//   routine phase itself); waiting on one that has already ended resumes at once or in this frame.
// - a routine ends when it runs out of steps, when it is stopped, when its host component is
//   destroyed, when its owner group (OwnerGroup.h) drops it, or when a step throws (the failure
//   goes to the error log). Routines that wait on it are resumed in every one of these cases:
//   "ended" is all they learn.
//
// Owners: a routine may carry an owner tag besides its host. A coroutine member function of a
// class that exposes `Engine::OwnerId ownerTag() const` (see WeakAnchor.h) carries its
// object's tag by itself; otherwise the tag given at the start applies, and `co_await Child()`
// hands the parent's tag on to a child that has none. A routine whose owner is gone is never
// resumed again, so a member routine cannot outlive its object.
// Main thread only.
#include <coroutine>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <queue>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/core/AsyncOperation.h"
#include "engine/core/Object.h"
#include "engine/core/OwnerGroup.h"

namespace Engine {

class Time;
class RoutineScheduler;

// Names a routine of a scheduler; a stale handle (routine ended) names nothing.
struct RoutineHandle {
    uint32_t index = 0;
    uint32_t generation = 0;
    explicit operator bool() const { return generation != 0; }
    friend bool operator==(RoutineHandle, RoutineHandle) = default;
};

struct NextFrame {};
struct WaitSeconds {
    double seconds = 0;
};

// The wait a step ends on.
struct Wait {
    enum class Kind { NextFrame, Seconds, Routine, Operation };
    Kind kind = Kind::NextFrame;
    double seconds = 0;
    RoutineHandle routine;
    std::shared_ptr<AsyncOperation> operation;
};

// One resumable routine as the scheduler sees it.
class RoutineBody {
public:
    virtual ~RoutineBody() = default;
    // Runs the next step. Returns the wait the step ended on, or nullopt when the routine has no
    // steps left. A thrown exception ends the routine.
    virtual std::optional<Wait> Step() = 0;
};

class Routine {
public:
    struct promise_type;
    using Coroutine = std::coroutine_handle<promise_type>;

    struct WaitAwaiter {
        promise_type* promise = nullptr;
        Wait wait;
        bool await_ready() const noexcept {
            return wait.kind == Wait::Kind::Operation && wait.operation && wait.operation->IsDone();
        }
        void await_suspend(Coroutine) noexcept { promise->wait = std::move(wait); }
        void await_resume() const noexcept {}
    };

    struct promise_type {
        std::optional<Wait> wait;
        std::exception_ptr error;
        RoutineScheduler* scheduler = nullptr;  // set when the routine is started
        ObjectId host;
        OwnerId owner;

        promise_type() = default;
        // A member routine (or one whose first parameter is such an object) of a class with an
        // owner tag carries that tag.
        template <class Self, class... Params>
        requires HasOwnerTag<Self>
        explicit promise_type(Self& self, Params&...) : owner(self.ownerTag()) {}

        Routine get_return_object() { return Routine(Coroutine::from_promise(*this)); }
        std::suspend_always initial_suspend() noexcept { return {}; }
        std::suspend_always final_suspend() noexcept { return {}; }
        void return_void() noexcept {}
        void unhandled_exception() noexcept { error = std::current_exception(); }

        WaitAwaiter await_transform(NextFrame) { return {this, Wait{}}; }
        WaitAwaiter await_transform(WaitSeconds s) {
            return {this, Wait{Wait::Kind::Seconds, s.seconds, {}, nullptr}};
        }
        WaitAwaiter await_transform(RoutineHandle h) {
            return {this, Wait{Wait::Kind::Routine, 0, h, nullptr}};
        }
        template <class Op>
        requires std::is_base_of_v<AsyncOperation, Op> WaitAwaiter
        await_transform(const std::shared_ptr<Op>& op) {
            return {this, Wait{Wait::Kind::Operation, 0, {}, op}};
        }
        // Starts the child on this routine's host and waits until it has ended.
        WaitAwaiter await_transform(Routine child);
    };

    Routine(Routine&& other) noexcept : _coroutine(std::exchange(other._coroutine, {})) {}
    Routine& operator=(Routine&&) = delete;
    ~Routine();

    // Hands the coroutine to the scheduler's interface; the Routine is empty afterwards. `owner`
    // becomes its tag, which children started by co_await inherit.
    std::unique_ptr<RoutineBody> IntoBody(RoutineScheduler& scheduler, ObjectId host,
                                          OwnerId owner = {}) &&;
    // The owner tag the routine carries by itself (see above); empty for none.
    OwnerId owner() const { return _coroutine ? _coroutine.promise().owner : OwnerId{}; }

private:
    explicit Routine(Coroutine c) : _coroutine(c) {}
    Coroutine _coroutine;
};

// Runs the routines of one engine runtime.
class RoutineScheduler {
public:
    explicit RoutineScheduler(const Time& time);
    ~RoutineScheduler();
    RoutineScheduler(const RoutineScheduler&) = delete;
    RoutineScheduler& operator=(const RoutineScheduler&) = delete;

    // Starts a routine hosted by `host` and runs its first step before returning. When the first
    // step already ends the routine the returned handle is stale. `owner` tags it (a routine that
    // carries its own tag keeps that one); with an owner that is already gone nothing runs and
    // the handle is stale.
    RoutineHandle Start(std::unique_ptr<RoutineBody> body, ObjectId host, OwnerId owner = {});
    RoutineHandle Start(Routine routine, ObjectId host, OwnerId owner = {});

    // Ends the routine; it is never resumed again. A stale or foreign handle does nothing.
    void Stop(RoutineHandle handle);
    // Ends every routine hosted by `host` (called when the host is destroyed).
    void StopAllOn(ObjectId host);
    // Ends every routine tagged with `owner` (called when the owner group drops them).
    void StopAllOwnedBy(OwnerId owner);

    bool IsRunning(RoutineHandle handle) const;
    // The host of a running routine; an empty id for a stale handle.
    ObjectId HostOf(RoutineHandle handle) const;
    size_t RunningCount() const { return _running; }

    // The routine phase of a frame: resumes every routine that is due.
    void RunDue();

private:
    static constexpr uint32_t NoIndex = UINT32_MAX;

    struct Entry {
        std::unique_ptr<RoutineBody> body;
        uint32_t generation = 0;
        ObjectId host;
        OwnerId owner;
        uint32_t hostPrev = NoIndex;
        uint32_t hostNext = NoIndex;
        std::vector<RoutineHandle> waiters;  // routines waiting for this one to end
        bool running = false;                // inside Step(): its body must not be destroyed now
        bool stopRequested = false;
    };
    struct Timed {
        double deadline = 0;
        uint64_t sequence = 0;
        uint64_t askedInFrame = 0;
        RoutineHandle routine;
        bool operator>(const Timed& o) const {
            return deadline != o.deadline ? deadline > o.deadline : sequence > o.sequence;
        }
    };
    struct Queued {
        uint64_t askedInFrame = 0;
        RoutineHandle routine;
    };

    Entry* Live(RoutineHandle h);
    const Entry* Live(RoutineHandle h) const;
    void Resume(RoutineHandle h);
    void Register(RoutineHandle h, Wait wait);
    void Finish(uint32_t index);
    void LinkHost(uint32_t index);
    void UnlinkHost(uint32_t index);
    void MakeReady(RoutineHandle h) { _ready.push_back(h); }

    const Time& _time;
    std::vector<Entry> _entries =
        std::vector<Entry>(1);  // index 0 unused: a default handle names nothing
    std::vector<uint32_t> _free;
    size_t _running = 0;
    std::vector<Queued> _nextFrame;
    std::priority_queue<Timed, std::vector<Timed>, std::greater<>> _timed;
    uint64_t _sequence = 0;
    std::vector<RoutineHandle> _ready;
    std::unordered_map<uint64_t, uint32_t> _hostHeads;  // host id -> first routine it hosts
    std::shared_ptr<RoutineScheduler*> _self;           // lets operations outlive us safely
};

}  // namespace Engine
