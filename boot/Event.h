#pragma once
// A static multicast event of an event hub: an ordered list of handlers.
//
// - Subscribe appends a handler; the same handler twice runs twice per raise.
// - Unsubscribe removes the LAST registration whose identity (target + method) equals the
//   given one; with none, nothing changes.
// - Raise calls every handler on the list as it stood when the raise began (a snapshot, so a
//   handler may subscribe or unsubscribe during a raise; that changes only later raises), in
//   subscription order, synchronously, with the same payload. Raising an event without
//   subscribers does nothing.
// - A handler that throws does not stop the raise: its failure is one error line naming the
//   event, and the next handler runs. So a failing receiver (for example the downloaded logic)
//   never keeps the boot layer's own receivers from an event.
// - A handler whose target is an engine object (a component) becomes a no-op once that object
//   is destroyed, and is dropped from the list at the next subscribe or unsubscribe.
//
// The general Subscribe(HandlerId, function) takes any identity, so handlers from outside C++
// (managed delegates: target object + method) compare by their own target and method.
//
//   ActionMain::OnChangeGameStep.Subscribe(this, &Main::OnChangeGameStep);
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

#include "engine/Object.h"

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
    void Subscribe(T* target, void (T::*method)(Args...)) {
        Add(Handler{HandlerId::Of(target, method), Bind(target, method), OwnerOf(target)});
    }
    template <class T>
    void Unsubscribe(T* target, void (T::*method)(Args...)) {
        Remove(HandlerId::Of(target, method));
    }
    void Subscribe(void (*function)(Args...)) {
        Add(Handler{HandlerId::Of(nullptr, function), Function(function), {}});
    }
    void Unsubscribe(void (*function)(Args...)) { Remove(HandlerId::Of(nullptr, function)); }

    void Subscribe(HandlerId id, Function function) { Add(Handler{id, std::move(function), {}}); }
    void Unsubscribe(const HandlerId& id) { Remove(id); }

    bool HasSubscribers() const { return _handlers && !_handlers->empty(); }
    size_t SubscriberCount() const { return _handlers ? _handlers->size() : 0; }

    void Raise(Args... args) const {
        auto snapshot = _handlers;  // later changes to the list do not reach this raise
        if (!snapshot) return;
        for (const Handler& handler : *snapshot) {
            try {
                handler.call(args...);
            } catch (const std::exception& ex) {
                Detail::LogHandlerFailure(_name, ex.what());
            } catch (...) {
                Detail::LogHandlerFailure(_name, "unknown exception");
            }
        }
    }

    // Removes every handler (a process that restarts its boot, and tests).
    void Clear() { _handlers.reset(); }

    const char* name() const { return _name; }

private:
    struct Handler {
        HandlerId id;
        Function call;
        Engine::ObjectId owner;  // the engine object behind the target, if any

        bool Dead() const {
            return owner.generation != 0 && Engine::Object::Find(owner) == nullptr;
        }
    };

    template <class T>
    static Function Bind(T* target, void (T::*method)(Args...)) {
        if constexpr (std::is_base_of_v<Engine::Object, T>) {
            Engine::ObjectId owner = target->id();
            return [target, method, owner](Args... args) {
                if (Engine::Object::Find(owner)) (target->*method)(args...);
            };
        } else {
            return [target, method](Args... args) { (target->*method)(args...); };
        }
    }

    template <class T>
    static Engine::ObjectId OwnerOf(T* target) {
        if constexpr (std::is_base_of_v<Engine::Object, T>)
            return target->id();
        else
            return {};
    }

    void Add(Handler handler) {
        auto list = Live();
        list->push_back(std::move(handler));
        _handlers = std::move(list);
    }

    void Remove(const HandlerId& id) {
        auto list = Live();
        for (auto it = list->rbegin(); it != list->rend(); ++it) {
            if (it->id == id) {
                list->erase(std::next(it).base());
                break;
            }
        }
        _handlers = std::move(list);
    }

    // A fresh copy of the list without the handlers of destroyed targets.
    std::shared_ptr<std::vector<Handler>> Live() const {
        auto list = std::make_shared<std::vector<Handler>>();
        if (_handlers) {
            list->reserve(_handlers->size() + 1);
            for (const Handler& h : *_handlers)
                if (!h.Dead()) list->push_back(h);
        }
        return list;
    }

    const char* _name;
    std::shared_ptr<const std::vector<Handler>> _handlers;
};

}  // namespace Downloader
