// The MD5 manifests (MD5Diff.json, ExternalMD5Diff.json; local and remote): read and checked as
// the manifest stages do, and a manifest that was read compared as the download list compares
// two: against itself (nothing changed), against its own entries in reverse (the name index of a
// manifest that parts ways at once), against an empty one and against a local one made from it
// (some archives missing, some changed, the order rotated), where the list must be what a plain
// search gives. It reads back the same from the text the client writes of it.
#include <algorithm>
#include <string>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "pipeline/ArchiveNameIndex.h"
#include "pipeline/MD5Diff.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace Downloader;
    auto read = ReadManifest(Fuzz::Text(data, size));
    if (!read) {
        Fuzz::Check(!read.error().empty(), "a refused manifest names no reason");
        return 0;
    }
    const MD5Diff& manifest = *read;
    const auto& entries = manifest.AssetsBundleMD5List;
    Fuzz::Check(ChangedArchives(manifest, manifest).empty(), "a manifest differs from itself");

    MD5Diff reversed = manifest;
    std::reverse(reversed.AssetsBundleMD5List.begin(), reversed.AssetsBundleMD5List.end());
    Fuzz::Check(ChangedArchives(reversed, manifest).empty(),
                "a manifest differs from its own entries in another order");
    Fuzz::Check(ChangedArchives(MD5Diff{}, manifest).size() == entries.size(),
                "against an empty manifest not every archive is listed");

    // A local manifest that lacks some of the archives, has others with another digest and lists
    // them in another order: the download list is what a plain search of every pair gives.
    if (entries.size() <= 512) {
        MD5Diff local;
        for (size_t i = 0; i < entries.size(); ++i) {
            if (i % 3 == 2) continue;
            AssetsBundleMD5 entry = entries[(i + entries.size() / 2) % entries.size()];
            if (i % 5 == 4) entry.value += "x";
            local.AssetsBundleMD5List.push_back(std::move(entry));
        }
        // The rotation may list one name twice; a local manifest that was read never does.
        std::vector<AssetsBundleMD5> unique;
        for (const auto& entry : local.AssetsBundleMD5List)
            if (std::none_of(unique.begin(), unique.end(),
                             [&](const AssetsBundleMD5& seen) { return seen.key == entry.key; }))
                unique.push_back(entry);
        local.AssetsBundleMD5List = std::move(unique);
        std::vector<std::string> expected;
        for (const auto& remote : entries) {
            const auto& mine = local.AssetsBundleMD5List;
            auto same = std::find_if(mine.begin(), mine.end(), [&](const AssetsBundleMD5& entry) {
                return entry.key == remote.key;
            });
            if (same == mine.end() || same->value != remote.value) expected.push_back(remote.key);
        }
        Fuzz::Check(ChangedArchives(local, manifest) == expected,
                    "the download list is not what a plain comparison of the manifests gives");
    }

    ArchiveNameIndex index(entries);
    Fuzz::Check(!index.InsertAll(), "a manifest that was read lists a name twice");
    for (const auto& entry : entries) {
        const AssetsBundleMD5* found = index.Find(entry.key);
        Fuzz::Check(found && found->key == entry.key, "the name index misses an archive");
    }
    Fuzz::Check(index.LongestProbe() <= ArchiveNameIndex::MaxProbes,
                "the name index probes past its bound");

    auto again = ReadManifest(WriteManifest(manifest));
    Fuzz::Check(again && *again == manifest, "a manifest changes when written and read back");
    return 0;
}
