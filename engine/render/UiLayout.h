#pragma once
// The layout of UI rectangles: where a RectTransform puts an object inside its parent's
// rectangle, and how a screen of a reference size is scaled into a window, keeping its aspect
// ratio (letterboxed: the bars are left empty). Pure functions of plain data; any thread.
//
//   const ScreenFit fit = FitScreen(canvas->referenceSize, 1920, 1080);   // scale 1.5
//   UiRect bar = LayoutRect(UiRect::Of(canvas->referenceSize), *rect);   // reference pixels
//   UiRect onScreen = fit.ToWindow(bar);                                   // window pixels
#include "engine/core/Vector.h"
#include "engine/ui/RectTransform.h"

namespace Engine {

// A rectangle with its top-left corner at x, y; y grows downwards.
struct UiRect {
    float x = 0;
    float y = 0;
    float width = 0;
    float height = 0;

    static UiRect Of(Vector2 size) { return {0, 0, size.x, size.y}; }
    friend bool operator==(const UiRect&, const UiRect&) = default;
};

// The rectangle `rect` gives inside `parent`. Corners that cross (a negative size) give a size
// of 0 at the min corner, never a negative one.
UiRect LayoutRect(const UiRect& parent, const RectTransform& rect);

// How a screen laid out on its reference size shows in a window of pixelWidth x pixelHeight.
struct ScreenFit {
    float scale = 1;
    float offsetX = 0;  // the left bar's width
    float offsetY = 0;  // the top bar's height

    UiRect ToWindow(const UiRect& reference) const {
        return {offsetX + reference.x * scale, offsetY + reference.y * scale,
                reference.width * scale, reference.height * scale};
    }
};

// The largest scale at which the reference size fits the window, centred. A window or a
// reference size without area gives scale 0.
ScreenFit FitScreen(Vector2 referenceSize, int pixelWidth, int pixelHeight);

}  // namespace Engine
