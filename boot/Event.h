#pragma once
// A static multicast event of an event hub: the hubs' face of the engine's callback list
// (engine/core/CallbackList.h), whose rules it keeps; here in the hubs' words:
//
// - Subscribe appends a handler and returns its Subscription (engine/core/Subscription.h); keep
//   it as a member of the subscriber. The same handler twice runs twice per raise.
// - Unsubscribe removes the LAST registration whose identity (target + method) equals the given
//   one; with none, nothing changes.
// - Subscribe with an owner group (engine/core/OwnerGroup.h) tags the handler instead: it stays
//   until it is unsubscribed or its group drops its things. This is how managed delegates (a
//   keyed HandlerId of their own) are registered.
// - Raise calls every handler on the list as it stood when the raise began, in subscription
//   order; a handler that throws is one error line naming the event, and the next one runs.
//   Raising an event without subscribers does nothing; a sender asks HasSubscribers first.
// - A handler of a component or an anchored owner that has gone, or of an owner group that
//   dropped it, becomes a no-op at once.
// - The downloaded logic reads and assigns the event like a static field of its delegate type
//   (scripthost/face/Hubs.cs): Tokens and Version let the face keep the list as one delegate,
//   Replace makes the list what the logic assigned, and Call runs one registration that the
//   logic's delegate holds. A handler that the logic's assignment takes off the list stays off
//   until its owner subscribes again; its Subscription still ends it (CallbackList.h).
//
//   _onStep = ActionMain::OnChangeGameStep.Subscribe(this, &Main::OnChangeGameStep);
//   ActionMain::OnChangeGameStep.Raise(eGameStep::GetServerConfig);
//
// Not thread-safe: the boot layer subscribes, unsubscribes and raises on the main thread only.
#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "engine/core/CallbackId.h"
#include "engine/core/CallbackList.h"
#include "engine/core/OwnerGroup.h"
#include "engine/core/Subscription.h"

namespace Downloader {

// Who a handler is: its target (nullptr for a static handler) and its method, or a managed key.
using HandlerId = Engine::CallbackId;

template <class... Args>
class Event {
public:
    using Function = typename Engine::CallbackList<Args...>::Function;

    constexpr explicit Event(const char* name) : _list(name, Engine::CallbackRole::Handler) {}
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    template <class T>
    [[nodiscard]] Engine::Subscription Subscribe(T* target, void (T::*method)(Args...)) {
        return _list.Add(target, method);
    }
    template <class T>
    void Unsubscribe(T* target, void (T::*method)(Args...)) {
        _list.Remove(target, method);
    }
    [[nodiscard]] Engine::Subscription Subscribe(void (*function)(Args...)) {
        return _list.Add(HandlerId::Of(nullptr, function), Function(function));
    }
    void Unsubscribe(void (*function)(Args...)) { _list.Remove(HandlerId::Of(nullptr, function)); }

    [[nodiscard]] Engine::Subscription Subscribe(HandlerId id, Function function) {
        return _list.Add(id, std::move(function));
    }
    // A handler that belongs to `owner` (an OwnerGroup's or a WeakAnchor's tag) and goes when
    // its group drops its things; returns its token.
    uint64_t Subscribe(Engine::OwnerId owner, HandlerId id, Function function) {
        return _list.Add(owner, id, std::move(function));
    }
    void Unsubscribe(const HandlerId& id) { _list.Remove(id); }

    // Only handlers that can still run count.
    bool HasSubscribers() const { return _list.Count() > 0; }
    size_t SubscriberCount() const { return _list.Count(); }

    void Raise(Args... args) const { _list.Notify(std::forward<Args>(args)...); }

    // The logic's side of the list (see above and CallbackList.h).
    uint64_t Version() { return _list.Version(); }
    std::vector<uint64_t> Tokens() const { return _list.Tokens(); }
    bool Replace(std::span<const uint64_t> tokens) { return _list.Replace(tokens); }
    void Call(uint64_t token, Args... args) const {
        _list.Call(token, std::forward<Args>(args)...);
    }

    // Removes every handler (a process that restarts its boot, and tests). Subscriptions of
    // removed handlers do nothing when they end.
    void Clear() { _list.Clear(); }

    const char* name() const { return _list.name(); }

private:
    Engine::CallbackList<Args...> _list;
};

}  // namespace Downloader
