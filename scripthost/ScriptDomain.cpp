/*
 * Loads the managed face into a domain of its own and keeps account of what the logic running
 * there obtains: adopted scene objects, held archive objects, web requests and tweens. The logic
 * sees the last three as numbers, which are looked up here at each use. Face methods and fields
 * are searched for on first use and then cached. The newest domain is the current one, and
 * destroying it ends its routines and requests before the managed side goes away.
 */
#include "scripthost/ScriptDomain.h"

#include <mono/metadata/appdomain.h>
#include <mono/metadata/class.h>

#include <algorithm>
#include <atomic>

#include "engine/core/AsyncOperation.h"
#include "engine/io/WebRequest.h"
#include "engine/runtime/Runtime.h"
#include "engine/scene/Scene.h"
#include "scripthost/ManagedFace.h"

namespace Downloader {
namespace {

ScriptDomain* current = nullptr;
// Atomic so that it can be read without the main thread's help, unlike the plain pointer above; 0
// means no domain is current.
std::atomic<uint64_t> currentSerial{0};
// Only counts up, so a serial remembered from an earlier domain never matches a later one.
uint64_t lastSerial = 0;

}  // namespace

ScriptDomain::ScriptDomain(const std::string& name) : _domain(name), _serial(++lastSerial) {
    _face = _domain.LoadByName(ManagedFace::AssemblyName);
    if (!_face)
        throw Engine::ManagedError("the boot layer's managed face (" +
                                   std::string(ManagedFace::AssemblyName) +
                                   ".dll) could not be loaded into the domain " + name);
    // Set after the face has loaded: if the constructor throws, the previous current domain stays
    // in place.
    current = this;
    currentSerial = _serial;
}

ScriptDomain::~ScriptDomain() {
    // A newer domain may already have taken over. If domain 2 was made before domain 1 is
    // destroyed, the current serial must stay 2.
    if (current == this) {
        current = nullptr;
        currentSerial = 0;
    }
    // Nothing of the logic may run again, and nothing may reach into the domain once it is gone;
    // its objects leave the scene at the end of the frame.
    _owner.DropAll();
    _webRequests.clear();  // cancels their transfers
    // The runtime may already be gone at this point, and then there is no scene to remove objects
    // from.
    if (Engine::Runtime* runtime = Engine::Runtime::TryCurrent())
        for (const auto& object : _adopted)
            if (Engine::GameObject* alive = object.Get(); alive && !alive->destroying())
                runtime->scene().Destroy(alive);
    // Ended here and not left to member destruction, so it is over before _domain is destroyed, as
    // members go after this body.
    _life.reset();
}

ScriptDomain* ScriptDomain::Current() { return current; }

// Handles start at 1 if the counter starts at 0, and are not reused after a request is taken.
int64_t ScriptDomain::AddWebRequest(WebRequestEntry entry) {
    const int64_t handle = ++_lastWebRequest;
    _webRequests.emplace(handle, std::move(entry));
    return handle;
}

// Moves the entry out, so ownership passes to the caller and this domain's end no longer cancels
// the request. A second take of the same handle gives nullopt.
std::optional<ScriptDomain::WebRequestEntry> ScriptDomain::TakeWebRequest(int64_t handle) {
    auto found = _webRequests.find(handle);
    if (found == _webRequests.end()) return std::nullopt;
    WebRequestEntry entry = std::move(found->second);
    _webRequests.erase(found);
    return entry;
}

std::shared_ptr<Engine::AsyncOperation> ScriptDomain::WebRequestDone(int64_t handle) const {
    auto found = _webRequests.find(handle);
    return found == _webRequests.end() ? nullptr : found->second.done;
}

_MonoMethod* ScriptDomain::routineStep() {
    if (!_routineStep)
        _routineStep = Engine::ManagedDomain::FindMethod(_face, "Engine", "RoutineStep", "Next", 4);
    if (!_routineStep)
        throw Engine::ManagedError("the managed face has no Engine.RoutineStep.Next");
    return _routineStep;
}

// The parameter count is part of the key because overloads share a name: RoutineStep.Next with
// four parameters is kept as "RoutineStep.Next/4". A failed search throws and is not cached.
_MonoMethod* ScriptDomain::faceMethod(const char* className, const char* method, int paramCount) {
    const std::string key =
        std::string(className) + "." + method + "/" + std::to_string(paramCount);
    auto found = _faceMethods.find(key);
    if (found != _faceMethods.end()) return found->second;
    _MonoMethod* looked =
        Engine::ManagedDomain::FindMethod(_face, "Engine", className, method, paramCount);
    if (!looked) throw Engine::ManagedError("the managed face has no Engine." + key);
    _faceMethods.emplace(key, looked);
    return looked;
}

_MonoMethod* ScriptDomain::componentDispatch() {
    if (!_componentDispatch)
        _componentDispatch =
            Engine::ManagedDomain::FindMethod(_face, "Engine", "ScriptComponent", "Dispatch", 2);
    if (!_componentDispatch)
        throw Engine::ManagedError("the managed face has no Engine.ScriptComponent.Dispatch");
    return _componentDispatch;
}

// A missing class and a missing field end in the same error below.
_MonoClassField* ScriptDomain::componentIdField() {
    if (!_componentIdField) {
        MonoClass* component = Engine::ManagedDomain::FindClass(_face, "Engine", "Component");
        _componentIdField =
            component ? mono_class_get_field_from_name(component, "componentId") : nullptr;
    }
    if (!_componentIdField)
        throw Engine::ManagedError("the managed face has no Engine.Component.componentId");
    return _componentIdField;
}

uint64_t ScriptDomain::CurrentSerial() { return currentSerial; }

void ScriptDomain::Adopt(Engine::GameObject* object) {
    if (!object) return;
    // Objects destroyed meanwhile leave the list when it has doubled since its last sweep.
    if (_adopted.size() >= _adoptedSweepAt) {
        std::erase_if(_adopted, [](const auto& handle) { return !handle.Alive(); });
        // Doubling keeps sweeps rare as the list grows: 100 survivors put the next sweep at 200
        // entries, 10 survivors at the minimum of 64.
        _adoptedSweepAt = std::max<size_t>(64, _adopted.size() * 2);
    }
    _adopted.emplace_back(object);
}

// A handle is the object's place in _held counted from 1, which leaves 0 for null. The index is
// keyed by address, which is sound because _held keeps the object alive and its address cannot
// pass to another.
int64_t ScriptDomain::Hold(std::shared_ptr<const Engine::ArchiveObject> object) {
    if (!object) return 0;
    if (auto found = _heldIndex.find(object.get()); found != _heldIndex.end()) return found->second;
    _held.push_back(std::move(object));
    const auto handle = static_cast<int64_t>(_held.size());
    _heldIndex.emplace(_held.back().get(), handle);
    return handle;
}

std::shared_ptr<const Engine::ArchiveObject> ScriptDomain::Held(int64_t handle) const {
    if (handle <= 0 || static_cast<size_t>(handle) > _held.size()) return nullptr;
    return _held[static_cast<size_t>(handle) - 1];
}

// Finished tweens are dropped at each addition, so the map does not grow with them and their
// handles then find nothing.
int64_t ScriptDomain::AddTween(Engine::Tween tween) {
    std::erase_if(_tweens, [](const auto& entry) { return !entry.second.IsActive(); });
    _tweens.emplace(++_lastTween, std::move(tween));
    return _lastTween;
}

// The pointer leads into the map; use it before the next AddTween, which may erase the entry.
Engine::Tween* ScriptDomain::FindTween(int64_t handle) {
    auto found = _tweens.find(handle);
    return found == _tweens.end() ? nullptr : &found->second;
}

// Joins the non-empty lines of a text with " | " for a one-line log entry. For "  a\r\n\n\tb " the
// parts are "a", an empty one that is skipped, and "b", giving "a | b".
std::string OneLine(std::string_view text) {
    std::string line;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view part = text.substr(start, end - start);
        while (!part.empty() && (part.front() == ' ' || part.front() == '\t'))
            part.remove_prefix(1);
        while (!part.empty() && (part.back() == ' ' || part.back() == '\r')) part.remove_suffix(1);
        if (!part.empty()) {
            if (!line.empty()) line += " | ";
            line += part;
        }
        start = end + 1;
    }
    return line;
}

}  // namespace Downloader
