#pragma once
// What a pointer event hands its listeners: where the pointer was (screen pixels, origin at the
// bottom left), which button (0 left, 1 right, 2 middle) and how many clicks in a row this is.
// Plain data.
#include "engine/core/Vector.h"

namespace Engine {

struct PointerEventData {
    Vector2 position;
    int button = 0;
    int clickCount = 0;
};

}  // namespace Engine
