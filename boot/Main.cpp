#include "boot/Main.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "boot/ActionMain.h"
#include "boot/EnumText.h"
#include "boot/PlatformDefine.h"
#include "boot/SdkPFAction.h"
#include "engine/core/Json.h"
#include "engine/core/Log.h"
#include "engine/core/LogText.h"
#include "engine/core/Threads.h"
#include "engine/runtime/Runtime.h"
#include "engine/scene/GameObject.h"
#include "engine/scene/Scene.h"

namespace Downloader {

using Platform::And::eSdkHandleCode;
using Platform::And::PlatformDefine;
using Platform::And::SdkPFAction;

namespace {

using Engine::Decimal;

// Each value becomes a JSON string, so the number 101 is written in quotes. The list carries
// pointers, which must stay valid until this returns.
std::string Record(std::initializer_list<std::pair<const std::string*, const std::string*>> keys) {
    Engine::Json::Value record = Engine::Json::Value::Object();
    for (auto [key, value] : keys) record.Add(*key, Engine::Json::Value::String(*value));
    return Engine::Json::Write(record);
}

}  // namespace

Main::Main() = default;
Main::Main(Services services) : _services(std::move(services)) {}

void Main::Awake() {
    ENGINE_CHECK_MAIN_THREAD();
    gameObject().scene().DontDestroyOnLoad(&gameObject());
}

void Main::Start() {
    ENGINE_CHECK_MAIN_THREAD();
    // Subscribing comes before the initialisers, so a step raised by one of them is already
    // recorded.
    _onChangeGameStep = ActionMain::OnChangeGameStep.Subscribe(this, &Main::OnChangeGameStep);
    for (auto& initialise : _services.initialisers) initialise();
}

void Main::OnDestroy() {
    ENGINE_CHECK_MAIN_THREAD();
    _onChangeGameStep.Reset();
    _failureLines.Flush();  // the repeats counted so far reach the log before it closes
}

void Main::FixedUpdate() {
    ENGINE_CHECK_MAIN_THREAD();
    if (ActionMain::OnFixedUpdate.HasSubscribers())
        ActionMain::OnFixedUpdate.Raise(
            static_cast<float>(Engine::Runtime::Current().time().DeltaTime()));
}

void Main::OnApplicationQuit() {
    ENGINE_CHECK_MAIN_THREAD();
    if (ActionMain::OnApplicationQuit.HasSubscribers()) ActionMain::OnApplicationQuit.Raise();
}

void Main::OnChangeGameStep(eGameStep step) {
    ENGINE_CHECK_MAIN_THREAD();
    const double realtime = Engine::Runtime::Current().time().RealtimeSinceStartup();
    Engine::Log::Info(PlatformDefine::TAG_AND + "OnChangeGameStep:" + ToLogText(step) +
                      " realtimeSinceStartup:" + Decimal(static_cast<float>(realtime)));
    _curGameStep = step;
    // The next tick acts on it: no need to wait for that tick at the steady rate.
    if (IsActionStep(step)) Engine::Runtime::Current().AskForEarlyFrame();
    // Another step is a fresh start: its first failure is tried again on the next tick.
    if (step != _failedStep) {
        _failedStep = eGameStep::None;
        _failures = 0;
    }
}

double Main::PauseAfter(int failures) {
    if (failures <= 1) return 0;
    return std::min(MaxPauseSeconds, std::ldexp(FirstPauseSeconds, std::min(failures - 2, 30)));
}

void Main::StartFailed(eGameStep step, std::string_view what) {
    const double now = Engine::Runtime::Current().time().RealtimeSinceStartup();
    if (step != _failedStep) {
        _failedStep = step;
        _failures = 0;
    }
    ++_failures;
    const double pause = PauseAfter(_failures);
    _retryAt = now + pause;
    // As the engine writes a failed Update, the first time; its repeats are counted.
    _failureLines.Write(FailureLine("Update", what), now);
    if (pause == MaxPauseSeconds && PauseAfter(_failures - 1) < MaxPauseSeconds)
        Engine::Log::Info(PlatformDefine::TAG_AND + "OnChangeGameStep:" + ToLogText(step) +
                          ": its start keeps failing; it is tried again every " +
                          Decimal(static_cast<float>(MaxPauseSeconds)) + " s");
}

namespace {

struct Transition {
    eGameStep stage = eGameStep::None;
    eStageOutcome outcome = eStageOutcome::Done;
    std::optional<eGameStep> next;  // none: the boot goes no further
};

// The road of one boot. It enters at the first-run copy when the package holds content not yet
// copied, else at the server configuration. A forced update raises no step: the driver stays in
// GetServerConfigWait and the loading screen shows its dialog. A logic archive fetched again after
// its check failed has the logic's step run once more.
constexpr Transition Road[] = {
    {eGameStep::None, eStageOutcome::Done, eGameStep::GetServerConfig},
    {eGameStep::None, eStageOutcome::PackagedContent, eGameStep::CopyStreamFile},
    {eGameStep::CopyStreamFile, eStageOutcome::Done, eGameStep::GetServerConfig},
    {eGameStep::GetServerConfig, eStageOutcome::Done, eGameStep::CompareMd5Config},
    {eGameStep::GetServerConfig, eStageOutcome::ForcedUpdate, std::nullopt},
    {eGameStep::CompareMd5Config, eStageOutcome::Done, eGameStep::DownLoadAssetBundle},
    {eGameStep::CompareMd5Config, eStageOutcome::NothingToDownload, eGameStep::LoadAssetBundle},
    {eGameStep::DownLoadAssetBundle, eStageOutcome::Done, eGameStep::LoadAssetBundle},
    {eGameStep::LoadAssetBundle, eStageOutcome::Done, eGameStep::AppDomainInital},
    {eGameStep::AppDomainInital, eStageOutcome::Done, eGameStep::GamingLoop},
    {eGameStep::AppDomainInital, eStageOutcome::Repaired, eGameStep::AppDomainInital},
};

const Transition* TransitionOf(eGameStep stage, eStageOutcome outcome) {
    for (const Transition& transition : Road)
        if (transition.stage == stage && transition.outcome == outcome) return &transition;
    return nullptr;
}

}  // namespace

std::optional<eGameStep> Main::NextStepOf(eGameStep stage, eStageOutcome outcome) {
    const Transition* transition = TransitionOf(stage, outcome);
    return transition ? transition->next : std::nullopt;
}

void Main::Finish(eGameStep stage, eStageOutcome outcome) {
    ENGINE_CHECK_MAIN_THREAD();
    const Transition* transition = TransitionOf(stage, outcome);
    if (!transition) {
        Engine::Log::Error(PlatformDefine::TAG_AND + "OnChangeGameStep:" + ToLogText(stage) +
                           ": the stage reported an outcome (" +
                           std::to_string(static_cast<int32_t>(outcome)) +
                           ") that is not on the boot's road; no step follows it");
        return;
    }
    if (transition->next && ActionMain::OnChangeGameStep.HasSubscribers())
        ActionMain::OnChangeGameStep.Raise(*transition->next);
}

StageDone Main::DoneOf(eGameStep stage) {
    return [stage](eStageOutcome outcome) { Finish(stage, outcome); };
}

// Steps 1, 5 and 7 are action steps too but fall to the default, and Update takes the empty text
// as nothing to send.
std::string Main::TrackingRecordOf(eGameStep step) {
    const std::string action = "4";
    switch (step) {
        case eGameStep::GetServerConfig:
            return Record({{&PlatformDefine::PHYLUM, &PlatformDefine::hotupdate_num},
                           {&PlatformDefine::EXTEND_ACTION, &PlatformDefine::hotupdate},
                           {&PlatformDefine::ACTION, &action}});
        case eGameStep::LoadAssetBundle:
            return Record({{&PlatformDefine::EXTEND_ACTION, &PlatformDefine::hotupdate_result},
                           {&PlatformDefine::PHYLUM, &PlatformDefine::hotupdate_result_num},
                           {&PlatformDefine::ACTION, &action}});
        case eGameStep::AppDomainInital:
            return Record({{&PlatformDefine::EXTEND_ACTION, &PlatformDefine::game_init},
                           {&PlatformDefine::PHYLUM, &PlatformDefine::game_init_num},
                           {&PlatformDefine::ACTION, &action}});
        default:
            return {};
    }
}

void Main::Update() {
    ENGINE_CHECK_MAIN_THREAD();
    if (ActionMain::OnUpdate.HasSubscribers())
        ActionMain::OnUpdate.Raise(
            static_cast<float>(Engine::Runtime::Current().time().DeltaTime()));

    const eGameStep step = _curGameStep;
    if (!IsActionStep(step)) return;
    if (_failures > 0 && step == _failedStep &&
        Engine::Runtime::Current().time().RealtimeSinceStartup() < _retryAt)
        return;  // its start failed: it pauses before the next attempt
    if (auto ready = _services.ready.find(step);
        ready != _services.ready.end() && ready->second && !ready->second())
        return;  // asked again on the next tick

    if (SdkPFAction::OnHandleSDK.HasSubscribers()) {
        if (std::string record = TrackingRecordOf(step); !record.empty())
            SdkPFAction::OnHandleSDK.Raise(eSdkHandleCode::CODE_UserExtData, record);
    }

    if (auto stage = _services.stages.find(step);
        stage != _services.stages.end() && stage->second) {
        // A throw leaves the action step, so a later tick starts it again.
        try {
            stage->second(DoneOf(step));
        } catch (const std::exception& ex) {
            StartFailed(step, ex.what());
            return;
        } catch (...) {
            StartFailed(step, "unknown exception");
            return;
        }
        _failedStep = eGameStep::None;
        _failures = 0;
        _failureLines.Flush();
    } else {
        Engine::Log::Warn(PlatformDefine::TAG_AND + "OnChangeGameStep:" + ToLogText(step) +
                          ": no stage is installed for this step in this build; moving on to " +
                          ToLogText(WaitStepOf(step)));
    }
    _curGameStep = WaitStepOf(step);
}

}  // namespace Downloader
