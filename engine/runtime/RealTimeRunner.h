#pragma once
// Drives a runtime on the real clock for the command line: frames at a target rate, sleeping
// between them. Main thread only, except Stop.
#include <atomic>
#include <cstdint>
#include <functional>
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
