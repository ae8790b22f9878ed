/*
 * Paces Runtime::Frame against the steady clock. Each pass of the loop runs one frame with the
 * real time since the previous one began, stores how long it took for Times to sort later, and
 * leaves the wait to Runtime::IdleUntil. Stop and keepRunning take effect only between frames.
 */
#include "engine/runtime/RealTimeRunner.h"

#include <algorithm>
#include <chrono>

#include "engine/runtime/Runtime.h"

namespace Engine {

RealTimeRunner::RealTimeRunner(Runtime& runtime, double framesPerSecond)
    : _runtime(runtime), _frameSeconds(1.0 / std::max(framesPerSecond, 1.0)) {}

uint64_t RealTimeRunner::Run(const std::function<bool()>& keepRunning) {
    using Clock = std::chrono::steady_clock;
    const auto frameLength =
        std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(_frameSeconds));
    uint64_t frames = 0;
    auto last = Clock::now();
    auto nextFrame = last;
    while (!_stop.load() && keepRunning()) {
        auto now = Clock::now();
        _runtime.Frame(std::chrono::duration<double>(now - last).count());
        last = now;
        ++frames;
        // Advances from the planned time, not from now, so that small oversleeps do not add up and
        // slow the rate.
        nextFrame += frameLength;
        const auto frameStart = now;
        now = Clock::now();
        // Past this many samples the rest go unrecorded, which bounds the memory; Times then
        // covers only the first frames.
        if (_frameMs.size() < 10'000'000)
            _frameMs.push_back(std::chrono::duration<float, std::milli>(now - frameStart).count());
        if (nextFrame < now) nextFrame = now;  // a long frame: do not try to catch up
        if (!_earlyGap) {
            _runtime.IdleUntil(nextFrame);
            continue;
        }
        if (_runtime.IdleUntil(nextFrame, frameStart + *_earlyGap)) {
            // The steady rate goes on from this early frame, a whole frame length after it.
            ++_earlyRun;
            nextFrame = Clock::now();
        }
    }
    return frames;
}

RealTimeRunner::FrameTimes RealTimeRunner::Times() const {
    FrameTimes times;
    times.frames = _frameMs.size();
    if (_frameMs.empty()) return times;
    std::vector<float> sorted = _frameMs;
    std::sort(sorted.begin(), sorted.end());
    auto at = [&](double q) {
        // The index is rounded down: with 10 samples, 0.99 * 9 = 8.91 picks index 8, the second
        // largest.
        return sorted[static_cast<size_t>(q * static_cast<double>(sorted.size() - 1))];
    };
    times.p50Ms = at(0.50);
    times.p99Ms = at(0.99);
    times.maxMs = sorted.back();
    return times;
}

}  // namespace Engine
