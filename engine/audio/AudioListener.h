#pragma once
// The scene's ear: the component that marks where the sound of every playing AudioSource is
// heard. It has no settings; a device driver will take its mix here when the engine gets sound
// output. One per scene is enough; more change nothing. Main thread only.
#include <memory>

#include "engine/scene/Component.h"

namespace Engine {

class AudioListener final : public Component {
public:
    std::unique_ptr<Component> Clone() const override { return std::make_unique<AudioListener>(); }
};

}  // namespace Engine
