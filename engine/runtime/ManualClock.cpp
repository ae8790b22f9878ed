/*
 * Steps the runtime synchronously, one Frame call after another.
 */
#include "engine/runtime/ManualClock.h"

#include <algorithm>

#include "engine/runtime/Runtime.h"

namespace Engine {

void ManualClock::Frame(double realDeltaSeconds) { _runtime.Frame(realDeltaSeconds); }

void ManualClock::Frames(int count, double realDeltaSeconds) {
    for (int i = 0; i < count; ++i) _runtime.Frame(realDeltaSeconds);
}

void ManualClock::Seconds(double seconds, double frameSeconds) {
    double left = seconds;
    // Repeated subtraction can leave a tiny rounding residue; the tolerance keeps it from running
    // as an extra, near-empty frame.
    while (left > 1e-12) {
        double dt = std::min(frameSeconds, left);
        _runtime.Frame(dt);
        left -= dt;
    }
}

}  // namespace Engine
