#pragma once
// An audio clip out of a content archive: WAV bytes and the values of its RIFF header.
#include <cstdint>
#include <string>
#include <utility>

#include "engine/scene/ArchiveObject.h"

namespace Engine {

class AudioClip final : public ArchiveObject {
public:
    static constexpr ArchiveObjectType Type = ArchiveObjectType::AudioClip;
    AudioClip(std::string objectName, std::string data, double seconds, std::uint32_t channelCount,
              std::uint32_t rate)
        : ArchiveObject(std::move(objectName), Type),
          bytes(std::move(data)),
          lengthSeconds(seconds),
          channels(channelCount),
          frequency(rate) {}
    const std::string bytes;
    const double lengthSeconds;
    const std::uint32_t channels;
    const std::uint32_t frequency;  // samples per second
};

}  // namespace Engine
