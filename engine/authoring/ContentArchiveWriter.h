#pragma once
// Writing content archives and plain zips, for `hotboot publish` (and for tests that build
// hostile archives). Any thread; a file is written by one writer at a time.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "engine/scene/ArchiveObject.h"

namespace Engine {

// One zip entry as written: `bytes`, or, when `file` is set, the first `fileSize` bytes of that
// file, streamed in while the zip is written (never held in memory whole). A file that is
// shorter by then fails the write.
struct ZipEntryData {
    std::string path;
    std::string bytes;
    bool compress = true;  // deflate at level 9, or store
    std::filesystem::path file{};
    std::uint64_t fileSize = 0;
};

// Writes a zip holding exactly these entries in this order, each with the same fixed time
// stamp (2000-01-01 00:00) and attributes, so equal input gives a byte-identical file. An
// existing file is replaced. Returns what went wrong, or nullopt.
std::optional<std::string> WriteZipEntries(const std::filesystem::path& file,
                                           const std::vector<ZipEntryData>& entries);

// One object to publish, with the metadata its type needs.
struct ArchiveObjectData {
    std::string name;
    ArchiveObjectType type = ArchiveObjectType::TextAsset;
    std::string bytes;
    std::uint32_t width = 0, height = 0;        // Sprite
    std::uint32_t channels = 0, frequency = 0;  // AudioClip
    double lengthSeconds = 0;                   // AudioClip
    // Compressed already (an Ogg Vorbis or Opus clip): stored, not deflated again.
    bool compressed = false;
    // Set instead of `bytes` for an object that is streamed from a file (see ZipEntryData).
    std::filesystem::path file{};
    std::uint64_t fileSize = 0;
};

// Writes a content archive: "index.json" first (objects sorted by name, then type), then one
// entry per object at "<type>/<name>" in the same order. PNG, video and `compressed` entries are
// stored (they are compressed already), everything else is deflated. Returns what went wrong, or
// nullopt.
std::optional<std::string> WriteContentArchive(const std::filesystem::path& file,
                                               std::vector<ArchiveObjectData> objects);

}  // namespace Engine
