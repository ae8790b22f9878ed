/*
 * Plays a clip as a voice of the mixer or, without a voice, as a position advanced by game time.
 * Play drops the old voice and calls StartVoice, which asks the output for decoded samples; while
 * they are not ready, _voicePending makes Update ask again each frame. Once a voice exists, Update
 * copies its progress into _time and stops the source at its end. The setters change the source's
 * own fields first and then hand them over through SyncVoice, so a voice started later begins with
 * the current values.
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

// The runtime's output while a device plays, else nullptr.
AudioOutput* PlayingOutput() {
    AudioOutput* output = Runtime::Current().FindService<AudioOutput>();
    return output && output->playing() ? output : nullptr;
}

}  // namespace

AudioSource::~AudioSource() { EndVoice(); }

void AudioSource::SetClip(std::shared_ptr<const AudioClip> clip) {
    ENGINE_CHECK_MAIN_THREAD();
    Stop();
    _clip = std::move(clip);
    _info.reset();
    if (!_clip) return;
    auto info = ReadClipInfo(_clip->bytes);
    if (!info) {
        Log::Error("The AudioSource of " + Quoted(DebugName()) + ": the audio clip " +
                   Quoted(_clip->name) + " is not a clip that can be read (" + info.error() +
                   "); it counts as 0 s long and plays nothing. Export it again as PCM WAV, Ogg "
                   "Vorbis or Opus and publish the content again");
        return;
    }
    _info = *info;
    // Decoding starts now, so that a later Play finds the samples there.
    if (AudioOutput* output = PlayingOutput()) {
        std::shared_ptr<const DecodedClip> unused;
        static_cast<void>(output->Decoded(_clip, unused));
    }
}

void AudioSource::SetVolume(float volume) {
    ENGINE_CHECK_MAIN_THREAD();
    // std::clamp would let NaN through, since every comparison with it is false, so it is turned
    // away first.
    if (std::isnan(volume)) {
        Log::Error("The AudioSource of " + Quoted(DebugName()) +
                   ": a volume that is not a number was asked for; it stays at " +
                   std::to_string(_volume) + ". Give a volume from 0 to 1");
        return;
    }
    _volume = std::clamp(volume, 0.0f, 1.0f);
    SyncVoice();
}

void AudioSource::SetLoop(bool loop) {
    ENGINE_CHECK_MAIN_THREAD();
    _loop = loop;
    SyncVoice();
}

void AudioSource::SetMute(bool mute) {
    ENGINE_CHECK_MAIN_THREAD();
    _mute = mute;
    SyncVoice();
}

void AudioSource::SetEnabled(bool enabled) {
    ENGINE_CHECK_MAIN_THREAD();
    _enabled = enabled;
    if (!enabled) Stop();
}

void AudioSource::Play() {
    ENGINE_CHECK_MAIN_THREAD();
    if (!_enabled) {
        Log::Error("The AudioSource of " + Quoted(DebugName()) +
                   " is disabled and cannot play; enable it first");
        return;
    }
    // StartVoice overwrites _voice, so the earlier voice is stopped first; otherwise its id would
    // be lost and nothing here could stop it.
    EndVoice();
    _time = 0;
    if (!_clip) {
        _state = State::Stopped;
        return;
    }
    _state = State::Playing;
    _startFrame = CurrentFrame();
    // Without readable headers the state is still Playing, but length() is 0, so Update stops the
    // source in a later frame.
    if (_info) StartVoice();
}

void AudioSource::Stop() {
    ENGINE_CHECK_MAIN_THREAD();
    EndVoice();
    _state = State::Stopped;
    _time = 0;
}

void AudioSource::Pause() {
    ENGINE_CHECK_MAIN_THREAD();
    // A pause during decoding leaves _voicePending set; Update asks for the samples again only
    // after UnPause.
    if (_state == State::Playing) _state = State::Paused;
    SyncVoice();
}

void AudioSource::UnPause() {
    ENGINE_CHECK_MAIN_THREAD();
    if (_state != State::Paused) return;
    _state = State::Playing;
    _startFrame = CurrentFrame();
    SyncVoice();
}

AudioOutput::VoiceSettings AudioSource::VoiceSettings() const {
    return {_mute ? 0.0f : _volume, _loop, _state == State::Paused};
}

void AudioSource::StartVoice() {
    AudioOutput* output = PlayingOutput();
    if (!output) return;
    std::shared_ptr<const DecodedClip> samples;
    switch (output->Decoded(_clip, samples)) {
        case AudioOutput::DecodeState::Decoding:
            _output = output;
            _voicePending = true;
            return;
        case AudioOutput::DecodeState::Failed:
            _voicePending = false;  // plays on game time, silently; the output said why
            return;
        case AudioOutput::DecodeState::Ready:
            _output = output;
            _voicePending = false;
            _voice = output->StartVoice(std::move(samples), VoiceSettings());
            return;
    }
}

void AudioSource::EndVoice() {
    if (_output && _voice != 0) _output->StopVoice(_voice);
    _voice = 0;
    _voicePending = false;
    _output = nullptr;
}

void AudioSource::SyncVoice() {
    if (_output && _voice != 0) _output->SetVoice(_voice, VoiceSettings());
}

void AudioSource::Update() {
    if (_state != State::Playing) return;
    if (_voicePending) {
        StartVoice();
        // A failed decode clears the flag without giving a voice, so the source goes on below on
        // game time.
        if (_voicePending) return;  // still decoding: the device has played nothing yet
    }
    if (_voice != 0) {
        const auto progress = _output->VoiceProgress(_voice);
        if (!progress || progress->ended) {
            Stop();
            return;
        }
        // The cap keeps time() within 0..length() even if the samples run longer than the headers
        // say.
        _time = std::min(progress->seconds, length());
        return;
    }
    if (CurrentFrame() == _startFrame) return;
    const double length = this->length();
    _time += Runtime::Current().time().DeltaTime();
    if (_time < length) return;
    // With a length of 2 s, a time of 1.9 s and a delta of 0.25 s, a loop goes on at 0.15 s. A
    // length of 0 must not reach fmod, which would give NaN, so it stops even a looping source.
    if (_loop && length > 0)
        _time = std::fmod(_time, length);
    else
        Stop();
}

std::unique_ptr<Component> AudioSource::Clone() const {
    // State, position and voice keep their defaults: with a copied _voice, ending one source would
    // stop the other's sound.
    auto clone = std::make_unique<AudioSource>();
    clone->_clip = _clip;
    clone->_info = _info;
    clone->_loop = _loop;
    clone->_volume = _volume;
    clone->_mute = _mute;
    clone->_enabled = _enabled;
    return clone;
}

}  // namespace Engine
