#pragma once
// Drives a runtime in tests: frames with chosen real-time deltas, deterministic, no waiting.
// Main thread only.
//
//   Engine::ManualClock clock(runtime);
//   clock.Seconds(5.0);   // 300 frames of 1/60 s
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

}  // namespace Engine
