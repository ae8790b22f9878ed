#pragma once
// An audio source: a component that plays one audio clip on game time. The engine has no sound
// output yet, so playing is a state machine: the clip's length comes from the WAV header of
// its bytes (WavHeader.h), and the playback position advances by the frame's game delta time
// in Update while the source plays, so `isPlaying` turns false once a clip that does not loop
// has played through. This state machine is the one place a device driver will read: the
// clip's samples from format(), the position from time(), the level from volume() and mute(),
// whether to sound at all from state(). A driver adds output; it never keeps a playing state of
// its own.
//
//   auto* source = go->AddComponent<Engine::AudioSource>();
//   source->SetClip(clip);        // reads the header; stops and rewinds
//   source->SetLoop(false);
//   source->Play();               // from the start; isPlaying() until the length has passed
//
// States: Stopped (position 0), Playing, Paused (position kept). Play starts from 0 in any
// state; Pause pauses a playing source; UnPause resumes a paused one; Stop stops and rewinds.
// - Time: the frame in which Play or UnPause is called adds nothing, so a source started at
//   game time t has played exactly (game time now − t) later on. The position stands still
//   while the time scale is 0 and while the source's object is inactive (no Update runs then).
// - The end: in the first Update in which the position reaches the length, a source that does
//   not loop stops (isPlaying false, position 0); one that loops goes on from the time past the
//   end. A length of 0 (no clip, or a header that cannot be read) leaves nothing to play: the
//   first Update after Play stops it, looping or not.
// - A clip whose bytes are not a WAV that can be read counts as 0 s long; SetClip writes one
//   error line that names it and says what to do. Without a clip, Play leaves the source
//   stopped and writes nothing (whoever chose the missing clip reports it).
// - Volume is kept within 0..1 (a value outside is clamped; NaN leaves it as it was, with an
//   error line). Mute silences without changing the volume.
// - Disabling the component (SetEnabled(false)) stops it; a disabled source does not play
//   (Play writes an error line and does nothing): enable it first.
// Main thread only. Hold it across frames by Handle<AudioSource>, like every component.
#include <cstdint>
#include <memory>
#include <optional>

#include "engine/audio/WavHeader.h"
#include "engine/scene/AudioClip.h"
#include "engine/scene/Component.h"

namespace Engine {

class AudioSource final : public Component {
public:
    enum class State { Stopped, Playing, Paused };

    const std::shared_ptr<const AudioClip>& clip() const { return _clip; }
    // Stops and rewinds, then reads the new clip's header for its length.
    void SetClip(std::shared_ptr<const AudioClip> clip);
    // The clip's header, when it has been read; nullopt without a clip or for an unreadable one.
    const std::optional<WavFormat>& format() const { return _format; }
    // Seconds: the clip's length from its header, 0 without one.
    double length() const { return _format ? _format->lengthSeconds : 0.0; }

    bool loop() const { return _loop; }
    void SetLoop(bool loop) { _loop = loop; }

    float volume() const { return _volume; }
    void SetVolume(float volume);
    bool mute() const { return _mute; }
    void SetMute(bool mute) { _mute = mute; }

    bool enabled() const { return _enabled; }
    // False stops the source.
    void SetEnabled(bool enabled);

    State state() const { return _state; }
    bool isPlaying() const { return _state == State::Playing; }
    // The playback position in seconds of game time, 0..length.
    double time() const { return _time; }

    void Play();
    void Stop();
    void Pause();
    void UnPause();

    void Update() override;

    // The clone keeps clip, loop, volume, mute and enabled, and starts stopped.
    std::unique_ptr<Component> Clone() const override;

private:
    std::shared_ptr<const AudioClip> _clip;
    std::optional<WavFormat> _format;
    bool _loop = false;
    float _volume = 1.0f;
    bool _mute = false;
    bool _enabled = true;
    State _state = State::Stopped;
    double _time = 0;
    // The frame in which the source last started or resumed: it adds no time in that frame.
    std::uint64_t _startFrame = 0;
};

}  // namespace Engine
