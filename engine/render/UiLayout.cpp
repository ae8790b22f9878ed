/*
 * Computes where UI rectangles lie, edges first and sizes from them, and how a reference screen is
 * scaled and centred in a window.
 */
#include "engine/render/UiLayout.h"

#include <algorithm>

namespace Engine {

UiRect LayoutRect(const UiRect& parent, const RectTransform& rect) {
    // In a parent 1280 wide at x 0, anchors of 0.5 with offsets of -100 and 100 give left 540,
    // right 740 and width 200.
    const float left = parent.x + parent.width * rect.anchorMin.x + rect.offsetMin.x;
    const float top = parent.y + parent.height * rect.anchorMin.y + rect.offsetMin.y;
    const float right = parent.x + parent.width * rect.anchorMax.x + rect.offsetMax.x;
    const float bottom = parent.y + parent.height * rect.anchorMax.y + rect.offsetMax.y;
    return {left, top, std::max(0.0f, right - left), std::max(0.0f, bottom - top)};
}

ScreenFit FitScreen(Vector2 referenceSize, int pixelWidth, int pixelHeight) {
    if (referenceSize.x <= 0 || referenceSize.y <= 0 || pixelWidth <= 0 || pixelHeight <= 0)
        return {0, 0, 0};
    const float width = static_cast<float>(pixelWidth);
    const float height = static_cast<float>(pixelHeight);
    // 1280x720 in 1920x1200: the smaller of 1.5 and 1.67 is 1.5, which leaves bars of 60 above and
    // below.
    const float scale = std::min(width / referenceSize.x, height / referenceSize.y);
    return {scale, (width - referenceSize.x * scale) / 2, (height - referenceSize.y * scale) / 2};
}

}  // namespace Engine
