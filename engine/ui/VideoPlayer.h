#pragma once
// A video player: plays a clip out of a content archive on game time. The engine decodes no
// video; the player keeps the clip, the playing state and the time, which advances by the
// frame's game delta time in Update while it plays (so it stands still while its object is
// inactive or the time scale is 0). A clip carries no length, so the player is told it
// (SetLength, seconds), e.g. from the content's own data.
//
//   _loop = player->loopPointReached.AddListener([](Engine::VideoPlayer* p) { ... });
//   player->SetClip(clip);
//   player->SetLength(12.5);
//   player->Play();
//
// Events:
// - started: invoked by Play when playback begins (from stopped or paused).
// - loopPointReached: invoked in the Update in which the time reaches the length. A looping
//   player goes on from the time past the end (at most one event per frame); one that does not
//   loop stops at the length, with isPlaying false. With a length of 0 or less there is nothing
//   to loop: the first Update reaches the loop point and stops, looping or not.
// Main thread only.
#include <memory>

#include "engine/scene/Component.h"
#include "engine/scene/UiEvent.h"
#include "engine/scene/VideoClip.h"

namespace Engine {

class VideoPlayer final : public Component {
public:
    UiEvent<VideoPlayer*> started{"VideoPlayer.started"};
    UiEvent<VideoPlayer*> loopPointReached{"VideoPlayer.loopPointReached"};

    const std::shared_ptr<const VideoClip>& clip() const { return _clip; }
    // A new clip stops the player and rewinds it.
    void SetClip(std::shared_ptr<const VideoClip> clip);

    // The clip's length in seconds.
    double length() const { return _length; }
    void SetLength(double seconds) { _length = seconds; }

    bool isLooping() const { return _isLooping; }
    void SetLooping(bool looping) { _isLooping = looping; }

    bool isPlaying() const { return _isPlaying; }
    // The playback position in seconds, 0..length.
    double time() const { return _time; }
    // Seeks; clamped into 0..length.
    void SetTime(double seconds);

    // Starts or resumes playback and invokes started; does nothing while playing. Without a
    // clip nothing plays, with one error line.
    void Play();
    // Stops where it is; Play resumes from there.
    void Pause();
    // Stops and rewinds to 0.
    void Stop();

    void Update() override;

    // The clone keeps clip, length and looping, and starts stopped at 0 with events without
    // listeners.
    std::unique_ptr<Component> Clone() const override;

private:
    std::shared_ptr<const VideoClip> _clip;
    double _length = 0;
    double _time = 0;
    bool _isLooping = false;
    bool _isPlaying = false;
};

}  // namespace Engine
