/*
 * Maps archive object types to their index names and back, with ToText as the single source of the
 * spellings.
 */
#include "engine/scene/ArchiveObject.h"

namespace Engine {

std::string_view ToText(ArchiveObjectType type) {
    switch (type) {
        case ArchiveObjectType::TextAsset:
            return "TextAsset";
        case ArchiveObjectType::Sprite:
            return "Sprite";
        case ArchiveObjectType::AudioClip:
            return "AudioClip";
        case ArchiveObjectType::VideoClip:
            return "VideoClip";
        case ArchiveObjectType::SceneTemplate:
            return "SceneTemplate";
    }
    // Reached only by a value outside the enumerators; parsing "Unknown" still gives nullopt.
    return "Unknown";
}

std::optional<ArchiveObjectType> ParseArchiveObjectType(std::string_view text) {
    // A new type must join this list too, or its name will not parse.
    for (auto type :
         {ArchiveObjectType::TextAsset, ArchiveObjectType::Sprite, ArchiveObjectType::AudioClip,
          ArchiveObjectType::VideoClip, ArchiveObjectType::SceneTemplate})
        if (ToText(type) == text) return type;
    return std::nullopt;
}

}  // namespace Engine
