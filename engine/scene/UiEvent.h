#pragma once
// The UI's and the scene's face of the engine's callback list (engine/core/CallbackList.h), whose
// rules it keeps, in the UI's words: what a button's click, a slider's or toggle's change, an
// input field's edit, a video player's loop point or the scene's loaded notification invoke. The
// UI's callback types are UiEvent<> (no argument), UiEvent<bool>, UiEvent<float>,
// UiEvent<const std::string&>, UiEvent<PointerEventData>, UiEvent<Vector2> and
// UiEvent<VideoPlayer*> (engine/ui); the scene's is UiEvent<Scene&, SceneLoadMode>.
//
// - AddListener appends a listener and returns its Subscription; with an owner tag it tags the
//   listener instead (managed delegates, with a keyed ListenerId of their own).
// - RemoveListener(id) removes the LAST registration of that identity; RemoveAllListeners
//   empties the list.
// - Invoke calls every listener on the list as it stood when the invoke began, in the order they
//   were added; a listener that throws is one error line naming the event, and the next one runs.
// - A listener of a destroyed component or a gone owner becomes a no-op at once.
//
//   _onClick = button->onClick.AddListener([this] { StartGame(); });
//   button->Click();
//
// Not copyable (a component's clone gets fresh, empty events); movable, and subscriptions follow
// the move. Main thread only.
#include <cstddef>
#include <utility>

#include "engine/core/CallbackId.h"
#include "engine/core/CallbackList.h"
#include "engine/core/OwnerGroup.h"
#include "engine/core/Subscription.h"

namespace Engine {

// Who a listener is: its target (nullptr for a free function) and its method, or a managed key.
using ListenerId = CallbackId;

template <class... Args>
class UiEvent {
public:
    using Function = typename CallbackList<Args...>::Function;

    // `name` (a literal) is what an error line calls the event ("Button.onClick").
    constexpr explicit UiEvent(const char* name = "UiEvent")
        : _list(name, CallbackRole::Listener) {}
    UiEvent(const UiEvent&) = delete;
    UiEvent& operator=(const UiEvent&) = delete;
    UiEvent(UiEvent&&) noexcept = default;
    UiEvent& operator=(UiEvent&&) noexcept = default;

    [[nodiscard]] Subscription AddListener(Function function) {
        return _list.Add(ListenerId{}, std::move(function));
    }
    // A member function of `target`; it goes with the target when that is an engine object or
    // an owner, and RemoveListener(target, method) removes it.
    template <class T>
    [[nodiscard]] Subscription AddListener(T* target, void (T::*method)(Args...)) {
        return _list.Add(target, method);
    }
    template <class T>
    void RemoveListener(T* target, void (T::*method)(Args...)) {
        _list.Remove(target, method);
    }
    // A listener that belongs to `owner` and goes when its group drops its things.
    void AddListener(OwnerId owner, ListenerId id, Function function) {
        _list.Add(owner, id, std::move(function));
    }
    void RemoveListener(const ListenerId& id) { _list.Remove(id); }
    void RemoveAllListeners() { _list.Clear(); }

    // Only listeners that can still run count.
    size_t ListenerCount() const { return _list.Count(); }

    void Invoke(Args... args) const { _list.Notify(std::forward<Args>(args)...); }

    const char* name() const { return _list.name(); }

private:
    CallbackList<Args...> _list;
};

}  // namespace Engine
