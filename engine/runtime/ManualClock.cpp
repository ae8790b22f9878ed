/*
 * Steps a runtime through frames on a hand-moved time line. Seconds and Frames both go through
 * Frame, which sets the clock before running the runtime's frame, so work inside it sees the new
 * time; Advance then pushes that time on.
 */
#include "engine/runtime/ManualClock.h"

#include <algorithm>
#include <stdexcept>

#include "engine/core/Threads.h"
#include "engine/runtime/Runtime.h"

namespace Engine {

ManualClock::ManualClock(Runtime& runtime, RealTime realTime)
    : _runtime(runtime), _realTime(realTime) {
    ENGINE_CHECK_MAIN_THREAD();
    if (_realTime == RealTime::Manual && _runtime._manualClock)
        throw std::logic_error("a manual clock drives this runtime already; use that one");
    if (_realTime == RealTime::Manual) _runtime._manualClock = this;
}

ManualClock::~ManualClock() {
    ENGINE_CHECK_MAIN_THREAD();
    // A Steady clock never registered itself, so its end leaves another clock's registration in
    // place.
    if (_runtime._manualClock == this) _runtime._manualClock = nullptr;
}

void ManualClock::Frame(double realDeltaSeconds) {
    ENGINE_CHECK_MAIN_THREAD();
    const auto delta = std::chrono::round<std::chrono::nanoseconds>(
        std::chrono::duration<double>(std::max(realDeltaSeconds, 0.0)));
    // With 10 ms frames, an Advance of 25 ms inside one makes the next start at 25 ms, not 10;
    // time never runs back.
    _now = std::max(_now, _frameStartedAt + delta);
    _frameStartedAt = _now;
    _runtime.Frame(realDeltaSeconds);
}

void ManualClock::Frames(int count, double realDeltaSeconds) {
    for (int i = 0; i < count; ++i) Frame(realDeltaSeconds);
}

void ManualClock::Seconds(double seconds, double frameSeconds) {
    double left = seconds;
    // The tolerance keeps a rounding remainder of the subtractions from running one more, almost
    // empty frame.
    while (left > 1e-12) {
        double dt = std::min(frameSeconds, left);
        Frame(dt);
        left -= dt;
    }
}

void ManualClock::Advance(std::chrono::nanoseconds by) {
    ENGINE_CHECK_MAIN_THREAD();
    _now += std::max(by, std::chrono::nanoseconds::zero());
}

}  // namespace Engine
