#pragma once
// A component: behaviour attached to a scene object, called by the engine at fixed points of its
// life and of every frame (see Runtime.h for the order):
//
//   Awake             when it is added (inside AddComponent)
//   Start             before its first frame, once its object is active
//   Update            once per frame while its object is active, in creation order
//   FixedUpdate       once per fixed step while its object is active
//   OnGUI             once per frame while its object is active, in the immediate-mode GUI pass
//                     after the routines (for components that draw themselves)
//   OnDestroy         when it (or its object) is destroyed, at the end of the frame
//   OnApplicationQuit when the application quits
//
// A callback that throws is logged as an error line naming the component and its object; the
// engine goes on with the next one. Routines started on a component end when it is destroyed.
// Components receive messages by name (see ExposeMessage). A component that supports cloning
// overrides Clone(). A component added with an owner tag (GameObject::AddComponentOwnedBy) is
// destroyed when that owner group drops its things. Main thread only. Hold components across
// frames by `Handle<T>`, which turns empty when the component is destroyed.
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/Object.h"
#include "engine/core/OwnerGroup.h"
#include "engine/core/Routine.h"

namespace Engine {

class GameObject;

class Component : public Object {
public:
    ~Component() override;

    GameObject& gameObject() const { return *_gameObject; }

    virtual void Awake() {}
    virtual void Start() {}
    virtual void Update() {}
    virtual void FixedUpdate() {}
    virtual void OnGUI() {}
    virtual void OnDestroy() {}
    virtual void OnApplicationQuit() {}

    // Starts a routine hosted by this component; its first step runs inside this call. `owner`
    // tags it besides (see Routine.h).
    RoutineHandle StartRoutine(Routine routine, OwnerId owner = {});
    RoutineHandle StartRoutine(std::unique_ptr<RoutineBody> body, OwnerId owner = {});
    void StopRoutine(RoutineHandle handle);
    void StopAllRoutines();

    // Makes `method` receivable by messages sent to this component's object (from any thread
    // through the runtime's message queue, or directly with GameObject::SendMessage).
    void ExposeMessage(std::string method, std::function<void(const std::string&)> handler);
    bool HasMessage(std::string_view method) const;

    // A new component of the same type and settings for a cloned object; nullptr when this
    // type cannot be cloned (the clone then lacks it, with an error line).
    virtual std::unique_ptr<Component> Clone() const { return nullptr; }

    // The component's type name for log lines (a component that stands for another kind of
    // object, such as a managed one, names that).
    virtual std::string TypeName() const;
    // The error line of a callback or message of this component that threw `what`, as the engine
    // writes it at its boundaries: `Type.Update on "object" failed: what`.
    std::string FailureLine(std::string_view callback, std::string_view what) const;
    std::string DebugName() const override;

    bool started() const { return _started; }
    // The owner tag it was added with; empty for none.
    OwnerId ownerGroup() const { return _owner; }
    // True from Destroy until the component is gone at the end of the frame.
    bool destroying() const { return _destroying; }

protected:
    Component() = default;
    // Copies nothing of the engine's bookkeeping: a clone is a fresh component.
    Component(const Component&) : Object() {}

private:
    friend class GameObject;
    friend class Scene;

    bool Deliver(std::string_view method, const std::string& text);

    GameObject* _gameObject = nullptr;
    OwnerId _owner;
    bool _started = false;
    bool _destroying = false;
    std::vector<std::pair<std::string, std::function<void(const std::string&)>>> _messages;
};

}  // namespace Engine
