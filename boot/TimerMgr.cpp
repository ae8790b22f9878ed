/*
 * Runs routines on one shared scene component, which is created on demand and found again through
 * a static handle. The timers are small coroutines that wait and then call their action; they go
 * through Run like other routines, so their handles work with Stop as well.
 */
#include "boot/TimerMgr.h"

#include "engine/core/Threads.h"
#include "engine/runtime/Runtime.h"
#include "engine/scene/GameObject.h"

namespace Downloader {

CoreCoroutines& TimerMgr::EnsureHost() {
    ENGINE_CHECK_MAIN_THREAD();
    // A host that is already being destroyed can still be found through the handle, so it is
    // replaced rather than given new routines.
    if (CoreCoroutines* host = _corecoroutines.Get(); host && !host->destroying()) return *host;
    Engine::Scene& scene = Engine::Runtime::Current().scene();
    Engine::GameObject* go = scene.CreateObject("TimerMgr");
    go->SetHideFlags(Engine::HideFlags::HideAndDontSave);
    scene.DontDestroyOnLoad(go);
    CoreCoroutines* host = go->AddComponent<CoreCoroutines>();
    _corecoroutines = Engine::Handle<CoreCoroutines>(host);
    return *host;
}

Engine::RoutineHandle TimerMgr::Run(Engine::Routine function, Engine::OwnerId owner) {
    ENGINE_CHECK_MAIN_THREAD();
    return EnsureHost().StartRoutine(std::move(function), owner);
}

Engine::RoutineHandle TimerMgr::Run(std::unique_ptr<Engine::RoutineBody> function,
                                    Engine::OwnerId owner) {
    ENGINE_CHECK_MAIN_THREAD();
    return EnsureHost().StartRoutine(std::move(function), owner);
}

void TimerMgr::Stop(Engine::RoutineHandle handle) {
    ENGINE_CHECK_MAIN_THREAD();
    CoreCoroutines* host = _corecoroutines.Get();
    if (!host) return;
    Engine::RoutineScheduler& routines = host->gameObject().scene().routines();
    // The scheduler belongs to the scene and can hold routines of other hosts, so the host id is
    // compared before stopping.
    if (routines.HostOf(handle) == host->id()) routines.Stop(handle);
}

Engine::RoutineHandle TimerMgr::SetTimeout(std::function<void()> a, float s,
                                           Engine::OwnerId owner) {
    return Run(SetTimeoutRoutine(std::move(a), s), owner);
}

Engine::RoutineHandle TimerMgr::NextFrame(std::function<void()> a, Engine::OwnerId owner) {
    return Run(NextFrameRoutine(std::move(a)), owner);
}

Engine::RoutineHandle TimerMgr::WaitFrames(std::function<void()> a, int numFrames,
                                           Engine::OwnerId owner) {
    // With no frames to wait the action runs inside the call, unless its owner is already gone.
    return Run(WaitFramesRoutine(numFrames, std::move(a)), owner);
}

Engine::Routine TimerMgr::SetTimeoutRoutine(std::function<void()> a, float s) {
    co_await Engine::WaitSeconds{s};
    a();
}

Engine::Routine TimerMgr::NextFrameRoutine(std::function<void()> a) {
    co_await Engine::NextFrame{};
    a();
}

// The parameters are taken by value because the coroutine outlives the call that started it. With
// numFrames 2, the first step leaves 1 and suspends, the next frame leaves 0 and suspends, and the
// second frame calls the action.
Engine::Routine TimerMgr::WaitFramesRoutine(int numFrames, std::function<void()> a) {
    while (numFrames > 0) {
        --numFrames;
        co_await Engine::NextFrame{};
    }
    a();
}

}  // namespace Downloader
