#pragma once
// The MD5 manifest of the content archives (MD5Diff.json and ExternalMD5Diff.json):
//
//   {"AssetsBundleMD5List":[{"key":"<archive name>","value":"<md5 digest>","size":<bytes>}, ...]}
//
// Entries are in a fixed order that downloads and loading follow. "size" is the archive's length
// in bytes as the publisher wrote it (hotboot publish does): it tells the update's total before
// the first byte arrives, and is advisory only (the digest vouches for the bytes); manifests
// without it are read as before, and readers that do not know it skip it. Reading: other members
// are ignored, an absent or null list is empty, an entry without key or value has "" there, an
// absent or null size has none; a size that is no whole number of bytes refuses the manifest, as
// a key or value of the wrong type does. Writing (WriteManifest): compact, members in this
// order, "size" only where the entry has one, UTF-8 without a byte order mark. So the client's
// own local manifest keeps the sizes: written from the remote one after an update, and pruned
// from its own entries before one.
//
// A manifest names files in the archive folder, so before anything uses one it is checked
// (ReadManifest): every key must be a plain file name — not empty, not "." or "..", without
// "/", "\" or NUL, at most MaxArchiveNameBytes long — and unique, and a manifest lists at most
// MaxManifestEntries archives. A manifest that fails is refused as a whole, with the entry and
// the rule it breaks; none of its entries is used.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "engine/core/Json.h"
#include "engine/core/ParseResult.h"

namespace Downloader {

// The fields of each: pipeline/AssetsBundleMD5.def, pipeline/MD5Diff.def.
struct AssetsBundleMD5 {
#define JSON_RECORD_ROWS "pipeline/AssetsBundleMD5.def"
#include "engine/core/JsonRecordMembers.inl"
    friend bool operator==(const AssetsBundleMD5&, const AssetsBundleMD5&) = default;
};

struct MD5Diff {
#define JSON_RECORD_ROWS "pipeline/MD5Diff.def"
#include "engine/core/JsonRecordMembers.inl"
    friend bool operator==(const MD5Diff&, const MD5Diff&) = default;
};

// The longest archive name, in bytes: the name and its companion's (name + ".manifest") must fit
// in one file name (255 bytes on the usual file systems) with room for a temporary suffix.
constexpr size_t MaxArchiveNameBytes = 240;
// The most archives one manifest may list: twice the largest content we measure (100,000
// archives, a 6 MB manifest), far below what would hold hundreds of megabytes and freeze a frame.
constexpr size_t MaxManifestEntries = 200000;

// True when `name` can only name a file directly inside the archive folder, and is not longer
// than MaxArchiveNameBytes.
bool IsSafeArchiveName(std::string_view name);

// True when `value` is an MD5 digest: 32 hexadecimal digits, in either case. Other values (a
// publisher's build tag, say) still tell a change of the archive, but cannot verify its bytes.
bool IsMd5Digest(std::string_view value);

// Whether an object of a manifest may have two members of one name. In any manifest the first
// counts, as in every record; a signed one refuses them, since other readers of the signed file
// take the last and would see another manifest than the one this client uses.
enum class eRepeatedMembers { FirstCounts, Refused };

// A manifest read from `text` and checked, or what is wrong with it (a sentence for the error
// line).
Engine::ParseResult<MD5Diff> ReadManifest(
    std::string_view text, eRepeatedMembers repeated = eRepeatedMembers::FirstCounts);
// The same for the answer of a remote read: one with a problem (an error status, a failed
// transfer, an empty text) is refused with that problem, its text unread.
Engine::ParseResult<MD5Diff> ReadManifestAnswer(
    const std::string& text, const std::string& answerProblem,
    eRepeatedMembers repeated = eRepeatedMembers::FirstCounts);

// The manifest's text as the app writes it.
std::string WriteManifest(const MD5Diff& manifest);

// The digest `manifest` lists for the archive `name`, or none when it does not list it.
std::optional<std::string> DigestOf(const MD5Diff& manifest, std::string_view name);

// The names of `remote` (in its order) that `local` lacks or lists with another digest.
std::vector<std::string> ChangedArchives(const MD5Diff& local, const MD5Diff& remote);

}  // namespace Downloader

template <>
struct Engine::Json::Fields<Downloader::AssetsBundleMD5> {
    using R = Downloader::AssetsBundleMD5;
#define JSON_RECORD_ROWS "pipeline/AssetsBundleMD5.def"
#include "engine/core/JsonRecordFields.inl"
};

template <>
struct Engine::Json::Fields<Downloader::MD5Diff> {
    using R = Downloader::MD5Diff;
#define JSON_RECORD_ROWS "pipeline/MD5Diff.def"
#include "engine/core/JsonRecordFields.inl"
};
