#pragma once
// The layout rectangle of a UI object, relative to its parent's rectangle: anchors are fractions
// of the parent's rectangle, (0, 0) its top-left corner and y growing downwards; offsets are in
// reference pixels, added to the anchored corners. The defaults (anchors 0,0 and 1,1, no offsets)
// fill the parent, as an object without a RectTransform does. Plain data: the window lays the
// screen out from it (engine/render), the logic reads and writes it.
//
//   {"name":"Bar","rect":{"anchorMin":[0,1],"anchorMax":[1,1],"offsetMin":[40,-60],
//    "offsetMax":[-40,-30]}}     a strip 30 reference pixels high, 30 above the bottom edge
//
// Main thread only.
#include <memory>

#include "engine/core/Vector.h"
#include "engine/scene/Component.h"

namespace Engine {

class RectTransform final : public Component {
public:
    Vector2 anchorMin{0, 0};
    Vector2 anchorMax{1, 1};
    Vector2 offsetMin{0, 0};
    Vector2 offsetMax{0, 0};

    std::unique_ptr<Component> Clone() const override;
};

}  // namespace Engine
