#pragma once
// The root of a screen of UI: the size in reference pixels that its layout is written for. The
// window scales the whole screen to fit, keeping the aspect ratio (letterboxed), so offsets and
// font sizes are in reference pixels whatever the window's size. A root object without a Canvas
// is laid out on the default reference size. A scene template's root gives it as
// "referenceSize": [w, h]. Main thread only.
#include <memory>

#include "engine/core/Vector.h"
#include "engine/scene/Component.h"

namespace Engine {

class Canvas final : public Component {
public:
    static constexpr Vector2 DefaultReferenceSize{1280, 720};

    // Both positive (the template refuses others).
    Vector2 referenceSize = DefaultReferenceSize;

    std::unique_ptr<Component> Clone() const override;
};

}  // namespace Engine
