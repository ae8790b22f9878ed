/*
 * Copies a canvas onto a default-made one, carrying over its reference size.
 */
#include "engine/ui/Canvas.h"

namespace Engine {

std::unique_ptr<Component> Canvas::Clone() const {
    auto clone = std::make_unique<Canvas>();
    clone->referenceSize = referenceSize;
    return clone;
}

}  // namespace Engine
