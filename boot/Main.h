#pragma once
// The boot driver: a component of the app's first scene that walks the boot one stage after
// the other through the game-step machine, and relays the engine's per-frame tick, fixed-step
// tick and application quit to ActionMain for the downloaded logic.
//
// The machine moves on one event, ActionMain.OnChangeGameStep; Main only records a raised step
// (and logs it). On its next per-frame tick it sends the step's tracking record, starts the
// step's stage with a StageDone and, once the start has returned, stores the matching wait step.
// A stage reports how it ended through that StageDone; the table of the boot's road
// (NextStepOf: stage and outcome to the next step) is here and nowhere else, and Finish raises
// the step it gives, at once, inside the stage's report. The SDK bridge reports the platform's
// first initialisation as the end of None. Anyone else (the downloaded logic, --start-at) may
// still raise a step on the hub directly. A step is never acted on inside the raise; two steps
// raised between two ticks leave only the later one; a start that throws leaves the action step in
// place and is tried again: the first time on the next tick, then after pauses that double from
// FirstPauseSeconds to MaxPauseSeconds of real time (a logic whose entry throws would otherwise
// start a fresh domain every frame). Its error line is written once while it stays the same,
// then one line counts the repeats (Engine::RepeatedLines) when it changes or the start goes
// through. A new raise of another step starts the count again.
//
// The stages live in layers above this one, so the app hands them in: `Services::initialisers`
// run in order before Main's first frame, right after it subscribes (the resource facade, the
// HTTP client, the audio manager), and `Services::stages` maps each action step to the call that
// starts its stage (a call that takes the StageDone, or one that takes none and leaves the
// stage to report through its default, Main::DoneOf of its step). An action step without an
// installed stage logs one error line and moves on to its wait step, so a partly built boot stays
// observable instead of spinning.
//
// `Services::ready` holds, for some action steps, a check the driver asks on each tick before
// it acts on the step: while it answers false the tick does nothing for the step (no record, no
// line, the step stays) and the next tick asks again. A stage whose inputs are prepared off the
// main thread (the logic's object and digest) thus starts in the first frame that has them,
// instead of waiting for them inside the frame.
//
//   auto* main = go->AddComponent<Downloader::Main>(Downloader::Main::Services{
//       .initialisers = {[] { AssetBundleMgr::Instance().Initial(); }},
//       .stages = {{eGameStep::CompareMd5Config, [](StageDone done) { Md5().Run(done); }}}});
//
// Main thread only.
#include <concepts>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "boot/StageDone.h"
#include "boot/eGameStep.h"
#include "engine/core/RepeatedLines.h"
#include "engine/core/Subscription.h"
#include "engine/scene/Component.h"

namespace Downloader {

class Main final : public Engine::Component {
public:
    // The call that starts an action step's stage, given the StageDone the stage reports to.
    class Stage {
    public:
        Stage() = default;
        template <class Start>
        requires std::invocable<Start&, StageDone> Stage(
            Start start) {  // NOLINT(google-explicit-constructor): written in tables
            if (IsSet(start)) _start = std::move(start);
        }
        // A start that takes no StageDone: the stage reports through its own default.
        template <class Start>
        requires(std::invocable<Start&> && !std::invocable<Start&, StageDone>)
            Stage(Start start) {  // NOLINT(google-explicit-constructor): written in tables
            if (IsSet(start)) _start = [start = std::move(start)](const StageDone&) { start(); };
        }
        explicit operator bool() const { return static_cast<bool>(_start); }
        void operator()(StageDone done) const { _start(std::move(done)); }

    private:
        template <class Start>
        static bool IsSet(const Start& start) {
            if constexpr (std::constructible_from<bool, const Start&>)
                return static_cast<bool>(start);
            else
                return true;
        }
        std::function<void(StageDone)> _start;
    };

    struct Services {
        std::vector<std::function<void()>> initialisers{};
        std::map<eGameStep, Stage> stages{};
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

    // The real time a start that failed `failures` times in a row waits before its next attempt:
    // 0 (the next tick) after the first, then FirstPauseSeconds doubling to MaxPauseSeconds.
    static constexpr double FirstPauseSeconds = 0.25;
    static constexpr double MaxPauseSeconds = 5.0;
    static double PauseAfter(int failures);

    // The boot's road: the step that follows `stage` (an action step, or None for the platform
    // SDK's first initialisation) when it ended with `outcome`; none when the boot goes no further
    // (a forced update) or the pair is not on the road.
    static std::optional<eGameStep> NextStepOf(eGameStep stage, eStageOutcome outcome);
    // Raises the step NextStepOf gives on ActionMain.OnChangeGameStep (if it has subscribers).
    // A pair that is not on the road writes one error line and raises nothing.
    static void Finish(eGameStep stage, eStageOutcome outcome);
    // The StageDone that reports an end of `stage` to Finish: what the driver gives a stage it
    // starts, and the default of a stage started by hand.
    static StageDone DoneOf(eGameStep stage);

private:
    // Counts a start of `step` that threw `what` and writes its line (or counts it).
    void StartFailed(eGameStep step, std::string_view what);

    Services _services;
    eGameStep _curGameStep = eGameStep::None;
    // The action step whose start failed last, its failures in a row and when it may start again
    // (the engine's real time since start).
    eGameStep _failedStep = eGameStep::None;
    int _failures = 0;
    double _retryAt = 0;
    Engine::RepeatedLines _failureLines{Engine::LogLevel::Error};
    Engine::Subscription _onChangeGameStep;
};

}  // namespace Downloader
