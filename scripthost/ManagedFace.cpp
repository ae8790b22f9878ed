// The internal calls behind the managed face: the hubs, the timer service, the log and the
// clock. Every call catches what the boot layer throws: a C++ exception must never unwind
// through managed frames, so a failure is one error line and the call returns as if nothing
// happened.
#include "scripthost/ManagedFace.h"

#include <mono/metadata/appdomain.h>
#include <mono/metadata/class.h>
#include <mono/metadata/object.h>

#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "boot/ActionAudio.h"
#include "boot/ActionMain.h"
#include "boot/ActionResource.h"
#include "boot/NetAction.h"
#include "boot/SdkPFAction.h"
#include "boot/TimerMgr.h"
#include "engine/core/Log.h"
#include "engine/managed/ManagedDomain.h"
#include "engine/managed/ManagedString.h"
#include "engine/runtime/Runtime.h"
#include "scripthost/FaceCalls.h"
#include "scripthost/MainThreadPost.h"
#include "scripthost/ManagedCall.h"
#include "scripthost/ManagedRef.h"
#include "scripthost/ManagedRoutine.h"
#include "scripthost/ScriptDomain.h"

namespace Downloader {
namespace {

using Platform::And::eSdkCBCode;
using Platform::And::eSdkHandleCode;
using Platform::And::SdkPFAction;

using FaceCalls::Add;
using FaceCalls::Domain;
using FaceCalls::Guarded;
using FaceCalls::Utf8;
using ManagedCall::Crossing;

// One hub event as the face reaches it.
struct HubBinding {
    virtual ~HubBinding() = default;
    virtual const char* Name() const = 0;
    virtual std::string Signature() const = 0;
    virtual void Subscribe(ScriptDomain& domain, MonoObject* handler, HandlerId id) = 0;
    virtual void Unsubscribe(const HandlerId& id) = 0;
    virtual size_t Count() const = 0;
};

template <class... Args>
struct EventBinding final : HubBinding {
    explicit EventBinding(Event<Args...>& e) : event(e) {}
    const char* Name() const override { return event.name(); }
    std::string Signature() const override { return std::string{Crossing<Args>::Letter...}; }
    void Subscribe(ScriptDomain& domain, MonoObject* handler, HandlerId id) override {
        event.Subscribe(domain.owner(), id, ManagedCall::Callback<Args...>(domain, handler));
    }
    void Unsubscribe(const HandlerId& id) override { event.Unsubscribe(id); }
    size_t Count() const override { return event.SubscriberCount(); }

    Event<Args...>& event;
};

template <class... Args>
std::unique_ptr<HubBinding> Bind(Event<Args...>& event) {
    return std::make_unique<EventBinding<Args...>>(event);
}

const std::vector<std::unique_ptr<HubBinding>>& Hubs() {
    static const auto table = [] {
        std::vector<std::unique_ptr<HubBinding>> hubs;
        hubs.push_back(Bind(ActionMain::OnChangeGameStep));
        hubs.push_back(Bind(ActionMain::OnApplicationQuit));
        hubs.push_back(Bind(ActionMain::OnForcedUpdating));
        hubs.push_back(Bind(ActionMain::OnLoadingOver));
        hubs.push_back(Bind(ActionMain::OnNetDataGetOver));
        hubs.push_back(Bind(ActionMain::OnUpdate));
        hubs.push_back(Bind(ActionMain::OnFixedUpdate));
        hubs.push_back(Bind(ActionAudio::OnPlaySound));
        hubs.push_back(Bind(ActionAudio::OnPlaySoundBundle));
        hubs.push_back(Bind(ActionAudio::OnSoundBkState));
        hubs.push_back(Bind(ActionAudio::OnSoundEffectState));
        hubs.push_back(Bind(ActionAudio::OnPauseSound));
        hubs.push_back(Bind(ActionAudio::OnUnPauseSound));
        hubs.push_back(Bind(ActionAudio::OnStopSound));
        hubs.push_back(Bind(ActionAudio::OnChangeSoundVolume));
        hubs.push_back(Bind(ActionResource::OnAssetBundleComplete));
        hubs.push_back(Bind(ActionResource::OnExternalDownLoadABProgress));
        hubs.push_back(Bind(ActionResource::OnExternalDownLoadABComplete));
        hubs.push_back(Bind(ActionResource::OnMd5LoadEnd));
        hubs.push_back(Bind(NetAction::OnGet));
        hubs.push_back(Bind(NetAction::OnPost));
        hubs.push_back(Bind(NetAction::OnResMessage));
        hubs.push_back(Bind(NetAction::OnResErrorMessage));
        hubs.push_back(Bind(SdkPFAction::OnHandleSDK));
        hubs.push_back(Bind(SdkPFAction::OnSDKCallback));
        return hubs;
    }();
    return table;
}

HubBinding& HubAt(int32_t id) {
    const auto& hubs = Hubs();
    if (id < 0 || static_cast<size_t>(id) >= hubs.size())
        throw std::out_of_range("no hub event has the id " + std::to_string(id));
    return *hubs[static_cast<size_t>(id)];
}

template <class... Args>
Event<Args...>& EventAt(int32_t id) {
    auto* binding = dynamic_cast<EventBinding<Args...>*>(&HubAt(id));
    if (!binding) throw std::invalid_argument("the hub event's payload does not match the raise");
    return binding->event;
}

// A managed registration's identity on a hub list: the key the face gave it, in the domain's
// load. The face finds the key of the delegate to remove itself (delegate equality), so the hub
// removes exactly that registration.
struct ManagedMethodTag {};
HandlerId ManagedHandlerId(const ScriptDomain& domain, int64_t key) {
    return HandlerId::Keyed<ManagedMethodTag>(key, domain.serial());
}

// ---- the internal calls ----

int32_t EventId(MonoString* name, MonoString* signature) {
    int32_t found = -1;
    // A table look-up: any thread may make it (the face makes an event on first use, wherever).
    FaceCalls::GuardedOnAnyThread("event look-up", [&] {
        const std::string wanted = Utf8(name);
        const std::string code = Utf8(signature);
        const auto& hubs = Hubs();
        for (size_t i = 0; i < hubs.size(); ++i)
            if (wanted == hubs[i]->Name() && code == hubs[i]->Signature())
                found = static_cast<int32_t>(i);
    });
    return found;
}

// True when the hub took the handler (the face records only those).
MonoBoolean Subscribe(int32_t id, MonoObject* handler, int64_t key) {
    bool taken = false;
    Guarded("subscribe", [&] {
        if (!handler) return;
        ScriptDomain& domain = Domain();
        HubAt(id).Subscribe(domain, handler, ManagedHandlerId(domain, key));
        taken = true;
    });
    return taken ? 1 : 0;
}

void Unsubscribe(int32_t id, int64_t key) {
    Guarded("unsubscribe", [&] { HubAt(id).Unsubscribe(ManagedHandlerId(Domain(), key)); });
}

int32_t SubscriberCount(int32_t id) {
    int32_t count = 0;
    Guarded("subscriber count", [&] { count = static_cast<int32_t>(HubAt(id).Count()); });
    return count;
}

void Raise(int32_t id) {
    Guarded("raise", [&] { EventAt<>(id).Raise(); });
}
void RaiseF(int32_t id, float a) {
    Guarded("raise", [&] { EventAt<float>(id).Raise(a); });
}
void RaiseB(int32_t id, MonoBoolean a) {
    Guarded("raise", [&] { EventAt<bool>(id).Raise(a != 0); });
}
void RaiseS(int32_t id, MonoString* a) {
    Guarded("raise", [&] { EventAt<const std::string&>(id).Raise(Utf8(a)); });
}
void RaiseG(int32_t id, int32_t a) {
    Guarded("raise", [&] { EventAt<eGameStep>(id).Raise(static_cast<eGameStep>(a)); });
}
void RaiseSS(int32_t id, MonoString* a, MonoString* b) {
    Guarded("raise",
            [&] { EventAt<const std::string&, const std::string&>(id).Raise(Utf8(a), Utf8(b)); });
}
void RaiseHS(int32_t id, int32_t a, MonoString* b) {
    Guarded("raise", [&] {
        EventAt<eSdkHandleCode, const std::string&>(id).Raise(static_cast<eSdkHandleCode>(a),
                                                              Utf8(b));
    });
}
void RaiseCS(int32_t id, int32_t a, MonoString* b) {
    Guarded("raise", [&] {
        EventAt<eSdkCBCode, const std::string&>(id).Raise(static_cast<eSdkCBCode>(a), Utf8(b));
    });
}
void RaiseSSS(int32_t id, MonoString* a, MonoString* b, MonoString* c) {
    Guarded("raise", [&] {
        EventAt<const std::string&, const std::string&, const std::string&>(id).Raise(
            Utf8(a), Utf8(b), Utf8(c));
    });
}
void RaiseSIFB(int32_t id, MonoString* a, int32_t b, float c, MonoBoolean d) {
    Guarded("raise", [&] {
        EventAt<const std::string&, int, float, bool>(id).Raise(Utf8(a), b, c, d != 0);
    });
}
void RaiseSSIFB(int32_t id, MonoString* a, MonoString* b, int32_t c, float d, MonoBoolean e) {
    Guarded("raise", [&] {
        EventAt<const std::string&, const std::string&, int, float, bool>(id).Raise(
            Utf8(a), Utf8(b), c, d, e != 0);
    });
}

// Timers: a managed action held for the timer, called once; a managed throw ends the timer's
// routine with one error line.
std::function<void()> ActionCall(ScriptDomain& domain, MonoObject* action) {
    return ManagedCall::Callback<>(domain, action);
}

int64_t TimerRun(MonoObject* routine) {
    int64_t handle = 0;
    Guarded("TimerMgr.Run", [&] {
        if (!routine) return;
        ScriptDomain& domain = Domain();
        auto body = std::make_unique<ManagedRoutine>(
            std::make_unique<ManagedRef>(routine, domain.life()), domain.routineStep(),
            TimerMgr::EnsureHost().id(), domain.owner());
        handle = PackRoutineHandle(TimerMgr::Run(std::move(body), domain.owner()));
    });
    return handle;
}

void TimerStop(int64_t handle) {
    Guarded("TimerMgr.Stop", [&] { TimerMgr::Stop(UnpackRoutineHandle(handle)); });
}

MonoBoolean TimerIsRunning(int64_t handle) {
    bool running = false;
    Guarded("routine state", [&] {
        running = Engine::Runtime::Current().routines().IsRunning(UnpackRoutineHandle(handle));
    });
    return running ? 1 : 0;
}

int64_t TimerSetTimeout(MonoObject* action, float seconds) {
    int64_t handle = 0;
    Guarded("TimerMgr.SetTimeout", [&] {
        ScriptDomain& domain = Domain();
        handle = PackRoutineHandle(
            TimerMgr::SetTimeout(ActionCall(domain, action), seconds, domain.owner()));
    });
    return handle;
}

int64_t TimerNextFrame(MonoObject* action) {
    int64_t handle = 0;
    Guarded("TimerMgr.NextFrame", [&] {
        ScriptDomain& domain = Domain();
        handle = PackRoutineHandle(TimerMgr::NextFrame(ActionCall(domain, action), domain.owner()));
    });
    return handle;
}

int64_t TimerWaitFrames(MonoObject* action, int32_t numFrames) {
    int64_t handle = 0;
    Guarded("TimerMgr.WaitFrames", [&] {
        ScriptDomain& domain = Domain();
        handle = PackRoutineHandle(
            TimerMgr::WaitFrames(ActionCall(domain, action), numFrames, domain.owner()));
    });
    return handle;
}

// The log is thread-safe: the logic's own threads may write to it.
void LogInfo(MonoString* text) {
    FaceCalls::GuardedOnAnyThread("log", [&] { Engine::Log::Info(Utf8(text)); });
}
void LogError(MonoString* text) {
    FaceCalls::GuardedOnAnyThread("log", [&] { Engine::Log::Error(Utf8(text)); });
}

// Any thread (MainThreadPost.h).
void PostToMainThread(MonoObject* action) {
    FaceCalls::GuardedOnAnyThread("MainThread.Post", [&] { MainThreadPost::Post(action); });
}

double TimeValue(int32_t which) {
    double value = 0;
    Guarded("clock", [&] {
        const Engine::Time& time = Engine::Runtime::Current().time();
        switch (which) {
            case 0:
                value = time.DeltaTime();
                break;
            case 1:
                value = time.GameTime();
                break;
            case 2:
                value = time.UnscaledDeltaTime();
                break;
            case 3:
                value = time.RealtimeSinceStartup();
                break;
            case 4:
                value = static_cast<double>(time.FrameCount());
                break;
            case 5:
                value = time.FixedDeltaTime();
                break;
            case 6:
                value = time.TimeScale();
                break;
            default:
                break;
        }
    });
    return value;
}

}  // namespace

void FaceCalls::RegisterHubCalls(Engine::ManagedRuntime& runtime) {
    Add(runtime, "EventId", &EventId);
    Add(runtime, "Subscribe", &Subscribe);
    Add(runtime, "Unsubscribe", &Unsubscribe);
    Add(runtime, "SubscriberCount", &SubscriberCount);
    Add(runtime, "Raise", &Raise);
    Add(runtime, "Raise_f", &RaiseF);
    Add(runtime, "Raise_b", &RaiseB);
    Add(runtime, "Raise_s", &RaiseS);
    Add(runtime, "Raise_g", &RaiseG);
    Add(runtime, "Raise_ss", &RaiseSS);
    Add(runtime, "Raise_hs", &RaiseHS);
    Add(runtime, "Raise_cs", &RaiseCS);
    Add(runtime, "Raise_sss", &RaiseSSS);
    Add(runtime, "Raise_sifb", &RaiseSIFB);
    Add(runtime, "Raise_ssifb", &RaiseSSIFB);
    Add(runtime, "TimerRun", &TimerRun);
    Add(runtime, "TimerStop", &TimerStop);
    Add(runtime, "TimerIsRunning", &TimerIsRunning);
    Add(runtime, "TimerSetTimeout", &TimerSetTimeout);
    Add(runtime, "TimerNextFrame", &TimerNextFrame);
    Add(runtime, "TimerWaitFrames", &TimerWaitFrames);
    Add(runtime, "LogInfo", &LogInfo);
    Add(runtime, "MainThreadPost", &PostToMainThread);
    Add(runtime, "LogError", &LogError);
    Add(runtime, "TimeValue", &TimeValue);
}

Engine::ManagedRuntime& ManagedFace::Start(const Engine::ManagedRuntimeSettings& settings) {
    const bool first = Engine::ManagedRuntime::Find() == nullptr;
    Engine::ManagedRuntime& runtime = Engine::ManagedRuntime::Start(settings);
    if (!first) return runtime;
    runtime.Serve(AssemblyName, std::string(Image()));
    FaceCalls::RegisterHubCalls(runtime);
    FaceCalls::RegisterSceneCalls(runtime);
    FaceCalls::RegisterResourceCalls(runtime);
    FaceCalls::RegisterUiCalls(runtime);
    FaceCalls::RegisterSdkCalls(runtime);
    FaceCalls::RegisterPlatformCalls(runtime);
    return runtime;
}

}  // namespace Downloader
