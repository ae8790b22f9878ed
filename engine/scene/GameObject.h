#pragma once
// A scene object: a name, components, children, an active flag, hide flags and the mark that
// lets it survive scene loads. Objects are created and destroyed through the Scene, which owns
// the roots; an object owns its children and components. Destruction is deferred to the end of
// the frame, so pointers stay valid for the rest of the frame; across frames hold a
// `Handle<GameObject>`. Main thread only.
//
//   GameObject* go = scene.CreateObject("TimerMgr");
//   go->SetHideFlags(HideFlags::HideAndDontSave);
//   scene.DontDestroyOnLoad(go);
//   auto* host = go->AddComponent<CoreCoroutines>();
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/core/Object.h"
#include "engine/core/Threads.h"
#include "engine/scene/Component.h"

namespace Engine {

class Scene;

// The bit values the platform's editor uses; the engine only stores them (nothing here is saved
// or shown in an editor), so that code written for it keeps its meaning.
namespace HideFlags {
constexpr int None = 0;
constexpr int HideInHierarchy = 1;
constexpr int HideInInspector = 2;
constexpr int DontSaveInEditor = 4;
constexpr int NotEditable = 8;
constexpr int DontSaveInBuild = 16;
constexpr int DontUnloadUnusedAsset = 32;
constexpr int DontSave = 52;
constexpr int HideAndDontSave = 61;
}  // namespace HideFlags

class GameObject final : public Object {
public:
    ~GameObject() override;

    const std::string& name() const { return _name; }
    void SetName(std::string name) {
        ENGINE_CHECK_MAIN_THREAD();
        _name = std::move(name);
    }

    GameObject* parent() const { return _parent; }
    const std::vector<std::unique_ptr<GameObject>>& children() const { return _children; }
    // The descendant at a relative path of child names ("a/b/c"), or nullptr.
    GameObject* FindChild(std::string_view path) const;
    GameObject* root();

    bool activeSelf() const { return _active; }
    // Active itself and all its parents: only then do its components get Start/Update calls.
    bool activeInHierarchy() const;
    void SetActive(bool active) {
        ENGINE_CHECK_MAIN_THREAD();
        _active = active;
    }

    int hideFlags() const { return _hideFlags; }
    void SetHideFlags(int flags) {
        ENGINE_CHECK_MAIN_THREAD();
        _hideFlags = flags;
    }

    // Set by Scene::DontDestroyOnLoad on the object's root.
    bool survivesSceneLoad() const { return _survivesSceneLoad; }
    // True from Destroy until the object is gone at the end of the frame.
    bool destroying() const { return _destroying; }

    // Adds a component; its Awake runs before this returns.
    template <class T, class... Args>
    T* AddComponent(Args&&... args) {
        auto component = std::make_unique<T>(std::forward<Args>(args)...);
        T* raw = component.get();
        Attach(std::move(component));
        return raw;
    }
    Component* AddComponent(std::unique_ptr<Component> component) {
        return Attach(std::move(component));
    }
    // Adds a component that belongs to `owner`: it is destroyed when the group drops its things
    // (at once marked, gone at the end of the frame), like any other destroyed component.
    template <class T, class... Args>
    T* AddComponentOwnedBy(OwnerId owner, Args&&... args) {
        auto component = std::make_unique<T>(std::forward<Args>(args)...);
        T* raw = component.get();
        AttachOwned(std::move(component), owner);
        return raw;
    }
    Component* AddComponentOwnedBy(OwnerId owner, std::unique_ptr<Component> component) {
        return AttachOwned(std::move(component), owner);
    }

    template <class T>
    T* GetComponent() const {
        ENGINE_CHECK_MAIN_THREAD();
        for (auto& c : _components)
            if (auto* t = dynamic_cast<T*>(c.get()); t && !c->destroying()) return t;
        return nullptr;
    }
    const std::vector<std::unique_ptr<Component>>& components() const { return _components; }

    // Calls `method` on every component of this object that exposes it, now. Returns how many
    // received it; a receiver that throws is logged and the others still run.
    size_t SendMessage(std::string_view method, const std::string& text);

    Scene& scene() const { return *_scene; }

private:
    friend class Scene;
    GameObject(Scene& scene, std::string name) : _scene(&scene), _name(std::move(name)) {}
    Component* Attach(std::unique_ptr<Component> component);
    Component* AttachOwned(std::unique_ptr<Component> component, OwnerId owner);

    Scene* _scene;
    std::string _name;
    GameObject* _parent = nullptr;
    std::vector<std::unique_ptr<GameObject>> _children;
    std::vector<std::unique_ptr<Component>> _components;
    bool _active = true;
    bool _survivesSceneLoad = false;
    bool _destroying = false;
    int _hideFlags = HideFlags::None;
};

}  // namespace Engine
