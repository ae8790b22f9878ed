/*
 * Keeps an image's sprite and sprite name in step and its fill amount in range.
 */
#include "engine/ui/Image.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace Engine {

void Image::SetSprite(std::shared_ptr<const Sprite> sprite) {
    // Read before the move below, which leaves `sprite` empty.
    _spriteName = sprite ? sprite->name : std::string();
    _sprite = std::move(sprite);
}

void Image::SetSpriteName(std::string name) { _spriteName = std::move(name); }

void Image::SetFillAmount(float amount) {
    if (!std::isnan(amount)) _fillAmount = std::clamp(amount, 0.0f, 1.0f);
}

std::unique_ptr<Component> Image::Clone() const {
    auto clone = std::make_unique<Image>();
    // The pointer is copied, so both images share one sprite.
    clone->_sprite = _sprite;
    clone->_spriteName = _spriteName;
    clone->_fillAmount = _fillAmount;
    clone->_color = _color;
    return clone;
}

}  // namespace Engine
