// The internal calls behind the face's scene objects and script components (Engine.GameObject,
// Engine.ScriptComponent): scene objects by generational id, so a stale handle names nothing;
// managed components as ManagedComponent, owned by the logic's domain.
#include <mono/metadata/class.h>
#include <mono/metadata/object.h>
#include <mono/metadata/reflection.h>

#include "engine/core/LogText.h"
#include "engine/runtime/Runtime.h"
#include "engine/scene/GameObject.h"
#include "engine/scene/Scene.h"
#include "scripthost/FaceCalls.h"
#include "scripthost/ManagedComponent.h"
#include "scripthost/ManagedRoutine.h"

namespace Downloader {
namespace {

using namespace FaceCalls;

// The new object is adopted before its id is returned, so an object the logic makes and then
// forgets is still destroyed with the domain.
int64_t Create(MonoString* name) {
    int64_t id = 0;
    Guarded("new GameObject", [&] {
        Engine::GameObject* made = Engine::Runtime::Current().scene().CreateObject(Utf8(name));
        Domain().Adopt(made);
        id = PackObjectId(made->id());
    });
    return id;
}

// Looks the id up directly and not through Object(id), because a dead id is a normal question here
// and gets false as its answer. An id that belongs to a component fails the cast and is false too.
// An object already marked for destruction counts as dead, though it can still be found until it
// leaves the scene.
MonoBoolean Alive(int64_t id) {
    bool alive = false;
    Guarded("GameObject.IsAlive", [&] {
        auto* object = dynamic_cast<Engine::GameObject*>(Engine::Object::Find(UnpackObjectId(id)));
        alive = object && !object->destroying();
    });
    return alive ? 1 : 0;
}

MonoString* Name(int64_t id) {
    MonoString* name = nullptr;
    Guarded("GameObject.name", [&] { name = Engine::ToManagedString(Object(id)->name()); });
    return name;
}

void SetName(int64_t id, MonoString* name) {
    Guarded("GameObject.name", [&] { Object(id)->SetName(Utf8(name)); });
}

// The object's own switch, apart from its parents; ActiveInHierarchy answers the combined
// question.
MonoBoolean ActiveSelf(int64_t id) {
    bool active = false;
    Guarded("GameObject.activeSelf", [&] { active = Object(id)->activeSelf(); });
    return active ? 1 : 0;
}

MonoBoolean ActiveInHierarchy(int64_t id) {
    bool active = false;
    Guarded("GameObject.activeInHierarchy", [&] { active = Object(id)->activeInHierarchy(); });
    return active ? 1 : 0;
}

void SetActive(int64_t id, MonoBoolean active) {
    Guarded("GameObject.SetActive", [&] { Object(id)->SetActive(active != 0); });
}

// Gives 0 when no child matches, which the face reads as no object. A found child is not adopted:
// finding an object does not make the logic its owner, so the domain's end leaves it alone unless
// it was adopted elsewhere.
int64_t FindChild(int64_t id, MonoString* path) {
    int64_t found = 0;
    Guarded("GameObject.Find", [&] {
        if (Engine::GameObject* child = Object(id)->FindChild(Utf8(path)))
            found = PackObjectId(child->id());
    });
    return found;
}

// Searches the current scene and not one object's children; the result follows the same rules as
// FindChild, with 0 for no match and no adoption.
int64_t FindInScene(MonoString* nameOrPath) {
    int64_t found = 0;
    Guarded("GameObject.Find", [&] {
        if (Engine::GameObject* object = Engine::Runtime::Current().scene().Find(Utf8(nameOrPath)))
            found = PackObjectId(object->id());
    });
    return found;
}

// An object at the top of the hierarchy has no parent and gives 0.
int64_t Parent(int64_t id) {
    int64_t parent = 0;
    Guarded("GameObject.parent", [&] {
        if (Engine::GameObject* object = Object(id)->parent()) parent = PackObjectId(object->id());
    });
    return parent;
}

// Concerns scene loads only. An object the domain has adopted is still destroyed when the domain
// ends, whether or not it was kept across loads.
void DontDestroyOnLoad(int64_t id) {
    Guarded("GameObject.DontDestroyOnLoad",
            [&] { Engine::Runtime::Current().scene().DontDestroyOnLoad(Object(id)); });
}

void LoadScene(MonoString* name, Engine::SceneLoadMode mode) {
    // The mode is checked before the name is converted or the scene is touched, so a rejected
    // number leaves the current scene as it is.
    Guarded("SceneManager.LoadScene", [&] {
        // A number the logic cast to the enum may be neither.
        if (mode != Engine::SceneLoadMode::Single && mode != Engine::SceneLoadMode::Additive)
            throw std::invalid_argument("the load mode " + std::to_string(static_cast<int>(mode)) +
                                        " is neither Single nor Additive");
        Engine::Runtime::Current().scene().Load(Utf8(name), {}, mode);
    });
}

MonoString* SceneName() {
    MonoString* name = nullptr;
    Guarded("SceneManager.GetActiveScene",
            [&] { name = Engine::ToManagedString(Engine::Runtime::Current().scene().name()); });
    return name;
}

void Destroy(int64_t id) {
    Guarded("GameObject.Destroy", [&] { Engine::Runtime::Current().scene().Destroy(Object(id)); });
}

// Calls `method` on every component of the object that has it: the engine's own and the logic's
// (ManagedComponent), in the order they were added, with `value` as the message's text (a null
// one as empty text).
void SendMessage(int64_t id, MonoString* method, MonoString* value) {
    Guarded("GameObject.SendMessage", [&] {
        Engine::GameObject* object = Object(id);
        const std::string name = Utf8(method);
        // SendMessage returns how many components took the message. Zero is logged and not thrown,
        // so a misspelt method name leaves an error line while the calling code goes on.
        if (object->SendMessage(name, value ? Utf8(value) : std::string()) == 0)
            Engine::Log::Error("SendMessage(" + Engine::Quoted(name) +
                               ") reached no component: " + Engine::Quoted(object->name()) +
                               " has none with that method; check its name (a method of the "
                               "logic's components takes no parameters or one string)");
    });
}

// Adds the managed component `script` (already constructed) to the object: its Awake runs before
// this returns, with its component id set.
int64_t AddScript(int64_t objectId, MonoObject* script) {
    int64_t id = 0;
    Guarded("GameObject.AddComponent", [&] {
        // A null script adds nothing and returns 0, before the domain or the object is looked up.
        if (!script) return;
        ScriptDomain& domain = Domain();
        Engine::GameObject* object = Object(objectId);
        auto component = std::make_unique<ManagedComponent>(
            std::make_unique<ManagedRef>(script, domain.life()), domain.componentDispatch());
        // The id exists before the component is attached, and it must be read here because the
        // move below leaves component empty.
        id = PackObjectId(component->id());
        // Written before the component is added because Awake runs inside that call and may
        // already use the id, for example to start a routine. For a value field Mono takes the
        // address of the value, hence &id.
        mono_field_set_value(script, domain.componentIdField(), &id);
        // Registered under the domain's owner, the one that is dropped first when the domain ends.
        object->AddComponentOwnedBy(domain.owner(), std::move(component));
    });
    return id;
}

// The first managed component of the object that is an instance of `type`, or null.
MonoObject* GetScript(int64_t objectId, MonoReflectionType* type) {
    MonoObject* found = nullptr;
    Guarded("GameObject.GetComponent", [&] {
        // The face passes a reflection object; the instance test below needs the class behind it.
        MonoClass* wanted = mono_class_from_mono_type(mono_reflection_type_get_type(type));
        for (const auto& component : Object(objectId)->components()) {
            auto* managed = dynamic_cast<ManagedComponent*>(component.get());
            // The engine's own components fail the cast and are passed over, as are managed ones
            // already marked for destruction, so a component destroyed earlier in this frame is
            // not handed out again.
            if (!managed || managed->destroying()) continue;
            MonoObject* script = managed->Script();
            // The test accepts derived classes, so asking for a base type returns the first
            // component that inherits from it, in the order of the component list.
            if (script && mono_object_isinst(script, wanted)) {
                found = script;
                return;
            }
        }
    });
    return found;
}

// Turns a component id into a live managed component or throws. A stale id, an id of an engine
// component and one being destroyed all end in the same error, so callers need no null check.
ManagedComponent* Script(int64_t componentId) {
    auto* component =
        dynamic_cast<ManagedComponent*>(Engine::Object::Find(UnpackObjectId(componentId)));
    if (!component || component->destroying())
        throw std::invalid_argument("the script component has been destroyed");
    return component;
}

// Goes through AnyComponent and not Script, so the ManagedComponent check in Script does not apply
// here.
void DestroyScript(int64_t componentId) {
    Guarded("Component.Destroy",
            [&] { Engine::Runtime::Current().scene().Destroy(AnyComponent(componentId)); });
}

// Wraps the managed iterator in a ManagedRoutine and starts it on the component. The body gets the
// host's id and not its pointer, so it holds nothing that dangles if the component goes first. A
// null iterator starts nothing and returns 0.
int64_t StartRoutine(int64_t componentId, MonoObject* routine) {
    int64_t handle = 0;
    Guarded("ScriptComponent.StartRoutine", [&] {
        if (!routine) return;
        ScriptDomain& domain = Domain();
        ManagedComponent* host = Script(componentId);
        auto body =
            std::make_unique<ManagedRoutine>(std::make_unique<ManagedRef>(routine, domain.life()),
                                             domain.routineStep(), host->id(), domain.owner());
        // The owner is given twice: the body needs it for child routines, this call for the
        // routine itself. Packing puts the index in the high 32 bits: index 3 with generation 2
        // becomes 3 * 4294967296 + 2 = 12884901890.
        handle = PackRoutineHandle(host->StartRoutine(std::move(body), domain.owner()));
    });
    return handle;
}

}  // namespace

// Defined outside the unnamed namespace so that other files can call it, while the functions it
// registers stay private to this one.
void FaceCalls::RegisterSceneCalls(Engine::ManagedRuntime& runtime) {
    // Each row of the table, its types checked against the function (FaceCalls::Register).
#include "scripthost/SceneCalls.def"
}

}  // namespace Downloader
