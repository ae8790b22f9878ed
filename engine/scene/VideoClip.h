#pragma once
// A video clip out of a content archive: encoded video (MP4 or WebM), kept as bytes.
#include <cstdint>
#include <string>
#include <utility>

#include "engine/scene/ArchiveObject.h"

namespace Engine {

class VideoClip final : public ArchiveObject {
public:
    static constexpr ArchiveObjectType Type = ArchiveObjectType::VideoClip;
    VideoClip(std::string objectName, std::string data)
        : ArchiveObject(std::move(objectName), Type), bytes(std::move(data)) {}
    const std::string bytes;
};

}  // namespace Engine
