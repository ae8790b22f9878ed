#pragma once
// Drives a runtime on the real clock for the command line: frames at a target rate, sleeping
// between them; while early frames are on, a frame also starts as soon as something is handed
// over for the main thread (a completion, a posted message), at most one every minimum gap, so
// that a chain of short reads does not wait a whole frame for each of its links. Every frame
// still runs all of its phases in their order (Runtime.h), so what is acted on "at the earliest
// on the next tick" still waits for the next frame: it only comes sooner. Main thread only,
// except Stop.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace Engine {

class Runtime;

// Runs frames at a target rate on the real clock, sleeping between frames (never spinning),
// until `keepRunning` returns false or Stop() is called (from any thread or a signal handler).
class RealTimeRunner {
public:
    explicit RealTimeRunner(Runtime& runtime, double framesPerSecond = 60.0);

    // Returns the number of frames run.
    uint64_t Run(const std::function<bool()>& keepRunning);
    void Stop() { _stop.store(true); }

    // Early frames on (`minimumGap` between the starts of two frames, at least) or off (the
    // steady rate alone). Off unless set; may be changed between frames (from keepRunning, or a
    // handler inside a frame): it holds from the next idle time on.
    void SetEarlyFrames(std::optional<std::chrono::microseconds> minimumGap) {
        _earlyGap = minimumGap;
    }
    bool earlyFrames() const { return _earlyGap.has_value(); }
    // How many frames started before their turn at the steady rate, woken by work.
    uint64_t earlyFramesRun() const { return _earlyRun; }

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
    std::optional<std::chrono::microseconds> _earlyGap;
    uint64_t _earlyRun = 0;
    std::vector<float> _frameMs;
};

}  // namespace Engine
