/*
 * Plays a clip as a position that moves with game time, with no sound produced here. SetClip
 * derives the length from the clip's header, Play and UnPause note the current frame, and Update
 * advances the position until it wraps or stops. Changing the clip and disabling both go through
 * Stop, so neither leaves an old position behind.
 */
#include "engine/audio/AudioSource.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "engine/core/Log.h"
#include "engine/core/LogText.h"
#include "engine/core/Threads.h"
#include "engine/runtime/Runtime.h"

namespace Engine {

namespace {

std::uint64_t CurrentFrame() { return Runtime::Current().time().FrameCount(); }

}  // namespace

void AudioSource::SetClip(std::shared_ptr<const AudioClip> clip) {
    ENGINE_CHECK_MAIN_THREAD();
    Stop();
    _clip = std::move(clip);
    // Cleared before the new header is read, so a failed read cannot leave the previous clip's
    // length in force.
    _format.reset();
    if (!_clip) return;
    auto header = ReadWavHeader(_clip->bytes);
    if (!header) {
        Log::Error("The AudioSource of " + Quoted(DebugName()) + ": the audio clip " +
                   Quoted(_clip->name) + " is not a WAV that can be read (" + header.error() +
                   "); it counts as 0 s long and plays nothing. Export it again as PCM RIFF "
                   "WAVE and publish the content again");
        return;
    }
    _format = *header;
}

void AudioSource::SetVolume(float volume) {
    ENGINE_CHECK_MAIN_THREAD();
    // Checked first because std::clamp would let NaN through: its comparisons with both bounds are
    // false.
    if (std::isnan(volume)) {
        Log::Error("The AudioSource of " + Quoted(DebugName()) +
                   ": a volume that is not a number was asked for; it stays at " +
                   std::to_string(_volume) + ". Give a volume from 0 to 1");
        return;
    }
    _volume = std::clamp(volume, 0.0f, 1.0f);
}

void AudioSource::SetEnabled(bool enabled) {
    ENGINE_CHECK_MAIN_THREAD();
    _enabled = enabled;
    // Enabling again does not resume playback; that takes a new Play.
    if (!enabled) Stop();
}

void AudioSource::Play() {
    ENGINE_CHECK_MAIN_THREAD();
    if (!_enabled) {
        Log::Error("The AudioSource of " + Quoted(DebugName()) +
                   " is disabled and cannot play; enable it first");
        return;
    }
    // Rewinds even when already playing, so a second Play restarts the clip.
    _time = 0;
    if (!_clip) {
        _state = State::Stopped;
        return;
    }
    _state = State::Playing;
    _startFrame = CurrentFrame();
}

void AudioSource::Stop() {
    ENGINE_CHECK_MAIN_THREAD();
    _state = State::Stopped;
    _time = 0;
}

void AudioSource::Pause() {
    ENGINE_CHECK_MAIN_THREAD();
    if (_state == State::Playing) _state = State::Paused;
}

void AudioSource::UnPause() {
    ENGINE_CHECK_MAIN_THREAD();
    if (_state != State::Paused) return;
    _state = State::Playing;
    _startFrame = CurrentFrame();
}

void AudioSource::Update() {
    if (_state != State::Playing || CurrentFrame() == _startFrame) return;
    const double length = this->length();
    _time += Runtime::Current().time().DeltaTime();
    if (_time < length) return;
    // At 1.95 s of a 2 s clip, a delta of 0.1 gives 2.05, which wraps to 0.05. fmod also copes
    // with a delta that spans several loops. The length test keeps it from dividing by zero, which
    // would make the position NaN.
    if (_loop && length > 0)
        _time = std::fmod(_time, length);
    else
        Stop();
}

std::unique_ptr<Component> AudioSource::Clone() const {
    // State, position and start frame keep their defaults. The clip is shared with the original,
    // not copied, and its parsed header comes along, so nothing is read again.
    auto clone = std::make_unique<AudioSource>();
    clone->_clip = _clip;
    clone->_format = _format;
    clone->_loop = _loop;
    clone->_volume = _volume;
    clone->_mute = _mute;
    clone->_enabled = _enabled;
    return clone;
}

}  // namespace Engine
