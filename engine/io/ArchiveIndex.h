#pragma once
// The index of a content archive ("index.json" inside the zip): every object's name, type,
// entry and size, with the metadata its type needs. Read when an archive opens, written by the
// publisher; docs/ArchiveFormat.md describes it for content authors.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/Json.h"

namespace Engine {

// The largest object hotboot publish writes into an archive; the client loads objects up to
// its own bound (RuntimeSettings::objectLimit), whose default this is.
inline constexpr std::uint64_t MaxObjectBytes = 256ull * 1024 * 1024;
// No index is read when its entry is larger than this, whatever the archive says.
inline constexpr std::uint64_t MaxIndexBytes = 16ull * 1024 * 1024;

// One object as the index lists it.
struct ArchiveIndexEntry {
    std::string name;
    std::string type;                        // ToText(ArchiveObjectType)
    std::string entry;                       // path of its zip entry, relative, "/"-separated
    std::uint64_t size = 0;                  // uncompressed size of the entry in bytes
    std::optional<std::uint32_t> width;      // Sprite
    std::optional<std::uint32_t> height;     // Sprite
    std::optional<std::uint32_t> channels;   // AudioClip
    std::optional<std::uint32_t> frequency;  // AudioClip
    std::optional<double> lengthSeconds;     // AudioClip
};

// The content of "index.json".
struct ArchiveIndex {
    std::uint32_t format = 0;  // IndexFormat
    std::vector<ArchiveIndexEntry> objects;
};
inline constexpr std::uint32_t IndexFormat = 1;
inline constexpr std::string_view IndexEntryName = "index.json";

}  // namespace Engine

template <>
struct Engine::Json::Fields<Engine::ArchiveIndexEntry> {
    using R = Engine::ArchiveIndexEntry;
    static constexpr auto List = std::make_tuple(
        Field("name", &R::name), Field("type", &R::type), Field("entry", &R::entry),
        Field("size", &R::size), Field("width", &R::width), Field("height", &R::height),
        Field("channels", &R::channels), Field("frequency", &R::frequency),
        Field("lengthSeconds", &R::lengthSeconds));
};

template <>
struct Engine::Json::Fields<Engine::ArchiveIndex> {
    using R = Engine::ArchiveIndex;
    static constexpr auto List =
        std::make_tuple(Field("format", &R::format), Field("objects", &R::objects));
};
