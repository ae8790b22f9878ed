#pragma once
// Who a callback on a CallbackList (engine/core/CallbackList.h) is, so that it can be removed by
// identity: a C++ member function (its target and its method), a free function (no target), or a
// callback from outside C++ such as a managed delegate (a key of its own, in a family of its
// own). Plain data, compared by value.
//
//   list.Remove(Engine::CallbackId::Of(target, &Loader::OnStep));
//   list.Remove(Engine::CallbackId::Keyed<ManagedTag>(key, domainSerial));
#include <array>
#include <cstdint>
#include <cstring>
#include <typeinfo>

namespace Engine {

struct CallbackId {
    const void* target = nullptr;
    const std::type_info* methodType = nullptr;
    std::array<unsigned char, 2 * sizeof(void*)> method{};

    // A method (a member function pointer, a function pointer, or any small token that names
    // one) of `target`, which is nullptr for a free function.
    template <class M>
    static CallbackId Of(const void* target, M method) {
        static_assert(sizeof(M) <= sizeof(CallbackId::method));
        CallbackId id;
        id.target = target;
        id.methodType = &typeid(M);
        std::memcpy(id.method.data(), &method, sizeof(M));
        return id;
    }

    // A callback named by a key and the serial of what issued the key (a script domain's load):
    // `Kind` keeps one family's keys apart from another's and from every C++ method.
    template <class Kind>
    static CallbackId Keyed(int64_t key, uint64_t serial) {
        static_assert(sizeof key + sizeof serial <= sizeof(CallbackId::method));
        CallbackId id;
        id.methodType = &typeid(Kind);
        std::memcpy(id.method.data(), &key, sizeof key);
        std::memcpy(id.method.data() + sizeof key, &serial, sizeof serial);
        return id;
    }

    friend bool operator==(const CallbackId& a, const CallbackId& b) {
        return a.target == b.target && a.method == b.method &&
               (a.methodType == b.methodType ||
                (a.methodType && b.methodType && *a.methodType == *b.methodType));
    }
};

}  // namespace Engine
