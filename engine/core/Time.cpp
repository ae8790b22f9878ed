/*
 * Advances the clock one frame at a time; real time is read from the monotonic clock once a start
 * point is set, otherwise from the summed frame times.
 */
#include "engine/core/Time.h"
#include "engine/core/Threads.h"

#include <algorithm>

namespace Engine {

double Time::RealtimeSinceStartup() const {
    ENGINE_CHECK_MAIN_THREAD();
    if (_realStart)
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - *_realStart)
            .count();
    return _realTime;
}

void Time::BeginFrame(double realDeltaSeconds) {
    ENGINE_CHECK_MAIN_THREAD();
    realDeltaSeconds = std::max(realDeltaSeconds, 0.0);
    ++_frameCount;
    _realTime += realDeltaSeconds;
    // Only the game-side values are capped: at the default cap, a 2 s frame adds 2 to _realTime
    // but 1/3 to _gameTime.
    _unscaledDeltaTime = std::min(realDeltaSeconds, _maximumDeltaTime);
    _deltaTime = _unscaledDeltaTime * _timeScale;
    _gameTime += _deltaTime;
    _fixedAccumulator += _deltaTime;
}

}  // namespace Engine
