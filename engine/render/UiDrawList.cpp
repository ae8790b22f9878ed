/*
 * Turns a scene into the flat list of steps that the window compares and draws. For each root,
 * CollectUiDrawSteps fits the root's reference size into the window, then a Collector walks the
 * tree: Object lays an object out in its parent's rectangle, scales the result to window pixels
 * and passes its components to the Add overloads, which append steps. Later steps are drawn over
 * earlier ones, so the order of the walk is the layering.
 */
#include "engine/render/UiDrawList.h"

#include <algorithm>
#include <cmath>

#include "engine/core/Threads.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Image.h"
#include "engine/ui/RectTransform.h"
#include "engine/ui/Slider.h"

namespace Engine {
namespace {

class Collector {
public:
    Collector(std::vector<UiDrawStep>& steps, const ScreenFit& fit) : _steps(steps), _fit(fit) {}

    void Object(const GameObject& object, const UiRect& parent) {
        // Returning here skips the children too, so one inactive parent hides its whole subtree.
        if (!object.activeSelf() || object.destroying()) return;
        UiRect rect = parent;
        if (const auto* layout = object.GetComponent<RectTransform>())
            rect = LayoutRect(parent, *layout);
        const UiRect onScreen = _fit.ToWindow(rect);
        for (const auto& component : object.components()) {
            if (component->destroying()) continue;
            if (const auto* image = dynamic_cast<const Image*>(component.get()))
                Add(*image, onScreen);
            else if (const auto* slider = dynamic_cast<const Slider*>(component.get()))
                Add(*slider, onScreen);
            else if (const auto* text = dynamic_cast<const Text*>(component.get()))
                Add(*text, onScreen);
        }
        // Children get the rectangle in reference units, not onScreen; otherwise the scale and the
        // bars would be applied again at each level.
        for (const auto& child : object.children()) Object(*child, rect);
    }

private:
    static UiRect FromLeft(UiRect rect, float fraction) {
        // At 0.25 a width of 200 becomes 50 and the left edge stays; fractions outside 0 to 1 are
        // clamped.
        rect.width *= std::clamp(fraction, 0.0f, 1.0f);
        return rect;
    }
    static bool Visible(const UiRect& rect, const Color& color) {
        return rect.width > 0 && rect.height > 0 && color.a > 0;
    }

    void Fill(const UiRect& rect, const Color& color) {
        if (Visible(rect, color))
            _steps.push_back({.kind = UiDrawStep::Kind::Fill, .rect = rect, .color = color});
    }

    void Add(const Image& image, const UiRect& rect) {
        // A sprite step carries both the cut rectangle and the fraction, so that the window can
        // cut the texture by the same share instead of squeezing it.
        const UiRect shown = FromLeft(rect, image.fillAmount());
        if (!image.sprite()) return Fill(shown, image.color());
        if (Visible(shown, image.color()))
            _steps.push_back({.kind = UiDrawStep::Kind::Sprite,
                              .rect = shown,
                              .color = image.color(),
                              .sprite = image.sprite(),
                              .spriteShown = image.fillAmount()});
    }

    void Add(const Slider& slider, const UiRect& rect) {
        Fill(rect, slider.backColor());
        Fill(FromLeft(rect, slider.normalizedValue()), slider.fillColor());
    }

    void Add(const Text& text, const UiRect& rect) {
        // A font size of 24 at scale 1.5 gives 36 pixels; in a tiny window the result can round to
        // 0, and the text is left out.
        const int pixelSize = static_cast<int>(std::lround(text.fontSize() * _fit.scale));
        if (text.text().empty() || pixelSize < 1 || text.color().a <= 0 || rect.width <= 0) return;
        _steps.push_back({.kind = UiDrawStep::Kind::Text,
                          .rect = rect,
                          .color = text.color(),
                          .text = text.text(),
                          .font = text.font(),
                          .pixelSize = pixelSize,
                          .align = text.align()});
    }

    std::vector<UiDrawStep>& _steps;
    const ScreenFit& _fit;
};

}  // namespace

std::vector<UiDrawStep> CollectUiDrawSteps(const Scene& scene, int pixelWidth, int pixelHeight) {
    ENGINE_CHECK_MAIN_THREAD();
    std::vector<UiDrawStep> steps;
    for (const auto& root : scene.roots()) {
        const auto* canvas = root->GetComponent<Canvas>();
        const Vector2 reference = canvas ? canvas->referenceSize : Canvas::DefaultReferenceSize;
        const ScreenFit fit = FitScreen(reference, pixelWidth, pixelHeight);
        // A window or reference size without area gives scale 0: this root adds nothing, the next
        // may have another reference size.
        if (fit.scale <= 0) continue;
        Collector(steps, fit).Object(*root, UiRect::Of(reference));
    }
    return steps;
}

}  // namespace Engine
