#pragma once
// Drives a runtime in tests: frames with chosen real-time deltas, deterministic, no waiting.
// While it lives, the runtime's real time (Runtime::Now: when a frame starts, and what the
// work that can wait measures itself against) is this clock's own, which moves only when the
// test says so: by each frame's delta, and by Advance for the cost of work inside a frame. So a
// test states exact deadlines, whatever the machine. Main thread only.
//
//   Engine::ManualClock clock(runtime);
//   clock.Seconds(5.0);   // 300 frames of 1/60 s
//   clock.Advance(std::chrono::microseconds(300));   // inside a handler: it took 300 us
#include <chrono>

namespace Engine {

class Runtime;

// Advances a runtime frame by frame with chosen real-time deltas; deterministic, no waiting.
// At most one on its own time drives a runtime at a time; it ends before the runtime does.
class ManualClock {
public:
    static constexpr double DefaultFrame = 1.0 / 60.0;
    using TimePoint = std::chrono::steady_clock::time_point;

    // Where the runtime's real time comes from while this clock drives it.
    enum class RealTime {
        Manual,  // this clock's own time (tests)
        Steady,  // the steady clock: a benchmark that measures what frames really cost
    };

    // Throws std::logic_error when another ManualClock drives `runtime` on its own time already.
    explicit ManualClock(Runtime& runtime, RealTime realTime = RealTime::Manual);
    ~ManualClock();
    ManualClock(const ManualClock&) = delete;
    ManualClock& operator=(const ManualClock&) = delete;

    // Each frame starts `realDeltaSeconds` after the one before it started, or when the work of
    // the one before ended (Advance) if that was later; the first frame starts at the delta.
    void Frame(double realDeltaSeconds = DefaultFrame);
    void Frames(int count, double realDeltaSeconds = DefaultFrame);
    // Runs frames of `frameSeconds` until `seconds` of real time have passed (the last frame
    // may be shorter, so the total is exact).
    void Seconds(double seconds, double frameSeconds = DefaultFrame);

    // This clock's time: it starts at the clock's epoch (TimePoint{}), before any frame.
    TimePoint Now() const { return _now; }
    // Moves this clock's time on by `by` without running a frame: the cost of work that a test
    // stands in for (a handler that takes 300 us of its frame). Negative values count as 0.
    void Advance(std::chrono::nanoseconds by);

private:
    Runtime& _runtime;
    RealTime _realTime;
    TimePoint _now{};
    TimePoint _frameStartedAt{};  // of the last frame run
};

}  // namespace Engine
