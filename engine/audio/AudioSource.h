#pragma once
// An audio source: a component that plays one audio clip (WAV, Ogg Vorbis or Opus: ClipDecoder.h).
// Where the runtime's AudioOutput has a sound device, playing is a voice of its mixer, and the
// source's state follows what the device has played: the position is the voice's, and a source
// that does not loop stops in the first Update after the device has played it through. Without
// a device, playing is a state machine on game time: the position advances by the frame's game
// delta time in Update while the source plays, so `isPlaying` turns false once a clip that does
// not loop has played for its length (read from the clip's headers).
//
//   auto* source = go->AddComponent<Engine::AudioSource>();
//   source->SetClip(clip);        // reads the headers (and starts decoding, with a device)
//   source->SetLoop(false);
//   source->Play();               // from the start; isPlaying() until it has played through
//
// States: Stopped (position 0), Playing, Paused (position kept). Play starts from 0 in any
// state; Pause pauses a playing source; UnPause resumes a paused one; Stop stops and rewinds.
// - Time without a device: the frame in which Play or UnPause is called adds nothing, so a
//   source started at game time t has played exactly (game time now − t) later on. The position
//   stands still while the time scale is 0 and while the source's object is inactive (no Update
//   runs then).
// - Time with a device: the position is the device's, in seconds of the clip; it is 0 until the
//   clip has been decoded (the decoder thread's work, started by SetClip) and the device has
//   begun it. Volume, mute, loop, pause and stop reach the voice at once, not at the next frame.
// - The end: in the first Update in which the position reaches the length, a source that does
//   not loop stops (isPlaying false, position 0); one that loops goes on from the time past the
//   end. A length of 0 (no clip, or headers that cannot be read) leaves nothing to play: the
//   first Update after Play stops it, looping or not.
// - A clip whose bytes are not a clip that can be read counts as 0 s long; SetClip writes one
//   error line that names it and says what to do. Without a clip, Play leaves the source
//   stopped and writes nothing (whoever chose the missing clip reports it).
// - Volume is kept within 0..1 (a value outside is clamped; NaN leaves it as it was, with an
//   error line). Mute silences without changing the volume. The listener's volume
//   (AudioListener) scales every source.
// - Disabling the component (SetEnabled(false)) stops it; a disabled source does not play
//   (Play writes an error line and does nothing): enable it first.
// Main thread only. Hold it across frames by Handle<AudioSource>, like every component.
#include <cstdint>
#include <memory>
#include <optional>

#include "engine/audio/AudioOutput.h"
#include "engine/audio/ClipDecoder.h"
#include "engine/scene/AudioClip.h"
#include "engine/scene/Component.h"

namespace Engine {

class AudioSource final : public Component {
public:
    enum class State { Stopped, Playing, Paused };

    const std::shared_ptr<const AudioClip>& clip() const { return _clip; }
    // Stops and rewinds, then reads the new clip's headers for its length.
    void SetClip(std::shared_ptr<const AudioClip> clip);
    // What the clip's headers say, when they have been read; nullopt without a clip or for an
    // unreadable one.
    const std::optional<ClipInfo>& info() const { return _info; }
    // Seconds: the clip's length from its headers, 0 without them.
    double length() const { return _info ? _info->lengthSeconds : 0.0; }

    bool loop() const { return _loop; }
    void SetLoop(bool loop);

    float volume() const { return _volume; }
    void SetVolume(float volume);
    bool mute() const { return _mute; }
    void SetMute(bool mute);

    bool enabled() const { return _enabled; }
    // False stops the source.
    void SetEnabled(bool enabled);

    State state() const { return _state; }
    bool isPlaying() const { return _state == State::Playing; }
    // The playback position in seconds, 0..length: of game time, or what the device has played.
    double time() const { return _time; }
    // True while a sound device plays this source (a voice of the mixer).
    bool sounding() const { return _voice != 0; }

    void Play();
    void Stop();
    void Pause();
    void UnPause();

    void Update() override;
    ~AudioSource() override;

    // The clone keeps clip, loop, volume, mute and enabled, and starts stopped.
    std::unique_ptr<Component> Clone() const override;

private:
    // With a device: starts the voice when the clip's samples are there, else leaves the start
    // pending for Update.
    void StartVoice();
    void EndVoice();
    // The voice takes the source's volume, mute, loop and pause.
    void SyncVoice();
    AudioOutput::VoiceSettings VoiceSettings() const;

    std::shared_ptr<const AudioClip> _clip;
    std::optional<ClipInfo> _info;
    bool _loop = false;
    float _volume = 1.0f;
    bool _mute = false;
    bool _enabled = true;
    State _state = State::Stopped;
    double _time = 0;
    // The frame in which the source last started or resumed: it adds no time in that frame.
    std::uint64_t _startFrame = 0;
    // The output that plays this source, while it does (it outlives every scene object).
    AudioOutput* _output = nullptr;
    AudioOutput::VoiceId _voice = 0;
    // Playing, with the device, while the clip is still being decoded.
    bool _voicePending = false;
};

}  // namespace Engine
