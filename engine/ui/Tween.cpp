/*
 * Moves a float between two values over game time, with a routine that calls a setter at each
 * step. To fills a shared State, gives it to a Body and starts that on a host component, which is
 * made when none is live. Body owns the State and a Tween sees it weakly, so calls on a handle do
 * nothing once the routine is gone. Kill and Step meet in the `killed` flag, which Step reads
 * again after each setter call because the setter may kill its own tween.
 */
#include "engine/ui/Tween.h"

#include <cmath>
#include <optional>
#include <utility>

#include "engine/core/Routine.h"
#include "engine/core/Threads.h"
#include "engine/runtime/Runtime.h"
#include "engine/scene/GameObject.h"

namespace Engine {
namespace {

// The component that hosts the tweens' routines; no behaviour of its own.
class TweenHost final : public Component {};

Handle<TweenHost> tweenHost;

TweenHost& EnsureHost() {
    if (TweenHost* live = tweenHost.Get(); live && !live->destroying()) return *live;
    Scene& scene = Runtime::Current().scene();
    GameObject* go = scene.CreateObject("Tween");
    go->SetHideFlags(HideFlags::HideAndDontSave);
    scene.DontDestroyOnLoad(go);
    TweenHost* made = go->AddComponent<TweenHost>();
    tweenHost = Handle<TweenHost>(made);
    return *made;
}

float Eased(Tween::Ease ease, float t) {
    switch (ease) {
        case Tween::Ease::OutQuad:
            // Fast at first, then slowing: t = 0.5 gives 0.75, while 0 and 1 stay as they are.
            return 1 - (1 - t) * (1 - t);
        case Tween::Ease::Linear:
            break;
    }
    return t;
}

}  // namespace

struct Tween::State {
    float from = 0;
    float to = 0;
    double duration = 0;
    std::function<void(float)> setter;
    Ease ease = Ease::Linear;
    std::function<void()> onComplete;
    OwnerId completeOwner;
    // Not owned, like `routines`: both point into the Runtime that was current when To ran.
    const Time* time = nullptr;
    double start = 0;
    RoutineScheduler* routines = nullptr;
    RoutineHandle routine;
    bool killed = false;
};

// The tween's routine; it owns the state, which the handles see weakly, so they name nothing
// once the routine is gone.
class Tween::Body final : public RoutineBody {
public:
    explicit Body(std::shared_ptr<State> state) : _state(std::move(state)) {}

    std::optional<Wait> Step() override {
        State& s = *_state;
        if (s.killed) return std::nullopt;
        // The clock starts at the first step, so time between To and that step does not count.
        // Even a tween of zero duration sets `from` here and `to` one step later.
        if (!_begun) {
            _begun = true;
            s.start = s.time->GameTime();
            Set(s.from);
            if (s.killed) return std::nullopt;
            return Wait{};
        }
        const double elapsed = s.time->GameTime() - s.start;
        if (elapsed < s.duration) {
            // From 10 to 20 over 2 with 0.5 elapsed, t is 0.25: Linear sets 12.5, OutQuad 14.375.
            const float t = static_cast<float>(elapsed / s.duration);
            Set(s.from + (s.to - s.from) * Eased(s.ease, t));
            if (s.killed) return std::nullopt;
            return Wait{};
        }
        // Set directly, so the last value is exactly `to`, free of rounding.
        Set(s.to);
        if (s.killed) return std::nullopt;
        auto action = std::move(s.onComplete);
        s.killed = true;  // ended: a Kill from inside the action has nothing left to stop
        // An action without an owner runs regardless; one whose owner group has gone is dropped.
        if (action && (!s.completeOwner || OwnerGroup::Alive(s.completeOwner))) action();
        return std::nullopt;
    }

private:
    void Set(float value) {
        if (_state->setter) _state->setter(value);
    }

    std::shared_ptr<State> _state;
    bool _begun = false;
};

Tween Tween::To(float from, float to, float duration, std::function<void(float)> setter,
                OwnerId owner) {
    ENGINE_CHECK_MAIN_THREAD();
    Runtime& runtime = Runtime::Current();
    auto state = std::make_shared<State>();
    state->from = from;
    state->to = to;
    // A NaN, zero or negative duration ends the tween at its second step.
    state->duration = std::isnan(duration) ? 0.0 : duration;
    state->setter = std::move(setter);
    state->time = &runtime.time();
    state->routines = &runtime.routines();
    // Taken before the state moves into Body, which leaves the local pointer empty.
    std::weak_ptr<State> weak = state;
    const RoutineHandle routine =
        EnsureHost().StartRoutine(std::make_unique<Body>(std::move(state)), owner);
    if (auto live = weak.lock()) live->routine = routine;
    return Tween(std::move(weak));
}

void Tween::Kill(const Tween& tween) {
    ENGINE_CHECK_MAIN_THREAD();
    auto state = tween._state.lock();
    if (!state || state->killed) return;
    state->killed = true;
    if (state->routine) state->routines->Stop(state->routine);
}

Tween& Tween::SetEase(Ease ease) {
    if (auto state = _state.lock()) state->ease = ease;
    return *this;
}

Tween& Tween::OnComplete(std::function<void()> action, OwnerId owner) {
    if (auto state = _state.lock()) {
        state->onComplete = std::move(action);
        state->completeOwner = owner;
    }
    return *this;
}

bool Tween::IsActive() const {
    auto state = _state.lock();
    // Already false inside the completion action, as Step sets `killed` before calling it.
    return state && !state->killed;
}

}  // namespace Engine
