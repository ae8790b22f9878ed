#pragma once
// A text label: a UTF-8 string, its colour (opaque white unless set), its size in reference
// pixels, its alignment in its rectangle and, optionally, its font (a TTF/OTF file in the package
// folder P; the default font otherwise). The window and the terminal show it from these fields.
// Main thread only.
#include <memory>
#include <string>
#include <utility>

#include "engine/scene/Component.h"
#include "engine/ui/Color.h"

namespace Engine {

class Text final : public Component {
public:
    enum class Align { Left, Center, Right };
    static constexpr float DefaultFontSize = 24;

    Text() = default;
    explicit Text(std::string text) : _text(std::move(text)) {}

    const std::string& text() const { return _text; }
    void SetText(std::string text) { _text = std::move(text); }
    const Color& color() const { return _color; }
    void SetColor(Color color) { _color = color; }
    float fontSize() const { return _fontSize; }
    // Kept within 1..1000 reference pixels; NaN leaves it as it is.
    void SetFontSize(float size);
    Align align() const { return _align; }
    void SetAlign(Align align) { _align = align; }
    // The font file's path relative to P; empty for the default font.
    const std::string& font() const { return _font; }
    void SetFont(std::string font) { _font = std::move(font); }

    std::unique_ptr<Component> Clone() const override;

private:
    std::string _text;
    Color _color;
    float _fontSize = DefaultFontSize;
    Align _align = Align::Left;
    std::string _font;
};

}  // namespace Engine
