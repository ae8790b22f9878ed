#include "engine/scene/UiEvent.h"

#include <string>

#include "engine/core/Log.h"
#include "engine/scene/Scene.h"

namespace Engine {

namespace Detail {

void LogListenerFailure(std::string_view eventName, const char* what) {
    Log::Error("A listener of " + std::string(eventName) +
               " failed; the other listeners still ran: " + what);
}

}  // namespace Detail

// The scene's loaded notification (Scene::sceneLoaded).
template class UiEvent<Scene&, SceneLoadMode>;

}  // namespace Engine
