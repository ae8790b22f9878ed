#include "engine/OwnerGroup.h"

#include <unordered_set>

#include "engine/Routine.h"
#include "engine/Runtime.h"
#include "engine/Scene.h"

namespace Engine {
namespace {

struct Owners {
    uint64_t last = 0;
    std::unordered_set<uint64_t> live;
};

Owners& Registry() {
    static Owners owners;
    return owners;
}

OwnerId NewId() {
    Owners& owners = Registry();
    const OwnerId id{++owners.last};
    owners.live.insert(id.value);
    return id;
}

}  // namespace

OwnerGroup::OwnerGroup() : _id(NewId()) {}

OwnerGroup::~OwnerGroup() { Retire(); }

void OwnerGroup::DropAll() {
    Retire();
    _id = NewId();
}

bool OwnerGroup::Alive(OwnerId id) { return id && Registry().live.contains(id.value); }

void OwnerGroup::Retire() {
    // From here on the id is dead: handlers that carry it are skipped and a routine that carries
    // it is never resumed, whoever still holds them.
    Registry().live.erase(_id.value);
    if (Runtime* runtime = Runtime::TryCurrent()) {
        runtime->routines().StopAllOwnedBy(_id);
        runtime->scene().DestroyOwnedBy(_id);
    }
}

}  // namespace Engine
