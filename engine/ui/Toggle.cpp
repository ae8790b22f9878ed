/*
 * Stores a changed state before invoking the event, so listeners reading isOn() already see the
 * new one.
 */
#include "engine/ui/Toggle.h"

namespace Engine {

void Toggle::SetIsOn(bool on) {
    ENGINE_CHECK_MAIN_THREAD();
    if (on == _isOn) return;
    _isOn = on;
    onValueChanged.Invoke(on);
}

std::unique_ptr<Component> Toggle::Clone() const {
    auto clone = std::make_unique<Toggle>();
    clone->_isOn = _isOn;
    return clone;
}

}  // namespace Engine
