// The internal calls behind the managed face: the hubs, the timer service, the log and the
// clock. Every call catches what the boot layer throws: a C++ exception must never unwind
// through managed frames, so a failure is one error line and the call returns as if nothing
// happened.
#include "scripthost/ManagedFace.h"

#include <mono/metadata/appdomain.h>
#include <mono/metadata/class.h>
#include <mono/metadata/object.h>

#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <tuple>
#include <vector>

#include "boot/Hubs.h"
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

using FaceCalls::Domain;
using FaceCalls::Guarded;
using FaceCalls::Utf8;
using ManagedCall::Crossing;

// One hub event as the face reaches it: the logic keeps the list as one delegate
// (scripthost/face/Hubs.cs) and hands back what it assigns; see Event.h.
struct HubBinding {
    virtual ~HubBinding() = default;
    virtual const char* Name() const = 0;
    virtual std::string Signature() const = 0;
    // Appends the managed delegate; returns its token.
    virtual uint64_t Subscribe(ScriptDomain& domain, MonoObject* handler) = 0;
    virtual uint64_t Version() = 0;
    virtual std::vector<uint64_t> Tokens() const = 0;
    virtual bool Replace(std::span<const uint64_t> tokens) = 0;
};

// A managed registration's identity on a hub list. The face names its registrations by their
// tokens, so nothing removes one by this identity; it only keeps them apart from C++ handlers.
struct ManagedMethodTag {};

template <class... Args>
struct EventBinding final : HubBinding {
    explicit EventBinding(Event<Args...>& e) : event(e) {}
    const char* Name() const override { return event.name(); }
    std::string Signature() const override { return std::string{Crossing<Args>::Letter...}; }
    uint64_t Subscribe(ScriptDomain& domain, MonoObject* handler) override {
        return event.Subscribe(domain.owner(),
                               HandlerId::Keyed<ManagedMethodTag>(0, domain.serial()),
                               ManagedCall::Callback<Args...>(domain, handler));
    }
    uint64_t Version() override { return event.Version(); }
    std::vector<uint64_t> Tokens() const override { return event.Tokens(); }
    bool Replace(std::span<const uint64_t> tokens) override { return event.Replace(tokens); }

    Event<Args...>& event;
};

template <class... Args>
std::unique_ptr<HubBinding> Bind(Event<Args...>& event) {
    return std::make_unique<EventBinding<Args...>>(event);
}

// The hub events in the table's order (boot/Hubs.def); an event's id is its place here.
const std::vector<std::unique_ptr<HubBinding>>& Hubs() {
    static const auto table = [] {
        std::vector<std::unique_ptr<HubBinding>> hubs;
        ForEachHubEvent([&](auto& event) { hubs.push_back(Bind(event)); });
        return hubs;
    }();
    return table;
}

// Each payload letter of boot/HubTypes.def is the one its C++ type crosses with, so that the
// face's properties (written by facegen from the same rows) find their events.
#define HUB_TYPE(token, cs, letter, ...) \
    static_assert(Crossing<__VA_ARGS__>::Letter == (letter), "boot/HubTypes.def: " #token);
#include "boot/HubTypes.def"
#undef HUB_TYPE

HubBinding& HubAt(int32_t id) {
    const auto& hubs = Hubs();
    if (id < 0 || static_cast<size_t>(id) >= hubs.size())
        throw std::out_of_range("no hub event has the id " + std::to_string(id));
    return *hubs[static_cast<size_t>(id)];
}

template <class... Args>
Event<Args...>& EventAt(int32_t id) {
    auto* binding = dynamic_cast<EventBinding<Args...>*>(&HubAt(id));
    if (!binding) throw std::invalid_argument("the hub event's payload does not match the call");
    return binding->event;
}

// Tokens cross as managed longs (they start at 1 and count up, far below the sign bit).
uint64_t Token(int64_t token) { return static_cast<uint64_t>(token); }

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

// The list's version; -1 when the call failed (the face then keeps what it has), -2 on a thread
// of the logic's own, without an error line: a read there gives the list as the face last had it,
// and an assignment there is refused with one line (scripthost/face/Hubs.cs).
// Every read of a hub event makes this call, so it stays without a ManagedScope: it touches no
// managed object.
int64_t HubVersion(int32_t id) noexcept {
    if (!Engine::Threads::OnMainThread()) return -2;
    const auto& hubs = Hubs();
    if (id < 0 || static_cast<size_t>(id) >= hubs.size()) {
        Engine::Log::Error("The boot layer has no hub event with the id " + std::to_string(id));
        return -1;
    }
    return static_cast<int64_t>(hubs[static_cast<size_t>(id)]->Version());
}

// The tokens of the list's registrations, in order; null when the call failed.
MonoArray* HubTokens(int32_t id) {
    MonoArray* array = nullptr;
    Guarded("hub event", [&] {
        const std::vector<uint64_t> tokens = HubAt(id).Tokens();
        static_assert(sizeof(uint64_t) == sizeof(int64_t));
        array = mono_array_new(mono_domain_get(), mono_get_int64_class(), tokens.size());
        if (!tokens.empty())
            std::memcpy(mono_array_addr_with_size(array, sizeof(int64_t), 0), tokens.data(),
                        tokens.size() * sizeof(int64_t));
    });
    return array;
}

// Appends the delegate; its token, or 0 when the hub did not take it.
int64_t HubAdd(int32_t id, MonoObject* handler) {
    int64_t token = 0;
    Guarded("subscribe", [&] {
        if (!handler) return;
        token = static_cast<int64_t>(HubAt(id).Subscribe(Domain(), handler));
    });
    return token;
}

// The list becomes the registrations `tokens` names; the new version, or -1 when a token named
// nothing that can still run (or the call failed), so that the face reads the list again.
int64_t HubReplace(int32_t id, MonoArray* tokens) {
    int64_t version = -1;
    Guarded("assignment", [&] {
        HubBinding& hub = HubAt(id);
        std::span<const uint64_t> named;
        if (tokens && mono_array_length(tokens) > 0)
            named = {reinterpret_cast<const uint64_t*>(
                         mono_array_addr_with_size(tokens, sizeof(int64_t), 0)),
                     mono_array_length(tokens)};
        const bool all = hub.Replace(named);
        version = all ? static_cast<int64_t>(hub.Version()) : -1;
    });
    return version;
}

// One registration that the logic's delegate holds (a C++ handler, or another domain's).
void Call(int32_t id, int64_t token) {
    Guarded("hub handler", [&] { EventAt<>(id).Call(Token(token)); });
}
void CallF(int32_t id, int64_t token, float a) {
    Guarded("hub handler", [&] { EventAt<float>(id).Call(Token(token), a); });
}
void CallB(int32_t id, int64_t token, MonoBoolean a) {
    Guarded("hub handler", [&] { EventAt<bool>(id).Call(Token(token), a != 0); });
}
void CallS(int32_t id, int64_t token, MonoString* a) {
    Guarded("hub handler", [&] { EventAt<const std::string&>(id).Call(Token(token), Utf8(a)); });
}
void CallG(int32_t id, int64_t token, int32_t a) {
    Guarded("hub handler",
            [&] { EventAt<eGameStep>(id).Call(Token(token), static_cast<eGameStep>(a)); });
}
void CallSS(int32_t id, int64_t token, MonoString* a, MonoString* b) {
    Guarded("hub handler", [&] {
        EventAt<const std::string&, const std::string&>(id).Call(Token(token), Utf8(a), Utf8(b));
    });
}
void CallHS(int32_t id, int64_t token, int32_t a, MonoString* b) {
    Guarded("hub handler", [&] {
        EventAt<eSdkHandleCode, const std::string&>(id).Call(
            Token(token), static_cast<eSdkHandleCode>(a), Utf8(b));
    });
}
void CallCS(int32_t id, int64_t token, int32_t a, MonoString* b) {
    Guarded("hub handler", [&] {
        EventAt<eSdkCBCode, const std::string&>(id).Call(Token(token), static_cast<eSdkCBCode>(a),
                                                         Utf8(b));
    });
}
void CallSSS(int32_t id, int64_t token, MonoString* a, MonoString* b, MonoString* c) {
    Guarded("hub handler", [&] {
        EventAt<const std::string&, const std::string&, const std::string&>(id).Call(
            Token(token), Utf8(a), Utf8(b), Utf8(c));
    });
}
void CallSIFB(int32_t id, int64_t token, MonoString* a, int32_t b, float c, MonoBoolean d) {
    Guarded("hub handler", [&] {
        EventAt<const std::string&, int, float, bool>(id).Call(Token(token), Utf8(a), b, c, d != 0);
    });
}
void CallSSIFB(int32_t id, int64_t token, MonoString* a, MonoString* b, int32_t c, float d,
               MonoBoolean e) {
    Guarded("hub handler", [&] {
        EventAt<const std::string&, const std::string&, int, float, bool>(id).Call(
            Token(token), Utf8(a), Utf8(b), c, d, e != 0);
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

double TimeValue(FaceCalls::TimeValueKind which) {
    double value = 0;
    Guarded("clock", [&] {
        const Engine::Time& time = Engine::Runtime::Current().time();
        switch (which) {
            case FaceCalls::TimeValueKind::DeltaTime:
                value = time.DeltaTime();
                break;
            case FaceCalls::TimeValueKind::GameTime:
                value = time.GameTime();
                break;
            case FaceCalls::TimeValueKind::UnscaledDeltaTime:
                value = time.UnscaledDeltaTime();
                break;
            case FaceCalls::TimeValueKind::RealtimeSinceStartup:
                value = time.RealtimeSinceStartup();
                break;
            case FaceCalls::TimeValueKind::FrameCount:
                value = static_cast<double>(time.FrameCount());
                break;
            case FaceCalls::TimeValueKind::FixedDeltaTime:
                value = time.FixedDeltaTime();
                break;
            case FaceCalls::TimeValueKind::TimeScale:
                value = time.TimeScale();
                break;
        }
    });
    return value;
}

}  // namespace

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
    FaceCalls::RegisterJsonCalls(runtime);
    FaceCalls::RegisterPlatformCalls(runtime);
    FaceCalls::RegisterRecordCalls(runtime);
    FaceCalls::RegisterWebCalls(runtime);
    return runtime;
}

void FaceCalls::RegisterHubCalls(Engine::ManagedRuntime& runtime) {
    // Each row of the table, its types checked against the function (FaceCalls::Register).
#include "scripthost/HubCalls.def"
}

}  // namespace Downloader
