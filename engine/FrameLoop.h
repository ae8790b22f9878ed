#pragma once
// Driving the engine's frames: a manual clock for tests and a real-time runner for the command
// line. Both call Runtime::Frame, which runs one frame in this order, always:
//
//   1. deliver queued messages       texts posted to named objects from any thread (MessageQueue)
//   2. network pump                  results handed over by worker threads, then every registered
//                                    FramePump (HTTP, web requests, file fetches complete here
//                                    and call back; the routines waiting on them become due).
//                                    The HTTP network thread reads meanwhile; the HTTP pump may
//                                    wait up to its budget (HttpService::SetWaitBudget) for small
//                                    transfers that its own callbacks started
//   3. fixed steps                   FixedUpdate of every component, as many times as whole fixed
//                                    steps fit into the game time accumulated (0 while the time
//                                    scale is 0, several after a long frame)
//   4. before first frame            Start of components added since, whose object is active
//   5. per-frame ticks               Update of every started, active component, in creation order
//   6. routines due this frame       one-frame waits asked in an earlier frame, game-time waits
//                                    whose deadline has come, waits on routines and operations
//                                    that have ended
//   7. end of frame                  deferred destruction (OnDestroy), then scene loads, then
//                                    the log file gets the frame's info lines (Log::Flush)
//
// The boot layer's timing rules rest on this order: a step raised during a frame's ticks or
// routines is acted on at the earliest by the next frame's tick; a one-frame wait resumes in the
// next frame; a completion delivered by the pump resumes its routine in the same frame. Which
// threads feed phases 1 and 2: engine/Threads.h.
#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

namespace Engine {

class Runtime;

// Advances a runtime frame by frame with chosen real-time deltas; deterministic, no waiting.
class ManualClock {
public:
    static constexpr double DefaultFrame = 1.0 / 60.0;

    explicit ManualClock(Runtime& runtime) : _runtime(runtime) {}

    void Frame(double realDeltaSeconds = DefaultFrame);
    void Frames(int count, double realDeltaSeconds = DefaultFrame);
    // Runs frames of `frameSeconds` until `seconds` of real time have passed (the last frame
    // may be shorter, so the total is exact).
    void Seconds(double seconds, double frameSeconds = DefaultFrame);

private:
    Runtime& _runtime;
};

// Runs frames at a target rate on the real clock, sleeping between frames (never spinning),
// until `keepRunning` returns false or Stop() is called (from any thread or a signal handler).
class RealTimeRunner {
public:
    explicit RealTimeRunner(Runtime& runtime, double framesPerSecond = 60.0);

    // Returns the number of frames run.
    uint64_t Run(const std::function<bool()>& keepRunning);
    void Stop() { _stop.store(true); }

    // How long the frames took on the main thread (work only, not the sleep between frames).
    struct FrameTimes {
        uint64_t frames = 0;
        double p50Ms = 0, p99Ms = 0, maxMs = 0;
    };
    FrameTimes Times() const;

private:
    Runtime& _runtime;
    double _frameSeconds;
    std::atomic<bool> _stop{false};
    std::vector<float> _frameMs;
};

}  // namespace Engine
