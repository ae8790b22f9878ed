/*
 * Drives the external archive downloader through check, download and completion against the
 * fixture's test server. SetUpSet publishes two archives with their companion files and a
 * manifest, runs the server config step and subscribes to the progress and completion events;
 * Check then compares manifests and leaves the downloader in the state that decides what
 * DownLoadAllExternalAB does. Both event kinds go into one list, so the tests can assert their
 * relative order. SetUpSet has to come before Check, because the check needs the served manifest
 * and the config.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "boot/ActionResource.h"
#include "boot/TimerMgr.h"
#include "engine/core/Md5.h"
#include "pipeline/DownLoadManager.h"
#include "tests/pipeline/PipelineFixture.h"

namespace {

using Testing::ReadFile;
using Testing::WriteFile;

using Downloader::ActionResource;
using Downloader::eExternalState;
using Downloader::ExternalAssetBundleDownLoader;
using Downloader::HandlerId;

// The external set after the boot's check, with two archives x and y on the server.
class ExternalDownLoadTest : public Testing::PipelineTest {
public:
    // A non-empty localManifest is on disk before the boot starts, as if left by an earlier run;
    // with the default, no local manifest is written.
    void SetUpSet(const std::string& localManifest = "") {
        PackageChannel(base);
        ServeConfig();
        // The main list is empty, so the external set is the only one with archives to fetch.
        ServeManifest(R"({"AssetsBundleMD5List":[]})");
        for (auto [name, size] : {std::pair{"x", 70000}, std::pair{"y", 20000}}) {
            std::string bytes(static_cast<size_t>(size), '\0');
            // The archive's first letter shifts the pattern, so the two contents and their MD5s
            // differ: x (120) starts 120, 251, 126, and y starts one higher.
            for (size_t i = 0; i < bytes.size(); ++i)
                bytes[i] = static_cast<char>((i * 131 + name[0]) & 0xFF);
            content[name] = bytes;
            WriteFile(release.path() / "v1" / "AssetBundles" / name, bytes);
            WriteFile(release.path() / "v1" / "AssetBundles" / (std::string(name) + ".manifest"),
                      std::string("of ") + name);
        }
        // Kept as exact text, because the tests compare the local manifest with it byte for byte.
        remote = R"({"AssetsBundleMD5List":[{"key":"x","value":")" + Engine::Md5::Of(content["x"]) +
                 R"("},{"key":"y","value":")" + Engine::Md5::Of(content["y"]) + R"("}]})";
        ServeExternalManifest(remote);
        if (!localManifest.empty()) WriteFile(W() / "MD5" / "ExternalMD5Diff.json", localManifest);
        std::filesystem::create_directories(W() / "AssetBundles");
        Initial();
        Downloader::TimerMgr::Run(Mgr().ServerConfig()->ReadServerConfig());
        ASSERT_TRUE(UntilSteps(1));
        // std::to_string writes six decimals, so a progress of 0.25 is recorded as "0.250000".
        Keep(ActionResource::OnExternalDownLoadABProgress.Subscribe(
            HandlerId::Of(this, 1), [this](float f) { events.push_back(std::to_string(f)); }));
        Keep(ActionResource::OnExternalDownLoadABComplete.Subscribe(
            HandlerId::Of(this, 2), [this] { events.push_back("complete"); }));
    }
    // The wait ends on any state other than CheckConfig, so each caller asserts which outcome it
    // got.
    void Check() {
        auto& external = ExternalAssetBundleDownLoader::Instance();
        Downloader::TimerMgr::Run(external.ReadExtelnalMd5());
        ASSERT_TRUE(
            PumpUntil([&] { return external.CurExternalState() != eExternalState::CheckConfig; }));
    }
    void TearDown() override {
        PipelineTest::TearDown();
        Downloader::DownLoadManager::DestroyInstance();
    }
    std::map<std::string, std::string> content;
    std::string remote;
    std::vector<std::string> events;
};

TEST_F(ExternalDownLoadTest, DownloadsTheSetInOrderThenCompletesAndWritesTheLocalManifest) {
    SetUpSet();
    Check();
    auto& external = ExternalAssetBundleDownLoader::Instance();
    ASSERT_EQ(external.CurExternalState(), eExternalState::HaveABNeedDownLoad);
    // Forgets the config and manifest requests, leaving only those for the archives to be compared
    // below.
    server.ClearRequests();
    external.DownLoadAllExternalAB();
    EXPECT_EQ(external.CurExternalState(), eExternalState::ABDownLoading);
    external.DownLoadAllExternalAB();  // a second call during the download does nothing
    ASSERT_TRUE(PumpUntil(
        [&] { return external.CurExternalState() == eExternalState::ABDownLoadComplete; }));

    // Several are on the wire at once, so the server may finish them in any order; each once.
    std::vector<std::string> paths;
    for (auto& r : server.Requests()) paths.push_back(r.path);
    std::sort(paths.begin(), paths.end());
    EXPECT_EQ(paths,
              (std::vector<std::string>{"/v1/AssetBundles/x", "/v1/AssetBundles/x.manifest",
                                        "/v1/AssetBundles/y", "/v1/AssetBundles/y.manifest"}));
    // Two archives and their two companions make four files, so each one finished adds a quarter:
    // 1/4, 2/4, 3/4. Only presence is checked, which allows other values in between.
    for (const char* step : {"0.250000", "0.500000", "0.750000"})
        EXPECT_NE(std::find(events.begin(), events.end(), step), events.end()) << step;
    // Guards the size() - 2 index below.
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(events[events.size() - 2], "complete");
    EXPECT_EQ(events.back(), "1.000000") << "the last progress event comes after the completion";
    EXPECT_EQ(std::count(events.begin(), events.end(), "complete"), 1);
    // Stops before the last two entries, the completion and the final 1.000000; everything earlier
    // must be a number, since std::stof throws on other text.
    for (size_t i = 0; i + 2 < events.size(); ++i) EXPECT_LT(std::stof(events[i]), 1.0f);

    runtime().FinishBackgroundWork();  // the manifest write that follows the completion
    EXPECT_EQ(ReadFile(W() / "MD5" / "ExternalMD5Diff.json"), remote);
    for (auto& [name, bytes] : content)
        EXPECT_EQ(ReadFile(W() / "AssetBundles" / name), bytes) << name;
    events.clear();
    external.DownLoadAllExternalAB();  // after the end: nothing
    // Gives a wrongly queued event some frames in which to show up.
    clock().Frames(3);
    EXPECT_TRUE(events.empty());
}

TEST_F(ExternalDownLoadTest, AnUpToDateSetCompletesAtEveryCallAndAnUncheckedOneDoesNothing) {
    auto& external = ExternalAssetBundleDownLoader::Instance();
    external.DownLoadAllExternalAB();  // state None
    EXPECT_TRUE(events.empty());
    SetUpSet();
    // The same manifest locally: nothing to fetch.
    WriteFile(W() / "MD5" / "ExternalMD5Diff.json", remote);
    // The matching manifest is written between SetUpSet, which builds its text, and this check,
    // which compares it.
    Check();
    // No archive was written locally, so this state comes from the equal manifests and not from
    // files on disk.
    ASSERT_EQ(external.CurExternalState(), eExternalState::NoABDownLoad);
    server.ClearRequests();
    external.DownLoadAllExternalAB();
    external.DownLoadAllExternalAB();
    clock().Frames(3);
    // One completion per call, with no progress event before it.
    EXPECT_EQ(events, (std::vector<std::string>{"complete", "complete"}));
    EXPECT_TRUE(server.Requests().empty());
}

TEST_F(ExternalDownLoadTest, TheLocalManifestDropsTheArchivesInFluxBeforeTheirFilesChange) {
    // Against the served set, x has another hash, y is missing here, and keep is known only
    // locally.
    SetUpSet(R"({"AssetsBundleMD5List":[{"key":"x","value":"old"},{"key":"keep","value":"k"}]})");
    Check();
    auto& external = ExternalAssetBundleDownLoader::Instance();
    // With the archives refused the download cannot finish, so the manifest read below can't be
    // the one written after a completion.
    server.SetFaults({StatusFault("/v1/AssetBundles/", 503)});  // nothing arrives for now
    external.DownLoadAllExternalAB();
    runtime().FinishBackgroundWork();  // the rewrite comes before any file of the set changes
    // x is gone because its file is about to be replaced, while keep stays although the server
    // doesn't list it; y is not entered before it has arrived.
    EXPECT_EQ(ReadFile(W() / "MD5" / "ExternalMD5Diff.json"),
              R"({"AssetsBundleMD5List":[{"key":"keep","value":"k"}]})");
}

}  // namespace
