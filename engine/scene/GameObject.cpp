/*
 * Finds objects along the parent and child links, attaches components and delivers messages to
 * them. A new component enters this object's own list and is then registered with the scene, which
 * queues it for Start. Anything marked as being destroyed stays in these lists until the scene
 * removes it, so lookups and deliveries skip it by its flag.
 */
#include "engine/scene/GameObject.h"

#include "engine/core/Log.h"
#include "engine/core/LogText.h"
#include "engine/core/Threads.h"
#include "engine/scene/Scene.h"

namespace Engine {

GameObject::~GameObject() = default;

// Each step takes the first live child of that name and never backs up: with two children "a" of
// which only the second holds "b", "a/b" gives nullptr. An empty path gives nullptr too.
GameObject* GameObject::FindChild(std::string_view path) const {
    ENGINE_CHECK_MAIN_THREAD();
    const GameObject* at = this;
    while (!path.empty()) {
        size_t slash = path.find('/');
        std::string_view part = path.substr(0, slash);
        path = slash == std::string_view::npos ? std::string_view{} : path.substr(slash + 1);
        const GameObject* next = nullptr;
        for (auto& child : at->_children) {
            if (child->_name == part && !child->_destroying) {
                next = child.get();
                break;
            }
        }
        if (!next) return nullptr;
        at = next;
    }
    return at == this ? nullptr : const_cast<GameObject*>(at);
}

GameObject* GameObject::root() {
    ENGINE_CHECK_MAIN_THREAD();
    GameObject* at = this;
    while (at->_parent) at = at->_parent;
    return at;
}

bool GameObject::activeInHierarchy() const {
    ENGINE_CHECK_MAIN_THREAD();
    for (const GameObject* at = this; at; at = at->_parent)
        if (!at->_active) return false;
    return true;
}

Component* GameObject::Attach(std::unique_ptr<Component> component) {
    ENGINE_CHECK_MAIN_THREAD();
    Component* raw = component.get();
    raw->_gameObject = this;
    // Listed and registered before Awake, so Awake can already find the component on its object.
    // If Awake throws a std::exception, the component stays attached.
    _components.push_back(std::move(component));
    _scene->Register(raw);
    try {
        raw->Awake();
    } catch (const std::exception& ex) {
        Log::Error(raw->FailureLine("Awake", ex.what()));
    }
    return raw;
}

Component* GameObject::AttachOwned(std::unique_ptr<Component> component, OwnerId owner) {
    // Tagged before Attach, so a DestroyOwnedBy called during Awake already finds it.
    component->_owner = owner;
    Component* raw = Attach(std::move(component));
    // An owner that is already gone gets no new things: the component goes at the end of the
    // frame, as if it had been dropped right after being added.
    if (owner && !OwnerGroup::Alive(owner)) _scene->Destroy(raw);
    return raw;
}

size_t GameObject::SendMessage(std::string_view method, const std::string& text) {
    ENGINE_CHECK_MAIN_THREAD();
    size_t received = 0;
    // Index loop: a receiver may add components to this object.
    for (size_t i = 0; i < _components.size(); ++i) {
        Component* c = _components[i].get();
        if (c->destroying() || !c->HasMessage(method)) continue;
        // Counted before delivery, so a receiver that throws is included in the result.
        ++received;
        try {
            c->Deliver(method, text);
        } catch (const std::exception& ex) {
            Log::Error(c->FailureLine(method, ex.what()));
        }
    }
    return received;
}

}  // namespace Engine
