#pragma once
// The boot driver: a component of the app's first scene that walks the boot one stage after
// the other through the game-step machine, and relays the engine's per-frame tick, fixed-step
// tick and application quit to ActionMain for the downloaded logic.
//
// The machine moves on one event. Whoever finishes a stage raises ActionMain.OnChangeGameStep
// with the next step; Main only records it (and logs it). On its next per-frame tick it sends
// the step's tracking record, starts the step's stage and, once the start has returned, stores
// the matching wait step. A step is never acted on inside the raise; two steps raised between
// two ticks leave only the later one; a start that throws leaves the action step in place, so
// the next tick tries again.
//
// The stages live in layers above this one, so the app hands them in: `Services::initialisers`
// run in order before Main's first frame, right after it subscribes (the resource facade, the
// HTTP client, the audio manager), and `Services::stages` maps each action step to the call that
// starts its stage. An action step without an installed stage logs one error line and moves on
// to its wait step, so a partly built boot stays observable instead of spinning.
//
// `Services::ready` holds, for some action steps, a check the driver asks on each tick before
// it acts on the step: while it answers false the tick does nothing for the step (no record, no
// line, the step stays) and the next tick asks again. A stage whose inputs are prepared off the
// main thread (the logic's object and digest) thus starts in the first frame that has them,
// instead of waiting for them inside the frame.
//
//   auto* main = go->AddComponent<Downloader::Main>(Downloader::Main::Services{
//       .initialisers = {[] { AssetBundleMgr::Instance().Initial(); }},
//       .stages = {{eGameStep::GetServerConfig, [] { TimerMgr::Run(ReadServerConfig()); }}}});
//
// Main thread only.
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "boot/eGameStep.h"
#include "engine/core/Subscription.h"
#include "engine/scene/Component.h"

namespace Downloader {

class Main final : public Engine::Component {
public:
    struct Services {
        std::vector<std::function<void()>> initialisers{};
        std::map<eGameStep, std::function<void()>> stages{};
        std::map<eGameStep, std::function<bool()>> ready{};
    };

    Main();
    explicit Main(Services services);

    void Awake() override;
    void Start() override;
    void Update() override;
    void FixedUpdate() override;
    void OnDestroy() override;
    void OnApplicationQuit() override;

    // ActionMain.OnChangeGameStep's handler: logs the step and records it, nothing else.
    void OnChangeGameStep(eGameStep step);

    eGameStep curGameStep() const { return _curGameStep; }

    // The tracking record an action step sends before its stage starts, as compact JSON; empty
    // for steps that send none.
    static std::string TrackingRecordOf(eGameStep step);

private:
    Services _services;
    eGameStep _curGameStep = eGameStep::None;
    Engine::Subscription _onChangeGameStep;
};

}  // namespace Downloader
