#pragma once
// A tween: moves a float from one value to another over seconds of game time, handing each
// frame's value to a setter (a slider's value, an image's fill amount, a fade).
//
//   Engine::Tween::To(0, 1, 0.5f, [bar](float v) { bar->SetFillAmount(v); }, owner)
//       .SetEase(Engine::Tween::Ease::OutQuad)
//       .OnComplete([] { ShowLogin(); });
//
// Timing (the frame order: engine/runtime/Runtime.h):
// - To calls the setter with `from` inside the call. From the next frame on, in each frame's
//   routine phase, it calls it with the value at the game time passed since the call; in the
//   first such frame at which that reaches `duration` it calls it with exactly `to`, then the
//   completion action, once, and the tween ends. A duration of 0 or less ends in the next frame.
//   Game time stands still while the time scale is 0, and so does the tween.
// - Kill stops a tween where it is: the setter is not called again and the completion never
//   runs, also when Kill comes from inside the setter. Killing an ended tween does nothing.
// - `owner` (engine/core/OwnerGroup.h, or a WeakAnchor's tag) ends the tween with its owner, as
//   Kill would. The completion action has an owner tag of its own: once that has gone, the
//   tween still runs to its end but the action is skipped.
// - A setter or action that throws ends the tween with one error line (as any routine step).
//
// The tweens run as routines on a hidden host of their own (a scene object "Tween", hide flags
// 61, surviving scene loads), made in the live runtime on first use and again when it has been
// destroyed. A Tween is a handle: copyable, and it names nothing once its tween has ended.
// Main thread only.
#include <functional>
#include <memory>

#include "engine/core/OwnerGroup.h"

namespace Engine {

class Tween {
public:
    // Linear, OutQuad (engine/ui/TweenEase.def says how each moves).
    enum class Ease {
#define FACE_ENUM_VALUE(name, value) name = (value),
#include "engine/ui/TweenEase.def"
#undef FACE_ENUM_VALUE
    };

    // An empty handle; it names no tween.
    Tween() = default;

    static Tween To(float from, float to, float duration, std::function<void(float)> setter,
                    OwnerId owner = {});
    // Stops the tween without completing it.
    static void Kill(const Tween& tween);

    // How the values run between from and to; linear unless set. Takes effect from the next
    // frame's value on.
    Tween& SetEase(Ease ease);
    // Replaces the completion action.
    Tween& OnComplete(std::function<void()> action, OwnerId owner = {});

    // True until the tween has completed, been killed or lost its owner.
    bool IsActive() const;

private:
    struct State;
    class Body;
    explicit Tween(std::weak_ptr<State> state) : _state(std::move(state)) {}

    std::weak_ptr<State> _state;
};

}  // namespace Engine
