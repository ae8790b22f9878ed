/*
 * Builds and tears down the process's single engine instance, runs its frames, and offers two ways
 * to drive them: with made-up time steps or at a real-time rate. Frame is the centre: both drivers
 * call it, and it passes control through messages, posted work, pumps, fixed steps, updates and
 * routines in a fixed order. Services are built on first request. Work from other threads enters
 * through a locked list that the frame empties, so its effects reach the main thread at one known
 * point.
 */
#include "engine/Runtime.h"

#include <algorithm>
#include <stdexcept>
#include <thread>

#include "engine/ContentArchive.h"
#include "engine/FileFetch.h"
#include "engine/FrameLoop.h"
#include "engine/HttpService.h"
#include "engine/Log.h"
#include "engine/Preferences.h"
#include "engine/WorkerThread.h"

namespace Engine {
namespace {
Runtime* g_current = nullptr;
}

Runtime::Runtime(RuntimeSettings settings)
    : _routines(_time),
      _scene(_routines),
      _platform(settings.platform),
      _caBundle(std::move(settings.caBundle)) {
    // Throwing here leaves the existing runtime registered: g_current is untouched, and no
    // destructor runs for an object whose constructor threw.
    if (g_current) throw std::logic_error("an engine runtime already exists in this process");
    _time.SetFixedDeltaTime(settings.fixedDeltaTime);
    if (settings.realClock) _time.UseRealClock();
    g_current = this;
}

Runtime::~Runtime() {
    // Queued jobs run first, while the services they may use still exist. Completions they post
    // are not run, as no frame follows.
    FinishBackgroundWork();
    _scene.DestroyAll();
    _archives.reset();
    _files.reset();
    // Shut down while still reachable: a completion that runs in it and reaches for the HTTP
    // service finds this one, not a new one.
    if (_http) _http->Shutdown();
    _http.reset();
    FinishBackgroundWork();  // what the shutdown itself has posted
    _background.reset();
    // Cleared last, so code that runs during the teardown above can still reach this runtime
    // through Current().
    g_current = nullptr;
}

HttpService& Runtime::http() {
    if (!_http) {
        _http = std::make_unique<HttpService>(*this);
        _http->SetCaBundle(_caBundle);
        // Registered once, at creation; the list holds a bare pointer, and the runtime keeps
        // ownership.
        AddPump(_http.get());
    }
    return *_http;
}

FileFetcher& Runtime::files() {
    if (!_files) _files = std::make_unique<FileFetcher>(*this);
    return *_files;
}

ContentArchives& Runtime::archives() {
    if (!_archives) _archives = std::make_unique<ContentArchives>(*this);
    return *_archives;
}

void Runtime::IdleUntil(std::chrono::steady_clock::time_point deadline) {
    // The network thread keeps reading meanwhile; what it has for the main thread waits for the
    // next frame's pump. Frames keep their steady rate whatever the network does.
    std::this_thread::sleep_until(deadline);
}

Runtime& Runtime::Current() {
    if (!g_current)
        throw std::logic_error("no engine runtime exists; create an Engine::Runtime first");
    return *g_current;
}

Runtime* Runtime::TryCurrent() { return g_current; }

Preferences& Runtime::preferences() {
    if (!_preferences)
        _preferences = std::make_unique<Preferences>(std::filesystem::path(_platform.DataPath()) /
                                                     "preferences.json");
    return *_preferences;
}

void Runtime::PostToMainThread(std::function<void()> work) {
    std::lock_guard lock(_postedMutex);
    _posted.push_back(std::move(work));
}

void Runtime::RunInBackground(std::function<void()> work, std::function<void()> then) {
    if (!_background) _background = std::make_unique<WorkerThread>();
    // The job owns both callables. It is mutable so that `then` can be moved out of it and on to
    // the main thread's list.
    _background->Post([this, work = std::move(work), then = std::move(then)]() mutable {
        try {
            work();
        } catch (const std::exception& ex) {
            Log::Error(std::string("A background job failed: ") + ex.what());
            return;
        }
        if (then) PostToMainThread(std::move(then));
    });
}

void Runtime::FinishBackgroundWork() {
    if (_background) _background->Drain();
}

void Runtime::AddPump(FramePump* pump) { _pumps.push_back(pump); }

void Runtime::RemovePump(FramePump* pump) { std::erase(_pumps, pump); }

void Runtime::RunPosted() {
    std::vector<std::function<void()>> posted;
    {
        std::lock_guard lock(_postedMutex);
        // Swapping keeps the lock short and lets the callbacks run without it. A callback may
        // therefore post again without deadlocking; its new work waits for the next frame.
        posted.swap(_posted);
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
    _inFrame = true;
    _time.BeginFrame(realDeltaSeconds);

    _messages.Deliver(_scene);

    RunPosted();
    // Goes by index and rereads the size, because a pump may cause another to be added, which can
    // reallocate the vector. One added this way is still pumped in this frame.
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
    _scene.UpdateAll();
    _routines.RunDue();
    _scene.EndOfFrame();
    Log::Flush();
    _inFrame = false;
}

void Runtime::Quit() { _scene.QuitAll(); }

void ManualClock::Frame(double realDeltaSeconds) { _runtime.Frame(realDeltaSeconds); }

void ManualClock::Frames(int count, double realDeltaSeconds) {
    for (int i = 0; i < count; ++i) _runtime.Frame(realDeltaSeconds);
}

// Splits the span into frames and shortens the last one to fit: 1.0 s in frames of 0.3 gives 0.3,
// 0.3, 0.3 and 0.1. The small threshold keeps a rounding remainder from adding a nearly empty
// frame. frameSeconds must be above zero for the loop to advance.
void ManualClock::Seconds(double seconds, double frameSeconds) {
    double left = seconds;
    while (left > 1e-12) {
        double dt = std::min(frameSeconds, left);
        _runtime.Frame(dt);
        left -= dt;
    }
}

RealTimeRunner::RealTimeRunner(Runtime& runtime, double framesPerSecond)
    : _runtime(runtime), _frameSeconds(1.0 / std::max(framesPerSecond, 1.0)) {}

uint64_t RealTimeRunner::Run(const std::function<bool()>& keepRunning) {
    using Clock = std::chrono::steady_clock;
    const auto frameLength =
        std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(_frameSeconds));
    uint64_t frames = 0;
    auto last = Clock::now();
    auto nextFrame = last;
    while (!_stop.load() && keepRunning()) {
        auto now = Clock::now();
        // The delta is measured from start to start, so it includes the idle wait. The first one
        // is close to zero.
        _runtime.Frame(std::chrono::duration<double>(now - last).count());
        last = now;
        ++frames;
        nextFrame += frameLength;
        const auto frameStart = now;
        now = Clock::now();
        // Caps the memory a long run can use; frames past the cap still run and count in the
        // result, but their times are not kept.
        if (_frameMs.size() < 10'000'000)
            _frameMs.push_back(std::chrono::duration<float, std::milli>(now - frameStart).count());
        // With 10 ms frames, one that takes 25 ms moves the deadline from 10 to 25 ms after its
        // start, so the next begins at once and no burst follows.
        if (nextFrame < now) nextFrame = now;  // a long frame: do not try to catch up
        _runtime.IdleUntil(nextFrame);
    }
    return frames;
}

RealTimeRunner::FrameTimes RealTimeRunner::Times() const {
    FrameTimes times;
    times.frames = _frameMs.size();
    if (_frameMs.empty()) return times;
    std::vector<float> sorted = _frameMs;
    std::sort(sorted.begin(), sorted.end());
    // Picks a measured sample, rounding the index down without interpolating: with 100 samples,
    // 0.99 gives 98.01, so index 98. The early return above guarantees at least one sample.
    auto at = [&](double q) {
        return sorted[static_cast<size_t>(q * static_cast<double>(sorted.size() - 1))];
    };
    times.p50Ms = at(0.50);
    times.p99Ms = at(0.99);
    times.maxMs = sorted.back();
    return times;
}

}  // namespace Engine
