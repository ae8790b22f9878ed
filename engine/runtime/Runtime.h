#pragma once
// One engine instance: the clock, the scene, the routines, the message queue, the platform
// services and the preference store, and the frame that drives them (its order below).
//
// A process has at most one Runtime at a time, reachable through Runtime::Current() by the
// services that the boot layer reaches statically (timers, the facade). Tests create one per
// test; the command line creates one for the process; the thread that creates it is the main
// thread. Main thread only, except PostToMainThread and messages().Post, which any thread may
// call (engine/core/Threads.h: every thread and how work crosses to the main thread).
//
//   Engine::Runtime runtime({.platform = {.dataDir = w, .packageDir = p}});
//   runtime.scene().CreateObject("Main")->AddComponent<Downloader::Main>(stages);
//   Engine::ManualClock clock(runtime);
//   clock.Frames(3);
// The frame (Runtime::Frame, driven by ManualClock in tests and RealTimeRunner on the command
// line) runs in this order, always:
//
//   1. deliver queued messages       texts posted to named objects from any thread (MessageQueue);
//                                    from the first one for a component that has not started,
//                                    they wait for phase 4
//   2. network pump                  results handed over by worker threads, then every registered
//                                    FramePump (HTTP, web requests, file fetches complete here
//                                    and call back; the routines waiting on them become due).
//                                    The HTTP network thread reads meanwhile; the HTTP pump may
//                                    wait up to its budget (HttpService::SetWaitBudget) for small
//                                    transfers that its own callbacks started
//   3. fixed steps                   FixedUpdate of every component, as many times as whole fixed
//                                    steps fit into the game time accumulated (0 while the time
//                                    scale is 0, several after a long frame)
//   4. before first frame            Start of components added since, whose object is active;
//                                    then the messages that phase 1 held, so that a message
//                                    finds every component added with its receiver subscribed
//   5. per-frame ticks               Update of every started, active component, in creation order
//   6. routines due this frame       one-frame waits asked in an earlier frame, game-time waits
//                                    whose deadline has come, waits on routines and operations
//                                    that have ended
//   7. immediate-mode GUI pass       OnGUI of every started, active component, in creation order
//   8. end of frame                  deferred destruction (OnDestroy), then scene loads, then
//                                    the log file gets the frame's info lines (Log::Flush)
//
// The boot layer's timing rules rest on this order: a step raised during a frame's ticks or
// routines is acted on at the earliest by the next frame's tick; a one-frame wait resumes in the
// next frame; a completion delivered by the pump resumes its routine in the same frame. The
// real-time runner may start the next frame early, when something has been handed over or asked
// for (RealTimeRunner::SetEarlyFrames): the order and these rules stay, only the next frame comes
// sooner. Which threads feed phases 1 and 2: engine/core/Threads.h.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <typeinfo>
#include <vector>

#include "engine/core/Routine.h"
#include "engine/core/ThreadAnnotations.h"
#include "engine/core/Time.h"
#include "engine/runtime/FramePump.h"
#include "engine/runtime/MessageQueue.h"
#include "engine/runtime/Platform.h"
#include "engine/scene/Scene.h"

namespace Engine {

class ManualClock;
class WorkerThread;

// The default bound of one object taken out of a content archive: the largest object hotboot
// publish writes (MaxObjectBytes), so every published release loads as it is.
inline constexpr uint64_t DefaultObjectLimit = 256ull << 20;

struct RuntimeSettings {
    PlatformSettings platform{};
    double fixedDeltaTime = 0.02;
    // Real time since start reads the system clock (the CLI) instead of the frames' sum (tests).
    bool realClock = false;
    // A CA bundle file for verifying HTTPS servers (empty: the system's store).
    std::string caBundle{};
    // The largest text answer (configuration, manifest, reply; decoded) and the largest archive
    // the HTTP transport takes; a larger one fails as a network error that names its setting.
    uint64_t textAnswerLimit = 16ull << 20;
    uint64_t archiveLimit = 2ull << 30;
    // The largest object (inflated) a content archive may give one load; a larger one loads as
    // nothing with an error line that names this setting.
    uint64_t objectLimit = DefaultObjectLimit;
};

class Runtime {
public:
    explicit Runtime(RuntimeSettings settings = {});
    ~Runtime();
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    // The live runtime; throws std::logic_error when there is none.
    static Runtime& Current();
    static Runtime* TryCurrent();

    // Runs one frame, in the order written at the top of this file.
    void Frame(double realDeltaSeconds);
    // The application quits: OnApplicationQuit on every component, in creation order.
    void Quit();

    Time& time() { return _time; }
    Scene& scene() { return _scene; }
    RoutineScheduler& routines() { return _routines; }
    MessageQueue& messages() { return _messages; }
    Platform& platform() { return _platform; }
    // The runtime's service of type T (the HTTP transport, file fetches, archive opening, the
    // preference store, ...), made as T(Runtime&) on first use and kept until the runtime ends.
    // Services end after the scene, in the reverse order of their creation, each with its
    // Shutdown() first when it has one (still reachable through Service<T>() meanwhile); so a
    // service that relies on another takes it in its constructor and ends before it. Asking for
    // a service that does not exist yet while the runtime ends is a programming error (throws
    // std::logic_error): nothing may start again then.
    //
    //   auto fetch = runtime.Service<Engine::FileFetcher>().Fetch("file://" + path);
    template <class T>
    T& Service();
    // The service of type T if it has been made, else nullptr; never makes one.
    template <class T>
    T* FindService();
    // Makes the services Ts... (as Service<T>() would) and starts the background thread now, so
    // that no frame pays for their creation (their threads, a library's set-up, the first page
    // faults). A run that knows what its boot will use calls it before its first frame; a
    // runtime that does not (a test's) makes each on first use all the same.
    //
    //   runtime.Prepare<Engine::HttpService, Engine::FileFetcher>();
    template <class... Ts>
    void Prepare();

    // The CA bundle file for verifying HTTPS servers (empty: the system's store).
    const std::string& caBundle() const { return _caBundle; }
    uint64_t textAnswerLimit() const { return _textAnswerLimit; }
    uint64_t archiveLimit() const { return _archiveLimit; }
    uint64_t objectLimit() const { return _objectLimit; }

    // The real-time runner's idle time between frames: waits, without spinning, until
    // `deadline`. With `wakeFrom`, it returns earlier, but not before `wakeFrom`, once something
    // has been handed over for the main thread since the last frame began (WakeMainThread, a
    // posted message), so that the next frame takes it at once; true when it returned so.
    bool IdleUntil(std::chrono::steady_clock::time_point deadline,
                   std::optional<std::chrono::steady_clock::time_point> wakeFrom = std::nullopt);

    // Any thread: `work` runs on the main thread in the next network-pump phase.
    void PostToMainThread(std::function<void()> work);
    // Any thread: something has been handed over for the main thread's next frame (by
    // PostToMainThread, or by a pump's own queue); wakes a WaitForWork.
    void WakeMainThread();
    // Main thread: the next frame has work waiting (a step the next tick acts on, a one-frame wait
    // that a chain of reads goes on after). While the real-time runner runs early frames, that
    // frame comes as soon as their gap allows instead of at the steady rate; otherwise nothing
    // changes. It never runs anything sooner than in the next frame.
    void AskForEarlyFrame() { WakeMainThread(); }
    // Main thread, between frames: waits until something has been handed over since the last
    // frame, or `timeout` has passed. For tests that wait for the real I/O of worker threads.
    void WaitForWork(std::chrono::milliseconds timeout);

    // Blocking work the frame must not wait for (durable writes, many deletes): `work` runs on
    // the runtime's background thread, after every job posted before it; once it has returned,
    // `then` runs on the main thread in a later network-pump phase (not when `work` threw: the
    // failure goes to the error log). Jobs still queued when the runtime ends are run first —
    // they may be writes that the next start relies on — but their `then` is not.
    void RunInBackground(std::function<void()> work, std::function<void()> then = {});
    // Waits until every background job posted so far has run (main thread).
    void FinishBackgroundWork();

    void AddPump(FramePump* pump);
    void RemovePump(FramePump* pump);

    bool inFrame() const { return _inFrame; }

    // The engine's real time, which frames start at and deadlines inside a frame are measured
    // against: the steady clock, or the ManualClock's own time while one drives this runtime
    // (tests). Main thread only.
    std::chrono::steady_clock::time_point Now() const;

    // Main-thread work that may go on in a later frame (handing over and reporting the files of a
    // download list that arrived together) stops for this frame at this moment of Now(): one
    // share of the frame, from its start, for all such work, wherever in the frame it runs, so
    // that a frame stays well under a millisecond however much is waiting. Each piece of such
    // work still takes at least one step a frame, so that it always moves.
    std::chrono::steady_clock::time_point DeferrableWorkDeadline() const {
        return _frameStartedAt + DeferrableWorkPerFrame;
    }
    static constexpr std::chrono::microseconds DeferrableWorkPerFrame{700};

private:
    friend class ManualClock;

    struct ServiceSlot {
        explicit ServiceSlot(const std::type_info& t) : type(&t) {}
        virtual ~ServiceSlot() = default;
        virtual void Shutdown() = 0;
        virtual void* Get() = 0;
        const std::type_info* type;
    };
    template <class T>
    struct ServiceOf final : ServiceSlot {
        explicit ServiceOf(Runtime& runtime) : ServiceSlot(typeid(T)), service(runtime) {}
        void Shutdown() override {
            if constexpr (requires(T & t) { t.Shutdown(); }) service.Shutdown();
        }
        void* Get() override { return &service; }
        T service;
    };
    void* FindSlot(const std::type_info& type);

    void RunPosted();
    WorkerThread& Background();

    Time _time;
    RoutineScheduler _routines;
    Scene _scene;
    MessageQueue _messages;
    Platform _platform;
    std::string _caBundle;
    uint64_t _textAnswerLimit;
    uint64_t _archiveLimit;
    uint64_t _objectLimit;
    std::vector<FramePump*> _pumps;
    Mutex _postedMutex;
    std::condition_variable _workArrived;
    bool _woken GUARDED_BY(_postedMutex) = false;
    std::vector<std::function<void()>> _posted GUARDED_BY(_postedMutex);
    bool _inFrame = false;
    std::chrono::steady_clock::time_point _frameStartedAt{};  // of the frame running or last run
    const ManualClock* _manualClock = nullptr;  // the one whose time Now() reads, if any
    bool _ending = false;
    // Declared last: destroyed first, while everything they call back into still exists.
    std::unique_ptr<WorkerThread> _background;
    std::vector<std::unique_ptr<ServiceSlot>> _services;  // in the order of their creation
};

template <class T>
T& Runtime::Service() {
    if (void* found = FindSlot(typeid(T))) return *static_cast<T*>(found);
    if (_ending)
        throw std::logic_error(
            std::string("a runtime service was asked for while the runtime ends: ") +
            typeid(T).name());
    auto slot = std::make_unique<ServiceOf<T>>(*this);
    T& service = slot->service;
    _services.push_back(std::move(slot));
    return service;
}

template <class T>
T* Runtime::FindService() {
    return static_cast<T*>(FindSlot(typeid(T)));
}

template <class... Ts>
void Runtime::Prepare() {
    (Service<Ts>(), ...);
    Background();
}

}  // namespace Engine
