// The question before a large update: the release's askAboveBytes against the bytes the update
// still fetches, the screen's dialog and its two answers, over a real update from the content
// server on loopback, frames on the manual clock.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "boot/TimerMgr.h"
#include "engine/core/Md5.h"
#include "loading/FailureTexts.h"
#include "loading/LoadingUITemplate.h"
#include "pipeline/DownLoadManager.h"
#include "pipeline/MD5Diff.h"
#include "tests/loading/LoadingFixture.h"

namespace {

using Downloader::DownLoadManager;
using Downloader::LoadingUI;
using Testing::WriteFile;

class LoadingAskTest : public Testing::LoadingTest {
public:
    void TearDown() override {
        LoadingTest::TearDown();
        DownLoadManager::DestroyInstance();
    }

    // Release v1 with the archives a and b (their sizes in the manifest), served with
    // `askMember` among the configuration's members.
    void ServeRelease(const std::string& askMember) {
        unsigned seed = 0;
        for (const char* name : {"a", "b", "AssetBundles"}) {
            served[name] = Testing::Bytes(name == std::string("a") ? 60000 : 20000, ++seed);
            served[std::string(name) + ".manifest"] = std::string("companion of ") + name;
        }
        for (auto& [name, bytes] : served)
            WriteFile(release.path() / "v1" / "AssetBundles" / name, bytes);
        Downloader::MD5Diff manifest;
        for (const char* name : {"a", "b"})
            manifest.AssetsBundleMD5List.push_back(
                {name, Engine::Md5::Of(served[name]), served[name].size()});
        PackageChannel(base);
        ServeConfig(askMember);
        ServeManifest(Downloader::WriteManifest(manifest));
        ServeExternalManifest(Testing::Manifest({}));
    }
    uint64_t ArchiveBytes() { return served["a"].size() + served["b"].size(); }

    // Boots with the screen up to the download's step and runs the update stage.
    void StartUpdate() {
        Screen();
        Initial();
        Downloader::TimerMgr::Run(Mgr().ServerConfig()->ReadServerConfig());
        ASSERT_TRUE(UntilSteps(1));
        Mgr().Md5Config()->Run();
        ASSERT_TRUE(UntilSteps(2));
        ASSERT_EQ(steps.back(), "DownLoadAssetBundle");
        server.ClearRequests();
        Mgr().DownLoad()->Run();
    }
    // Runs frames until the question shows or the update has ended.
    void UntilAskedOrDone() {
        ASSERT_TRUE(
            PumpUntil([&] { return View().askShown || steps.back() == "LoadAssetBundle"; }));
    }
    size_t ArchiveRequests() const {
        size_t count = 0;
        for (const auto& request : server.Requests())
            count += request.path.find("/AssetBundles/") != std::string::npos;
        return count;
    }

    std::map<std::string, std::string> served;
};

// The question comes only when the bytes still to fetch are more than askAboveBytes; without the
// member, or at or below it, the update goes on as before and says nothing of it.
struct ThresholdCase {
    const char* name;
    std::optional<uint64_t> askAbove;  // none: the configuration has no such member
    bool asks;
};
constexpr uint64_t Archives = 80000;  // a and b, as ServeRelease makes them

class LoadingAskThresholdTest : public LoadingAskTest,
                                public testing::WithParamInterface<ThresholdCase> {};

TEST_P(LoadingAskThresholdTest, TheQuestionAppearsOnlyAboveTheThreshold) {
    const ThresholdCase& c = GetParam();
    ServeRelease(c.askAbove ? ",\"askAboveBytes\":" + std::to_string(*c.askAbove) : "");
    ASSERT_EQ(ArchiveBytes(), Archives);
    StartUpdate();
    UntilAskedOrDone();
    EXPECT_EQ(View().askShown, c.asks);
    EXPECT_EQ(LinesWith("the player is asked before it starts").size(), c.asks ? 1u : 0u);
    if (c.asks) {
        EXPECT_EQ(DownLoadManager::Instance().Question()->bytes, Archives);
        EXPECT_EQ(View().askText, Downloader::AskText(Archives, Downloader::eLanguage::Chinese));
        EXPECT_NE(View().askText.find("0.1 MB"), std::string::npos) << View().askText;
        // It waits for the answer: frames and seconds pass, nothing is fetched.
        for (int frame = 0; frame < 120; ++frame) clock().Frame();
        EXPECT_TRUE(View().askShown);
        EXPECT_EQ(ArchiveRequests(), 0u);
        EXPECT_EQ(steps.back(), "DownLoadAssetBundle");
    } else {
        EXPECT_EQ(steps.back(), "LoadAssetBundle");
        EXPECT_FALSE(DownLoadManager::Instance().Question());
        EXPECT_EQ(ArchiveRequests(), 6u);
    }
    EXPECT_EQ(log.Errors(), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Thresholds, LoadingAskThresholdTest,
                         testing::Values(ThresholdCase{"NoMember", std::nullopt, false},
                                         ThresholdCase{"FarBelow", 1000, true},
                                         ThresholdCase{"OneByteBelow", Archives - 1, true},
                                         ThresholdCase{"Equal", Archives, false},
                                         ThresholdCase{"Above", 1'000'000'000, false}),
                         [](const testing::TestParamInfo<ThresholdCase>& param) {
                             return std::string(param.param.name);
                         });

// Yes hides the question and the update comes down; nothing was requested before it.
TEST_F(LoadingAskTest, YesFetchesTheUpdate) {
    ServeRelease(",\"askAboveBytes\":50000");
    StartUpdate();
    UntilAskedOrDone();
    ASSERT_TRUE(View().askShown);
    EXPECT_EQ(View().askYesText, Downloader::AskYesText(Downloader::eLanguage::Chinese));
    ButtonAt(LoadingUI::PathBtnAskYes).Click();
    EXPECT_FALSE(View().askShown);
    ASSERT_TRUE(PumpUntil([&] { return steps.back() == "LoadAssetBundle"; }));
    EXPECT_EQ(ArchiveRequests(), 6u) << "both archives, the set file and their companions";
    EXPECT_TRUE(std::filesystem::exists(W() / "AssetBundles" / "a"));
    EXPECT_FALSE(DownLoadManager::Instance().Declined());
    EXPECT_EQ(LinesWith("declined").size(), 0u);
}

// No hides the question; nothing of the update is fetched however long the boot then rests, and
// one info line says why.
TEST_F(LoadingAskTest, NoFetchesNothingAndTheBootRestsWithItsLine) {
    ServeRelease(",\"askAboveBytes\":50000");
    StartUpdate();
    UntilAskedOrDone();
    ASSERT_TRUE(View().askShown);
    ButtonAt(LoadingUI::PathBtnAskNo).Click();
    EXPECT_FALSE(View().askShown);
    EXPECT_TRUE(DownLoadManager::Instance().Declined());
    for (int frame = 0; frame < 600; ++frame) clock().Frame();  // ten seconds of game time
    EXPECT_FALSE(View().askShown) << "not asked again";
    EXPECT_EQ(ArchiveRequests(), 0u);
    EXPECT_EQ(steps.back(), "DownLoadAssetBundle");
    EXPECT_FALSE(std::filesystem::exists(W() / "AssetBundles" / "a"));
    const auto declined = LinesWith("declined");
    ASSERT_EQ(declined.size(), 1u);
    EXPECT_NE(declined[0].find("nothing of it was fetched"), std::string::npos) << declined[0];
    EXPECT_FALSE(LineWith(log.Errors(), "declined"));
    EXPECT_EQ(log.Errors(), std::vector<std::string>{});
    // A late answer does nothing.
    DownLoadManager::Instance().Answer(Downloader::eAnswer::Yes);
    clock().Frames(10);
    EXPECT_EQ(ArchiveRequests(), 0u);
}

// A template with its own question keeps it (its look and its buttons' labels, and the question
// text goes into its TextAsk); no built-in one is added beside it. The built-in one has both
// languages' words on its buttons.
TEST_F(LoadingAskTest, ATemplatesOwnQuestionIsUsed) {
    WriteFile(P() / std::string(Downloader::LoadingUITemplateFile),
              R"({"name":"Mine","children":[{"name":"AskGB","children":[
                    {"name":"AskImg","children":[
                      {"name":"Icon","components":[{"type":"Image"}]},
                      {"name":"TextAsk","components":[{"type":"Text"}]},
                      {"name":"BtnAskYes","components":[{"type":"Button"},
                                                        {"type":"Text","text":"Sure"}]},
                      {"name":"BtnAskNo","components":[{"type":"Button"},
                                                       {"type":"Text","text":"Later"}]}]}]}]})");
    ServeRelease(",\"askAboveBytes\":1");
    StartUpdate();
    UntilAskedOrDone();
    ASSERT_TRUE(View().askShown);
    EXPECT_NE(Screen().gameObject().FindChild("AskGB/AskImg/Icon"), nullptr);
    EXPECT_EQ(View().askYesText, "Sure");
    EXPECT_EQ(View().askNoText, "Later");
    EXPECT_EQ(View().askText, Downloader::AskText(ArchiveBytes(), Downloader::eLanguage::Chinese));
    size_t dialogs = 0;
    for (const auto& child : Screen().gameObject().children())
        if (child->name() == "AskGB") ++dialogs;
    EXPECT_EQ(dialogs, 1u);
    EXPECT_FALSE(WarningWith("AskGB"));
    ButtonAt(LoadingUI::PathBtnAskYes).Click();
    ASSERT_TRUE(PumpUntil([&] { return steps.back() == "LoadAssetBundle"; }));
}

TEST(AskTextsTest, TheQuestionNamesTheSizeInMegabytesInEachLanguage) {
    using Downloader::eLanguage;
    const uint64_t bytes = 48'024'780;  // 45.8 MiB, as the download line shows it
    EXPECT_EQ(Downloader::AskText(bytes, eLanguage::English),
              "This update downloads 45.8 MB. Download it now?");
    EXPECT_NE(Downloader::AskText(bytes, eLanguage::Chinese).find(" 45.8 MB"), std::string::npos);
    for (auto language : {eLanguage::Chinese, eLanguage::English}) {
        EXPECT_FALSE(Downloader::AskYesText(language).empty());
        EXPECT_FALSE(Downloader::AskNoText(language).empty());
        EXPECT_NE(Downloader::AskYesText(language), Downloader::AskNoText(language));
    }
}

}  // namespace
