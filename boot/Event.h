#pragma once
// A static multicast event of an event hub: an ordered list of handlers.
//
// - Subscribe appends a handler and returns its Subscription (engine/core/Subscription.h): the
//   handler stays on the list until that object is reset or destroyed, so keep it as a member of
//   the subscriber. The same handler twice runs twice per raise.
// - Unsubscribe removes the LAST registration whose identity (target + method) equals the
//   given one; with none, nothing changes. A subscription whose registration is gone (removed
//   this way, or by Clear) does nothing when it ends.
// - Subscribe with an owner group (engine/core/OwnerGroup.h) tags the handler instead: it stays
// until
//   it is unsubscribed or its group drops its things. This is how handlers from outside C++
//   (managed delegates: target object + method, in a HandlerId of their own) are registered.
// - Raise calls every handler on the list as it stood when the raise began (a snapshot, so a
//   handler may subscribe or unsubscribe during a raise; that changes only later raises), in
//   subscription order, synchronously, with the same payload. Raising an event without
//   subscribers does nothing.
// - A handler that throws does not stop the raise: its failure is one error line naming the
//   event, and the next handler runs. So a failing receiver (for example the downloaded logic)
//   never keeps the boot layer's own receivers from an event.
// - A handler whose target is an engine object (a component) or an owner with a weak anchor that
//   has gone, or whose owner group has dropped it, becomes a no-op at once and leaves the list at
//   the next subscribe or unsubscribe.
//
//   _onStep = ActionMain::OnChangeGameStep.Subscribe(this, &Main::OnChangeGameStep);
//   ActionMain::OnChangeGameStep.Raise(eGameStep::GetServerConfig);
//
// Not thread-safe: the boot layer subscribes, unsubscribes and raises on the main thread only.
#include <array>
#include <cstring>
#include <functional>
#include <memory>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <vector>

#include "engine/core/Object.h"
#include "engine/core/OwnerGroup.h"
#include "engine/core/Subscription.h"
#include "engine/core/Threads.h"

namespace Downloader {

// Who a handler is: its target (nullptr for a static handler) and its method.
struct HandlerId {
    const void* target = nullptr;
    const std::type_info* methodType = nullptr;
    std::array<unsigned char, 2 * sizeof(void*)> method{};

    template <class M>
    static HandlerId Of(const void* target, M method) {
        static_assert(sizeof(M) <= sizeof(HandlerId::method));
        HandlerId id;
        id.target = target;
        id.methodType = &typeid(M);
        std::memcpy(id.method.data(), &method, sizeof(M));
        return id;
    }

    friend bool operator==(const HandlerId& a, const HandlerId& b) {
        return a.target == b.target && a.method == b.method &&
               (a.methodType == b.methodType ||
                (a.methodType && b.methodType && *a.methodType == *b.methodType));
    }
};

namespace Detail {
void LogHandlerFailure(std::string_view eventName, const char* what);
}

template <class... Args>
class Event {
public:
    using Function = std::function<void(Args...)>;

    constexpr explicit Event(const char* name) : _name(name) {}
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    template <class T>
    [[nodiscard]] Engine::Subscription Subscribe(T* target, void (T::*method)(Args...)) {
        return Add(HandlerId::Of(target, method), Bind(target, method), ObjectOf(target),
                   OwnerOf(target));
    }
    template <class T>
    void Unsubscribe(T* target, void (T::*method)(Args...)) {
        Remove(HandlerId::Of(target, method));
    }
    [[nodiscard]] Engine::Subscription Subscribe(void (*function)(Args...)) {
        return Add(HandlerId::Of(nullptr, function), Function(function), {}, {});
    }
    void Unsubscribe(void (*function)(Args...)) { Remove(HandlerId::Of(nullptr, function)); }

    [[nodiscard]] Engine::Subscription Subscribe(HandlerId id, Function function) {
        return Add(id, std::move(function), {}, {});
    }
    // A handler that belongs to `owner` (an OwnerGroup's or a WeakAnchor's tag) and goes when
    // its group drops its things.
    void Subscribe(Engine::OwnerId owner, HandlerId id, Function function) {
        AddHandler(id, std::move(function), {}, owner);
    }
    void Unsubscribe(const HandlerId& id) { Remove(id); }

    // Only handlers that can still run count.
    bool HasSubscribers() const { return SubscriberCount() > 0; }
    size_t SubscriberCount() const {
        if (!_core || !_core->handlers) return 0;
        size_t live = 0;
        for (const Handler& handler : *_core->handlers) live += !handler.Dead();
        return live;
    }

    void Raise(Args... args) const {
        ENGINE_CHECK_MAIN_THREAD();
        if (!_core) return;
        auto snapshot = _core->handlers;  // later changes to the list do not reach this raise
        if (!snapshot) return;
        for (const Handler& handler : *snapshot) {
            if (handler.Dead()) continue;  // its target or its owner went during this raise
            try {
                handler.call(args...);
            } catch (const std::exception& ex) {
                Detail::LogHandlerFailure(_name, ex.what());
            } catch (...) {
                Detail::LogHandlerFailure(_name, "unknown exception");
            }
        }
    }

    // Removes every handler (a process that restarts its boot, and tests). Subscriptions of
    // removed handlers do nothing when they end.
    void Clear() {
        ENGINE_CHECK_MAIN_THREAD();
        if (_core) _core->handlers.reset();
    }

    const char* name() const { return _name; }

private:
    struct Handler {
        HandlerId id;
        Function call;
        Engine::ObjectId object;  // the engine object behind the target, if any
        Engine::OwnerId owner;    // the owner group it belongs to, if any
        uint64_t token = 0;       // what its Subscription removes

        bool Dead() const {
            return (object.generation != 0 && Engine::Object::Find(object) == nullptr) ||
                   (owner && !Engine::OwnerGroup::Alive(owner));
        }
    };

    // The list, shared with the subscriptions (weakly), so that a subscription that outlives
    // the event does nothing.
    struct Core final : Engine::SubscriptionSource {
        std::shared_ptr<const std::vector<Handler>> handlers;
        uint64_t lastToken = 0;

        void Cancel(uint64_t token) override {
            if (!handlers) return;
            auto list = Live(handlers.get());
            std::erase_if(*list, [token](const Handler& h) { return h.token == token; });
            handlers = std::move(list);
        }
    };

    template <class T>
    static Function Bind(T* target, void (T::*method)(Args...)) {
        return [target, method](Args... args) { (target->*method)(args...); };
    }

    // A target that is an owner (engine/core/OwnerGroup.h) takes its handler along when it goes,
    // wherever the subscription is kept.
    template <class T>
    static Engine::OwnerId OwnerOf(T* target) {
        if constexpr (Engine::HasOwnerTag<T>)
            return target->ownerTag();
        else
            return {};
    }

    template <class T>
    static Engine::ObjectId ObjectOf(T* target) {
        if constexpr (std::is_base_of_v<Engine::Object, T>)
            return target->id();
        else
            return {};
    }

    Engine::Subscription Add(HandlerId id, Function call, Engine::ObjectId object,
                             Engine::OwnerId owner) {
        ENGINE_CHECK_MAIN_THREAD();
        const uint64_t token = AddHandler(id, std::move(call), object, owner);
        return Engine::Subscription(_core, token);
    }

    uint64_t AddHandler(HandlerId id, Function call, Engine::ObjectId object,
                        Engine::OwnerId owner) {
        if (!_core) _core = std::make_shared<Core>();
        auto list = Live(_core->handlers.get());
        const uint64_t token = ++_core->lastToken;
        list->push_back(Handler{id, std::move(call), object, owner, token});
        _core->handlers = std::move(list);
        return token;
    }

    void Remove(const HandlerId& id) {
        ENGINE_CHECK_MAIN_THREAD();
        if (!_core) return;
        auto list = Live(_core->handlers.get());
        for (auto it = list->rbegin(); it != list->rend(); ++it) {
            if (it->id == id) {
                list->erase(std::next(it).base());
                break;
            }
        }
        _core->handlers = std::move(list);
    }

    // A fresh copy of the list without the handlers of destroyed targets and dropped owners.
    static std::shared_ptr<std::vector<Handler>> Live(const std::vector<Handler>* handlers) {
        auto list = std::make_shared<std::vector<Handler>>();
        if (handlers) {
            list->reserve(handlers->size() + 1);
            for (const Handler& h : *handlers)
                if (!h.Dead()) list->push_back(h);
        }
        return list;
    }

    const char* _name;
    std::shared_ptr<Core> _core;
};

}  // namespace Downloader
