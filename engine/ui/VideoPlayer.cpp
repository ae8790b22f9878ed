/*
 * Moves a playback position forward on game time. Play sets the flag that Update tests on each
 * call; Pause and Stop clear it, and only Play and Update invoke events.
 */
#include "engine/ui/VideoPlayer.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "engine/core/Log.h"
#include "engine/core/LogText.h"
#include "engine/runtime/Runtime.h"

namespace Engine {

void VideoPlayer::SetClip(std::shared_ptr<const VideoClip> clip) {
    ENGINE_CHECK_MAIN_THREAD();
    _clip = std::move(clip);
    Stop();
}

void VideoPlayer::SetTime(double seconds) {
    // NaN is dropped because clamp would let it through; the inner max keeps the upper bound at 0
    // or more, as clamp requires.
    if (!std::isnan(seconds)) _time = std::clamp(seconds, 0.0, std::max(_length, 0.0));
}

void VideoPlayer::Play() {
    ENGINE_CHECK_MAIN_THREAD();
    if (_isPlaying) return;
    if (!_clip) {
        Log::Error("The VideoPlayer of " + Quoted(DebugName()) + " has no clip; nothing plays");
        return;
    }
    _isPlaying = true;
    started.Invoke(this);
}

void VideoPlayer::Pause() { _isPlaying = false; }

void VideoPlayer::Stop() {
    _isPlaying = false;
    _time = 0;
}

void VideoPlayer::Update() {
    if (!_isPlaying) return;
    _time += Runtime::Current().time().DeltaTime();
    if (_time < _length) return;
    if (_isLooping && _length > 0) {
        // Keeps the overshoot: with length 10, a time of 10.2 goes on at 0.2, and 25 at 5.
        _time = std::fmod(_time, _length);
    } else {
        _time = std::max(_length, 0.0);
        _isPlaying = false;
    }
    // Comes last, so listeners see the final time and playing state.
    loopPointReached.Invoke(this);
}

std::unique_ptr<Component> VideoPlayer::Clone() const {
    auto clone = std::make_unique<VideoPlayer>();
    clone->_clip = _clip;
    clone->_length = _length;
    clone->_isLooping = _isLooping;
    return clone;
}

}  // namespace Engine
