/*
 * Connects a component to the routine scheduler and to messages sent by name. Routine calls go
 * through the owning object's scene to its scheduler, started under this component's id, which is
 * what StopAllRoutines later stops by. Messages are looked up in a list of name and handler pairs,
 * and the naming methods at the end build the text of error lines.
 */
#include "engine/scene/Component.h"

#include <cxxabi.h>

#include <cstdlib>
#include <typeinfo>

#include "engine/core/LogText.h"
#include "engine/core/Routine.h"
#include "engine/core/Threads.h"
#include "engine/scene/GameObject.h"
#include "engine/scene/Scene.h"

namespace Engine {

Component::~Component() = default;

RoutineHandle Component::StartRoutine(Routine routine, OwnerId owner) {
    ENGINE_CHECK_MAIN_THREAD();
    // Needs the component to be attached already: gameObject() dereferences a pointer that is null
    // until then, so a constructor cannot start routines.
    return gameObject().scene().routines().Start(std::move(routine), id(), owner);
}

RoutineHandle Component::StartRoutine(std::unique_ptr<RoutineBody> body, OwnerId owner) {
    ENGINE_CHECK_MAIN_THREAD();
    return gameObject().scene().routines().Start(std::move(body), id(), owner);
}

void Component::StopRoutine(RoutineHandle handle) {
    ENGINE_CHECK_MAIN_THREAD();
    gameObject().scene().routines().Stop(handle);
}

void Component::StopAllRoutines() {
    ENGINE_CHECK_MAIN_THREAD();
    gameObject().scene().routines().StopAllOn(id());
}

void Component::ExposeMessage(std::string method, std::function<void(const std::string&)> handler) {
    ENGINE_CHECK_MAIN_THREAD();
    for (auto& [name, existing] : _messages) {
        if (name == method) {
            // Replaced in place, so each name has at most one handler and Deliver can stop at the
            // first match.
            existing = std::move(handler);
            return;
        }
    }
    _messages.emplace_back(std::move(method), std::move(handler));
}

bool Component::HasMessage(std::string_view method) const {
    ENGINE_CHECK_MAIN_THREAD();
    for (auto& entry : _messages)
        if (entry.first == method) return true;
    return false;
}

bool Component::Deliver(std::string_view method, const std::string& text) {
    for (auto& [name, handler] : _messages) {
        if (name == method) {
            auto call = handler;  // the handler may replace itself while it runs
            call(text);
            return true;
        }
    }
    return false;
}

std::string Component::DebugName() const {
    // Tolerates a component without an object, so that it can still be named in a log line.
    return _gameObject ? _gameObject->name() : "(detached)";
}

std::string Component::TypeName() const {
    // Component is polymorphic, so typeid gives the most derived type, not Component.
    const char* mangled = typeid(*this).name();
    int status = 0;
    char* demangled = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    std::string name = status == 0 && demangled ? demangled : mangled;
    // The demangled text is allocated with malloc and belongs to the caller; after a failure the
    // pointer is null, which free accepts.
    std::free(demangled);
    return name;
}

std::string Component::FailureLine(std::string_view callback, std::string_view what) const {
    return TypeName() + "." + std::string(callback) + " on " + Quoted(DebugName()) +
           " failed: " + std::string(what);
}

}  // namespace Engine
