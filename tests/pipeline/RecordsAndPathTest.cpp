/*
 * Checks the text formats and name rules that the pipeline's downloads rest on, without a server
 * or a real boot. The record tests pass literal JSON through the readers and compare fields, or
 * write a manifest and compare the exact text, so member order and spacing count. Two cut-down
 * record types read the same manifest text as a client that knows nothing of sizes. The path test
 * needs the runtime fixture for its W and P folders, and initialises the facade itself before it
 * compares local paths and remote URLs.
 */
#include <gtest/gtest.h>

#include "pipeline/AssetBundleServer.h"
#include "pipeline/MD5Diff.h"
#include "tests/pipeline/PipelineFixture.h"

namespace {

using Downloader::AssetBundleServer;
using Downloader::MD5Diff;

TEST(RecordsTest, ServerConfigFieldsAreNullWhenAbsentAndOtherMembersAreIgnored) {
    // The two ways to have no value both end as nullopt: updateList is missing, updateUrl is an
    // explicit null.
    auto record = Engine::Json::ReadRecord<AssetBundleServer>(
        R"({"version":"7","resurl":"http://cdn","unknown":{"deep":[1]},"updateUrl":null})");
    EXPECT_EQ(record.version, "7");
    EXPECT_EQ(record.resurl, "http://cdn");
    EXPECT_EQ(record.updateList, std::nullopt);
    EXPECT_EQ(record.updateUrl, std::nullopt);
    // TextOf turns a missing field into empty text, so a caller that uses it can't tell absent
    // from "".
    EXPECT_EQ(Downloader::TextOf(record.updateList), "");
}

TEST(RecordsTest, ManifestsReadEmptyFormsAndWriteTheExactText) {
    // An empty list, a missing list and a null list are all a valid manifest with no entries, not
    // an error.
    for (const char* text :
         {R"({"AssetsBundleMD5List":[]})", "{}", R"({"AssetsBundleMD5List":null})"}) {
        SCOPED_TRACE(text);
        auto read = Downloader::ReadManifest(text);
        ASSERT_TRUE(read) << read.error();
        EXPECT_TRUE(read->AssetsBundleMD5List.empty());
    }
    // A missing value reads as empty text and does not refuse the entry, so code that needs a
    // digest must check for one.
    auto partial = Downloader::ReadManifest(R"({"AssetsBundleMD5List":[{"key":"a"}]})");
    ASSERT_TRUE(partial);
    EXPECT_EQ(partial->AssetsBundleMD5List[0].value, "");

    MD5Diff manifest;
    manifest.AssetsBundleMD5List = {{"a", "1"}, {"b", "2"}};
    EXPECT_EQ(Downloader::WriteManifest(manifest),
              R"({"AssetsBundleMD5List":[{"key":"a","value":"1"},{"key":"b","value":"2"}]})");
}

// The entry as a reader that knows only key and value has it: what clients before sizes read.
struct KeyValueOnly {
    std::string key, value;
};
// The field name has to match the real manifest's list, as the member name in the text is what
// joins the two formats.
struct KeyValueManifest {
    std::vector<KeyValueOnly> AssetsBundleMD5List;
};

}  // namespace

// A specialization must stand in a namespace that encloses its template, so the unnamed namespace
// is closed before these two and opened again after them. Both must come before the first
// ReadRecord of these types.
template <>
struct Engine::Json::Fields<KeyValueOnly> {
    // Only the members listed here are read; size is left out on purpose, so the reader has to
    // skip it.
    static constexpr auto List =
        std::make_tuple(Field("key", &KeyValueOnly::key), Field("value", &KeyValueOnly::value));
};
template <>
struct Engine::Json::Fields<KeyValueManifest> {
    static constexpr auto List =
        std::make_tuple(Field("AssetsBundleMD5List", &KeyValueManifest::AssetsBundleMD5List));
};

namespace {

TEST(RecordsTest, ManifestSizesRoundTripAndReadersWithoutThemSkipThem) {
    // Written only where an entry has one: a manifest without sizes keeps its text.
    MD5Diff manifest;
    // The entries cover a size, no size and a size of 0. Zero is a known size and is written as
    // "size":0, while the entry without one gets no size member.
    manifest.AssetsBundleMD5List = {{"a", "1", 48023552}, {"b", "2"}, {"c", "3", 0}};
    const std::string text = Downloader::WriteManifest(manifest);
    EXPECT_EQ(text, R"({"AssetsBundleMD5List":[{"key":"a","value":"1","size":48023552},)"
                    R"({"key":"b","value":"2"},{"key":"c","value":"3","size":0}]})");
    auto read = Downloader::ReadManifest(text);
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(*read, manifest);

    // A reader that knows no size reads the same archives and digests.
    const auto old = Engine::Json::ReadRecord<KeyValueManifest>(text);
    // Asserted, not expected, because the loop below indexes three entries.
    ASSERT_EQ(old.AssetsBundleMD5List.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(old.AssetsBundleMD5List[i].key, manifest.AssetsBundleMD5List[i].key);
        EXPECT_EQ(old.AssetsBundleMD5List[i].value, manifest.AssetsBundleMD5List[i].value);
    }
    // A size alone is no change of an archive: nothing is fetched for it.
    MD5Diff unsized = manifest;
    for (auto& entry : unsized.AssetsBundleMD5List) entry.size.reset();
    EXPECT_TRUE(Downloader::ChangedArchives(unsized, manifest).empty());

    // Null is none; anything but a whole number of bytes refuses the manifest and names where.
    auto nulled = Downloader::ReadManifest(R"({"AssetsBundleMD5List":[{"key":"a","size":null}]})");
    ASSERT_TRUE(nulled) << nulled.error();
    EXPECT_EQ(nulled->AssetsBundleMD5List[0].size, std::nullopt);
    // Each text is spliced in unquoted, so the first carries its own quotes and becomes a JSON
    // string. 1e30 is whole in value and is refused all the same.
    for (const char* size : {R"("12")", "-1", "1.5", "1e30", "true"}) {
        SCOPED_TRACE(size);
        auto bad = Downloader::ReadManifest(R"({"AssetsBundleMD5List":[{"key":"a","size":)" +
                                            std::string(size) + "}]}");
        ASSERT_FALSE(bad);
        EXPECT_NE(bad.error().find("AssetsBundleMD5List[0].size"), std::string::npos)
            << bad.error();
    }
}

TEST(RecordsTest, OnlyPlainFileNamesAreArchiveNames) {
    struct Case {
        std::string name;
        bool safe;
    };
    // "..." passes because only the exact names "." and ".." are refused. The name with a NUL is
    // built with its length of 3; from the bare literal it would end at the NUL and be the
    // accepted name "a". The last two fix the limit: 240 characters pass, 241 do not.
    const Case cases[] = {{"ui", true},
                          {"dll", true},
                          {"a.b-c_d", true},
                          {"AssetBundles", true},
                          {"...", true},
                          {"", false},
                          {".", false},
                          {"..", false},
                          {"a/b", false},
                          {"/etc/passwd", false},
                          {"a\\b", false},
                          {std::string("a\0b", 3), false},
                          {std::string(240, 'a'), true},
                          {std::string(241, 'a'), false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Downloader::IsSafeArchiveName(c.name), c.safe);
    }
}

TEST(RecordsTest, OnlyThirtyTwoHexadecimalDigitsAreAnMd5Digest) {
    // Either letter case passes. The refused values sit next to the rule: 31 and 33 digits, then
    // 32 characters that start with "g", the first letter past the hexadecimal ones, or with a
    // blank.
    const std::pair<std::string, bool> cases[] = {{"d41d8cd98f00b204e9800998ecf8427e", true},
                                                  {"D41D8CD98F00B204E9800998ECF8427E", true},
                                                  {"d41d8cd98f00b204e9800998ecf8427", false},
                                                  {"d41d8cd98f00b204e9800998ecf8427e0", false},
                                                  {"g41d8cd98f00b204e9800998ecf8427e", false},
                                                  {" 41d8cd98f00b204e9800998ecf8427e", false},
                                                  {"build-42", false},
                                                  {"", false}};
    for (const auto& [value, digest] : cases) {
        SCOPED_TRACE(value);
        EXPECT_EQ(Downloader::IsMd5Digest(value), digest);
    }
}

using PathTest = Testing::RuntimeTest;

TEST_F(PathTest, FacadeAccessorsAreNullBeforeInitialAndPathsFollowTheScheme) {
    auto& mgr = Downloader::AssetBundleMgr::Instance();
    // These null checks hold only while no earlier test has left an initialised facade behind.
    EXPECT_EQ(mgr.PathConfig(), nullptr);
    EXPECT_EQ(mgr.ServerConfig(), nullptr);
    EXPECT_EQ(mgr.Md5Config(), nullptr);
    mgr.Initial();
    Downloader::Path& path = *mgr.PathConfig();
    const std::string w = W().string();
    EXPECT_EQ(path.strLocalAssetBundlePath, w + "/AssetBundles");
    EXPECT_EQ(path.strLocalMD5Path, w + "/MD5/MD5Diff.json");
    EXPECT_EQ(path.strLocalExternalMD5Path, w + "/MD5/ExternalMD5Diff.json");
    EXPECT_EQ(path.strLocalServerPath, w + "/ServerConfig.json");
    EXPECT_EQ(path.strLocalCdnPath, P().string() + "/cdn_config.json");
    EXPECT_EQ(path.strRemoteServerPath(),
              std::string(Downloader::Path::DefaultServerConfigPath) + "/ServerConfig.json");

    // Neither a missing nor an empty path replaces the default.
    path.SetStrServerConfigPath(std::nullopt);
    path.SetStrServerConfigPath("");
    EXPECT_EQ(path.GetStrServerConfigPath(), Downloader::Path::DefaultServerConfigPath);
    path.SetStrServerConfigPath("http://cfg/x/");
    // The path is joined with "/" as it stands, so its own trailing slash gives a double one.
    EXPECT_EQ(path.strRemoteServerPath(), "http://cfg/x//ServerConfig.json");

    AssetBundleServer remote;
    remote.resurl = "http://cdn";
    remote.version = "v9";
    // The remote manifest and archive URLs below are built from this record's resurl and version.
    path.RemoteAssetBundleConfig = remote;
    EXPECT_EQ(path.strRemoteMD5Path(), "http://cdn/v9/MD5/MD5Diff.json");
    EXPECT_EQ(path.strRemoteExternalMD5Path(), "http://cdn/v9/MD5/ExternalMD5Diff.json");
    EXPECT_EQ(path.RemoteAssetBundleUrl("ui.manifest"), "http://cdn/v9/AssetBundles/ui.manifest");

    // A name or a version from a server is one path segment whatever it holds.
    struct Case {
        std::string version, name, url;
    };
    // The percent sign is escaped too: "%2e" becomes "%252e", which decodes once to the literal
    // "%2e" and not to a dot. In "../v8" the dots stay and the slash becomes "%2F", so the version
    // can't climb out of its segment.
    const Case cases[] = {
        {"v9", "a?b", "http://cdn/v9/AssetBundles/a%3Fb"},
        {"v9", "a#b", "http://cdn/v9/AssetBundles/a%23b"},
        {"v9", "%2e%2e%2fServerConfig.json",
         "http://cdn/v9/AssetBundles/%252e%252e%252fServerConfig.json"},
        {"v9", "ui b+&=", "http://cdn/v9/AssetBundles/ui%20b%2B%26%3D"},
        {"../v8", "ui", "http://cdn/..%2Fv8/AssetBundles/ui"},
        {"v9?x=", "ui", "http://cdn/v9%3Fx%3D/AssetBundles/ui"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version + " " + c.name);
        remote.version = c.version;
        path.RemoteAssetBundleConfig = remote;
        EXPECT_EQ(path.RemoteAssetBundleUrl(c.name), c.url);
    }
    // This fixture is the plain runtime one, not PipelineTest, whose TearDown destroys the facade,
    // so the test does it here.
    Downloader::AssetBundleMgr::DestroyInstance();
}

}  // namespace
