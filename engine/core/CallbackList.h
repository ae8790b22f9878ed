#pragma once
// The engine's one callback list: an ordered list of callbacks that one call runs with the same
// arguments. The boot layer's hub events (boot/Event.h) and the UI's and scene's callback types
// (engine/scene/UiEvent.h) are thin faces of it, so a callback behaves the same wherever it is
// registered:
// - Add appends a callback and returns its Subscription (engine/core/Subscription.h): the callback
//   stays until that object is reset or destroyed, so keep it as a member of the subscriber. The
//   same callback twice runs twice per notify.
// - Add with an owner tag (engine/core/OwnerGroup.h) tags the callback instead: it stays until it
//   is removed or its group drops its things. This is how callbacks from outside C++ (managed
//   delegates, with a keyed CallbackId) are registered.
// - A callback whose target is an engine object (a component) that has been destroyed, or one of
//   an owner (a class with ownerTag(), see WeakAnchor.h) that has gone, or whose owner group has
//   dropped it, becomes a no-op at once and leaves the list at the next change.
// - Remove(id) removes the LAST registration of that identity; with none, nothing changes. Clear
//   empties the list. The subscriptions of removed callbacks do nothing when they end, and so
//   does a subscription that outlives its list.
// - Notify runs every callback on the list as it stood when the notify began (a snapshot, so a
//   callback may add or remove callbacks, its own too; that changes only later notifies, and one
//   removed during a notify still runs in it unless it became a no-op as above), in the order
//   they were added, synchronously. A callback that throws is one error line naming the list, and
//   the next callback runs: a failing receiver (the downloaded logic, say) never keeps the others
//   from their call.
// - Each registration has a token, unique in its list. Tokens() names the list's registrations in
//   order and Version() changes whenever the list does, so a copy kept elsewhere (the managed
//   face's delegate of a hub event) knows when to read it again. Replace(tokens) makes the list
//   exactly those registrations in that order, the way the logic assigns a hub event: a
//   registration that leaves the list but has a Subscription is set aside, not ended, so that
//   Call(token) (a copy taken before still calls it) and a later Replace (the logic assigns the
//   copy back) reach it, until its Subscription, a Remove of its identity or a Clear ends it.
//   One that has no Subscription (a managed delegate, by its owner tag) goes at once.
//
//   Engine::CallbackList<float> onValue{"Slider.onValueChanged", Engine::CallbackRole::Listener};
//   _onValue = onValue.Add(this, &Meter::OnValue);
//   onValue.Notify(0.5f);
//
// Not copyable; movable, and subscriptions follow the move. Main thread only.
#include <algorithm>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <span>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "engine/core/CallbackId.h"
#include "engine/core/Object.h"
#include "engine/core/OwnerGroup.h"
#include "engine/core/Subscription.h"
#include "engine/core/Threads.h"

namespace Engine {

// What a list's error line calls one of its callbacks: the hubs have handlers ("A handler of
// ActionMain.OnUpdate failed; ..."), the UI has listeners.
enum class CallbackRole : uint8_t { Handler, Listener };

namespace Detail {
void LogCallbackFailure(CallbackRole role, std::string_view listName, const char* what);
}

template <class... Args>
class CallbackList {
public:
    using Function = std::function<void(Args...)>;

    // `name` (a string that outlives the list, a literal) is what an error line calls the list.
    constexpr explicit CallbackList(const char* name, CallbackRole role = CallbackRole::Handler)
        : _name(name), _role(role) {}
    CallbackList(const CallbackList&) = delete;
    CallbackList& operator=(const CallbackList&) = delete;
    CallbackList(CallbackList&&) noexcept = default;
    CallbackList& operator=(CallbackList&&) noexcept = default;

    // A member function of `target`; it goes with the target when that is an engine object or
    // an owner, and Remove(target, method) removes it.
    template <class T>
    [[nodiscard]] Subscription Add(T* target, void (T::*method)(Args...)) {
        return Add(
            CallbackId::Of(target, method),
            [target, method](Args... args) { (target->*method)(args...); }, ObjectOf(target),
            OwnerOf(target));
    }
    template <class T>
    void Remove(T* target, void (T::*method)(Args...)) {
        Remove(CallbackId::Of(target, method));
    }
    // Any callable, under the identity `id` (an empty one when nothing removes it by identity).
    [[nodiscard]] Subscription Add(CallbackId id, Function function) {
        return Add(id, std::move(function), {}, {});
    }
    // A callback that belongs to `owner` and goes when its group drops its things; returns its
    // token.
    uint64_t Add(OwnerId owner, CallbackId id, Function function) {
        ENGINE_CHECK_MAIN_THREAD();
        return AddEntry(id, std::move(function), {}, owner, false);
    }

    // Ends the last registration of `id`: every place the list holds it (Replace may have put it
    // there twice), or, when the list holds none, the last one set aside.
    void Remove(const CallbackId& id) {
        ENGINE_CHECK_MAIN_THREAD();
        if (!_core) return;
        auto list = Live(_core->entries.get());
        const auto last =
            std::find_if(list->rbegin(), list->rend(), [&](const Entry& e) { return e.id == id; });
        if (last != list->rend()) {
            const uint64_t token = last->token;
            std::erase_if(*list, [token](const Entry& e) { return e.token == token; });
            _core->Set(std::move(list));
            return;
        }
        auto& aside = _core->aside;
        const auto setAside =
            std::find_if(aside.rbegin(), aside.rend(), [&](const Entry& e) { return e.id == id; });
        if (setAside != aside.rend()) aside.erase(std::next(setAside).base());
    }
    // Ends every registration, those set aside too.
    void Clear() {
        ENGINE_CHECK_MAIN_THREAD();
        if (!_core) return;
        _core->Set(nullptr);
        _core->aside.clear();
    }

    // Changes whenever the list does (0 until it first does); first drops the registrations that
    // can no longer run, so that Tokens() names only live ones.
    uint64_t Version() {
        ENGINE_CHECK_MAIN_THREAD();
        if (!_core) return 0;
        if (_core->entries && std::any_of(_core->entries->begin(), _core->entries->end(),
                                          [](const Entry& e) { return e.Dead(); }))
            _core->Set(Live(_core->entries.get()));
        return _core->version;
    }
    // The tokens of the list's live registrations, in order.
    std::vector<uint64_t> Tokens() const {
        std::vector<uint64_t> tokens;
        if (!_core || !_core->entries) return tokens;
        tokens.reserve(_core->entries->size());
        for (const Entry& e : *_core->entries)
            if (!e.Dead()) tokens.push_back(e.token);
        return tokens;
    }
    // The list becomes the registrations `tokens` names (of the list or set aside), in that
    // order; a token may stand twice. A token that names nothing that can still run is skipped:
    // returns false when one was. Registrations that leave the list are set aside when they have
    // a Subscription and end otherwise.
    bool Replace(std::span<const uint64_t> tokens) {
        ENGINE_CHECK_MAIN_THREAD();
        if (!_core) _core = std::make_shared<Core>();
        std::vector<Entry> known;
        if (_core->entries) known = *_core->entries;
        known.insert(known.end(), _core->aside.begin(), _core->aside.end());
        auto list = std::make_shared<std::vector<Entry>>();
        list->reserve(tokens.size());
        bool all = true;
        for (uint64_t token : tokens) {
            const auto found = std::find_if(known.begin(), known.end(), [token](const Entry& e) {
                return e.token == token && !e.Dead();
            });
            if (found == known.end())
                all = false;
            else
                list->push_back(*found);
        }
        std::vector<Entry> aside;
        for (Entry& e : known) {
            if (!e.held || e.Dead()) continue;
            const bool listed = std::any_of(list->begin(), list->end(),
                                            [&](const Entry& l) { return l.token == e.token; });
            const bool twice = std::any_of(aside.begin(), aside.end(),
                                           [&](const Entry& a) { return a.token == e.token; });
            if (!listed && !twice) aside.push_back(std::move(e));
        }
        _core->aside = std::move(aside);
        _core->Set(std::move(list));
        return all;
    }
    // Runs the one registration `token` names, on the list or set aside, as Notify runs each
    // (a failure is one error line); nothing when it has ended or can no longer run.
    void Call(uint64_t token, Args... args) const {
        ENGINE_CHECK_MAIN_THREAD();
        if (!_core) return;
        auto snapshot = _core->entries;  // kept alive while the callback runs
        const Entry* found = nullptr;
        if (snapshot)
            for (const Entry& e : *snapshot)
                if (e.token == token) {
                    found = &e;
                    break;
                }
        Function aside;  // a copy: the callback may change what is set aside
        if (!found) {
            for (const Entry& e : _core->aside)
                if (e.token == token && !e.Dead()) {
                    aside = e.call;
                    break;
                }
            if (!aside) return;
        } else if (found->Dead()) {
            return;
        }
        try {
            found ? found->call(args...) : aside(args...);
        } catch (const std::exception& ex) {
            Detail::LogCallbackFailure(_role, _name, ex.what());
        } catch (...) {
            Detail::LogCallbackFailure(_role, _name, "unknown exception");
        }
    }

    // Only callbacks that can still run count.
    size_t Count() const {
        if (!_core || !_core->entries) return 0;
        size_t live = 0;
        for (const Entry& entry : *_core->entries) live += !entry.Dead();
        return live;
    }

    void Notify(Args... args) const {
        ENGINE_CHECK_MAIN_THREAD();
        if (!_core) return;
        auto snapshot = _core->entries;  // later changes to the list do not reach this notify
        if (!snapshot) return;
        for (const Entry& entry : *snapshot) {
            if (entry.Dead()) continue;  // its target or its owner went during this notify
            try {
                entry.call(args...);
            } catch (const std::exception& ex) {
                Detail::LogCallbackFailure(_role, _name, ex.what());
            } catch (...) {
                Detail::LogCallbackFailure(_role, _name, "unknown exception");
            }
        }
    }

    const char* name() const { return _name; }

private:
    struct Entry {
        CallbackId id;
        Function call;
        ObjectId object;     // the engine object behind the target, if any
        OwnerId owner;       // the owner group it belongs to, if any
        uint64_t token = 0;  // what its Subscription removes
        bool held = false;   // it has a Subscription, which ends it

        bool Dead() const {
            return (object.generation != 0 && Object::Find(object) == nullptr) ||
                   (owner && !OwnerGroup::Alive(owner));
        }
    };

    // The list, shared weakly with the subscriptions, so that one that outlives the list does
    // nothing.
    struct Core final : SubscriptionSource {
        std::shared_ptr<const std::vector<Entry>> entries;
        // Registrations with a Subscription that Replace took off the list (see above).
        std::vector<Entry> aside;
        uint64_t lastToken = 0;
        uint64_t version = 0;

        void Set(std::shared_ptr<const std::vector<Entry>> list) {
            entries = std::move(list);
            ++version;
        }

        void Cancel(uint64_t token) override {
            std::erase_if(aside, [token](const Entry& e) { return e.token == token; });
            if (!entries) return;
            auto list = Live(entries.get());
            const size_t ended =
                std::erase_if(*list, [token](const Entry& e) { return e.token == token; });
            if (ended > 0 || list->size() != entries->size()) Set(std::move(list));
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

    Subscription Add(CallbackId id, Function call, ObjectId object, OwnerId owner) {
        ENGINE_CHECK_MAIN_THREAD();
        const uint64_t token = AddEntry(id, std::move(call), object, owner, true);
        return Subscription(_core, token);
    }

    uint64_t AddEntry(CallbackId id, Function call, ObjectId object, OwnerId owner, bool held) {
        if (!_core) _core = std::make_shared<Core>();
        auto list = Live(_core->entries.get());
        const uint64_t token = ++_core->lastToken;
        list->push_back(Entry{id, std::move(call), object, owner, token, held});
        _core->Set(std::move(list));
        std::erase_if(_core->aside, [](const Entry& e) { return e.Dead(); });
        return token;
    }

    // A fresh copy of the list without the callbacks of destroyed targets and dropped owners.
    static std::shared_ptr<std::vector<Entry>> Live(const std::vector<Entry>* entries) {
        auto list = std::make_shared<std::vector<Entry>>();
        if (entries) {
            list->reserve(entries->size() + 1);
            for (const Entry& e : *entries)
                if (!e.Dead()) list->push_back(e);
        }
        return list;
    }

    const char* _name;
    CallbackRole _role;
    std::shared_ptr<Core> _core;
};

}  // namespace Engine
