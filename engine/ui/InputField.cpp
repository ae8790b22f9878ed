#include "engine/ui/InputField.h"

#include <utility>

namespace Engine {

void InputField::SetText(std::string text) {
    ENGINE_CHECK_MAIN_THREAD();
    if (text == _text) return;
    _text = std::move(text);
    // A copy, so that a listener that sets the text again cannot change what the others get.
    const std::string now = _text;
    onValueChanged.Invoke(now);
}

void InputField::SetTextWithoutNotify(std::string text) { _text = std::move(text); }

void InputField::EndEdit() {
    ENGINE_CHECK_MAIN_THREAD();
    const std::string now = _text;
    onEndEdit.Invoke(now);
}

std::unique_ptr<Component> InputField::Clone() const {
    auto clone = std::make_unique<InputField>();
    clone->_text = _text;
    return clone;
}

}  // namespace Engine
