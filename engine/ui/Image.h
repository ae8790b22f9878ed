#pragma once
// An image: a sprite out of a content archive, its colour and how much of it shows (fillAmount
// 0..1 from the left, for progress bars drawn as a filling image). The colour tints the sprite,
// or fills the rectangle when there is no sprite (opaque white unless set).
//
// A template names its sprite ("sprite": "bg") but the template clone cannot open archives, so
// the name is kept in spriteName and whoever loads the archive resolves it:
//
//   image->SetSprite(archive->Load<Engine::Sprite>(image->spriteName()));
//
// Main thread only; the sprite itself is immutable and shared.
#include <memory>
#include <string>

#include "engine/scene/Component.h"
#include "engine/scene/Sprite.h"
#include "engine/ui/Color.h"

namespace Engine {

class Image final : public Component {
public:
    const std::shared_ptr<const Sprite>& sprite() const { return _sprite; }
    // Also sets spriteName to the sprite's name (empty for none).
    void SetSprite(std::shared_ptr<const Sprite> sprite);

    // The name of the sprite the image shows or is to show.
    const std::string& spriteName() const { return _spriteName; }
    void SetSpriteName(std::string name);

    float fillAmount() const { return _fillAmount; }
    // Clamped into 0..1; NaN leaves it as it is.
    void SetFillAmount(float amount);

    const Color& color() const { return _color; }
    void SetColor(Color color) { _color = color; }

    std::unique_ptr<Component> Clone() const override;

private:
    std::shared_ptr<const Sprite> _sprite;
    Color _color;
    std::string _spriteName;
    float _fillAmount = 1;
};

}  // namespace Engine
