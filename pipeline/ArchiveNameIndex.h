#pragma once
// An index of archive names: of a manifest's entries, for the duplicate check of every manifest
// read and for the comparison of two manifests, and of plain lists of names, for the tables an
// update builds from them (the digests of its downloads, the local manifest without them, the
// parts of downloads still listed). Manifests come from a server and hold up to hundreds of
// thousands of entries, so the index must stay fast whatever names a server picks:
//
//   - open addressing over entry numbers (no allocation per entry), at most half full, each
//     slot with 32 bits of its entry's hash so that a probe reads another entry's name only
//     when those match;
//   - the hash is SipHash-1-3 keyed with a random seed drawn per index, so a server cannot
//     choose names that share a slot (with an unseeded hash, 100,000 crafted names put every
//     insertion at the end of one run of 100,000 probes: minutes instead of milliseconds);
//   - probing is bounded: an insertion that would probe further than MaxProbes slots rebuilds
//     the index with a fresh seed and twice the slots, so no look-up ever costs more than
//     MaxProbes name comparisons.
//
// It refers to the entries or names it was made for; they must outlive it and not change. Not
// thread-safe; any one thread.
//
//   ArchiveNameIndex index(entries);
//   if (auto twice = index.InsertAll()) return Refuse(twice->first, "listed twice");
//
//   ArchiveNameIndex changing(names);
//   changing.InsertEach();
//   if (changing.Contains(entry.key)) ...
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pipeline/MD5Diff.h"

namespace Downloader {

class ArchiveNameIndex {
public:
    static constexpr size_t MaxProbes = 128;

    // An index of the entries' keys.
    explicit ArchiveNameIndex(const std::vector<AssetsBundleMD5>& entries);
    // An index of the names themselves; "entry `i`" below is then `names[i]`.
    explicit ArchiveNameIndex(const std::vector<std::string>& names);

    // Adds entry `i`; returns the number of an earlier entry with the same key (which stays the
    // one found), or -1.
    long Insert(size_t i);
    // Adds every entry in order, as Insert would, but faster for a large list; stops at the
    // first entry whose key an earlier one has and returns both numbers (later, earlier).
    std::optional<std::pair<size_t, size_t>> InsertAll();
    // Adds every entry in order, as fast as InsertAll; a repeated key stays with its first entry.
    void InsertEach();

    // The number of the entry whose key is `key` (the first one inserted), or -1.
    long Position(std::string_view key) const;
    bool Contains(std::string_view key) const { return Position(key) >= 0; }
    // The entry whose key is `key`, or nullptr; always nullptr in an index of plain names.
    const AssetsBundleMD5* Find(std::string_view key) const;

    // The longest probe sequence an insertion has needed so far, and how many times the index
    // was rebuilt with a fresh seed; for tests and benchmarks.
    size_t LongestProbe() const { return _longestProbe; }
    size_t Rebuilds() const { return _rebuilds; }

private:
    struct Slot {
        uint32_t entry = 0;  // entry number + 1; 0 is empty
        uint32_t tag = 0;    // the high half of its hash
    };

    std::string_view Key(size_t i) const {
        return _names ? std::string_view(_names[i]) : std::string_view(_entries[i].key);
    }
    uint64_t Hash(std::string_view key) const;
    // InsertAll and InsertEach: stops at the first repeat when `stopAtRepeat`.
    std::optional<std::pair<size_t, size_t>> InsertInOrder(bool stopAtRepeat);
    long InsertHashed(size_t i, uint64_t hash);
    // Places entry `i` (known to be absent) while rebuilding; false when that needs more than
    // MaxProbes slots.
    bool Place(size_t i);
    void Rebuild();

    // The list indexed: one of the two, `_count` long.
    const AssetsBundleMD5* _entries = nullptr;
    const std::string* _names = nullptr;
    size_t _count = 0;
    std::vector<Slot> _slots;
    std::vector<uint32_t> _inserted;  // entry numbers in insertion order, for a rebuild
    size_t _mask = 0;
    uint64_t _key0 = 0, _key1 = 0;
    size_t _longestProbe = 0;
    size_t _rebuilds = 0;
};

}  // namespace Downloader
