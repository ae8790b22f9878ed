#pragma once
// What the internal calls behind the managed face share (scripthost/*Calls.cpp): the guard that
// keeps C++ exceptions out of managed frames, the running domain, strings, and the handles of
// engine objects as the face passes them. Internal to the script host. Main thread only.
#include <mono/metadata/object.h>

#include <cstdint>
#include <string>
#include <type_traits>

#include "engine/core/Log.h"
#include "engine/core/Object.h"
#include "engine/core/Threads.h"
#include "engine/core/Vector.h"
#include "engine/managed/ManagedRuntime.h"
#include "engine/managed/ManagedScope.h"
#include "engine/managed/ManagedString.h"
#include "engine/scene/ArchiveObject.h"
#include "engine/scene/Component.h"
#include "engine/scene/GameObject.h"
#include "engine/scene/Scene.h"
#include "engine/ui/Tween.h"
#include "scripthost/FaceSelectors.h"
#include "scripthost/ScriptDomain.h"

namespace Downloader::FaceCalls {

// Runs an internal call's work; what it throws becomes one error line, and the call returns
// its default: a C++ exception must never unwind through managed frames. The work runs in a
// ManagedScope: the runtime enters an internal call GC-safe, and the work reads its managed
// arguments and makes its managed results.
template <class F>
void Guarded(const char* call, F&& work) {
    // The boot layer runs on the main thread; a thread of the logic's own reaches it through
    // Engine.MainThread.Post. Refused here in every build, not only where the checks abort.
    if (!Engine::Threads::OnMainThread()) {
        Engine::Log::Error(std::string("The boot layer's ") + call +
                           " was called from a thread of the logic's own and did nothing: the "
                           "boot layer runs on the main thread only; hand the work over with "
                           "Engine.MainThread.Post");
        return;
    }
    Engine::ManagedScope scope;
    try {
        work();
    } catch (const std::exception& ex) {
        Engine::Log::Error(std::string("The boot layer's ") + call +
                           " failed for the logic: " + ex.what());
    } catch (...) {
        Engine::Log::Error(std::string("The boot layer's ") + call +
                           " failed for the logic with an unknown exception");
    }
}

// For the calls that any thread may make (the log, handing work to the main thread).
template <class F>
void GuardedOnAnyThread(const char* call, F&& work) {
    Engine::ManagedScope scope;
    try {
        work();
    } catch (const std::exception& ex) {
        Engine::Log::Error(std::string("The boot layer's ") + call +
                           " failed for the logic: " + ex.what());
    } catch (...) {
        Engine::Log::Error(std::string("The boot layer's ") + call +
                           " failed for the logic with an unknown exception");
    }
}

inline ScriptDomain& Domain() {
    ScriptDomain* domain = ScriptDomain::Current();
    if (!domain) throw std::logic_error("no logic domain is loaded");
    return *domain;
}

inline std::string Utf8(_MonoString* text) { return Engine::FromManagedString(text); }

// An engine object's id as one managed long (index high, generation low); 0 names nothing.
inline int64_t PackObjectId(Engine::ObjectId id) {
    return static_cast<int64_t>((static_cast<uint64_t>(id.index) << 32) | id.generation);
}
inline Engine::ObjectId UnpackObjectId(int64_t value) {
    const auto bits = static_cast<uint64_t>(value);
    return Engine::ObjectId{static_cast<uint32_t>(bits >> 32), static_cast<uint32_t>(bits)};
}

// The live scene object or component an id of the face names; throws std::invalid_argument
// (which Guarded turns into one error line) for one that is destroyed or being destroyed.
inline Engine::GameObject* Object(int64_t id) {
    auto* object = dynamic_cast<Engine::GameObject*>(Engine::Object::Find(UnpackObjectId(id)));
    if (!object || object->destroying())
        throw std::invalid_argument("the scene object has been destroyed");
    return object;
}
inline Engine::Component* AnyComponent(int64_t id) {
    auto* component = dynamic_cast<Engine::Component*>(Engine::Object::Find(UnpackObjectId(id)));
    if (!component || component->destroying())
        throw std::invalid_argument("the component has been destroyed");
    return component;
}

// Registers the internal calls of each part of the face.
void RegisterHubCalls(Engine::ManagedRuntime& runtime);
void RegisterSceneCalls(Engine::ManagedRuntime& runtime);
void RegisterResourceCalls(Engine::ManagedRuntime& runtime);
void RegisterUiCalls(Engine::ManagedRuntime& runtime);
void RegisterSdkCalls(Engine::ManagedRuntime& runtime);
void RegisterJsonCalls(Engine::ManagedRuntime& runtime);
void RegisterPlatformCalls(Engine::ManagedRuntime& runtime);
void RegisterRecordCalls(Engine::ManagedRuntime& runtime);
void RegisterWebCalls(Engine::ManagedRuntime& runtime);

// The C++ side of each type token of scripthost/FaceTypes.def: Cs::String::Cpp is MonoString*.
namespace Cs {
#define FACE_TYPE(token, cs, cpp) \
    struct token {                \
        using Cpp = cpp;          \
    };
#include "scripthost/FaceTypes.def"
#undef FACE_TYPE
}  // namespace Cs

// Registers `function` as the internal call Downloader.Native::`method`, whose C# result and
// parameters the call table gives as type tokens (Result, Params...). A function whose C++ type
// is not the one those tokens map to does not compile: the two sides of a call cannot disagree
// at run time, where a wrong width or pointer would read garbage.
template <class Result, class... Params, class R, class... A>
void Register(Engine::ManagedRuntime& runtime, const char* method, R (*function)(A...)) {
    static_assert(std::is_same_v<R(A...), typename Result::Cpp(typename Params::Cpp...)>,
                  "an internal call's C++ function does not take and return the C++ types of the "
                  "C# types its row in the call table gives (scripthost/FaceTypes.def maps them)");
    const std::string name = std::string("Downloader.Native::") + method;
    runtime.AddInternalCall(name.c_str(), reinterpret_cast<const void*>(function));
}

// Inside a Register...Calls function with `runtime` in scope: registers each row of a call
// table (#include the .def after it).
#define FACE_ARG(type, name) , Cs::type
#define FACE_CALL(name, function, result, args) \
    Register<Cs::result args>(runtime, #name, &function);  // NOLINT(bugprone-macro-parentheses)

}  // namespace Downloader::FaceCalls
