#pragma once
// A sprite out of a content archive: PNG bytes and the image size, read from the PNG header at
// publish time.
#include <cstdint>
#include <string>
#include <utility>

#include "engine/scene/ArchiveObject.h"

namespace Engine {

class Sprite final : public ArchiveObject {
public:
    static constexpr ArchiveObjectType Type = ArchiveObjectType::Sprite;
    Sprite(std::string objectName, std::string data, std::uint32_t w, std::uint32_t h)
        : ArchiveObject(std::move(objectName), Type), bytes(std::move(data)), width(w), height(h) {}
    const std::string bytes;
    const std::uint32_t width;
    const std::uint32_t height;
};

}  // namespace Engine
