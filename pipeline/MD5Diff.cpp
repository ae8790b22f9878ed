#include "pipeline/MD5Diff.h"

#include <algorithm>
#include <bit>
#include <cctype>
#include <functional>

#include "engine/core/LogText.h"

namespace Downloader {
namespace {

// An open-addressing index of a manifest's entries by key. Manifests hold up to hundreds of
// thousands of entries and are read at every start, so this avoids a node allocation per entry.
class KeyIndex {
public:
    explicit KeyIndex(const std::vector<AssetsBundleMD5>& entries)
        : _entries(entries),
          _slots(std::bit_ceil(entries.size() * 2 + 2), 0),
          _mask(_slots.size() - 1) {}

    // Adds entry `i`; returns the index of an earlier entry with the same key, or -1.
    long Insert(size_t i) {
        const std::string& key = _entries[i].key;
        for (size_t slot = Hash(key);; slot = (slot + 1) & _mask) {
            if (_slots[slot] == 0) {
                _slots[slot] = static_cast<uint32_t>(i + 1);
                return -1;
            }
            if (_entries[_slots[slot] - 1].key == key) return static_cast<long>(_slots[slot] - 1);
        }
    }
    const AssetsBundleMD5* Find(std::string_view key) const {
        for (size_t slot = Hash(key);; slot = (slot + 1) & _mask) {
            if (_slots[slot] == 0) return nullptr;
            const AssetsBundleMD5& entry = _entries[_slots[slot] - 1];
            if (entry.key == key) return &entry;
        }
    }

private:
    size_t Hash(std::string_view key) const { return std::hash<std::string_view>{}(key)&_mask; }

    const std::vector<AssetsBundleMD5>& _entries;
    std::vector<uint32_t> _slots;  // entry index + 1; 0 is empty
    size_t _mask;
};

}  // namespace

bool IsSafeArchiveName(std::string_view name) {
    if (name.empty() || name == "." || name == "..") return false;
    return name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

bool IsMd5Digest(std::string_view value) {
    return value.size() == 32 && std::all_of(value.begin(), value.end(), [](char c) {
               return std::isxdigit(static_cast<unsigned char>(c)) != 0;
           });
}

Engine::ParseResult<MD5Diff> ReadManifest(std::string_view text) {
    MD5Diff manifest;
    try {
        manifest = Engine::Json::ReadRecord<MD5Diff>(text);
    } catch (const Engine::Json::DecodeError& error) {
        return Engine::ParseFailure{error.what()};
    }
    const auto& entries = manifest.AssetsBundleMD5List;
    KeyIndex index(entries);
    for (size_t i = 0; i < entries.size(); ++i) {
        const std::string& key = entries[i].key;
        if (!IsSafeArchiveName(key))
            return Engine::ParseFailure{"entry " + std::to_string(i) + " names " +
                                        Engine::Quoted(key) +
                                        ", which is not a plain archive file name"};
        if (index.Insert(i) >= 0)
            return Engine::ParseFailure{"the archive " + Engine::Quoted(key) + " is listed twice"};
    }
    return manifest;
}

Engine::ParseResult<MD5Diff> ReadManifestAnswer(const std::string& text,
                                                const std::string& answerProblem) {
    if (!answerProblem.empty()) return Engine::ParseFailure{answerProblem};
    return ReadManifest(text);
}

std::string WriteManifest(const MD5Diff& manifest) { return Engine::Json::WriteRecord(manifest); }

std::vector<std::string> ChangedArchives(const MD5Diff& local, const MD5Diff& remote) {
    const auto& mine = local.AssetsBundleMD5List;
    // Manifests of two versions mostly list the same archives in the same order: walk both
    // together and build the index only when they part ways.
    std::optional<KeyIndex> index;
    size_t cursor = 0;
    std::vector<std::string> changed;
    for (const auto& entry : remote.AssetsBundleMD5List) {
        const AssetsBundleMD5* match = nullptr;
        if (cursor < mine.size() && mine[cursor].key == entry.key) {
            match = &mine[cursor++];
        } else {
            if (!index) {
                index.emplace(mine);
                for (size_t i = 0; i < mine.size(); ++i) index->Insert(i);  // first of a key wins
            }
            match = index->Find(entry.key);
        }
        if (!match || match->value != entry.value) changed.push_back(entry.key);
    }
    return changed;
}

}  // namespace Downloader
