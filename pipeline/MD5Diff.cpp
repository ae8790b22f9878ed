#include "pipeline/MD5Diff.h"

#include <algorithm>
#include <cctype>

#include "engine/core/LogText.h"
#include "pipeline/ArchiveNameIndex.h"

namespace Downloader {
bool IsSafeArchiveName(std::string_view name) {
    if (name.empty() || name == "." || name == ".." || name.size() > MaxArchiveNameBytes)
        return false;
    // The length 3 is needed because the set contains a zero byte, at which a plain literal would
    // end. So "a/b" is refused while "a..b" passes.
    return name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

bool IsMd5Digest(std::string_view value) {
    // isxdigit is undefined for negative values, which a plain char may hold, hence the cast.
    // Upper and lower case digits both pass.
    return value.size() == 32 && std::all_of(value.begin(), value.end(), [](char c) {
               return std::isxdigit(static_cast<unsigned char>(c)) != 0;
           });
}

Engine::ParseResult<MD5Diff> ReadManifest(std::string_view text, eRepeatedMembers repeated) {
    MD5Diff manifest;
    try {
        manifest = Engine::Json::ReadRecord<MD5Diff>(text);
        // The record reader keeps no names of what it skips: the tree has them all.
        if (repeated == eRepeatedMembers::Refused)
            if (auto twice = Engine::Json::Parse(text).FirstDuplicateMember())
                return Engine::ParseFailure{
                    "it has the member " + Engine::Quoted(*twice, 64) +
                    " twice (this client would read the first, other readers the last); publish "
                    "it "
                    "again with hotboot publish --sign"};
    } catch (const Engine::Json::DecodeError& error) {
        return Engine::ParseFailure{error.what()};
    }
    const auto& entries = manifest.AssetsBundleMD5List;
    if (entries.size() > MaxManifestEntries)
        return Engine::ParseFailure{"it lists " + std::to_string(entries.size()) +
                                    " archives, more than the " +
                                    std::to_string(MaxManifestEntries) +
                                    " a manifest may list; publish the content in fewer archives"};
    for (size_t i = 0; i < entries.size(); ++i) {
        const std::string& key = entries[i].key;
        if (key.size() > MaxArchiveNameBytes)
            return Engine::ParseFailure{
                "entry " + std::to_string(i) + " names " + Engine::Quoted(key, 64) +
                ", longer than the " + std::to_string(MaxArchiveNameBytes) +
                " bytes an archive name may have; publish it under a shorter name"};
        if (!IsSafeArchiveName(key))
            return Engine::ParseFailure{"entry " + std::to_string(i) + " names " +
                                        Engine::Quoted(key) +
                                        ", which is not a plain archive file name"};
    }
    if (auto twice = ArchiveNameIndex(entries).InsertAll())
        return Engine::ParseFailure{"the archive " + Engine::Quoted(entries[twice->first].key) +
                                    " is listed twice"};
    return manifest;
}

Engine::ParseResult<MD5Diff> ReadManifestAnswer(const std::string& text,
                                                const std::string& answerProblem,
                                                eRepeatedMembers repeated) {
    if (!answerProblem.empty()) return Engine::ParseFailure{answerProblem};
    return ReadManifest(text, repeated);
}

std::string WriteManifest(const MD5Diff& manifest) { return Engine::Json::WriteRecord(manifest); }

std::optional<std::string> DigestOf(const MD5Diff& manifest, std::string_view name) {
    // Keys are unique in a manifest that was read, so the first match is the only one.
    for (const AssetsBundleMD5& entry : manifest.AssetsBundleMD5List)
        if (entry.key == name) return entry.value;
    return std::nullopt;
}

// Lists, in remote order, the archives that are new or whose digest text differs; those only in
// local are not reported. With local a, b, c and remote a, x, c, a matches at the cursor, which
// moves to b. Then x is looked up in the index, not found and listed. Next c differs from b, so it
// is found through the index while the cursor stays at b.
std::vector<std::string> ChangedArchives(const MD5Diff& local, const MD5Diff& remote) {
    const auto& mine = local.AssetsBundleMD5List;
    // Manifests of two versions mostly list the same archives in the same order: walk both
    // together and build the index only when they part ways.
    std::optional<ArchiveNameIndex> index;
    size_t cursor = 0;
    std::vector<std::string> changed;
    for (const auto& entry : remote.AssetsBundleMD5List) {
        const AssetsBundleMD5* match = nullptr;
        if (cursor < mine.size() && mine[cursor].key == entry.key) {
            match = &mine[cursor++];
        } else {
            if (!index) {
                index.emplace(mine);
                // A manifest that was read has no key twice (and with one, the first stays).
                (void)index->InsertAll();
            }
            match = index->Find(entry.key);
        }
        if (!match || match->value != entry.value) changed.push_back(entry.key);
    }
    return changed;
}

}  // namespace Downloader
