/*
 * Clones a transform by copying its local position, rotation and scale exactly as they are stored.
 */
#include "engine/ui/Transform.h"

namespace Engine {

std::unique_ptr<Component> Transform::Clone() const {
    auto clone = std::make_unique<Transform>();
    clone->_localPosition = _localPosition;
    clone->_localRotation = _localRotation;
    clone->_localScale = _localScale;
    return clone;
}

}  // namespace Engine
