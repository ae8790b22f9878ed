#include "pipeline/MD5Diff.h"

#include <unordered_map>
#include <unordered_set>

namespace Downloader {

bool IsSafeArchiveName(std::string_view name) {
    if (name.empty() || name == "." || name == "..") return false;
    return name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

ManifestRead ReadManifest(std::string_view text) {
    MD5Diff manifest;
    try {
        manifest = Engine::Json::ReadRecord<MD5Diff>(text);
    } catch (const Engine::Json::DecodeError& error) {
        return {std::nullopt, error.what()};
    }
    std::unordered_set<std::string_view> seen;
    seen.reserve(manifest.AssetsBundleMD5List.size());
    for (size_t i = 0; i < manifest.AssetsBundleMD5List.size(); ++i) {
        const std::string& key = manifest.AssetsBundleMD5List[i].key;
        if (!IsSafeArchiveName(key))
            return {std::nullopt, "entry " + std::to_string(i) + " names '" + key +
                                      "', which is not a plain archive file name"};
        if (!seen.insert(key).second)
            return {std::nullopt, "the archive '" + key + "' is listed twice"};
    }
    return {std::move(manifest), {}};
}

std::string WriteManifest(const MD5Diff& manifest) { return Engine::Json::WriteRecord(manifest); }

std::vector<std::string> ChangedArchives(const MD5Diff& local, const MD5Diff& remote) {
    std::unordered_map<std::string_view, std::string_view> localDigests;
    localDigests.reserve(local.AssetsBundleMD5List.size());
    for (const auto& entry : local.AssetsBundleMD5List) localDigests.emplace(entry.key, entry.value);
    std::vector<std::string> changed;
    for (const auto& entry : remote.AssetsBundleMD5List) {
        auto it = localDigests.find(entry.key);
        if (it == localDigests.end() || it->second != entry.value) changed.push_back(entry.key);
    }
    return changed;
}

}  // namespace Downloader
