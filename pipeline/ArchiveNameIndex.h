#pragma once
// An index of a manifest's entries by archive name, for the duplicate check of every manifest
// read and for the comparison of two manifests. Manifests come from a server and hold up to
// hundreds of thousands of entries, so the index must stay fast whatever names a server picks:
//
//   - open addressing over entry numbers (no allocation per entry), at most half full;
//   - the hash is SipHash-1-3 keyed with a random seed drawn per index, so a server cannot
//     choose names that share a slot (with an unseeded hash, 100,000 crafted names put every
//     insertion at the end of one run of 100,000 probes: minutes instead of milliseconds);
//   - probing is bounded: an insertion that would probe further than MaxProbes slots rebuilds
//     the index with a fresh seed and twice the slots, so no look-up ever costs more than
//     MaxProbes name comparisons.
//
// It refers to the entries it was made for; they must outlive it and not change. Not
// thread-safe; any one thread.
//
//   ArchiveNameIndex index(entries);
//   for (size_t i = 0; i < entries.size(); ++i)
//       if (index.Insert(i) >= 0) return Refuse("listed twice");
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "pipeline/MD5Diff.h"

namespace Downloader {

class ArchiveNameIndex {
public:
    static constexpr size_t MaxProbes = 128;

    explicit ArchiveNameIndex(const std::vector<AssetsBundleMD5>& entries);

    // Adds entry `i`; returns the number of an earlier entry with the same key (which stays the
    // one found), or -1.
    long Insert(size_t i);
    const AssetsBundleMD5* Find(std::string_view key) const;

    // The longest probe sequence an insertion has needed so far, and how many times the index
    // was rebuilt with a fresh seed; for tests and benchmarks.
    size_t LongestProbe() const { return _longestProbe; }
    size_t Rebuilds() const { return _rebuilds; }

private:
    uint64_t Hash(std::string_view key) const;
    // Places entry `i` (known to be absent); false when that needs more than MaxProbes slots.
    bool Place(size_t i);
    void Rebuild();

    const std::vector<AssetsBundleMD5>& _entries;
    std::vector<uint32_t> _slots;     // entry number + 1; 0 is empty
    std::vector<uint32_t> _inserted;  // entry numbers in insertion order, for a rebuild
    size_t _mask = 0;
    uint64_t _key0 = 0, _key1 = 0;
    size_t _longestProbe = 0;
    size_t _rebuilds = 0;
};

}  // namespace Downloader
