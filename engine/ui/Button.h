#pragma once
// A button: a click event and whether it takes clicks. The engine has no pointer input of its
// own yet, so a click comes from whoever stands in for one (the terminal, a test, the managed
// logic) through Click().
//
//   _onStart = go->AddComponent<Engine::Button>()->onClick.AddListener([this] { Begin(); });
//
// Main thread only, like every component.
#include <memory>

#include "engine/scene/Component.h"
#include "engine/scene/UiEvent.h"

namespace Engine {

class Button final : public Component {
public:
    UiEvent<> onClick{"Button.onClick"};

    bool interactable() const { return _interactable; }
    void SetInteractable(bool interactable) { _interactable = interactable; }

    // A click: invokes onClick once when the button is interactable and its object is active in
    // the hierarchy (and neither is being destroyed); otherwise nothing happens. Returns whether
    // it clicked.
    bool Click();

    // The clone keeps the settings; its event starts without listeners.
    std::unique_ptr<Component> Clone() const override;

private:
    bool _interactable = true;
};

}  // namespace Engine
