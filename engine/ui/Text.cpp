/*
 * Clones a label: the constructor takes the text, the colour follows.
 */
#include "engine/ui/Text.h"

namespace Engine {

std::unique_ptr<Component> Text::Clone() const {
    auto clone = std::make_unique<Text>(_text);
    clone->_color = _color;
    return clone;
}

}  // namespace Engine
