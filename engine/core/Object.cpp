/*
 * Gives each live object an id of slot index and generation, so that a stale id finds null instead
 * of a newer object. Construction takes a freed slot or appends one, and destruction frees it
 * again. The registry has no lock; the main-thread checks state that rule.
 */
#include "engine/core/Object.h"
#include "engine/core/Threads.h"

#include <vector>

namespace Engine {
namespace {

struct Slot {
    Object* object = nullptr;
    uint32_t generation = 0;
};

struct Registry {
    std::vector<Slot> slots{Slot{}};  // index 0 stays empty so that a default id never resolves
    std::vector<uint32_t> free;
};

Registry& Objects() {
    static Registry registry;
    return registry;
}

}  // namespace

Object::Object() {
    ENGINE_CHECK_MAIN_THREAD();
    Registry& r = Objects();
    uint32_t index;
    if (!r.free.empty()) {
        index = r.free.back();
        r.free.pop_back();
    } else {
        index = static_cast<uint32_t>(r.slots.size());
        r.slots.emplace_back();
    }
    // Taken only after emplace_back, which may move the slots.
    Slot& slot = r.slots[index];
    slot.object = this;
    // Odd while live, even while free: slot 1 first gives {1, 1}, goes to 2 on destruction, then
    // gives {1, 3}.
    ++slot.generation;
    _id = {index, slot.generation};
}

Object::~Object() {
    ENGINE_CHECK_MAIN_THREAD();
    Registry& r = Objects();
    Slot& slot = r.slots[_id.index];
    slot.object = nullptr;
    ++slot.generation;  // old handles stop resolving even before the slot is reused
    r.free.push_back(_id.index);
}

Object* Object::Find(ObjectId id) {
    ENGINE_CHECK_MAIN_THREAD();
    const Registry& r = Objects();
    if (id.index == 0 || id.index >= r.slots.size()) return nullptr;
    const Slot& slot = r.slots[id.index];
    return slot.generation == id.generation ? slot.object : nullptr;
}

}  // namespace Engine
