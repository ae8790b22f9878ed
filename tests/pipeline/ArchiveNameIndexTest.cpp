/*
 * Checks the index that finds a manifest entry by archive name: how it reports repeats, what it
 * finds, and how far it probes when many names share one hash. Find returns a pointer into the
 * vector the index was built from, so that vector has to outlive the index. The last test sends
 * the same kind of names through ReadManifest and ChangedArchives.
 */
#include "pipeline/ArchiveNameIndex.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "pipeline/MD5Diff.h"
#include "tests/pipeline/PipelineFixture.h"
#include "tests/support/CollidingNames.h"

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
    // The count is recorded and not asserted, since std::hash differs between standard libraries.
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
    // The first 15 characters of a stored name are not a match; the whole name has to be equal.
    EXPECT_EQ(index.Find(names[0].substr(0, 15)), nullptr);
}

TEST(ArchiveNameIndexTest, ASecondEntryOfANameIsReportedAndTheFirstStaysTheOneFound) {
    const std::vector<AssetsBundleMD5> entries = {
        {"a", "1"}, {"b", "2"}, {"a", "3"}, {"", "4"}, {"", "5"}};
    ArchiveNameIndex index(entries);
    // Insert returns -1 for a new name, or the number of the entry that already holds it: entry 2
    // repeats "a" from entry 0. The empty name is a key like the others, so entry 4 reports 3.
    EXPECT_EQ(index.Insert(0), -1);
    EXPECT_EQ(index.Insert(1), -1);
    EXPECT_EQ(index.Insert(2), 0);
    EXPECT_EQ(index.Insert(3), -1);
    EXPECT_EQ(index.Insert(4), 3);
    EXPECT_EQ(index.Find("a")->value, "1");
    EXPECT_EQ(index.Find("")->value, "4");

    // The bulk insert stops at the first repeat, with both entries' numbers.
    using Pair = std::optional<std::pair<size_t, size_t>>;
    // The pair holds the repeat first and the original second. Entry 4 also repeats a name but is
    // not reached.
    EXPECT_EQ(ArchiveNameIndex(entries).InsertAll(), (Pair{{2, 0}}));
    const std::vector<AssetsBundleMD5> none;
    EXPECT_EQ(ArchiveNameIndex(none).InsertAll(), Pair{});
    EXPECT_EQ(ArchiveNameIndex(none).Find("a"), nullptr);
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

}  // namespace
