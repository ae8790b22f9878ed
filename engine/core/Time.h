#pragma once
// The engine's clock as the rest of the system reads it: frame delta time (scaled by the time
// scale), game time, real time since start, the fixed step length and the frame number.
// Owned by the Runtime, which advances it once per frame; everything else only reads it.
// Main thread only.
#include <chrono>
#include <cstdint>
#include <optional>

#include "engine/core/Threads.h"

namespace Engine {

class Time {
public:
    // The frame's delta time in seconds of game time; while fixed steps run, the fixed step
    // length (so a fixed-step handler reads its own step).
    double DeltaTime() const { return _inFixedStep ? _fixedDeltaTime : _deltaTime; }
    // The frame's delta time in real seconds, capped at MaximumDeltaTime.
    double UnscaledDeltaTime() const { return _unscaledDeltaTime; }
    // Seconds of game time since start: the sum of the frames' scaled delta times.
    double GameTime() const { return _gameTime; }
    // Seconds of real time since the runtime started. On the real-time runner this reads the
    // system's monotonic clock at the moment of the call; on the manual clock it is the sum of
    // the real time the test gave the frames.
    double RealtimeSinceStartup() const;
    // Frames begun so far; 0 before the first frame.
    uint64_t FrameCount() const { return _frameCount; }

    double TimeScale() const { return _timeScale; }
    // 0 stops game time (and so fixed steps and timed waits); negative values count as 0.
    void SetTimeScale(double scale) {
        ENGINE_CHECK_MAIN_THREAD();
        _timeScale = scale > 0 ? scale : 0;
    }

    double FixedDeltaTime() const { return _fixedDeltaTime; }
    void SetFixedDeltaTime(double seconds) {
        ENGINE_CHECK_MAIN_THREAD();
        _fixedDeltaTime = seconds > 1e-4 ? seconds : 1e-4;
    }

    // A frame longer than this (a stall, a debugger) counts as this long, so that game time and
    // the number of fixed steps stay bounded.
    double MaximumDeltaTime() const { return _maximumDeltaTime; }
    void SetMaximumDeltaTime(double seconds) {
        ENGINE_CHECK_MAIN_THREAD();
        _maximumDeltaTime = seconds > 0 ? seconds : 0;
    }

    bool InFixedStep() const { return _inFixedStep; }

private:
    friend class Runtime;

    void BeginFrame(double realDeltaSeconds);
    void UseRealClock() { _realStart = std::chrono::steady_clock::now(); }

    double _deltaTime = 0;
    double _unscaledDeltaTime = 0;
    double _gameTime = 0;
    double _realTime = 0;
    uint64_t _frameCount = 0;
    double _timeScale = 1;
    double _fixedDeltaTime = 0.02;
    double _maximumDeltaTime = 1.0 / 3.0;
    double _fixedAccumulator = 0;
    bool _inFixedStep = false;
    std::optional<std::chrono::steady_clock::time_point> _realStart;
};

}  // namespace Engine
