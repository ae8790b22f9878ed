/*
 * Passes a click on to the listeners when the button can take it, and clones the button's setting.
 */
#include "engine/ui/Button.h"

#include "engine/scene/GameObject.h"

namespace Engine {

bool Button::Click() {
    ENGINE_CHECK_MAIN_THREAD();
    if (!_interactable || destroying() || gameObject().destroying() ||
        !gameObject().activeInHierarchy())
        return false;
    // The result is true even when nobody listens.
    onClick.Invoke();
    return true;
}

std::unique_ptr<Component> Button::Clone() const {
    auto clone = std::make_unique<Button>();
    clone->_interactable = _interactable;
    return clone;
}

}  // namespace Engine
