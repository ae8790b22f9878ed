#pragma once
// Calling a managed delegate from C++ with a C++ payload: how each payload type crosses (its
// letter in the face's signature codes, and the argument the runtime's invoke takes), and the
// call itself. A managed throw becomes a ManagedFailure, which the engine boundary that made the
// call (a hub raise, a UI event, a routine step) logs as one error line. Internal to the script
// host. Main thread only; the crossings and the result conversions inside a ManagedScope.
#include <mono/metadata/appdomain.h>
#include <mono/metadata/object.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <variant>
#include <vector>

#include "boot/eGameStep.h"
#include "boot/eSdkCBCode.h"
#include "boot/eSdkHandleCode.h"
#include "engine/core/Object.h"
#include "engine/core/Vector.h"
#include "engine/managed/ManagedDomain.h"
#include "engine/managed/ManagedScope.h"
#include "engine/managed/ManagedString.h"
#include "engine/scene/Scene.h"
#include "engine/scene/Sprite.h"
#include "engine/ui/PointerEventData.h"
#include "engine/ui/VideoPlayer.h"
#include "scripthost/FaceCalls.h"
#include "scripthost/ManagedRef.h"
#include "scripthost/ScriptDomain.h"

namespace Engine {
class GameObject;
}

namespace Downloader::ManagedCall {

template <class T>
struct Crossing;
template <>
struct Crossing<float> {
    static constexpr char Letter = 'f';
    explicit Crossing(float v) : value(v) {}
    void* Arg() { return &value; }
    float value;
};
template <>
struct Crossing<bool> {
    static constexpr char Letter = 'b';
    explicit Crossing(bool v) : value(v ? 1 : 0) {}
    void* Arg() { return &value; }
    MonoBoolean value;
};
template <>
struct Crossing<int> {
    static constexpr char Letter = 'i';
    explicit Crossing(int v) : value(v) {}
    void* Arg() { return &value; }
    int32_t value;
};
template <char L, class E>
struct EnumCrossing {
    static constexpr char Letter = L;
    explicit EnumCrossing(E v) : value(static_cast<int32_t>(v)) {}
    void* Arg() { return &value; }
    int32_t value;
};
template <>
struct Crossing<eGameStep> : EnumCrossing<'g', eGameStep> {
    using EnumCrossing::EnumCrossing;
};
template <>
struct Crossing<Platform::And::eSdkHandleCode> : EnumCrossing<'h', Platform::And::eSdkHandleCode> {
    using EnumCrossing::EnumCrossing;
};
template <>
struct Crossing<Platform::And::eSdkCBCode> : EnumCrossing<'c', Platform::And::eSdkCBCode> {
    using EnumCrossing::EnumCrossing;
};
template <>
struct Crossing<const std::string&> {
    static constexpr char Letter = 's';
    explicit Crossing(const std::string& v) : value(Engine::ToManagedString(v)) {}
    void* Arg() { return value; }
    MonoString* value;
};
// Value types cross as the blittable structs they are on both sides.
template <>
struct Crossing<Engine::Vector2> {
    static constexpr char Letter = 'v';
    explicit Crossing(Engine::Vector2 v) : value(v) {}
    void* Arg() { return &value; }
    Engine::Vector2 value;
};
template <>
struct Crossing<int64_t> {
    static constexpr char Letter = 'l';
    explicit Crossing(int64_t v) : value(v) {}
    void* Arg() { return &value; }
    int64_t value;
};
template <>
struct Crossing<Engine::Vector3> {
    static constexpr char Letter = 'w';
    explicit Crossing(Engine::Vector3 v) : value(v) {}
    void* Arg() { return &value; }
    Engine::Vector3 value;
};
// A byte array, and the same bytes as an in-memory stream.
template <>
struct Crossing<const std::vector<uint8_t>&> {
    static constexpr char Letter = 'y';
    explicit Crossing(const std::vector<uint8_t>& v);
    void* Arg() { return value; }
    MonoArray* value = nullptr;
};
struct ByteStream {
    std::vector<uint8_t> bytes;
};
template <>
struct Crossing<const ByteStream&> {
    static constexpr char Letter = 'z';
    explicit Crossing(const ByteStream& v);
    void* Arg() { return value; }
    MonoObject* value = nullptr;
};
template <>
struct Crossing<const std::map<std::string, std::string>&> {
    static constexpr char Letter = 'm';
    explicit Crossing(const std::map<std::string, std::string>& v);
    void* Arg() { return value; }
    MonoObject* value = nullptr;
};
// Scene objects and sprites as the face's objects (and arrays of them).
template <>
struct Crossing<Engine::GameObject*> {
    static constexpr char Letter = 'o';
    explicit Crossing(Engine::GameObject* v);
    void* Arg() { return value; }
    MonoObject* value = nullptr;
};
template <>
struct Crossing<const std::vector<Engine::GameObject*>&> {
    static constexpr char Letter = 'G';
    explicit Crossing(const std::vector<Engine::GameObject*>& v);
    void* Arg() { return value; }
    MonoObject* value = nullptr;
};
template <>
struct Crossing<const std::vector<std::shared_ptr<const Engine::Sprite>>&> {
    static constexpr char Letter = 'S';
    explicit Crossing(const std::vector<std::shared_ptr<const Engine::Sprite>>& v);
    void* Arg() { return value; }
    MonoObject* value = nullptr;
};
// Objects of the face are made by the face's own factories.
template <>
struct Crossing<Engine::PointerEventData> {
    static constexpr char Letter = 'p';
    explicit Crossing(const Engine::PointerEventData& v);
    void* Arg() { return value; }
    MonoObject* value = nullptr;
};
template <>
struct Crossing<Engine::VideoPlayer*> {
    static constexpr char Letter = 'V';
    explicit Crossing(Engine::VideoPlayer* v);
    void* Arg() { return value; }
    MonoObject* value = nullptr;
};

// The scene of a scene-loaded notification (its name) and the mode it was loaded in.
template <>
struct Crossing<Engine::Scene&> {
    static constexpr char Letter = 'n';
    explicit Crossing(Engine::Scene& v);
    void* Arg() { return value; }
    MonoObject* value = nullptr;
};
template <>
struct Crossing<Engine::SceneLoadMode> : EnumCrossing<'d', Engine::SceneLoadMode> {
    using EnumCrossing::EnumCrossing;
};
// Engine objects of any kind (scene objects and components) as Engine.Object[]: each as the
// face's object for it (a script component as the logic's own object); one the face has no type
// for crosses as null.
template <>
struct Crossing<const std::vector<Engine::Object*>&> {
    static constexpr char Letter = 'E';
    explicit Crossing(const std::vector<Engine::Object*>& v);
    void* Arg() { return value; }
    MonoObject* value = nullptr;
};
// A value of any of these kinds as System.Object: null, a boxed bool, int, long or double, a
// string, or an engine object as above.
using AnyValue =
    std::variant<std::monostate, bool, int32_t, int64_t, double, std::string, Engine::Object*>;
template <>
struct Crossing<const AnyValue&> {
    static constexpr char Letter = 'x';
    explicit Crossing(const AnyValue& v);
    void* Arg() { return value; }
    MonoObject* value = nullptr;
};

// What a managed function's result becomes in C++.
template <class R>
struct Result;
// A scene object the logic returns: the live engine object, or nullptr for null or a destroyed one.
template <>
struct Result<Engine::GameObject*> {
    static constexpr char Letter = 'o';
    static Engine::GameObject* From(MonoObject* result);
};

// Calls `invoke` (the delegate's Invoke) on the held delegate with the payload; nothing when the
// delegate's domain has gone.
template <class... Args>
void CallDelegate(const ManagedRef& handler, MonoMethod* invoke, Args... args) {
    Engine::ManagedScope scope;
    MonoObject* target = handler.Target();
    if (!target) return;
    std::tuple<Crossing<Args>...> crossings{Crossing<Args>(args)...};
    std::apply(
        [&](auto&... crossing) {
            void* argv[sizeof...(Args) + 1] = {crossing.Arg()..., nullptr};
            if (auto failure = Engine::ManagedDomain::Invoke(invoke, target, argv))
                throw ManagedFailure(*failure);
        },
        crossings);
}

// The delegate's Invoke method, after checking that its parameters are those of the signature
// code and its result that of `result` (0: none); throws std::invalid_argument otherwise.
MonoMethod* CheckedInvoke(MonoObject* delegate, const std::string& signature, char result = 0);

// The delegate as a C++ callback of the same payload, held for the domain. Throws
// std::invalid_argument naming both when the delegate's parameters are not the payload's: a
// handler of a signature the boot layer has no registration for cannot cross.
template <class... Args>
std::function<void(Args...)> Callback(ScriptDomain& domain, MonoObject* delegate) {
    MonoMethod* invoke = CheckedInvoke(delegate, std::string{Crossing<Args>::Letter...});
    auto held = std::make_shared<ManagedRef>(delegate, domain.life());
    return [held, invoke](Args... args) { CallDelegate<Args...>(*held, invoke, args...); };
}

// The managed function (a delegate without parameters returning R) as a C++ function, held for
// the domain; it returns R{} once the domain has gone. Throws std::invalid_argument as Callback
// does for a delegate of another shape.
template <class R>
std::function<R()> Function(ScriptDomain& domain, MonoObject* delegate) {
    MonoMethod* invoke = CheckedInvoke(delegate, "", Result<R>::Letter);
    auto held = std::make_shared<ManagedRef>(delegate, domain.life());
    return [held, invoke]() -> R {
        Engine::ManagedScope scope;
        MonoObject* target = held->Target();
        if (!target) return R{};
        MonoObject* result = nullptr;
        if (auto failure = Engine::ManagedDomain::Invoke(invoke, target, nullptr, &result))
            throw ManagedFailure(*failure);
        return Result<R>::From(result);
    };
}

}  // namespace Downloader::ManagedCall
