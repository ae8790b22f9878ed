/*
 * Limits a label's font size and copies labels.
 */
#include "engine/ui/Text.h"

#include <algorithm>
#include <cmath>

namespace Engine {

void Text::SetFontSize(float size) {
    // NaN is tested first because std::clamp would let it through.
    if (!std::isnan(size)) _fontSize = std::clamp(size, 1.0f, 1000.0f);
}

std::unique_ptr<Component> Text::Clone() const {
    // The text goes in through the constructor, the other fields after it.
    auto clone = std::make_unique<Text>(_text);
    clone->_color = _color;
    clone->_fontSize = _fontSize;
    clone->_align = _align;
    clone->_font = _font;
    return clone;
}

}  // namespace Engine
