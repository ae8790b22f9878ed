#pragma once
// A scene-object template out of a content archive: the JSON form of an object tree with its
// components, parsed once when it is loaded; TemplateInstantiate clones it into a scene.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/core/Json.h"
#include "engine/scene/ArchiveObject.h"

namespace Engine {

// One component of a template object: its type name and its other members as given.
struct SceneComponentTemplate {
    std::string type;
    Json::Value fields;  // an object: every member of the component except "type"
};

// One object of a template tree.
struct SceneNodeTemplate {
    std::string name;
    bool active = true;
    std::int64_t hideFlags = 0;
    std::vector<SceneComponentTemplate> components;
    std::vector<SceneNodeTemplate> children;
};

// Parses the JSON form of a scene-object template:
//   {"name":"Panel","active":true,"hideFlags":0,
//    "components":[{"type":"Image","sprite":"bg"}],"children":[{"name":"Title"}]}
// "name" is required; the others are optional (active true, hideFlags 0, no components or
// children); other members are ignored. A node's "rect" (an object) is read as a component
// {"type":"RectTransform", ...its members}, and the root's "referenceSize" as
// {"type":"Canvas","referenceSize":...}, both ahead of the node's own components. Throws
// Json::DecodeError whose reason names the place, e.g. "children[1].components[0].type: expected a
// string".
SceneNodeTemplate ParseSceneTemplate(std::string_view json);

// A scene-object template: its JSON text and the tree parsed from it. The engine clones the
// tree into the scene.
class SceneTemplate final : public ArchiveObject {
public:
    static constexpr ArchiveObjectType Type = ArchiveObjectType::SceneTemplate;
    SceneTemplate(std::string objectName, std::string jsonText, SceneNodeTemplate tree)
        : ArchiveObject(std::move(objectName), Type),
          json(std::move(jsonText)),
          root(std::move(tree)) {}
    const std::string json;
    const SceneNodeTemplate root;
};

}  // namespace Engine
