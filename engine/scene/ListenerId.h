#pragma once
// Who a callback list's listener is: its target (nullptr for a free function) and its method, for
// RemoveListener by identity. Listeners from outside C++ (a managed delegate: its target object
// and method) make one of their own from whatever names them uniquely. Plain data.
//
//   button->onClick.AddListener(domain.id(), Engine::ListenerId::Of(target, method), call);
//   button->onClick.RemoveListener(Engine::ListenerId::Of(target, method));
#include <array>
#include <cstring>
#include <typeinfo>

namespace Engine {

struct ListenerId {
    const void* target = nullptr;
    const std::type_info* methodType = nullptr;
    std::array<unsigned char, 2 * sizeof(void*)> method{};

    template <class M>
    static ListenerId Of(const void* target, M method) {
        static_assert(sizeof(M) <= sizeof(ListenerId::method));
        ListenerId id;
        id.target = target;
        id.methodType = &typeid(M);
        std::memcpy(id.method.data(), &method, sizeof(M));
        return id;
    }

    friend bool operator==(const ListenerId& a, const ListenerId& b) {
        return a.target == b.target && a.method == b.method &&
               (a.methodType == b.methodType ||
                (a.methodType && b.methodType && *a.methodType == *b.methodType));
    }
};

}  // namespace Engine
