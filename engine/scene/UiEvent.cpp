#include "engine/scene/UiEvent.h"

#include "engine/scene/Scene.h"

namespace Engine {

// The scene's loaded notification (Scene::sceneLoaded).
template class UiEvent<Scene&, SceneLoadMode>;

}  // namespace Engine
