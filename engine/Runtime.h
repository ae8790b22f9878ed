#pragma once
// One engine instance: the clock, the scene, the routines, the message queue, the platform
// services and the preference store, and the frame that drives them (order in FrameLoop.h).
//
// A process has at most one Runtime at a time, reachable through Runtime::Current() by the
// services that the boot layer reaches statically (timers, the facade). Tests create one per
// test; the command line creates one for the process; the thread that creates it is the main
// thread. Main thread only, except PostToMainThread and messages().Post, which any thread may
// call (engine/Threads.h: every thread and how work crosses to the main thread).
//
//   Engine::Runtime runtime({.platform = {.dataDir = w, .packageDir = p}});
//   runtime.scene().CreateObject("Main")->AddComponent<Downloader::Main>(stages);
//   Engine::ManualClock clock(runtime);
//   clock.Frames(3);
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "engine/FramePump.h"
#include "engine/MessageQueue.h"
#include "engine/Platform.h"
#include "engine/Routine.h"
#include "engine/Scene.h"
#include "engine/Time.h"

namespace Engine {

class Preferences;
class HttpService;
class FileFetcher;
class ContentArchives;
class WorkerThread;

struct RuntimeSettings {
    PlatformSettings platform{};
    double fixedDeltaTime = 0.02;
    // Real time since start reads the system clock (the CLI) instead of the frames' sum (tests).
    bool realClock = false;
    // A CA bundle file for verifying HTTPS servers (empty: the system's store).
    std::string caBundle{};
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

    // Runs one frame, in the order written in FrameLoop.h.
    void Frame(double realDeltaSeconds);
    // The application quits: OnApplicationQuit on every component, in creation order.
    void Quit();

    Time& time() { return _time; }
    Scene& scene() { return _scene; }
    RoutineScheduler& routines() { return _routines; }
    MessageQueue& messages() { return _messages; }
    Platform& platform() { return _platform; }
    // The store in W ("preferences.json"), loaded on first use.
    Preferences& preferences();
    // The HTTP transport, created on first use: its network thread reads all the time, and each
    // frame's network pump hands over what it has received.
    HttpService& http();
    // Fetches of local files and URLs.
    FileFetcher& files();
    // Opening of content archives (a worker thread of its own), created on first use.
    ContentArchives& archives();

    // The real-time runner's idle time between frames: waits, without spinning, until
    // `deadline`.
    void IdleUntil(std::chrono::steady_clock::time_point deadline);

    // Any thread: `work` runs on the main thread in the next network-pump phase.
    void PostToMainThread(std::function<void()> work);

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

private:
    void RunPosted();

    Time _time;
    RoutineScheduler _routines;
    Scene _scene;
    MessageQueue _messages;
    Platform _platform;
    std::unique_ptr<Preferences> _preferences;
    std::string _caBundle;
    std::vector<FramePump*> _pumps;
    std::mutex _postedMutex;
    std::vector<std::function<void()>> _posted;
    bool _inFrame = false;
    // Declared last: destroyed first, while everything they call back into still exists.
    std::unique_ptr<WorkerThread> _background;
    std::unique_ptr<HttpService> _http;
    std::unique_ptr<FileFetcher> _files;
    std::unique_ptr<ContentArchives> _archives;
};

}  // namespace Engine
