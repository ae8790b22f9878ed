// The logic as the boot meets it: the text asset "Logic" of the archive "dll", opened by the
// archive step from W, checked against its manifest's digest before it runs.
#include <gtest/gtest.h>

#include "boot/ActionResource.h"
#include "boot/TimerMgr.h"
#include "engine/authoring/ContentArchiveWriter.h"
#include "engine/core/FileRead.h"
#include "engine/core/Md5.h"
#include "scripthost/AppDomainMgr.h"
#include "sdkbridge/SDKMgr.h"
#include "tests/pipeline/PipelineFixture.h"
#include "tests/scripthost/ManagedTestMode.h"

namespace {

using Downloader::AppDomainMgr;
using Testing::WriteFile;

class LogicArchiveTest : public Testing::PipelineTest {
public:
    LogicArchiveTest() { AppDomainMgr::SetRuntimeSettings(Testing::ManagedSettingsForTests()); }
    void TearDown() override {
        AppDomainMgr::DestroyInstance();
        PipelineTest::TearDown();
    }

    // W/AssetBundles/<name> holding `objects`; returns the file's digest.
    std::string WriteArchive(const std::string& name,
                             std::vector<Engine::ArchiveObjectData> objects) {
        std::filesystem::create_directories(W() / "AssetBundles");
        auto error = Engine::WriteContentArchive(W() / "AssetBundles" / name, std::move(objects));
        EXPECT_FALSE(error) << *error;
        return Engine::Md5::Of(Engine::ReadWholeFile(W() / "AssetBundles" / name).bytes());
    }
    static Engine::ArchiveObjectData Logic(std::string bytes, std::string name = "Logic") {
        return {.name = std::move(name),
                .type = Engine::ArchiveObjectType::TextAsset,
                .bytes = std::move(bytes)};
    }

    // The boot up to its logic step, with the manifest giving `digest` for the archive "dll" and
    // nothing to download; `external` puts the archive into the external set instead.
    static std::string ManifestWithDll(const std::string& digest) {
        return R"({"AssetsBundleMD5List":[{"key":"dll","value":")" + digest + R"("}]})";
    }
    void ReachTheLogicStep(const std::string& digest,
                           const std::string& external = R"({"AssetsBundleMD5List":[]})") {
        ASSERT_NO_FATAL_FAILURE(BootToTheLogicStep(ManifestWithDll(digest), external));
        log.Clear();
    }

    static std::string Compiled(const std::string& name) {
        return Engine::ReadWholeFile(std::string(HOTBOOT_MANAGED_DIR) + "/" + name).bytes();
    }
};

TEST_F(LogicArchiveTest, TheCheckedLogicOfTheArchiveDllRuns) {
    const std::string digest = WriteArchive("dll", {Logic(Compiled("HubLogic.dll"))});
    ReachTheLogicStep(digest);
    AppDomainMgr::Instance().AndroidLoadHotLogicAssembly();
    EXPECT_TRUE(log.Contains("logic: entry 1"));
    EXPECT_EQ(steps.back(), "GamingLoop");
}

TEST_F(LogicArchiveTest, TheLogicReadsTheConfigurationAndTheObjectsOfItsArchives) {
    std::vector<Engine::ArchiveObjectData> objects;
    objects.push_back(Logic(Compiled("ResourceLogic.dll")));
    objects.push_back(Logic("caf\xC3\xA9", "strings"));
    objects.push_back({.name = "icon",
                       .type = Engine::ArchiveObjectType::Sprite,
                       .bytes = "png",
                       .width = 4,
                       .height = 2});
    objects.push_back(
        {.name = "Panel",
         .type = Engine::ArchiveObjectType::SceneTemplate,
         .bytes = R"({"name":"Panel","children":[{"name":"Title","active":false}]})"});
    ReachTheLogicStep(WriteArchive("dll", std::move(objects)));
    // The SDK dispatcher the logic reads, after a login and the notification answer.
    auto* sdk = scene().CreateObject("SDKMgr")->AddComponent<SDKMgr>();
    sdk->OnJavaCB(
        R"({"code":5,"msg":"{\"uid\":\"u1\",\"nickName\":\"Nick\",\"accessToken\":\"tok\"}"})");
    sdk->OnJavaCB(R"({"code":15,"msg":"YES"})");
    sdk->OnJavaCB(R"({"code":18,"msg":"ch-7"})");
    AppDomainMgr::Instance().AndroidLoadHotLogicAssembly();
    for (const char* line :
         {"resources: server v1 42 ", "resources: strings [caf\xC3\xA9] 5 bytes",
          "resources: icon 4x2", "resources: no such sprite True",
          "resources: clone Panel with Title active False", "resources: another clone True",
          "resources: external entries 0",
          "resources: sdk True u1 Nick token of 3 serverArea null True notify True channel ch-7 "
          "guest null True calendar False permissions False"})
        EXPECT_TRUE(log.Contains(line)) << line << "\n" << ::testing::PrintToString(log.Infos());
    EXPECT_TRUE(log.Errors().empty()) << ::testing::PrintToString(log.Errors());
}

TEST_F(LogicArchiveTest, AFileThatDoesNotMatchItsManifestIsNotRun) {
    WriteArchive("dll", {Logic(Compiled("HubLogic.dll"))});
    for (const std::string& digest : {std::string(32, '0'), std::string("build-42")}) {
        SCOPED_TRACE(digest);
        ReachTheLogicStep(digest);
        AppDomainMgr::Instance().AndroidLoadHotLogicAssembly();  // returns: the boot rests
        EXPECT_FALSE(log.Contains("logic: entry"));
        EXPECT_EQ(log.Errors().size(), 1u) << ::testing::PrintToString(log.Errors());
        EXPECT_TRUE(log.Contains("is not run")) << ::testing::PrintToString(log.Errors());
        EXPECT_EQ(AppDomainMgr::Instance().appdomain(), nullptr);
        AppDomainMgr::DestroyInstance();
        Downloader::AssetBundleMgr::DestroyInstance();
        steps.clear();
    }
}

TEST_F(LogicArchiveTest, TheExternalSetsDllComesFirstAndIsCheckedAgainstItsOwnManifest) {
    const std::string digest = WriteArchive("dll", {Logic(Compiled("HubLogic.dll"))});
    const std::string wrong(32, 'a');
    for (const bool externalRight : {true, false}) {
        SCOPED_TRACE(externalRight ? "the external manifest is right" : "it is wrong");
        ReachTheLogicStep(externalRight ? wrong : digest,
                          ManifestWithDll(externalRight ? digest : wrong));
        Downloader::ActionResource::OnExternalDownLoadABComplete.Raise();
        ASSERT_TRUE(PumpUntil([&] {
            auto* loader = Mgr().ABLoader()->GetSingleAssetBundleLoaderByName("dll");
            return Mgr().ABLoader()->IsExternal("dll") && loader &&
                   loader->State() == Downloader::eAssetBundleState::Complete;
        }));
        log.Clear();
        AppDomainMgr::Instance().AndroidLoadHotLogicAssembly();
        EXPECT_EQ(log.Contains("logic: entry 1"), externalRight);
        EXPECT_EQ(log.Contains("is not run"), !externalRight);
        AppDomainMgr::DestroyInstance();
        Downloader::AssetBundleMgr::DestroyInstance();
        Downloader::ExternalAssetBundleDownLoader::DestroyInstance();
        steps.clear();
    }
}

TEST_F(LogicArchiveTest, NoTextAssetLogicFailsTheAttemptSoTheDriverTriesAgain) {
    const std::string digest = WriteArchive("dll", {Logic(Compiled("HubLogic.dll"), "logic")});
    ReachTheLogicStep(digest);
    EXPECT_THROW(AppDomainMgr::Instance().AndroidLoadHotLogicAssembly(), std::runtime_error)
        << "names are exact: \"logic\" is not \"Logic\"";
    EXPECT_FALSE(log.Contains("logic: entry"));
}

TEST_F(LogicArchiveTest, WithoutAnArchiveDllNothingLoadsAndTheBootRests) {
    const std::string digest = WriteArchive("Dll", {Logic(Compiled("HubLogic.dll"))});
    const std::string manifest =
        R"({"AssetsBundleMD5List":[{"key":"Dll","value":")" + digest + R"("}]})";
    PackageChannel(base);
    ServeConfig();
    ServeManifest(manifest);
    ServeExternalManifest(R"({"AssetsBundleMD5List":[]})");
    WriteFile(W() / "MD5" / "MD5Diff.json", manifest);
    Initial();
    Downloader::TimerMgr::Run(Mgr().ServerConfig()->ReadServerConfig());
    ASSERT_TRUE(UntilSteps(1));
    Mgr().Md5Config()->Run();
    ASSERT_TRUE(UntilSteps(2));
    Mgr().ABLoader()->Run();
    ASSERT_TRUE(UntilSteps(3));
    steps.clear();
    AppDomainMgr::Instance().AndroidLoadHotLogicAssembly();
    EXPECT_TRUE(steps.empty());
    EXPECT_TRUE(log.Contains("GetSingleAssetBundleLoaderByName.abName: dll"));
}

}  // namespace
