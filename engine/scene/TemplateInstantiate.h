#pragma once
// Cloning a scene-object template (from a content archive) into the scene: one scene object per
// node, with its name, active flag, hide flags and children, and one component per component
// entry, made by the factory registered for its type name. A type without a factory is left
// out with one error line naming it and the template; the rest of the clone is made.
// Main thread only.
//
//   Engine::RegisterTemplateComponent("Image", [](GameObject& go, const Json::Value& fields)
//   {...}); GameObject* go = Engine::InstantiateTemplate(scene, sceneTemplate->root);
#include <functional>
#include <string>

#include "engine/scene/GameObject.h"
#include "engine/scene/Scene.h"
#include "engine/scene/SceneTemplate.h"

namespace Engine {

using TemplateComponentFactory = std::function<void(GameObject& object, const Json::Value& fields)>;

// Registers (or replaces) the factory of a component type name.
void RegisterTemplateComponent(std::string typeName, TemplateComponentFactory factory);

// A new object tree in `scene` (a root, or a child of `parent`); never nullptr.
GameObject* InstantiateTemplate(Scene& scene, const SceneNodeTemplate& root,
                                GameObject* parent = nullptr);

}  // namespace Engine
