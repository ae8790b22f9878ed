#pragma once
// The shared runner of resumable routines and one-shot timers. Stages, the HTTP client and the
// boot driver start their routines here; nothing needs its own component to run a routine.
//
// On first use the service creates its hidden host: a scene object "TimerMgr" with hide flags
// 61 (hide and don't save), marked to survive scene loads, carrying a CoreCoroutines component.
// If that host has been destroyed, the next Run creates a new one.
//
//   TimerMgr::SetTimeout([] { RetryRead(); }, 5.0f);   // after 5 s of game time
//   auto h = TimerMgr::Run(ReadServerConfig());         // first step runs inside the call
//   TimerMgr::Stop(h);
//
// Decisions where the behaviour is open:
// - Stop with a handle that this service did not return (a routine hosted elsewhere, a stale
//   handle, or before any routine has run) does nothing; in particular it creates no host.
// - A routine that waits on the handle of a routine that failed is resumed: a failed routine has
//   ended, like one that ran out of steps or was stopped.
// - Routines run after the per-frame ticks of the frame (see engine/runtime/Runtime.h).
//
// Owners: every operation takes an optional owner tag (engine/core/OwnerGroup.h, or a WeakAnchor's
// owner()); the routine or timer then ends when that owner goes or drops its things, and its
// action never runs afterwards. A member routine of an anchored class carries its object's tag
// by itself (engine/core/Routine.h).
// Main thread only. Timer actions run at most once; a failing action ends its routine with an
// error line and nothing else.
#include <functional>
#include <memory>

#include "boot/CoreCoroutines.h"
#include "engine/core/Object.h"
#include "engine/core/Routine.h"

namespace Downloader {

class TimerMgr {
public:
    static Engine::RoutineHandle Run(Engine::Routine function, Engine::OwnerId owner = {});
    static Engine::RoutineHandle Run(std::unique_ptr<Engine::RoutineBody> function,
                                     Engine::OwnerId owner = {});
    static void Stop(Engine::RoutineHandle handle);
    // Calls `a` once after `s` seconds of game time; always in a later frame, also for s <= 0.
    static Engine::RoutineHandle SetTimeout(std::function<void()> a, float s,
                                            Engine::OwnerId owner = {});
    // Calls `a` once in the next frame.
    static Engine::RoutineHandle NextFrame(std::function<void()> a, Engine::OwnerId owner = {});
    // Calls `a` once in the numFrames-th frame after the call; inside the call when numFrames <= 0.
    static Engine::RoutineHandle WaitFrames(std::function<void()> a, int numFrames,
                                            Engine::OwnerId owner = {});

    // The current host, or nullptr before the first Run (for tests and diagnostics).
    static CoreCoroutines* Host() { return _corecoroutines.Get(); }
    // The host, made when there is none (for routines that start children on their own host).
    static CoreCoroutines& EnsureHost();

private:
    // The routines behind the three timers (the count comes first in WaitFramesRoutine).
    static Engine::Routine SetTimeoutRoutine(std::function<void()> a, float s);
    static Engine::Routine NextFrameRoutine(std::function<void()> a);
    static Engine::Routine WaitFramesRoutine(int numFrames, std::function<void()> a);

    static inline Engine::Handle<CoreCoroutines> _corecoroutines;
};

}  // namespace Downloader
