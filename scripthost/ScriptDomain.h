#pragma once
// One load of the logic: its managed domain with the boot layer's face in it, and the owner
// group that everything the logic registers carries — hub handlers, timers, routines,
// components. Destroying it drops the group first (nothing of the logic runs again: handlers
// turn into no-ops, routines stop, components go at the end of the frame), then unloads the
// domain; what the boot layer still holds of it (ManagedRef) turns empty.
//
// The face's internal calls find the domain of the running logic through Current(): there is at
// most one at a time. Main thread only.
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <unordered_map>
#include <vector>

#include "engine/core/OwnerGroup.h"
#include "engine/managed/ManagedDomain.h"
#include "engine/scene/ArchiveObject.h"
#include "engine/scene/GameObject.h"
#include "engine/ui/Tween.h"
#include "scripthost/ManagedRef.h"

struct _MonoClassField;  // NOLINT(bugprone-reserved-identifier): Mono's own name

namespace Engine {
class AsyncOperation;
class WebRequest;
}  // namespace Engine

namespace Downloader {

class ScriptDomain {
public:
    // Creates the domain and loads the face into it. Throws Engine::ManagedError.
    explicit ScriptDomain(const std::string& name);
    ~ScriptDomain();
    ScriptDomain(const ScriptDomain&) = delete;
    ScriptDomain& operator=(const ScriptDomain&) = delete;

    // The domain of the running logic, or nullptr.
    static ScriptDomain* Current();
    // The serial number of the running logic's domain, 0 for none; any thread.
    static uint64_t CurrentSerial();

    Engine::ManagedDomain& managed() { return _domain; }
    Engine::OwnerId owner() const { return _owner.id(); }
    // Expires when the domain goes (see ManagedRef).
    std::weak_ptr<const void> life() const { return _life; }
    _MonoImage* face() const { return _face; }
    // The face's routine step (Engine.RoutineStep.Next), the script component callbacks
    // (Engine.ScriptComponent.Dispatch) and the field that holds a managed component's engine id:
    // looked up on first use, so a logic pays only for what it uses. Throw Engine::ManagedError
    // when the face lacks them.
    _MonoMethod* routineStep();
    _MonoMethod* componentDispatch();
    _MonoClassField* componentIdField();
    // A static method of the face's namespace Engine (the factories the host hands payloads
    // through), looked up once per domain. Throws Engine::ManagedError when the face lacks it.
    _MonoMethod* faceMethod(const char* className, const char* method, int paramCount);
    // A serial number of the load, unique in the process: keeps handler identities of two
    // domains apart.
    uint64_t serial() const { return _serial; }
    // A scene object the logic made (a new object, a clone): it goes when the domain goes, so a
    // failed attempt or an earlier load leaves none of its objects in the scene.
    void Adopt(Engine::GameObject* object);

    // Archive objects the logic holds: a handle (never 0) for the object, the same for the same
    // object; kept while the domain lives. Held() gives nullptr for a handle this domain did not
    // give out.
    int64_t Hold(std::shared_ptr<const Engine::ArchiveObject> object);
    std::shared_ptr<const Engine::ArchiveObject> Held(int64_t handle) const;

    // The tweens the logic started, by the handle the face holds for one (never 0), while the
    // domain lives; finished and killed ones leave when the next one starts. FindTween gives
    // nullptr for a handle this domain did not give out or has let go.
    int64_t AddTween(Engine::Tween tween);
    Engine::Tween* FindTween(int64_t handle);

    // The logic's web requests in flight, by the handle the face holds for one (never 0): the
    // engine's request, the managed request that hears its result, and `done`, completed when
    // the request finishes or is aborted (what a managed routine waits on). Dropping an entry
    // cancels its transfer; the domain drops those left when it goes.
    struct WebRequestEntry {
        std::shared_ptr<Engine::WebRequest> request;
        std::unique_ptr<ManagedRef> managed;
        std::shared_ptr<Engine::AsyncOperation> done;
    };
    int64_t AddWebRequest(WebRequestEntry entry);
    // The entry of that handle, taken out of the domain; nullopt for one it does not hold.
    std::optional<WebRequestEntry> TakeWebRequest(int64_t handle);
    // What a routine waiting on that request waits for; nullptr for one the domain does not hold.
    std::shared_ptr<Engine::AsyncOperation> WebRequestDone(int64_t handle) const;

    // The logic's image once it is loaded (for look-ups of its types), else nullptr.
    _MonoImage* logic() const { return _logic; }
    void SetLogic(_MonoImage* image) { _logic = image; }

private:
    Engine::ManagedDomain _domain;
    Engine::OwnerGroup _owner;
    std::shared_ptr<const void> _life = std::make_shared<int>(0);
    _MonoImage* _face = nullptr;
    _MonoImage* _logic = nullptr;
    std::vector<Engine::Handle<Engine::GameObject>> _adopted;
    size_t _adoptedSweepAt = 64;
    std::vector<std::shared_ptr<const Engine::ArchiveObject>> _held;
    std::unordered_map<const Engine::ArchiveObject*, int64_t> _heldIndex;
    _MonoMethod* _routineStep = nullptr;
    _MonoMethod* _componentDispatch = nullptr;
    _MonoClassField* _componentIdField = nullptr;
    std::unordered_map<std::string, _MonoMethod*> _faceMethods;
    std::unordered_map<int64_t, Engine::Tween> _tweens;
    std::unordered_map<int64_t, WebRequestEntry> _webRequests;
    int64_t _lastWebRequest = 0;
    int64_t _lastTween = 0;
    uint64_t _serial = 0;
};

// A managed exception's text as one log line: its lines (type and message, then the stack)
// joined with " | ".
std::string OneLine(std::string_view text);

// Thrown by the boot layer's calls into managed code when the managed side threw; the engine's
// boundaries (hub raise, routine step, component callback) log it as one error line.
class ManagedFailure : public std::runtime_error {
public:
    explicit ManagedFailure(const std::string& text) : std::runtime_error(OneLine(text)) {}
};

}  // namespace Downloader
