#pragma once
// An owner tag for things registered on behalf of someone who is not an engine object: hub
// subscriptions, timers, routines and components can carry the id of an OwnerGroup, and one
// call (DropAll, or the group's destruction) ends everything that carries it — the routines are
// stopped at once, the components are destroyed (at the end of the frame, like every destroy),
// and the hub handlers turn into no-ops at once and leave their lists at the next change.
//
// This is how the script host unloads a domain, or the Java side's registrations go away,
// without leaving one handler that calls into code that is gone:
//
//   Engine::OwnerGroup domain;
//   ActionMain::OnUpdate.Subscribe(domain.id(), managedHandlerId, managedCall);
//   TimerMgr::SetTimeout(managedAction, 5, domain.id());
//   domain.DropAll();   // none of them runs again
//
// Ids are never reused, so a stale id names nothing, also across engine runtimes.
// Main thread only.
#include <concepts>
#include <cstdint>
#include <functional>

namespace Engine {

struct OwnerId {
    uint64_t value = 0;  // 0: no owner
    explicit operator bool() const { return value != 0; }
    friend bool operator==(OwnerId, OwnerId) = default;
};

// A class whose objects are owners: they expose the tag of what they own (usually their
// WeakAnchor's). Their member routines and their hub handlers carry it by themselves.
template <class T>
concept HasOwnerTag = requires(const T& object) {
    { object.ownerTag() } -> std::same_as<OwnerId>;
};

class OwnerGroup {
public:
    OwnerGroup();
    // Drops everything of the group.
    ~OwnerGroup();
    OwnerGroup(const OwnerGroup&) = delete;
    OwnerGroup& operator=(const OwnerGroup&) = delete;

    // The tag to register things with; it changes at every DropAll.
    OwnerId id() const {
        _tagged = true;
        return _id;
    }
    // The same id for checking liveness only (a weak reference): nothing is registered with it,
    // so dropping a group whose id went only there skips the runtime's search for what it owns
    // (a request or a download task is made and dropped thousands of times in a list).
    OwnerId idForRefs() const { return _id; }

    // Ends everything registered with the current id (in the current engine runtime) and takes
    // a fresh id, so the group can be used again.
    void DropAll();

    // True while the group that handed out `id` lives and has not dropped it.
    static bool Alive(OwnerId id);

    // What dropping an id does beyond the hub handlers, which ask Alive themselves: the live
    // engine runtime sets it while it lives (stop the id's routines, destroy its components).
    static void SetDropper(std::function<void(OwnerId)> dropper);

private:
    void Retire();

    OwnerId _id;
    mutable bool _tagged = false;  // id() was handed out since the last drop
};

}  // namespace Engine
