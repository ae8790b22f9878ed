#pragma once
// Identity of engine objects (scene objects and components) and generational handles to them.
//
// Every live `Object` owns one slot of a process-wide table. A `Handle<T>` names a slot and the
// generation it had when the handle was made; once the object is destroyed the slot's generation
// moves on, so `Get()` of an old handle returns nullptr instead of a dangling pointer — also when
// the slot has been reused by a newer object, and also across engine runtimes in one process.
// Main thread only.
//
//   Engine::Handle<Main> main = go.AddComponent<Main>()->handle();
//   ...
//   if (Main* m = main.Get()) m->DoSomething();   // nullptr once destroyed
#include <cstdint>
#include <string>
#include <type_traits>

namespace Engine {

struct ObjectId {
    uint32_t index = 0;
    uint32_t generation = 0;  // 0 is never a live generation: a default id names nothing
    friend bool operator==(ObjectId, ObjectId) = default;
};

class Object {
public:
    Object();
    virtual ~Object();
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;

    ObjectId id() const { return _id; }
    // What log lines call this object (a component: its scene object's name).
    virtual std::string DebugName() const { return "(object)"; }

    // The live object with this id, or nullptr.
    static Object* Find(ObjectId id);

private:
    ObjectId _id;
};

template <class T>
class Handle {
public:
    Handle() = default;
    explicit Handle(T* object) : _id(object ? object->id() : ObjectId{}) {}

    // The object, or nullptr when it has been destroyed (or the handle is empty).
    T* Get() const { return static_cast<T*>(Object::Find(_id)); }
    bool Alive() const { return Get() != nullptr; }
    explicit operator bool() const { return Alive(); }
    ObjectId id() const { return _id; }

    template <class U>
    requires std::is_base_of_v<T, U> Handle(const Handle<U>& other) : _id(other.id()) {}

    friend bool operator==(const Handle&, const Handle&) = default;

private:
    ObjectId _id;
};

}  // namespace Engine
