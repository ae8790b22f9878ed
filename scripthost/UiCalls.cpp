// The internal calls behind the face's engine components (Engine.Button, Slider, Toggle,
// InputField, Text, Image, Transform, VideoPlayer), their UI events and the tween. A listener the
// logic adds is its delegate turned into the engine's callback of that event, owned by the
// logic's domain.
#include <mono/metadata/object.h>

#include <unordered_map>

#include "engine/runtime/Runtime.h"
#include "engine/scene/GameObject.h"
#include "engine/scene/Scene.h"
#include "engine/scene/Sprite.h"
#include "engine/ui/Button.h"
#include "engine/ui/Image.h"
#include "engine/ui/InputField.h"
#include "engine/ui/Slider.h"
#include "engine/ui/Text.h"
#include "engine/ui/Toggle.h"
#include "engine/ui/Transform.h"
#include "engine/ui/Tween.h"
#include "engine/ui/VideoPlayer.h"
#include "scripthost/FaceCalls.h"
#include "scripthost/ManagedCall.h"

namespace Downloader {
namespace {

using namespace FaceCalls;

// The checked way from an id to a concrete component. A failed cast throws instead of giving null,
// so callers use the result at once, and they have to be inside Guarded.
template <class T>
T* ComponentAs(int64_t id) {
    auto* component = dynamic_cast<T*>(AnyComponent(id));
    if (!component) throw std::invalid_argument("the component is of another type");
    return component;
}

// The engine component types the face names, found and added by name.
template <class T>
Engine::Component* Find(Engine::GameObject& object) {
    return object.GetComponent<T>();
}
// The new component carries the given owner, so one added for the logic leaves with the logic's
// domain and does not stay on an object that outlives it.
template <class T>
Engine::Component* Add(Engine::GameObject& object, Engine::OwnerId owner) {
    return object.AddComponentOwnedBy<T>(owner);
}
// Find and Add return the base Component, which gives the instances for all component types one
// signature. That is what lets plain function pointers stand in one table.
struct EngineType {
    Engine::Component* (*find)(Engine::GameObject&);
    Engine::Component* (*add)(Engine::GameObject&, Engine::OwnerId);
};
// Built on the first call and constant afterwards, so references into it stay good. A new
// component type needs a row here before the face can find or add it by name.
const std::unordered_map<std::string, EngineType>& EngineTypes() {
    static const std::unordered_map<std::string, EngineType> types = {
        {"Button", {&Find<Engine::Button>, &Add<Engine::Button>}},
        {"Slider", {&Find<Engine::Slider>, &Add<Engine::Slider>}},
        {"Toggle", {&Find<Engine::Toggle>, &Add<Engine::Toggle>}},
        {"InputField", {&Find<Engine::InputField>, &Add<Engine::InputField>}},
        {"Text", {&Find<Engine::Text>, &Add<Engine::Text>}},
        {"Image", {&Find<Engine::Image>, &Add<Engine::Image>}},
        {"Transform", {&Find<Engine::Transform>, &Add<Engine::Transform>}},
        {"VideoPlayer", {&Find<Engine::VideoPlayer>, &Add<Engine::VideoPlayer>}},
    };
    return types;
}
// An unknown name throws and is never a null entry: "Panel" ends in "no engine component Panel",
// and the caller's id stays 0.
const EngineType& TypeNamed(const std::string& name) {
    auto found = EngineTypes().find(name);
    if (found == EngineTypes().end()) throw std::invalid_argument("no engine component " + name);
    return found->second;
}

// Looks the id up directly and tests the result, since a component that has gone is an expected
// answer here. One that is still found but already being destroyed counts as dead too.
MonoBoolean ComponentAlive(int64_t id) {
    bool alive = false;
    Guarded("Component.IsAlive", [&] {
        auto* component =
            dynamic_cast<Engine::Component*>(Engine::Object::Find(UnpackObjectId(id)));
        alive = component && !component->destroying();
    });
    return alive ? 1 : 0;
}

// Returns 0 when the type name is unknown or the object cannot be used, since id is set only after
// the component has been added.
int64_t AddEngineComponent(int64_t objectId, MonoString* typeName) {
    int64_t id = 0;
    Guarded("GameObject.AddComponent", [&] {
        Engine::Component* added =
            TypeNamed(Utf8(typeName)).add(*Object(objectId), Domain().owner());
        id = PackObjectId(added->id());
    });
    return id;
}

// An object without such a component gives 0 and no error; a failed look-up gives 0 as well, but
// through the exception that Guarded takes.
int64_t GetEngineComponent(int64_t objectId, MonoString* typeName) {
    int64_t id = 0;
    Guarded("GameObject.GetComponent", [&] {
        if (Engine::Component* found = TypeNamed(Utf8(typeName)).find(*Object(objectId)))
            id = PackObjectId(found->id());
    });
    return id;
}

// A managed listener's identity on a UI list: its key, in the domain's load.
struct ManagedListenerTag {};
// Adding and removing both build the identity here, so the same key in the same load gives an
// equal id. The serial keeps loads apart: key 5 of load 1 is not key 5 of load 2, so a new logic
// cannot remove a listener by a key that an earlier one used.
Engine::ListenerId ListenerOf(const ScriptDomain& domain, int64_t key) {
    return Engine::ListenerId::Keyed<ManagedListenerTag>(key, domain.serial());
}

// What a managed UI event can do with the engine's list behind it.
struct UiList {
    // The four closures hide the event's argument types, so ListAt can return one type for every
    // kind of list. They refer to the event and do not own it: use a UiList at once and do not
    // keep it, as it must not outlive the component or scene that holds the event.
    std::function<void(ScriptDomain&, MonoObject*, Engine::ListenerId)> add;
    std::function<void(const Engine::ListenerId&)> remove;
    std::function<void()> removeAll;
    std::function<size_t()> count;
};

// The argument types are deduced from the event, so the managed callback is made for just the
// payload that the event raises.
template <class... Args>
UiList ListOf(Engine::UiEvent<Args...>& event) {
    return UiList{
        [&event](ScriptDomain& domain, MonoObject* listener, Engine::ListenerId id) {
            // Registered under the domain's owner, so the listener turns into a no-op when the
            // domain goes, even if the logic never removes it.
            event.AddListener(domain.owner(), id, ManagedCall::Callback<Args...>(domain, listener));
        },
        [&event](const Engine::ListenerId& id) { event.RemoveListener(id); },
        [&event] { event.RemoveAllListeners(); }, [&event] { return event.ListenerCount(); }};
}

// A list of a component, or with no component (id 0) the scene's sceneLoaded.
UiList ListAt(int64_t componentId, UiListKind which) {
    // Id 0 stands for the scene, so it has to be handled before the component look-up. Any kind
    // other than SceneLoaded is refused here.
    if (componentId == 0) {
        if (which == UiListKind::SceneLoaded)
            return ListOf(Engine::Runtime::Current().scene().sceneLoaded);
        throw std::invalid_argument("the scene has no such notification");
    }
    // Each cast that does not fit gives null. A kind asked of the wrong component, such as
    // SliderValueChanged on a Button, therefore finds its pointer null, breaks out of the switch
    // and reaches the throw at the end.
    Engine::Component* component = AnyComponent(componentId);
    auto* button = dynamic_cast<Engine::Button*>(component);
    auto* slider = dynamic_cast<Engine::Slider*>(component);
    auto* toggle = dynamic_cast<Engine::Toggle*>(component);
    auto* input = dynamic_cast<Engine::InputField*>(component);
    auto* video = dynamic_cast<Engine::VideoPlayer*>(component);
    switch (which) {
        case UiListKind::ButtonClick:
            if (button) return ListOf(button->onClick);
            break;
        case UiListKind::SliderValueChanged:
            if (slider) return ListOf(slider->onValueChanged);
            break;
        case UiListKind::ToggleValueChanged:
            if (toggle) return ListOf(toggle->onValueChanged);
            break;
        case UiListKind::InputValueChanged:
            if (input) return ListOf(input->onValueChanged);
            break;
        case UiListKind::InputEndEdit:
            if (input) return ListOf(input->onEndEdit);
            break;
        case UiListKind::VideoStarted:
            if (video) return ListOf(video->started);
            break;
        case UiListKind::VideoLoopPointReached:
            if (video) return ListOf(video->loopPointReached);
            break;
        // Belongs to the scene alone, so asking for it with a component's id is an error.
        case UiListKind::SceneLoaded:
            break;
    }
    throw std::invalid_argument("the component has no such UI event");
}

// True when the list took the listener (the face records only those).
MonoBoolean UiAddListener(int64_t componentId, UiListKind which, MonoObject* listener,
                          int64_t key) {
    bool taken = false;
    Guarded("AddListener", [&] {
        ScriptDomain& domain = Domain();
        ListAt(componentId, which).add(domain, listener, ListenerOf(domain, key));
        // Reached only if both the look-up and the adding returned. After an exception the face
        // gets 0 and records nothing.
        taken = true;
    });
    return taken ? 1 : 0;
}

// Needs no delegate: the identity is rebuilt from the key that was given when the listener was
// added, so the face has to pass that same key.
void UiRemoveListener(int64_t componentId, UiListKind which, int64_t key) {
    Guarded("RemoveListener",
            [&] { ListAt(componentId, which).remove(ListenerOf(Domain(), key)); });
}

// Takes neither a key nor an owner, as it calls the event's own RemoveAllListeners. The result is
// 1 only when that call returned, so the face can tell an emptied list from a failed call.
MonoBoolean UiRemoveAllListeners(int64_t componentId, UiListKind which) {
    bool done = false;
    Guarded("RemoveAllListeners", [&] {
        ListAt(componentId, which).removeAll();
        done = true;
    });
    return done ? 1 : 0;
}

// A failed look-up also gives 0, so 0 alone does not prove that the list exists.
int32_t UiListenerCount(int64_t componentId, UiListKind which) {
    int32_t count = 0;
    Guarded("ListenerCount",
            [&] { count = static_cast<int32_t>(ListAt(componentId, which).count()); });
    return count;
}

// Passes on what Button::Click itself reports; an id that is not a Button gives 0.
MonoBoolean UiClick(int64_t componentId) {
    bool taken = false;
    Guarded("Button.Click", [&] { taken = ComponentAs<Engine::Button>(componentId)->Click(); });
    return taken ? 1 : 0;
}

// One call serves many properties by carrying each as a double, flags included: true arrives as 1
// and false as 0. Each case checks the component type for itself, so asking a Slider for IsOn
// throws inside Guarded and the caller reads 0.
double UiGetNumber(int64_t componentId, UiNumberKind which) {
    double value = 0;
    Guarded("component property", [&] {
        Engine::Component* c = AnyComponent(componentId);
        switch (which) {
            case UiNumberKind::Interactable:
                value = ComponentAs<Engine::Button>(componentId)->interactable();
                break;
            case UiNumberKind::Value:
                value = ComponentAs<Engine::Slider>(componentId)->value();
                break;
            case UiNumberKind::MinValue:
                value = ComponentAs<Engine::Slider>(componentId)->minValue();
                break;
            case UiNumberKind::MaxValue:
                value = ComponentAs<Engine::Slider>(componentId)->maxValue();
                break;
            case UiNumberKind::IsOn:
                value = ComponentAs<Engine::Toggle>(componentId)->isOn();
                break;
            case UiNumberKind::FillAmount:
                value = ComponentAs<Engine::Image>(componentId)->fillAmount();
                break;
            case UiNumberKind::IsPlaying:
                value = ComponentAs<Engine::VideoPlayer>(componentId)->isPlaying();
                break;
            case UiNumberKind::IsLooping:
                value = ComponentAs<Engine::VideoPlayer>(componentId)->isLooping();
                break;
            case UiNumberKind::Length:
                value = ComponentAs<Engine::VideoPlayer>(componentId)->length();
                break;
            case UiNumberKind::Time:
                value = ComponentAs<Engine::VideoPlayer>(componentId)->time();
                break;
            // A selector with no case leaves the value at 0 and raises no error.
            default:
                (void)c;
                break;
        }
    });
    return value;
}

// The counterpart of UiGetNumber. Flags are set by comparing with 0, so 1 and 0.5 both mean true.
void UiSetNumber(int64_t componentId, UiNumberKind which, double value) {
    Guarded("component property", [&] {
        // The slider and fill setters get the number narrowed to float, so a value such as 0.1 may
        // read back slightly different from the double that was sent. Length is passed on as the
        // full double.
        const auto f = static_cast<float>(value);
        switch (which) {
            case UiNumberKind::Interactable:
                ComponentAs<Engine::Button>(componentId)->SetInteractable(value != 0);
                break;
            case UiNumberKind::Value:
                ComponentAs<Engine::Slider>(componentId)->SetValue(f);
                break;
            case UiNumberKind::MinValue:
                ComponentAs<Engine::Slider>(componentId)->SetMinValue(f);
                break;
            case UiNumberKind::MaxValue:
                ComponentAs<Engine::Slider>(componentId)->SetMaxValue(f);
                break;
            case UiNumberKind::IsOn:
                ComponentAs<Engine::Toggle>(componentId)->SetIsOn(value != 0);
                break;
            case UiNumberKind::FillAmount:
                ComponentAs<Engine::Image>(componentId)->SetFillAmount(f);
                break;
            case UiNumberKind::IsLooping:
                ComponentAs<Engine::VideoPlayer>(componentId)->SetLooping(value != 0);
                break;
            case UiNumberKind::Length:
                ComponentAs<Engine::VideoPlayer>(componentId)->SetLength(value);
                break;
            // IsPlaying and Time can be read through UiGetNumber but have no case here, so setting
            // them changes nothing and raises no error. Playback is driven through UiVideo.
            default:
                break;
        }
    });
}

// Serves both Text and InputField. Text is tried first with a plain cast; otherwise ComponentAs
// decides, and it throws for a component that is neither. The result is then null.
MonoString* UiGetText(int64_t componentId) {
    MonoString* text = nullptr;
    Guarded("text", [&] {
        Engine::Component* c = AnyComponent(componentId);
        if (auto* label = dynamic_cast<Engine::Text*>(c))
            text = Engine::ToManagedString(label->text());
        else
            text = Engine::ToManagedString(ComponentAs<Engine::InputField>(componentId)->text());
    });
    return text;
}

// Tells the two component types apart in the same order as UiGetText, so a text is written to the
// same place it is read from.
void UiSetText(int64_t componentId, MonoString* value) {
    Guarded("text", [&] {
        Engine::Component* c = AnyComponent(componentId);
        if (auto* label = dynamic_cast<Engine::Text*>(c))
            label->SetText(Utf8(value));
        else
            ComponentAs<Engine::InputField>(componentId)->SetText(Utf8(value));
    });
}

void UiSetSprite(int64_t componentId, int64_t spriteHandle) {
    Guarded("Image.sprite", [&] {
        // Held gives null for a handle this domain did not give out, and the cast gives null for
        // an archive object that is not a sprite. In both cases, and so for handle 0 too,
        // SetSprite gets a null sprite and no error is raised here.
        auto sprite = std::dynamic_pointer_cast<const Engine::Sprite>(Domain().Held(spriteHandle));
        ComponentAs<Engine::Image>(componentId)->SetSprite(sprite);
    });
}

// Writes through the pointer only when a case matches. After a failure, or with an unknown
// selector, the caller's vector keeps what it held before.
void UiGetVector(int64_t componentId, UiVectorKind which, Engine::Vector3* value) {
    Guarded("Transform", [&] {
        auto* transform = ComponentAs<Engine::Transform>(componentId);
        switch (which) {
            case UiVectorKind::LocalPosition:
                *value = transform->localPosition();
                break;
            case UiVectorKind::LocalScale:
                *value = transform->localScale();
                break;
        }
    });
}

// The whole vector is replaced: to change one coordinate, the caller reads the vector first,
// alters it and sends all three back.
void UiSetVector(int64_t componentId, UiVectorKind which, const Engine::Vector3* value) {
    Guarded("Transform", [&] {
        auto* transform = ComponentAs<Engine::Transform>(componentId);
        switch (which) {
            case UiVectorKind::LocalPosition:
                transform->SetLocalPosition(*value);
                break;
            case UiVectorKind::LocalScale:
                transform->SetLocalScale(*value);
                break;
        }
    });
}

// A rotation is a Quaternion and does not fit the Vector3 of UiGetVector, hence a pair of calls of
// its own. On failure the caller's value stays as it was.
void UiGetRotation(int64_t componentId, Engine::Quaternion* value) {
    Guarded("Transform",
            [&] { *value = ComponentAs<Engine::Transform>(componentId)->localRotation(); });
}

void UiSetRotation(int64_t componentId, const Engine::Quaternion* value) {
    Guarded("Transform",
            [&] { ComponentAs<Engine::Transform>(componentId)->SetLocalRotation(*value); });
}

// The component's type is checked before the action is looked at, so a wrong id is an error even
// with an unknown action. On a real player an unknown action does nothing.
void UiVideo(int64_t componentId, UiVideoAction action) {
    Guarded("VideoPlayer", [&] {
        auto* player = ComponentAs<Engine::VideoPlayer>(componentId);
        switch (action) {
            case UiVideoAction::Play:
                player->Play();
                break;
            case UiVideoAction::Pause:
                player->Pause();
                break;
            case UiVideoAction::Stop:
                player->Stop();
                break;
        }
    });
}

// For calls that make no sense without a tween: an unknown handle throws. The domain may let go of
// a finished or killed tween when the next one starts, so use the reference at once and do not
// keep it across TweenTo.
Engine::Tween& TweenAt(int64_t handle) {
    Engine::Tween* tween = Domain().FindTween(handle);
    if (!tween) throw std::invalid_argument("no such tween");
    return *tween;
}

// The domain's owner goes into the tween, so it cannot call the managed setter once the logic is
// gone. A handle is never 0, so 0 tells the caller that no tween was started.
int64_t TweenTo(float from, float to, float duration, MonoObject* setter) {
    int64_t handle = 0;
    Guarded("Tween.To", [&] {
        ScriptDomain& domain = Domain();
        handle = domain.AddTween(Engine::Tween::To(
            from, to, duration, ManagedCall::Callback<float>(domain, setter), domain.owner()));
    });
    return handle;
}

// An ease the engine does not know (a number the logic cast) is Linear, as it always was.
void TweenEase(int64_t handle, Engine::Tween::Ease ease) {
    Guarded("Tween.SetEase", [&] {
        // Lists the eases that are let through as they are. One added to the engine's enum has to
        // be added here as well, or it will play as Linear.
        switch (ease) {
            case Engine::Tween::Ease::Linear:
            case Engine::Tween::Ease::OutQuad:
                break;
            default:
                ease = Engine::Tween::Ease::Linear;
        }
        TweenAt(handle).SetEase(ease);
    });
}

// Throws inside Guarded when the domain has already let go of the tween, so the action is then not
// registered. It carries the domain's owner, like the setter in TweenTo.
void TweenOnComplete(int64_t handle, MonoObject* action) {
    Guarded("Tween.OnComplete", [&] {
        ScriptDomain& domain = Domain();
        TweenAt(handle).OnComplete(ManagedCall::Callback<>(domain, action), domain.owner());
    });
}

// Uses FindTween and not TweenAt, because a tween that has been let go is simply not active. The
// logic may ask about an old handle at any time without causing an error.
MonoBoolean TweenIsActive(int64_t handle) {
    bool active = false;
    Guarded("Tween.IsActive", [&] {
        const Engine::Tween* tween = Domain().FindTween(handle);
        active = tween && tween->IsActive();
    });
    return active ? 1 : 0;
}

// Killing a tween that is no longer held does nothing, so killing twice is harmless. The entry
// itself is not taken out here: the domain drops it when the next tween starts.
void TweenKill(int64_t handle) {
    Guarded("Tween.Kill", [&] {
        if (Engine::Tween* tween = Domain().FindTween(handle)) Engine::Tween::Kill(*tween);
    });
}

}  // namespace

// The included rows refer to the functions above by name, so this has to stay below them in the
// same source file. The C# declarations come from the same table through facegen: a changed
// signature needs its row changed too.
void FaceCalls::RegisterUiCalls(Engine::ManagedRuntime& runtime) {
    // Each row of the table, its types checked against the function (FaceCalls::Register).
#include "scripthost/UiCalls.def"
}

}  // namespace Downloader
