#include "pipeline/ArchiveNameIndex.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "pipeline/AssetBundlePath.h"
#include "pipeline/DownLoadTask.h"
#include "pipeline/MD5Diff.h"
#include "pipeline/Path.h"
#include "tests/pipeline/PipelineFixture.h"
#include "tests/support/CollidingNames.h"
#include "tests/support/TestRuntime.h"

namespace {

using Downloader::ArchiveNameIndex;
using Downloader::AssetsBundleMD5;

// The digest is the same for all entries because these lookups are checked by entry address and
// not by value.
std::vector<AssetsBundleMD5> Entries(const std::vector<std::string>& names) {
    std::vector<AssetsBundleMD5> entries;
    for (const std::string& name : names) entries.push_back({name, "d"});
    return entries;
}

TEST(ArchiveNameIndexTest, NamesCraftedForTheUnseededHashStayInShortProbeRuns) {
    const std::vector<std::string> names = Testing::CollidingNames(2000);
    const size_t hash = std::hash<std::string_view>{}(names[0]);
    size_t colliding = 0;
    for (const std::string& name : names) colliding += std::hash<std::string_view>{}(name) == hash;
    // On libstdc++ all of them share one hash: an index keyed by it would probe 2,000 deep.
    RecordProperty("colliding", static_cast<int>(colliding));

    const std::vector<AssetsBundleMD5> entries = Entries(names);
    ArchiveNameIndex index(entries);
    ASSERT_EQ(index.InsertAll(), std::nullopt);
    // Typically 11 to 25 with a random seed; a run of 64 has odds far below one in a million.
    EXPECT_LE(index.LongestProbe(), 64u);
    EXPECT_EQ(index.Rebuilds(), 0u);
    for (size_t i = 0; i < entries.size(); ++i) EXPECT_EQ(index.Find(names[i]), &entries[i]);
    EXPECT_EQ(index.Find("absent"), nullptr);
    EXPECT_EQ(index.Find(names[0].substr(0, 15)), nullptr);

    // The same names as a plain list, as the update's tables index them.
    ArchiveNameIndex plain(names);
    plain.InsertEach();
    EXPECT_LE(plain.LongestProbe(), 64u);
    EXPECT_EQ(plain.Rebuilds(), 0u);
    for (size_t i = 0; i < names.size(); ++i)
        EXPECT_EQ(plain.Position(names[i]), static_cast<long>(i));
    EXPECT_FALSE(plain.Contains(names[0].substr(0, 15)));
    EXPECT_EQ(plain.Find(names[0]), nullptr) << "a list of names has no entries to give";
}

TEST(ArchiveNameIndexTest, ASecondEntryOfANameIsReportedAndTheFirstStaysTheOneFound) {
    const std::vector<AssetsBundleMD5> entries = {
        {"a", "1"}, {"b", "2"}, {"a", "3"}, {"", "4"}, {"", "5"}};
    ArchiveNameIndex index(entries);
    EXPECT_EQ(index.Insert(0), -1);
    EXPECT_EQ(index.Insert(1), -1);
    EXPECT_EQ(index.Insert(2), 0);
    EXPECT_EQ(index.Insert(3), -1);
    EXPECT_EQ(index.Insert(4), 3);
    EXPECT_EQ(index.Find("a")->value, "1");
    EXPECT_EQ(index.Find("")->value, "4");

    // The bulk insert stops at the first repeat, with both entries' numbers.
    using Pair = std::optional<std::pair<size_t, size_t>>;
    EXPECT_EQ(ArchiveNameIndex(entries).InsertAll(), (Pair{{2, 0}}));
    const std::vector<AssetsBundleMD5> none;
    EXPECT_EQ(ArchiveNameIndex(none).InsertAll(), Pair{});
    EXPECT_EQ(ArchiveNameIndex(none).Find("a"), nullptr);

    // Inserting each goes past a repeat, which stays with its first entry.
    ArchiveNameIndex each(entries);
    each.InsertEach();
    EXPECT_EQ(each.Find("a")->value, "1");
    EXPECT_EQ(each.Find("b")->value, "2");
    EXPECT_EQ(each.Position(""), 3);
    const std::vector<std::string> names = {"x", "y", "x"};
    ArchiveNameIndex plain(names);
    plain.InsertEach();
    EXPECT_EQ(plain.Position("x"), 0);
    EXPECT_EQ(plain.Position("y"), 1);
    EXPECT_EQ(plain.Position("z"), -1);
}

TEST(ArchiveNameIndexTest, CraftedManifestsAreReadAndComparedLikeOrdinaryOnes) {
    const std::vector<std::string> names = Testing::CollidingNames(1000);
    std::vector<std::pair<std::string, std::string>> local, remote;
    // The remote list is the local one reversed, so order must not count as a change. At i = 10
    // the entry is number 1000 - 1 - 10 = 989, and its digest gets an extra x, which makes it the
    // one changed archive.
    for (size_t i = 0; i < names.size(); ++i) {
        local.emplace_back(names[i], "d" + std::to_string(i));
        remote.emplace_back(names[names.size() - 1 - i],
                            "d" + std::to_string(names.size() - 1 - i) + (i == 10 ? "x" : ""));
    }
    auto a = Downloader::ReadManifest(Testing::Manifest(local));
    auto b = Downloader::ReadManifest(Testing::Manifest(remote));
    ASSERT_TRUE(a) << a.error();
    ASSERT_TRUE(b) << b.error();
    EXPECT_EQ(Downloader::ChangedArchives(*a, *b), std::vector<std::string>{names[989]});

    // The repeated entry has the same digest as the first, and the manifest is refused all the
    // same.
    local.push_back(local[500]);
    auto twice = Downloader::ReadManifest(Testing::Manifest(local));
    ASSERT_FALSE(twice);
    EXPECT_NE(twice.error().find("is listed twice"), std::string::npos) << twice.error();
}

// The tables an update builds from the names of a manifest and of its changed archives (the
// digests of the downloads, the local manifest without them, the parts that may stay) give the
// same answers for names crafted to collide as for ordinary ones. Their cost, which an unseeded
// table makes quadratic, is measured by BM_DownloadTables* in bench/ManifestBench.cpp.
class UpdateTablesTest : public Testing::RuntimeTest {};

TEST_F(UpdateTablesTest, CraftedNamesGiveTheSameDownloadsManifestAndPartsAsOrdinaryOnes) {
    struct Case {
        const char* kind;
        std::vector<std::string> names;
    };
    std::vector<std::string> ordinary;
    for (int i = 0; i < 2000; ++i) ordinary.push_back("ab_" + std::to_string(1000000 + i));
    const std::vector<Case> cases = {{"ordinary", ordinary},
                                     {"crafted", Testing::CollidingNames(2000)}};
    const Downloader::Path path;
    const std::filesystem::path folder = path.strLocalAssetBundlePath;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        const std::vector<std::string>& names = c.names;
        // The remote lists every name; the first half changed, and a name it lacks is asked too.
        Downloader::MD5Diff remote;
        for (size_t i = 0; i < names.size(); ++i)
            remote.AssetsBundleMD5List.push_back(
                {names[i], std::string(31, 'a') + static_cast<char>('0' + i % 10)});
        std::vector<std::string> changed(names.begin(), names.begin() + names.size() / 2);
        const std::string unlisted = names[0].substr(0, names[0].size() - 1);
        changed.push_back(unlisted);

        const auto pairs = Downloader::PrepareArchiveDownloads(path, changed, remote);
        ASSERT_EQ(pairs.size(), 2 * changed.size());
        for (size_t i = 0; i + 1 < changed.size(); ++i) {
            EXPECT_EQ(pairs[2 * i].expectedMd5, remote.AssetsBundleMD5List[i].value) << i;
            EXPECT_EQ(pairs[2 * i + 1].expectedMd5, std::nullopt) << "a companion";
        }
        EXPECT_EQ(pairs.back().strLocalPath, (folder / (unlisted + ".manifest")).string());
        EXPECT_EQ(pairs[pairs.size() - 2].expectedMd5, std::nullopt) << "not in the manifest";

        const Downloader::MD5Diff remaining = Downloader::WithoutArchives(remote, changed);
        const std::vector<AssetsBundleMD5> rest(
            remote.AssetsBundleMD5List.begin() + static_cast<long>(names.size() / 2),
            remote.AssetsBundleMD5List.end());
        EXPECT_EQ(remaining.AssetsBundleMD5List, rest);

        // Parts of the second half's archives and companions stay, the first half's go, and so
        // do those of a name no manifest lists; the set file's part always stays.
        std::filesystem::create_directories(folder);
        const std::string partial = Downloader::DownLoadTask::PartialPathOf("");
        std::vector<std::string> kept{"AssetBundles" + partial}, gone{unlisted + partial};
        for (size_t i = 0; i < names.size(); i += 50) {
            auto& to = i < names.size() / 2 ? gone : kept;
            to.push_back(names[i] + partial);
            to.push_back(names[i] + ".manifest" + partial + ".validator");
        }
        for (const auto& file : kept) Testing::WriteFile(folder / file, "x");
        for (const auto& file : gone) Testing::WriteFile(folder / file, "x");
        const auto listed = std::make_shared<const Downloader::MD5Diff>(remaining);
        EXPECT_EQ(Downloader::RemoveStalePartials(folder.string(), {listed, listed}), gone.size());
        for (const auto& file : kept) EXPECT_TRUE(std::filesystem::exists(folder / file)) << file;
        for (const auto& file : gone) EXPECT_FALSE(std::filesystem::exists(folder / file)) << file;
        std::filesystem::remove_all(folder);
    }
}

}  // namespace
