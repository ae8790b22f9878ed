/*
 * Copies a layout rectangle field by field; a field missing here would fall back to its default.
 */
#include "engine/ui/RectTransform.h"

namespace Engine {

std::unique_ptr<Component> RectTransform::Clone() const {
    auto clone = std::make_unique<RectTransform>();
    clone->anchorMin = anchorMin;
    clone->anchorMax = anchorMax;
    clone->offsetMin = offsetMin;
    clone->offsetMax = offsetMax;
    return clone;
}

}  // namespace Engine
