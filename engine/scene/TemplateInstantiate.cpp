/*
 * Builds one scene object per template node, depth first: flags, then components, then children,
 * so a factory runs before the children of its object exist. Factories come from a single table
 * that registration fills and Build reads by type name. The table has no lock and relies on the
 * main-thread checks in both public functions.
 */
#include "engine/scene/TemplateInstantiate.h"

#include <map>

#include "engine/core/Log.h"
#include "engine/core/LogText.h"
#include "engine/core/Threads.h"

namespace Engine {
namespace {

// Built on the first call, so registering does not depend on the order in which static objects are
// initialised.
std::map<std::string, TemplateComponentFactory, std::less<>>& Factories() {
    static std::map<std::string, TemplateComponentFactory, std::less<>> factories;
    return factories;
}

// `root` is the top node's name, passed down unchanged so that an error deep in the tree still
// names the template.
GameObject* Build(Scene& scene, const SceneNodeTemplate& node, GameObject* parent,
                  const std::string& root) {
    GameObject* object = scene.CreateObject(node.name, parent);
    object->SetActive(node.active);
    object->SetHideFlags(static_cast<int>(node.hideFlags));
    for (const auto& component : node.components) {
        auto it = Factories().find(component.type);
        if (it == Factories().end()) {
            Log::Error("Template " + Quoted(root) + ": no component type " +
                       Quoted(component.type) + " is known; the clone of " + Quoted(node.name) +
                       " lacks it");
            continue;
        }
        // A factory that throws a std::exception costs its own component, and the loop goes on to
        // the next one.
        try {
            it->second(*object, component.fields);
        } catch (const std::exception& error) {
            Log::Error("Template " + Quoted(root) + ": the component " + Quoted(component.type) +
                       " of " + Quoted(node.name) + " could not be made: " + error.what());
        }
    }
    for (const auto& child : node.children) Build(scene, child, object, root);
    return object;
}

}  // namespace

void RegisterTemplateComponent(std::string typeName, TemplateComponentFactory factory) {
    ENGINE_CHECK_MAIN_THREAD();
    Factories()[std::move(typeName)] = std::move(factory);
}

GameObject* InstantiateTemplate(Scene& scene, const SceneNodeTemplate& root, GameObject* parent) {
    ENGINE_CHECK_MAIN_THREAD();
    return Build(scene, root, parent, root.name);
}

}  // namespace Engine
