#pragma once
// What the window shows of a scene, as a list of plain drawing steps in window pixels: the UI
// components of every object that is active in the hierarchy, in hierarchy order (a parent
// before its children, an object's components in their order), each root laid out on its
// Canvas's reference size (the default one without a Canvas) and scaled into the window. The
// window compares the list with the one it drew last and draws only when they differ, so the
// list holds everything that changes a pixel. Hidden objects and their children give nothing.
//
//   Image     its sprite in its rectangle, tinted by its colour; its colour filling the
//             rectangle when it has no sprite; fillAmount cuts both from the right
//   Slider    its rectangle in backColor, then filled from the left in fillColor
//   Text      its text, aligned in its rectangle and centred on its height
//
// Main thread only (it reads the scene).
#include <memory>
#include <string>
#include <vector>

#include "engine/render/UiLayout.h"
#include "engine/scene/Scene.h"
#include "engine/scene/Sprite.h"
#include "engine/ui/Color.h"
#include "engine/ui/Text.h"

namespace Engine {

struct UiDrawStep {
    enum class Kind { Fill, Sprite, Text };
    Kind kind = Kind::Fill;
    UiRect rect;  // window pixels
    Color color;
    // Sprite: the sprite and the fraction of its width shown from the left.
    std::shared_ptr<const Sprite> sprite{};
    float spriteShown = 1;
    // Text: the text, its font (relative to the font folder; empty for the default font), its
    // size in window pixels and its alignment.
    std::string text{};
    std::string font{};
    int pixelSize = 0;
    Text::Align align = Text::Align::Left;

    friend bool operator==(const UiDrawStep&, const UiDrawStep&) = default;
};

// The steps for `scene` in a window of pixelWidth x pixelHeight. Steps that would draw nothing
// (no area, fully transparent, empty text) are left out.
std::vector<UiDrawStep> CollectUiDrawSteps(const Scene& scene, int pixelWidth, int pixelHeight);

}  // namespace Engine
