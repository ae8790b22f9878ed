#pragma once
// The scene's ear: the component that marks where the sound of every playing AudioSource is
// heard, and the listener's volume, which scales every source (the runtime's AudioOutput holds
// it, so it is one value for the whole run, whichever listener sets it). One per scene is
// enough; more change nothing. Main thread only.
#include <memory>

#include "engine/audio/AudioOutput.h"
#include "engine/runtime/Runtime.h"
#include "engine/scene/Component.h"

namespace Engine {

class AudioListener final : public Component {
public:
    // 0..1; a value outside is clamped, NaN changes nothing.
    static float volume() { return Runtime::Current().Service<AudioOutput>().listenerVolume(); }
    static void SetVolume(float volume) {
        Runtime::Current().Service<AudioOutput>().SetListenerVolume(volume);
    }

    std::unique_ptr<Component> Clone() const override { return std::make_unique<AudioListener>(); }
};

}  // namespace Engine
