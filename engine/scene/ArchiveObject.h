#pragma once
// The common part of the objects that content archives hold (text assets, sprites, audio
// clips, video clips, scene-object templates): a name and a type. Loaded objects are immutable
// and shared, so any thread may read them.
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace Engine {

enum class ArchiveObjectType {
#define FACE_ENUM_VALUE(name, value) name = (value),
#include "engine/scene/ArchiveObjectType.def"
#undef FACE_ENUM_VALUE
};

// "TextAsset", "Sprite", "AudioClip", "VideoClip", "SceneTemplate": the names in the index.
std::string_view ToText(ArchiveObjectType type);
std::optional<ArchiveObjectType> ParseArchiveObjectType(std::string_view text);

// The common part of every loaded object.
class ArchiveObject {
public:
    ArchiveObject(std::string objectName, ArchiveObjectType objectType)
        : name(std::move(objectName)), type(objectType) {}
    virtual ~ArchiveObject() = default;
    ArchiveObject(const ArchiveObject&) = delete;
    ArchiveObject& operator=(const ArchiveObject&) = delete;

    const std::string name;
    const ArchiveObjectType type;
};

}  // namespace Engine
