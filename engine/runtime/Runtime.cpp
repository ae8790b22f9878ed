/*
 * Runs the engine's frame and carries work between threads. Other threads put callbacks in a queue
 * under one mutex and raise a wake flag; the main thread can wait on that flag between frames, and
 * RunPosted takes the queue and lowers the flag inside the next frame. Blocking jobs go the other
 * way, to a worker made on first use, whose follow-ups return through the same queue. The
 * destructor ends things in a fixed order, so that what runs late still finds the runtime it calls
 * into.
 */
#include "engine/runtime/Runtime.h"

#include <algorithm>
#include <stdexcept>
#include <thread>

#include "engine/core/Log.h"
#include "engine/core/OwnerGroup.h"
#include "engine/core/Threads.h"
#include "engine/core/WorkerThread.h"
#include "engine/runtime/ManualClock.h"

namespace Engine {
namespace {
Runtime* g_current = nullptr;
}

Runtime::Runtime(RuntimeSettings settings)
    : _routines(_time),
      _scene(_routines),
      _platform(settings.platform),
      _caBundle(std::move(settings.caBundle)),
      _textAnswerLimit(settings.textAnswerLimit),
      _archiveLimit(settings.archiveLimit),
      _objectLimit(settings.objectLimit) {
    // Thrown before g_current is touched; the destructor does not run for a half-built object, so
    // the runtime that already exists stays current.
    if (g_current) throw std::logic_error("an engine runtime already exists in this process");
    _time.SetFixedDeltaTime(settings.fixedDeltaTime);
    if (settings.realClock) _time.UseRealClock();
    _messages.SetWake([this] { WakeMainThread(); });
    g_current = this;
    Threads::BecomeMainThread();
    OwnerGroup::SetDropper([this](OwnerId owner) {
        _routines.StopAllOwnedBy(owner);
        _scene.DestroyOwnedBy(owner);
    });
}

Runtime::~Runtime() {
    ENGINE_CHECK_MAIN_THREAD();
    FinishBackgroundWork();
    _scene.DestroyAll();
    // From here Service<T>() still finds the services that exist but throws instead of making a
    // new one.
    _ending = true;
    // Each service shuts down while still reachable: a completion that runs in its shutdown and
    // reaches for it finds this one, not a new one.
    while (!_services.empty()) {
        _services.back()->Shutdown();
        // Out of the list before it is destroyed at the end of this pass, so its destructor runs
        // when FindSlot no longer reports it.
        auto ended = std::move(_services.back());
        _services.pop_back();
    }
    FinishBackgroundWork();  // what the shutdowns themselves have posted
    _background.reset();
    // Work posted for a frame that never comes goes now, not after the runtime: what it holds
    // (a completion's operation, pipeline stages kept for one more frame) may still reach it.
    std::vector<std::function<void()>> unrun;
    {
        MutexLock lock(_postedMutex);
        // Swapped out under the lock but destroyed after it is released, since destroying a
        // callback can run code that posts again and needs the same mutex.
        unrun.swap(_posted);
    }
    unrun.clear();
    OwnerGroup::SetDropper({});
    g_current = nullptr;
    Threads::ForgetMainThread();
}

void* Runtime::FindSlot(const std::type_info& type) {
    ENGINE_CHECK_MAIN_THREAD();
    for (auto& slot : _services)
        if (*slot->type == type) return slot->Get();
    return nullptr;
}

bool Runtime::IdleUntil(std::chrono::steady_clock::time_point deadline,
                        std::optional<std::chrono::steady_clock::time_point> wakeFrom) {
    ENGINE_CHECK_MAIN_THREAD();
    // The network thread keeps reading meanwhile; what it has for the main thread waits for the
    // next frame's pump, which comes at the steady rate, or sooner when woken early is asked for.
    if (!wakeFrom || *wakeFrom >= deadline) {
        std::this_thread::sleep_until(deadline);
        return false;
    }
    // Work that arrives during this sleep is not lost: it leaves _woken set, and the loop below
    // then ends at once. With wakeFrom at 2 ms and the deadline at 16 ms, work handed over at 1 ms
    // returns at about 2 ms, and work at 5 ms at about 5 ms.
    std::this_thread::sleep_until(*wakeFrom);
    MutexLock lock(_postedMutex);
    while (!_woken && lock.WaitUntil(_workArrived, deadline)) {
    }
    return _woken;
}

Runtime& Runtime::Current() {
    if (!g_current)
        throw std::logic_error("no engine runtime exists; create an Engine::Runtime first");
    return *g_current;
}

Runtime* Runtime::TryCurrent() { return g_current; }

std::chrono::steady_clock::time_point Runtime::Now() const {
    ENGINE_CHECK_MAIN_THREAD();
    return _manualClock ? _manualClock->Now() : std::chrono::steady_clock::now();
}

void Runtime::PostToMainThread(std::function<void()> work) {
    MutexLock lock(_postedMutex);
    _posted.push_back(std::move(work));
    // Set under the same lock as the queue, so a waiter cannot check the flag, miss this change
    // and then sleep through the notification.
    _woken = true;
    _workArrived.notify_one();
}

void Runtime::WakeMainThread() {
    MutexLock lock(_postedMutex);
    _woken = true;
    _workArrived.notify_one();
}

void Runtime::WaitForWork(std::chrono::milliseconds timeout) {
    // Fixed once, so that wake-ups without work do not stretch the timeout.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    MutexLock lock(_postedMutex);
    while (!_woken && lock.WaitUntil(_workArrived, deadline)) {
    }
}

WorkerThread& Runtime::Background() {
    ENGINE_CHECK_MAIN_THREAD();
    if (!_background)
        _background = std::make_unique<WorkerThread>("hb-background", WorkerKind::Batch);
    return *_background;
}

void Runtime::RunInBackground(std::function<void()> work, std::function<void()> then) {
    ENGINE_CHECK_MAIN_THREAD();
    Background().Post([this, work = std::move(work), then = std::move(then)]() mutable {
        try {
            work();
        } catch (const std::exception& ex) {
            Log::Error(std::string("A background job failed: ") + ex.what());
            return;
        }
        // Still on the worker thread here, so the follow-up goes through the queue to reach the
        // main thread.
        if (then) PostToMainThread(std::move(then));
    });
}

void Runtime::FinishBackgroundWork() {
    ENGINE_CHECK_MAIN_THREAD();
    if (_background) _background->Drain();
}

void Runtime::AddPump(FramePump* pump) {
    ENGINE_CHECK_MAIN_THREAD();
    _pumps.push_back(pump);
}

void Runtime::RemovePump(FramePump* pump) {
    ENGINE_CHECK_MAIN_THREAD();
    std::erase(_pumps, pump);
}

void Runtime::RunPosted() {
    std::vector<std::function<void()>> posted;
    {
        MutexLock lock(_postedMutex);
        // Takes the whole batch at once: callbacks run without the lock and may post more, which
        // waits for the next frame instead of prolonging this one.
        posted.swap(_posted);
        _woken = false;
    }
    for (auto& work : posted) {
        try {
            work();
        } catch (const std::exception& ex) {
            Log::Error(std::string("A completion handed to the main thread failed: ") + ex.what());
        }
    }
}

void Runtime::Frame(double realDeltaSeconds) {
    ENGINE_CHECK_MAIN_THREAD();
    _inFrame = true;
    _frameStartedAt = Now();
    _time.BeginFrame(realDeltaSeconds);

    _messages.Deliver(_scene);

    RunPosted();
    // Goes by index because a pump may register another while it runs, and growing the vector
    // would invalidate iterators.
    for (size_t i = 0; i < _pumps.size(); ++i) {
        try {
            _pumps[i]->Pump();
        } catch (const std::exception& ex) {
            Log::Error(std::string("The network pump failed: ") + ex.what());
        }
    }

    const double step = _time._fixedDeltaTime;
    // A tiny tolerance keeps 0.02 s of accumulated 1/60 s frames from losing a step to rounding.
    while (_time._fixedAccumulator >= step - 1e-9) {
        _time._fixedAccumulator -= step;
        _time._inFixedStep = true;
        _scene.FixedUpdateAll();
        _time._inFixedStep = false;
    }

    _scene.StartPending();
    _messages.DeliverHeld(_scene);
    _scene.UpdateAll();
    _routines.RunDue();
    _scene.GuiAll();
    _scene.EndOfFrame();
    Log::Flush();
    _inFrame = false;
}

void Runtime::Quit() {
    ENGINE_CHECK_MAIN_THREAD();
    _scene.QuitAll();
}

}  // namespace Engine
