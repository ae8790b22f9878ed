#pragma once
// A text label: a UTF-8 string and its colour (opaque white unless set). What shows it is up to
// the renderer (the terminal on the command line). Main thread only.
#include <memory>
#include <string>
#include <utility>

#include "engine/scene/Component.h"
#include "engine/ui/Color.h"

namespace Engine {

class Text final : public Component {
public:
    Text() = default;
    explicit Text(std::string text) : _text(std::move(text)) {}

    const std::string& text() const { return _text; }
    void SetText(std::string text) { _text = std::move(text); }
    const Color& color() const { return _color; }
    void SetColor(Color color) { _color = color; }

    std::unique_ptr<Component> Clone() const override;

private:
    std::string _text;
    Color _color;
};

}  // namespace Engine
