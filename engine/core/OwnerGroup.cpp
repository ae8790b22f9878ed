#include "engine/core/OwnerGroup.h"

#include <unordered_set>

#include <utility>

namespace Engine {
namespace {

struct Owners {
    uint64_t last = 0;
    std::unordered_set<uint64_t> live;
    std::function<void(OwnerId)> dropper;
};

// Never destroyed: owner groups that live in other static objects (a service kept for the
// process) may still end during the process's exit, after any static of this file.
Owners& Registry() {
    static Owners& owners = *new Owners;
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
    Owners& owners = Registry();
    owners.live.erase(_id.value);
    if (owners.dropper && std::exchange(_tagged, false)) owners.dropper(_id);
}

void OwnerGroup::SetDropper(std::function<void(OwnerId)> dropper) {
    Registry().dropper = std::move(dropper);
}

}  // namespace Engine
