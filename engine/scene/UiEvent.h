#pragma once
// The engine's callback list: what a button's click, a slider's or toggle's change, an input
// field's edit, a video player's loop point or the scene's loaded notification invoke. The UI's
// callback types are UiEvent<> (no argument), UiEvent<bool>, UiEvent<float>,
// UiEvent<const std::string&>, UiEvent<PointerEventData>, UiEvent<Vector2> and
// UiEvent<VideoPlayer*> (engine/ui); the scene's is UiEvent<Scene&, SceneLoadMode>.
//
// It keeps the rules of the boot layer's hub events, so that a listener behaves the same
// wherever it is registered:
// - AddListener appends a listener and returns its Subscription (engine/core/Subscription.h):
//   the listener stays until that object is reset or destroyed. The same function twice runs
//   twice per invoke.
// - AddListener with an owner tag (engine/core/OwnerGroup.h) tags the listener instead: it stays
//   until it is removed or its group drops its things. This is how listeners from outside C++
//   (managed delegates, with a ListenerId of their own) are registered.
// - A listener whose target is an engine object (a component) that has been destroyed, or one of
//   an owner (a class with ownerTag(), see WeakAnchor.h) that has gone, becomes a no-op at once
//   and leaves the list at the next change.
// - RemoveListener(id) removes the LAST registration of that identity; with none, nothing
//   changes. RemoveAllListeners empties the list; the subscriptions of removed listeners do
//   nothing when they end.
// - Invoke calls every listener on the list as it stood when the invoke began (a snapshot, so a
//   listener may add or remove listeners; that changes only later invokes), in the order they
//   were added, synchronously. A listener that throws is one error line naming the event, and
//   the next listener runs.
//
//   _onClick = button->onClick.AddListener([this] { StartGame(); });
//   button->Click();
//
// Not copyable (a component's clone gets fresh, empty events); movable, and subscriptions follow
// the move. Main thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "engine/core/Object.h"
#include "engine/core/OwnerGroup.h"
#include "engine/core/Subscription.h"
#include "engine/core/Threads.h"
#include "engine/scene/ListenerId.h"

namespace Engine {

namespace Detail {
void LogListenerFailure(std::string_view eventName, const char* what);
}

template <class... Args>
class UiEvent {
public:
    using Function = std::function<void(Args...)>;

    // `name` is what an error line calls the event ("Button.onClick").
    explicit UiEvent(std::string name = "UiEvent") : _name(std::move(name)) {}
    UiEvent(const UiEvent&) = delete;
    UiEvent& operator=(const UiEvent&) = delete;
    UiEvent(UiEvent&&) noexcept = default;
    UiEvent& operator=(UiEvent&&) noexcept = default;

    [[nodiscard]] Subscription AddListener(Function function) {
        return Add({}, std::move(function), {}, {});
    }
    // A member function of `target`; it goes with the target when that is an engine object or
    // an owner, and RemoveListener(target, method) removes it.
    template <class T>
    [[nodiscard]] Subscription AddListener(T* target, void (T::*method)(Args...)) {
        return Add(
            ListenerId::Of(target, method),
            [target, method](Args... args) { (target->*method)(args...); }, ObjectOf(target),
            OwnerOf(target));
    }
    template <class T>
    void RemoveListener(T* target, void (T::*method)(Args...)) {
        RemoveListener(ListenerId::Of(target, method));
    }
    // A listener that belongs to `owner` and goes when its group drops its things.
    void AddListener(OwnerId owner, ListenerId id, Function function) {
        ENGINE_CHECK_MAIN_THREAD();
        AddEntry(id, std::move(function), {}, owner);
    }
    void RemoveListener(const ListenerId& id) {
        ENGINE_CHECK_MAIN_THREAD();
        if (!_core) return;
        auto list = Live(_core->listeners.get());
        for (auto it = list->rbegin(); it != list->rend(); ++it) {
            if (it->id == id) {
                list->erase(std::next(it).base());
                break;
            }
        }
        _core->listeners = std::move(list);
    }
    void RemoveAllListeners() {
        ENGINE_CHECK_MAIN_THREAD();
        if (_core) _core->listeners.reset();
    }

    // Only listeners that can still run count.
    size_t ListenerCount() const {
        if (!_core || !_core->listeners) return 0;
        size_t live = 0;
        for (const Entry& entry : *_core->listeners) live += !entry.Dead();
        return live;
    }

    void Invoke(Args... args) const {
        ENGINE_CHECK_MAIN_THREAD();
        if (!_core) return;
        auto snapshot = _core->listeners;  // later changes to the list do not reach this invoke
        if (!snapshot) return;
        for (const Entry& entry : *snapshot) {
            if (entry.Dead()) continue;  // its target or its owner went during this invoke
            try {
                entry.call(args...);
            } catch (const std::exception& ex) {
                Detail::LogListenerFailure(_name, ex.what());
            } catch (...) {
                Detail::LogListenerFailure(_name, "unknown exception");
            }
        }
    }

    const std::string& name() const { return _name; }

private:
    struct Entry {
        ListenerId id;
        Function call;
        ObjectId object;  // the engine object behind the target, if any
        OwnerId owner;    // the owner group it belongs to, if any
        uint64_t token = 0;

        bool Dead() const {
            return (object.generation != 0 && Object::Find(object) == nullptr) ||
                   (owner && !OwnerGroup::Alive(owner));
        }
    };

    // The list, shared weakly with the subscriptions, so that one that outlives the event does
    // nothing.
    struct Core final : SubscriptionSource {
        std::shared_ptr<const std::vector<Entry>> listeners;
        uint64_t lastToken = 0;

        void Cancel(uint64_t token) override {
            if (!listeners) return;
            auto list = Live(listeners.get());
            std::erase_if(*list, [token](const Entry& e) { return e.token == token; });
            listeners = std::move(list);
        }
    };

    template <class T>
    static OwnerId OwnerOf(T* target) {
        if constexpr (HasOwnerTag<T>)
            return target->ownerTag();
        else
            return {};
    }
    template <class T>
    static ObjectId ObjectOf(T* target) {
        if constexpr (std::is_base_of_v<Object, T>)
            return target->id();
        else
            return {};
    }

    Subscription Add(ListenerId id, Function call, ObjectId object, OwnerId owner) {
        ENGINE_CHECK_MAIN_THREAD();
        const uint64_t token = AddEntry(id, std::move(call), object, owner);
        return Subscription(_core, token);
    }

    uint64_t AddEntry(ListenerId id, Function call, ObjectId object, OwnerId owner) {
        if (!_core) _core = std::make_shared<Core>();
        auto list = Live(_core->listeners.get());
        const uint64_t token = ++_core->lastToken;
        list->push_back(Entry{id, std::move(call), object, owner, token});
        _core->listeners = std::move(list);
        return token;
    }

    // A fresh copy of the list without the listeners of destroyed targets and dropped owners.
    static std::shared_ptr<std::vector<Entry>> Live(const std::vector<Entry>* listeners) {
        auto list = std::make_shared<std::vector<Entry>>();
        if (listeners) {
            list->reserve(listeners->size() + 1);
            for (const Entry& e : *listeners)
                if (!e.Dead()) list->push_back(e);
        }
        return list;
    }

    std::string _name;
    std::shared_ptr<Core> _core;
};

}  // namespace Engine
