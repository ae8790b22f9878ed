#pragma once
// A text asset out of a content archive: raw bytes, e.g. the logic assembly.
#include <cstdint>
#include <string>
#include <utility>

#include "engine/scene/ArchiveObject.h"

namespace Engine {

class TextAsset final : public ArchiveObject {
public:
    static constexpr ArchiveObjectType Type = ArchiveObjectType::TextAsset;
    TextAsset(std::string objectName, std::string data)
        : ArchiveObject(std::move(objectName), Type), bytes(std::move(data)) {}
    const std::string bytes;
};

}  // namespace Engine
