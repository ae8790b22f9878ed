#pragma once
// A weak anchor: what an owner that is not an engine object holds so that callbacks which can
// outlive it never reach it once it is gone. The anchor is the owner's last member (destroyed
// first); it hands out WeakRef<T>s, whose Get() is nullptr from the anchor's destruction on, and
// wraps member calls into callbacks that then do nothing.
//
// The anchor is also the owner's tag (OwnerGroup.h): timers, routines and subscriptions made
// with ownerTag() end together with it. A class that exposes `Engine::OwnerId ownerTag() const`
// gets more by itself: its member routines (coroutine member functions returning
// Engine::Routine) carry the tag however they are started, so they are never resumed after their
// object is gone, and so do the hub handlers subscribed with the object as target. Since the
// anchor is the last member, such an object starts routines and subscribes in its constructor's
// body, never in a member initialiser, where the anchor does not exist yet.
//
//   class Stage {
//   public:
//       void Run() { StartDownload(_anchor.Bind(&Stage::OnProgress)); }
//       Engine::OwnerId ownerTag() const { return _anchor.ownerTag(); }
//   private:
//       void OnProgress(float f);
//       Engine::WeakAnchor<Stage> _anchor{this};  // last
//   };
//
// Main thread only: refs are checked and the anchor is destroyed on the main thread. A job on a
// worker thread must not reach its owner at all — it takes what it needs by value — and only its
// main-thread continuation checks a ref. Copying or dropping a ref is safe on any thread (it is
// two plain words).
#include <utility>

#include "engine/core/OwnerGroup.h"

namespace Engine {

template <class T>
class WeakRef {
public:
    WeakRef() = default;
    WeakRef(T* target, OwnerId anchor) : _target(target), _anchor(anchor) {}

    // The owner, or nullptr once its anchor is gone (or for an empty ref).
    T* Get() const { return OwnerGroup::Alive(_anchor) ? _target : nullptr; }
    explicit operator bool() const { return Get() != nullptr; }

private:
    T* _target = nullptr;
    OwnerId _anchor;
};

template <class T>
class WeakAnchor {
public:
    explicit WeakAnchor(T* owner) : _owner(owner) {}
    WeakAnchor(const WeakAnchor&) = delete;
    WeakAnchor& operator=(const WeakAnchor&) = delete;

    WeakRef<T> Ref() const { return WeakRef<T>(_owner, _retired ? _retired : _group.idForRefs()); }
    // The owner's tag for timers, routines and subscriptions that must end with it.
    OwnerId ownerTag() const { return _retired ? _retired : _group.id(); }

    // Makes the owner inert while its memory stays: every ref is null and everything carrying
    // the tag ends now, as at the anchor's destruction, and what is made with the anchor later
    // is born dead (a routine started with the tag never runs). For an owner that is replaced
    // from inside one of its own callbacks, whose member function is still on the stack.
    void Retire() {
        if (_retired) return;
        _retired = _group.id();
        _group.DropAll();
    }
    bool retired() const { return static_cast<bool>(_retired); }

    // A callback that calls `method` on the owner while it lives, and does nothing afterwards.
    template <class... Args>
    auto Bind(void (T::*method)(Args...)) const {
        return [ref = Ref(), method](Args... args) {
            if (T* target = ref.Get()) (target->*method)(std::forward<Args>(args)...);
        };
    }

private:
    T* _owner;
    OwnerGroup _group;
    OwnerId _retired;  // the dead tag once retired
};

}  // namespace Engine
