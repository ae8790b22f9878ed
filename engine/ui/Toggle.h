#pragma once
// A toggle (a check box): on or off, and an event for its changes. Main thread only.
//
//   toggle->onValueChanged.AddListener([](bool on) { ... });
//   toggle->SetIsOn(true);   // invokes onValueChanged(true) once; again true: nothing
#include <memory>

#include "engine/scene/Component.h"
#include "engine/scene/UiEvent.h"

namespace Engine {

class Toggle final : public Component {
public:
    // Invoked with the new state whenever it changes; never when it stays the same.
    UiEvent<bool> onValueChanged{"Toggle.onValueChanged"};

    bool isOn() const { return _isOn; }
    void SetIsOn(bool on);
    void SetIsOnWithoutNotify(bool on) { _isOn = on; }

    // The clone keeps the state; its event starts without listeners.
    std::unique_ptr<Component> Clone() const override;

private:
    bool _isOn = false;
};

}  // namespace Engine
