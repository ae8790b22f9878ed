#pragma once
// The scene: every live scene object, and the per-frame work on their components.
//
// Roots are owned here in creation order. Destroy() takes effect at the end of the frame (the
// engine's safe point; called between frames, at the end of the next one), so code that destroys
// an object, even its own, never pulls the object out from under a running callback. Load()
// happens there too: in the single mode every root not marked to survive scene loads is
// destroyed (the additive mode keeps them), the new scene is built, and sceneLoaded tells its
// listeners. Main thread only.
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/Object.h"
#include "engine/scene/GameObject.h"
#include "engine/scene/UiEvent.h"

namespace Engine {

class RoutineScheduler;

// How a scene load treats the scene that is there: Single replaces it (except the roots marked
// to survive scene loads), Additive adds to it.
enum class SceneLoadMode {
#define FACE_ENUM_VALUE(name, value) name = (value),
#include "engine/scene/SceneLoadMode.def"
#undef FACE_ENUM_VALUE
};

class Scene {
public:
    explicit Scene(RoutineScheduler& routines);
    ~Scene();
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    // A new active object, a root or a child of `parent`.
    GameObject* CreateObject(std::string name, GameObject* parent = nullptr);

    void Destroy(GameObject* object);
    void Destroy(Component* component);
    // Destroys every component added with the owner tag `owner`.
    void DestroyOwnedBy(OwnerId owner);

    // Marks the root of `object` to survive scene loads.
    void DontDestroyOnLoad(GameObject* object);

    // At the end of the frame: in the single mode destroys every root that does not survive
    // scene loads; then names the scene `name`, calls `build` and invokes sceneLoaded.
    void Load(std::string name, std::function<void(Scene&)> build,
              SceneLoadMode mode = SceneLoadMode::Single);

    // The name of the last scene loaded ("" before the first load).
    const std::string& name() const { return _name; }

    // After each load, with the scene and the mode it was loaded in.
    UiEvent<Scene&, SceneLoadMode> sceneLoaded{"Scene.sceneLoaded"};

    // A copy of `original` and its whole subtree (names, active flags, hide flags, and every
    // component that supports Clone), added as a root or a child of `parent`. The clone does
    // not survive scene loads unless marked.
    GameObject* Instantiate(const GameObject& original, GameObject* parent = nullptr);

    // The first object, in creation order of roots and depth first below them, named `name`;
    // a name with '/' is a path from a root ("a/b/c"). Inactive objects are found too.
    GameObject* Find(std::string_view nameOrPath) const;

    const std::vector<std::unique_ptr<GameObject>>& roots() const { return _roots; }
    RoutineScheduler& routines() const { return _routines; }

    // The engine's per-frame phases (called by the Runtime in the frame order).
    void StartPending();
    void UpdateAll();
    void FixedUpdateAll();
    void GuiAll();
    void QuitAll();
    void EndOfFrame();
    // Destroys everything at once (runtime shut-down); OnDestroy runs for every component.
    void DestroyAll();

private:
    friend class GameObject;

    void Register(Component* component);
    void FlushDestroyed();
    void DestroyNow(GameObject* object);
    void MarkDestroying(GameObject* object);
    void CallOnDestroy(GameObject* object);
    void CompactComponents();

    template <class F>
    void ForEachTicking(F&& call);

    RoutineScheduler& _routines;
    std::vector<std::unique_ptr<GameObject>> _roots;
    std::vector<Handle<Component>> _components;  // creation order; stale entries compacted lazily
    size_t _staleComponents = 0;
    std::vector<Handle<Component>> _pendingStart;
    std::vector<Handle<GameObject>> _destroyObjects;
    std::vector<Handle<Component>> _destroyComponents;
    struct PendingLoad {
        std::string name;
        std::function<void(Scene&)> build;
        SceneLoadMode mode;
    };
    std::vector<PendingLoad> _pendingLoads;
    std::string _name;
};

}  // namespace Engine
