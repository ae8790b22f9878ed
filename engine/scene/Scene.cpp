/*
 * Owns the tree of scene objects and drives their components through start, update, quit and
 * destruction. Objects own their components; the scene keeps only handles to them, in creation
 * order, which turn stale when a component goes. Destroy and Load just queue work, and EndOfFrame
 * carries it out: destructions first, then loads, then the clearing of stale handles. Callbacks
 * may add, destroy or load during a pass, so the loops go by index or move a queue out before
 * working through it.
 */
#include "engine/scene/Scene.h"

#include <algorithm>

#include "engine/core/Log.h"
#include "engine/core/LogText.h"
#include "engine/core/Routine.h"
#include "engine/core/Threads.h"

namespace Engine {
namespace {

// A null `ex` stands for a thrown value that is not a std::exception and so has no text to log.
void LogCallbackFailure(Component* c, const char* callback, const std::exception* ex) {
    Log::Error(c->FailureLine(callback, ex ? ex->what() : "unknown exception"));
}

// Keeps one component's exception from ending the pass, so the components after it still get their
// call.
template <class F>
void Guarded(Component* c, const char* callback, F&& call) {
    try {
        call();
    } catch (const std::exception& ex) {
        LogCallbackFailure(c, callback, &ex);
    } catch (...) {
        LogCallbackFailure(c, callback, nullptr);
    }
}

// Checks an object before its children, and its whole subtree before its next sibling. An object
// being destroyed hides its subtree as well.
GameObject* FindDepthFirst(const std::vector<std::unique_ptr<GameObject>>& objects,
                           std::string_view name) {
    for (auto& object : objects) {
        if (object->destroying()) continue;
        if (object->name() == name) return object.get();
        if (GameObject* found = FindDepthFirst(object->children(), name)) return found;
    }
    return nullptr;
}

}  // namespace

Scene::Scene(RoutineScheduler& routines) : _routines(routines) {}

Scene::~Scene() { DestroyAll(); }

GameObject* Scene::CreateObject(std::string name, GameObject* parent) {
    ENGINE_CHECK_MAIN_THREAD();
    // The constructor is private and open to Scene as a friend; std::make_unique could not reach
    // it.
    std::unique_ptr<GameObject> object(new GameObject(*this, std::move(name)));
    GameObject* raw = object.get();
    if (parent) {
        raw->_parent = parent;
        parent->_children.push_back(std::move(object));
    } else {
        _roots.push_back(std::move(object));
    }
    return raw;
}

// Called by GameObject::Attach before Awake. The first list feeds the per-frame passes, the second
// holds the component until StartPending has started it.
void Scene::Register(Component* component) {
    _components.emplace_back(component);
    _pendingStart.emplace_back(component);
}

void Scene::Destroy(GameObject* object) {
    ENGINE_CHECK_MAIN_THREAD();
    // Marking covers the subtree, so destroying a child after its parent does nothing here and
    // OnDestroy is not queued twice.
    if (!object || object->_destroying) return;
    MarkDestroying(object);
    _destroyObjects.emplace_back(object);
}

void Scene::MarkDestroying(GameObject* object) {
    // From now on nothing in the subtree is started, ticked or found.
    object->_destroying = true;
    for (auto& c : object->_components) c->_destroying = true;
    for (auto& child : object->_children) MarkDestroying(child.get());
}

void Scene::Destroy(Component* component) {
    ENGINE_CHECK_MAIN_THREAD();
    if (!component || component->_destroying) return;
    component->_destroying = true;
    _destroyComponents.emplace_back(component);
}

void Scene::DestroyOwnedBy(OwnerId owner) {
    // An empty owner id means no owner; without this check it could match components that were
    // added without one.
    if (!owner) return;
    for (const Handle<Component>& handle : _components)
        if (Component* c = handle.Get(); c && c->_owner == owner) Destroy(c);
}

void Scene::DontDestroyOnLoad(GameObject* object) {
    ENGINE_CHECK_MAIN_THREAD();
    // The mark goes on the root because a single-mode load looks at roots only and destroys or
    // keeps each tree whole.
    if (object) object->root()->_survivesSceneLoad = true;
}

void Scene::Load(std::string name, std::function<void(Scene&)> build, SceneLoadMode mode) {
    ENGINE_CHECK_MAIN_THREAD();
    _pendingLoads.push_back({std::move(name), std::move(build), mode});
}

GameObject* Scene::Instantiate(const GameObject& original, GameObject* parent) {
    ENGINE_CHECK_MAIN_THREAD();
    GameObject* copy = CreateObject(original.name(), parent);
    copy->_active = original._active;
    copy->_hideFlags = original._hideFlags;
    for (auto& component : original._components) {
        if (component->destroying()) continue;
        // Attach runs Awake at once, so a clone's Awake sees the components copied before it but
        // none of the copied children, which follow below.
        if (auto clone = component->Clone())
            copy->Attach(std::move(clone));
        else
            Log::Error("Cloning " + Quoted(original.name()) + ": its component " +
                       component->TypeName() + " cannot be cloned; the clone lacks it");
    }
    for (auto& child : original._children)
        if (!child->destroying()) Instantiate(*child, copy);
    return copy;
}

GameObject* Scene::Find(std::string_view nameOrPath) const {
    ENGINE_CHECK_MAIN_THREAD();
    size_t slash = nameOrPath.find('/');
    if (slash == std::string_view::npos) return FindDepthFirst(_roots, nameOrPath);
    std::string_view rootName = nameOrPath.substr(0, slash);
    // Several roots may share the name, so each is tried until one holds the rest of the path.
    // "UI/Panel/Title" looks for "Panel/Title" below every live root named "UI".
    for (auto& root : _roots)
        if (!root->destroying() && root->name() == rootName)
            if (GameObject* found = root->FindChild(nameOrPath.substr(slash + 1))) return found;
    return nullptr;
}

template <class F>
void Scene::ForEachTicking(F&& call) {
    // Components added during this pass are not started yet and so are not called.
    const size_t count = _components.size();
    // The conditions are tested just before each call, so a component that is destroyed or
    // deactivated by an earlier one in this pass is already skipped.
    for (size_t i = 0; i < count; ++i) {
        Component* c = _components[i].Get();
        if (!c || !c->_started || c->_destroying || !c->gameObject().activeInHierarchy()) continue;
        call(c);
    }
}

void Scene::StartPending() {
    ENGINE_CHECK_MAIN_THREAD();
    std::vector<Handle<Component>> waiting;
    // Index loop: a Start may add components, which then start in this same pass.
    for (size_t i = 0; i < _pendingStart.size(); ++i) {
        // Copied out of the vector, since a Start that adds components can reallocate it.
        Handle<Component> handle = _pendingStart[i];
        Component* c = handle.Get();
        if (!c || c->_destroying) continue;
        // Components on inactive objects wait in their old order and are tried again on the next
        // call.
        if (!c->gameObject().activeInHierarchy()) {
            waiting.push_back(handle);
            continue;
        }
        // Set before the call, so a Start that throws is not repeated and the component still gets
        // its updates.
        c->_started = true;
        Guarded(c, "Start", [c] { c->Start(); });
    }
    _pendingStart = std::move(waiting);
}

void Scene::UpdateAll() {
    ENGINE_CHECK_MAIN_THREAD();
    ForEachTicking([](Component* c) { Guarded(c, "Update", [c] { c->Update(); }); });
}

void Scene::FixedUpdateAll() {
    ENGINE_CHECK_MAIN_THREAD();
    ForEachTicking([](Component* c) { Guarded(c, "FixedUpdate", [c] { c->FixedUpdate(); }); });
}

void Scene::GuiAll() {
    ENGINE_CHECK_MAIN_THREAD();
    ForEachTicking([](Component* c) { Guarded(c, "OnGUI", [c] { c->OnGUI(); }); });
}

// Unlike the ticking passes, this one also reaches components that are inactive or not yet
// started.
void Scene::QuitAll() {
    ENGINE_CHECK_MAIN_THREAD();
    const size_t count = _components.size();
    for (size_t i = 0; i < count; ++i)
        if (Component* c = _components[i].Get())
            Guarded(c, "OnApplicationQuit", [c] { c->OnApplicationQuit(); });
}

// Runs a parent's OnDestroy calls before its children's, while the whole subtree still exists.
// Routines stop first, so none is left on a component after its OnDestroy. Index loops let a
// callback add components or children, which are then covered too.
void Scene::CallOnDestroy(GameObject* object) {
    object->_destroying = true;
    for (size_t i = 0; i < object->_components.size(); ++i) {
        Component* c = object->_components[i].get();
        c->_destroying = true;
        _routines.StopAllOn(c->id());
        Guarded(c, "OnDestroy", [c] { c->OnDestroy(); });
    }
    for (size_t i = 0; i < object->_children.size(); ++i) CallOnDestroy(object->_children[i].get());
}

void Scene::DestroyNow(GameObject* object) {
    CallOnDestroy(object);
    auto& siblings = object->_parent ? object->_parent->_children : _roots;
    auto it = std::find_if(siblings.begin(), siblings.end(),
                           [object](auto& p) { return p.get() == object; });
    if (it == siblings.end()) return;
    // Taken out of the list before it is freed, so the object's destructor runs on return, when
    // the sibling list is whole again.
    std::unique_ptr<GameObject> owned = std::move(*it);
    siblings.erase(it);
    _staleComponents += owned->_components.size();  // children's too, roughly: compaction is lazy
}

// Repeats until both queues are empty, because an OnDestroy may queue more. Components go before
// objects: one destroyed on its own and then along with its object gets OnDestroy here, and is off
// the list when the object's turn comes.
void Scene::FlushDestroyed() {
    while (!_destroyComponents.empty() || !_destroyObjects.empty()) {
        auto components = std::move(_destroyComponents);
        _destroyComponents.clear();
        for (auto& handle : components) {
            Component* c = handle.Get();
            if (!c) continue;
            _routines.StopAllOn(c->id());
            Guarded(c, "OnDestroy", [c] { c->OnDestroy(); });
            auto& list = c->gameObject()._components;
            auto it = std::find_if(list.begin(), list.end(), [c](auto& p) { return p.get() == c; });
            if (it != list.end()) list.erase(it);
            ++_staleComponents;
        }
        auto objects = std::move(_destroyObjects);
        _destroyObjects.clear();
        for (auto& handle : objects)
            if (GameObject* object = handle.Get()) DestroyNow(object);
    }
}

void Scene::CompactComponents() {
    // Compacts only when at least 64 entries, and at least half of the list, are counted stale.
    // With 64 stale, a list of 100 is compacted (128 >= 100) and one of 200 is left (128 < 200).
    // The remaining handles keep their creation order.
    if (_staleComponents < 64 || _staleComponents * 2 < _components.size()) return;
    std::erase_if(_components, [](const Handle<Component>& h) { return !h.Alive(); });
    _staleComponents = 0;
}

void Scene::EndOfFrame() {
    ENGINE_CHECK_MAIN_THREAD();
    FlushDestroyed();
    while (!_pendingLoads.empty()) {
        // A build or a sceneLoaded listener may call Load again; that load lands in the emptied
        // queue and runs in the next round of this same call.
        auto loads = std::move(_pendingLoads);
        _pendingLoads.clear();
        for (PendingLoad& load : loads) {
            if (load.mode == SceneLoadMode::Single) {
                for (auto& root : _roots)
                    if (!root->_survivesSceneLoad) Destroy(root.get());
                FlushDestroyed();
            }
            _name = std::move(load.name);
            if (load.build) load.build(*this);
            sceneLoaded.Invoke(*this, load.mode);
        }
    }
    CompactComponents();
}

void Scene::DestroyAll() {
    ENGINE_CHECK_MAIN_THREAD();
    // Index loop: an OnDestroy may create objects; those are destroyed too.
    for (size_t i = 0; i < _roots.size(); ++i) CallOnDestroy(_roots[i].get());
    while (!_roots.empty()) _roots.pop_back();
    _components.clear();
    _pendingStart.clear();
    _destroyObjects.clear();
    _destroyComponents.clear();
    _pendingLoads.clear();
    _staleComponents = 0;
}

}  // namespace Engine
