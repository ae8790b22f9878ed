// The logic as the boot meets it: the text asset "Logic" of the archive "dll", opened by the
// archive step from W, read and checked against its manifest's digest off the main thread as
// the archive opens, and run by the step once both are at hand.
#include <gtest/gtest.h>

#include "BuildPaths.h"
#include "boot/ActionResource.h"
#include "boot/Main.h"
#include "boot/TimerMgr.h"
#include "engine/authoring/ContentArchiveWriter.h"
#include "engine/core/FileRead.h"
#include "engine/core/Md5.h"
#include "scripthost/AppDomainMgr.h"
#include "scripthost/LogicPrefetch.h"
#include "sdkbridge/SDKMgr.h"
#include "tests/pipeline/PipelineFixture.h"
#include "tests/scripthost/ManagedTestMode.h"

namespace {

using Downloader::AppDomainMgr;
using Downloader::LogicPrefetch;
using Testing::WriteFile;

class LogicArchiveTest : public Testing::PipelineTest {
public:
    LogicArchiveTest() { AppDomainMgr::SetRuntimeSettings(Testing::ManagedSettingsForTests()); }
    void TearDown() override {
        logic.reset();
        AppDomainMgr::DestroyInstance();
        PipelineTest::TearDown();
    }

    // The logic read ahead, as the app's run owns it.
    std::optional<LogicPrefetch> logic{std::in_place};
    void RunTheLogicStep() {
        ++logicAttempts;
        AppDomainMgr::Instance().AndroidLoadHotLogicAssembly(*logic);
    }
    int logicAttempts = 0;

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
    // The logic is fetched as the boot does it, and the step reached once it is at hand.
    void ReachTheLogicStep(const std::string& digest,
                           const std::string& external = R"({"AssetsBundleMD5List":[]})") {
        logic->Start();
        ASSERT_NO_FATAL_FAILURE(BootToTheLogicStep(ManifestWithDll(digest), external));
        ASSERT_TRUE(PumpUntil([this] { return logic->Ready(); }));
        log.Clear();
    }

    // The boot driver with the stages and the check that `hotboot run` installs, from the
    // server configuration to the logic, against W and the server holding `manifest`. Each
    // step raised is journalled with the number of the frame it was raised in, and so is the
    // opening of the archive "dll".
    void BootWithTheDriver(const std::string& manifest) {
        using Downloader::eGameStep;
        PackageChannel(base);
        ServeConfig();
        ServeManifest(manifest);
        ServeExternalManifest(R"({"AssetsBundleMD5List":[]})");
        WriteFile(W() / "MD5" / "MD5Diff.json", manifest);
        WriteFile(W() / "MD5" / "ExternalMD5Diff.json", R"({"AssetsBundleMD5List":[]})");
        Downloader::Main::Services services;
        services.initialisers = {[] { Downloader::AssetBundleMgr::Instance().Initial(); },
                                 [this] { logic->Start(); }};
        services.stages = {
            {eGameStep::GetServerConfig,
             [this] { Downloader::TimerMgr::Run(Mgr().ServerConfig()->ReadServerConfig()); }},
            {eGameStep::CompareMd5Config, [this] { Mgr().Md5Config()->Run(); }},
            {eGameStep::LoadAssetBundle, [this] { Mgr().ABLoader()->Run(); }},
            {eGameStep::AppDomainInital, [this] { RunTheLogicStep(); }}};
        services.ready = {{eGameStep::AppDomainInital, [this] { return logic->Ready(); }}};
        Keep(Downloader::ActionMain::OnUpdate.Subscribe(Downloader::HandlerId::Of(this, 10),
                                                        [this](float) { ++frame; }));
        Keep(Downloader::ActionMain::OnChangeGameStep.Subscribe(
            Downloader::HandlerId::Of(this, 11), [this](eGameStep step) {
                journal.push_back(std::to_string(frame) + " " + Downloader::ToLogText(step));
            }));
        scene().CreateObject("Main")->AddComponent<Downloader::Main>(std::move(services));
        clock().Frame();  // the driver's first frame: the facade, and the logic's watch
        // Subscribed after the host's handler, so this one sees what the host has started.
        Keep(Downloader::ActionResource::OnAssetBundleComplete.Subscribe(
            Downloader::HandlerId::Of(this, 12), [this](const std::string& name) {
                if (name != "dll") return;
                journal.push_back(std::to_string(frame) + " dll opened, logic ready " +
                                  (logic->Ready() ? "yes" : "no"));
            }));
        Downloader::ActionMain::OnChangeGameStep.Raise(eGameStep::GetServerConfig);
    }
    Downloader::eGameStep DriverStep() {
        return scene().Find("Main")->GetComponent<Downloader::Main>()->curGameStep();
    }

    int frame = 0;
    std::vector<std::string> journal;

    // The release serves `bytes` as the archive "dll" of v1, with its companion.
    void ServeLogicArchive(const std::string& bytes) {
        WriteFile(release.path() / "v1" / "AssetBundles" / "dll", bytes);
        WriteFile(release.path() / "v1" / "AssetBundles" / "dll.manifest", "companion of dll");
    }
    // The error lines of the boot, without those of the damaged archive's own reads (where the
    // flipped byte lands decides whether there are any).
    std::vector<std::string> BootErrors() const {
        std::vector<std::string> errors;
        for (const std::string& line : log.Errors())
            if (!line.starts_with("content archive ")) errors.push_back(line);
        return errors;
    }
    // `bytes` with one byte in the middle flipped.
    static std::string Damaged(std::string bytes) {
        bytes[bytes.size() / 2] = static_cast<char>(bytes[bytes.size() / 2] ^ 0x5A);
        return bytes;
    }

    static std::string Compiled(const std::string& name) {
        return Engine::ReadWholeFile(std::string(Testing::BuildPaths::ManagedDir) + "/" + name)
            .bytes();
    }
};

TEST_F(LogicArchiveTest, TheCheckedLogicOfTheArchiveDllRuns) {
    const std::string digest = WriteArchive("dll", {Logic(Compiled("HubLogic.dll"))});
    ReachTheLogicStep(digest);
    RunTheLogicStep();
    EXPECT_TRUE(log.Contains("logic: entry 1"));
    EXPECT_EQ(steps.back(), "GamingLoop");
    EXPECT_EQ(logic->CallsThatWaited(), 0) << "both were read ahead";
    EXPECT_EQ(logic->DigestsComputed(), 1);
}

// The boot's own road: the archive's opening starts the reads and never finishes them inside
// the raise; the driver starts the logic's step in a later frame, which finds both at hand.
TEST_F(LogicArchiveTest, TheDriverStartsTheLogicStepInALaterFrameThanTheOpeningWithNothingToRead) {
    // A large film beside the logic: the file's digest takes a few frames.
    const std::string digest = WriteArchive("dll", {Logic(Compiled("HubLogic.dll")),
                                                    {.name = "intro",
                                                     .type = Engine::ArchiveObjectType::VideoClip,
                                                     .bytes = Testing::Bytes(24u << 20, 3)}});
    BootWithTheDriver(ManifestWithDll(digest));
    ASSERT_TRUE(PumpUntil([&] { return !steps.empty() && steps.back() == "GamingLoop"; }))
        << ::testing::PrintToString(journal) << ::testing::PrintToString(log.Errors());
    EXPECT_EQ(steps,
              (std::vector<std::string>{"GetServerConfig", "CompareMd5Config", "LoadAssetBundle",
                                        "AppDomainInital", "GamingLoop"}));
    ASSERT_EQ(journal.size(), 6u) << ::testing::PrintToString(journal);
    // The registry's handler raises the step before the later handlers see the opening.
    const int opened = std::stoi(journal[3]);
    EXPECT_EQ(journal[3], std::to_string(opened) + " AppDomainInital");
    EXPECT_EQ(journal[4], std::to_string(opened) + " dll opened, logic ready no");
    EXPECT_GT(std::stoi(journal[5]), opened) << ::testing::PrintToString(journal);
    EXPECT_EQ(logic->CallsThatWaited(), 0);
    EXPECT_EQ(logic->DigestsComputed(), 1);
    EXPECT_TRUE(log.Contains("logic: entry 1"));
    EXPECT_EQ(log.Count("OnChangeGameStep:AppDomainInital"), 1u);
    EXPECT_TRUE(log.Errors().empty()) << ::testing::PrintToString(log.Errors());
}

// A logic archive in W that no longer has its manifest's digest (a flipped byte) is deleted and
// fetched again, as a download of that one archive, reopened, and the logic's step runs again.
TEST_F(LogicArchiveTest, ADamagedLogicArchiveIsFetchedAgainAndTheLogicRuns) {
    const std::string digest = WriteArchive("dll", {Logic(Compiled("HubLogic.dll"))});
    const std::string good = Testing::ReadFile(W() / "AssetBundles" / "dll");
    ServeLogicArchive(good);
    WriteFile(W() / "AssetBundles" / "dll", Damaged(good));
    BootWithTheDriver(ManifestWithDll(digest));
    ASSERT_TRUE(PumpUntil([&] { return !steps.empty() && steps.back() == "GamingLoop"; }))
        << ::testing::PrintToString(log.Errors());
    EXPECT_EQ(steps,
              (std::vector<std::string>{"GetServerConfig", "CompareMd5Config", "LoadAssetBundle",
                                        "AppDomainInital", "AppDomainInital", "GamingLoop"}));
    EXPECT_TRUE(log.Contains("logic: entry 1"));
    EXPECT_EQ(RequestsFor("/v1/AssetBundles/dll"), 1u);
    EXPECT_EQ(RequestsFor("/v1/AssetBundles/dll.manifest"), 1u);
    EXPECT_EQ(Testing::ReadFile(W() / "AssetBundles" / "dll"), good);
    const std::vector<std::string> errors = BootErrors();
    ASSERT_EQ(errors.size(), 1u) << ::testing::PrintToString(errors);
    EXPECT_NE(errors[0].find("but its manifest says " + digest +
                             ", so it is deleted and fetched again before the logic runs"),
              std::string::npos)
        << errors[0];
    // The local manifest vouches for the archive again once its write is done.
    EXPECT_TRUE(PumpUntil([&] {
        return Testing::ReadFile(W() / "MD5" / "MD5Diff.json").find(digest) != std::string::npos;
    }));
}

// A server that sends the damaged bytes again: the repair's download ends at the wrong digest
// instead of asking again every few seconds, and the boot rests with the line that says why.
TEST_F(LogicArchiveTest, AServerThatSendsTheDamagedArchiveAgainStopsAfterOneRepair) {
    const std::string digest = WriteArchive("dll", {Logic(Compiled("HubLogic.dll"))});
    const std::string damaged = Damaged(Testing::ReadFile(W() / "AssetBundles" / "dll"));
    ServeLogicArchive(damaged);
    WriteFile(W() / "AssetBundles" / "dll", damaged);
    BootWithTheDriver(ManifestWithDll(digest));
    ASSERT_TRUE(PumpUntil([&] { return log.Contains("could not be fetched again"); }))
        << ::testing::PrintToString(log.Errors());
    clock().Frames(60 * 12);  // twice the download retry delay of game time
    EXPECT_EQ(RequestsFor("/v1/AssetBundles/dll"), 1u);
    EXPECT_EQ(log.Count("OnChangeGameStep:AppDomainInital"), 1u);
    EXPECT_EQ(DriverStep(), Downloader::eGameStep::AppDomainInitalWait);
    EXPECT_FALSE(log.Contains("logic: entry"));
    EXPECT_FALSE(std::filesystem::exists(W() / "AssetBundles" / "dll"))
        << "neither the damaged file nor the wrong download is kept";
    const std::vector<std::string> errors = BootErrors();
    ASSERT_EQ(errors.size(), 3u) << ::testing::PrintToString(errors);
    EXPECT_NE(errors[0].find("so it is deleted and fetched again"), std::string::npos);
    EXPECT_NE(errors[1].find("/v1/AssetBundles/dll failed: its MD5 is "), std::string::npos);
    EXPECT_NE(errors[1].find("it is not fetched again"), std::string::npos);
    EXPECT_NE(errors[2].find("could not be fetched again (its MD5 is "), std::string::npos);
    EXPECT_NE(errors[2].find("so the logic is not run; when the server sent the wrong bytes "
                             "again, its copy of the release is damaged: publish the release "
                             "again"),
              std::string::npos);
}

// Each tick retries the attempt, as the driver does for a start that throws; the file's digest
// is not computed again for it until the file changes.
TEST_F(LogicArchiveTest, TheRetriesOfAnArchiveWithoutLogicHashItsFileOnceUntilItChanges) {
    BootWithTheDriver(
        ManifestWithDll(WriteArchive("dll", {Logic(Compiled("HubLogic.dll"), "logic")})));
    const std::string missing = "the archive \"dll\" has no text asset \"Logic\"";
    ASSERT_TRUE(PumpUntil([&] { return logicAttempts >= 3; }));
    EXPECT_EQ(log.Count(missing), 1u) << "the same line is written once; its repeats are counted";
    EXPECT_EQ(DriverStep(), Downloader::eGameStep::AppDomainInital);
    EXPECT_EQ(logic->DigestsComputed(), 1);
    EXPECT_EQ(logic->CallsThatWaited(), 0);

    // The file is replaced (the open archive still reads the one it opened): hashed anew, and
    // the attempts wait for that digest instead of checking against the old one.
    const std::string path = (W() / "AssetBundles" / "dll").string();
    std::filesystem::rename(path, path + ".old");
    std::filesystem::copy_file(path + ".old", path);
    ASSERT_TRUE(PumpUntil([this] { return logic->DigestsComputed() == 2; }));
    const int before = logicAttempts;
    ASSERT_TRUE(PumpUntil([&] { return logicAttempts >= before + 2; }));
    EXPECT_EQ(logic->DigestsComputed(), 2);
    EXPECT_EQ(logic->CallsThatWaited(), 0);
    EXPECT_FALSE(log.Contains("logic: entry"));
}

// The prefetch, or the archives' registry, goes while the object reader and the background thread
// are inside a large logic: nothing reaches what has gone, and a new prefetch fetches it again.
TEST_F(LogicArchiveTest, APrefetchOrRegistryDroppedWhileTheReadsRunReceivesNothing) {
    const std::string large = Testing::Bytes(8u << 20, 7);
    const std::string digest = WriteArchive("dll", {Logic(large)});
    for (const bool dropRegistry : {false, true}) {
        SCOPED_TRACE(dropRegistry ? "the registry and the prefetch go" : "the prefetch goes");
        const std::string noExternal = R"({"AssetsBundleMD5List":[]})";
        logic->Start();
        ASSERT_NO_FATAL_FAILURE(BootToTheLogicStep(ManifestWithDll(digest), noExternal));
        logic.reset();  // the reads started as "dll" opened, this frame
        if (dropRegistry) Downloader::AssetBundleMgr::DestroyInstance();
        clock().Frames(2);
        logic.emplace().Start();
        if (dropRegistry) {
            steps.clear();
            ASSERT_NO_FATAL_FAILURE(BootToTheLogicStep(ManifestWithDll(digest), noExternal));
        }
        ASSERT_TRUE(PumpUntil([this] { return logic->Ready(); }));
        log.Clear();
        // The object the new prefetch has is the archive's: the reply to the registry that went
        // did not land anywhere else.
        auto* loader = Mgr().ABLoader()->GetSingleAssetBundleLoaderByName("dll");
        ASSERT_NE(loader, nullptr);
        auto object = loader->LoadAssetBundleObj<Engine::TextAsset>("Logic");
        ASSERT_NE(object, nullptr);
        EXPECT_EQ(object->bytes.size(), large.size());
        EXPECT_EQ(logic->DigestsComputed(), 1);
        EXPECT_TRUE(log.Errors().empty()) << ::testing::PrintToString(log.Errors());
        logic.emplace();
        Downloader::AssetBundleMgr::DestroyInstance();
        steps.clear();
    }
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
    RunTheLogicStep();
    const char* const sdkLine =
        "resources: sdk True u1 Nick token of 3 serverArea null True notify True channel ch-7 "
        "guest null True calendar False permissions False";
    for (const char* line :  // NOLINT(bugprone-suspicious-missing-comma): one line per entry
         {"resources: server v1 42 ", "resources: strings [caf\xC3\xA9] 5 bytes",
          "resources: icon 4x2", "resources: no such sprite True",
          "resources: clone Panel with Title active False", "resources: another clone True",
          "resources: external entries 0", sdkLine})
        EXPECT_TRUE(log.Contains(line)) << line << "\n" << ::testing::PrintToString(log.Infos());
    EXPECT_TRUE(log.Errors().empty()) << ::testing::PrintToString(log.Errors());
}

// Without a digest the logic is refused and the boot rests; a digest that the file does not have
// starts the repair (last: it deletes the file), and nothing runs meanwhile.
TEST_F(LogicArchiveTest, AFileThatDoesNotMatchItsManifestIsNotRun) {
    WriteArchive("dll", {Logic(Compiled("HubLogic.dll"))});
    const struct {
        std::string digest;
        const char* line;
    } cases[] = {
        {"build-42", "is not run"},
        {std::string(32, '0'), "so it is deleted and fetched again before the logic runs"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.digest);
        ReachTheLogicStep(c.digest);
        RunTheLogicStep();  // returns: the boot rests, or waits for the repair
        EXPECT_FALSE(log.Contains("logic: entry"));
        EXPECT_EQ(log.Errors().size(), 1u) << ::testing::PrintToString(log.Errors());
        EXPECT_TRUE(log.Contains(c.line)) << ::testing::PrintToString(log.Errors());
        EXPECT_EQ(AppDomainMgr::Instance().appdomain(), nullptr);
        AppDomainMgr::DestroyInstance();
        logic.emplace();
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
        RunTheLogicStep();
        EXPECT_EQ(log.Contains("logic: entry 1"), externalRight);
        EXPECT_EQ(log.Contains("is not run"), !externalRight);
        AppDomainMgr::DestroyInstance();
        logic.emplace();
        Downloader::AssetBundleMgr::DestroyInstance();
        Downloader::ExternalAssetBundleDownLoader::DestroyInstance();
        steps.clear();
    }
}

// The digest the logic is checked against is the one the pipeline read with the manifest of the
// set that holds the archive: a manifest file in W rewritten after that read changes nothing,
// whether it now agrees with the archive file or not.
TEST_F(LogicArchiveTest, TheCheckTakesTheDigestThePipelineReadNotTheManifestFileInW) {
    const std::string digest = WriteArchive("dll", {Logic(Compiled("HubLogic.dll"))});
    const std::string wrong(32, 'a');
    const struct {
        const char* name;
        bool external;
        bool readRight;  // the manifest the pipeline read gives the archive's digest
    } cases[] = {{"external set, read right, file made wrong", true, true},
                 {"external set, read wrong, file made right", true, false},
                 {"main set, read right, file made wrong", false, true},
                 // Last: the main set's mismatch starts the repair, which deletes the file.
                 {"main set, read wrong, file made right", false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string read = c.readRight ? digest : wrong;
        const std::string later = c.readRight ? wrong : digest;
        // With the archive in the external set, the main manifest gives the other digest, so a
        // check against the wrong set's manifest turns the outcome round.
        ReachTheLogicStep(c.external ? later : read,
                          c.external ? ManifestWithDll(read) : R"({"AssetsBundleMD5List":[]})");
        if (c.external) {
            Downloader::ActionResource::OnExternalDownLoadABComplete.Raise();
            ASSERT_TRUE(PumpUntil([&] {
                auto* loader = Mgr().ABLoader()->FindSingleAssetBundleLoader("dll");
                return Mgr().ABLoader()->IsExternal("dll") && loader &&
                       loader->State() == Downloader::eAssetBundleState::Complete;
            }));
            ASSERT_TRUE(PumpUntil([this] { return logic->Ready(); }));
        }
        WriteFile(W() / "MD5" / (c.external ? "ExternalMD5Diff.json" : "MD5Diff.json"),
                  ManifestWithDll(later));
        log.Clear();
        RunTheLogicStep();
        EXPECT_EQ(log.Contains("logic: entry 1"), c.readRight)
            << ::testing::PrintToString(log.Errors());
        EXPECT_EQ(log.Contains("but its manifest says " + read), !c.readRight)
            << ::testing::PrintToString(log.Errors());
        AppDomainMgr::DestroyInstance();
        Downloader::AssetBundleMgr::DestroyInstance();
        Downloader::ExternalAssetBundleDownLoader::DestroyInstance();
        logic.emplace();
        steps.clear();
    }
}

// The logic's symbols beside it in its archive (the text asset "Logic.symbols", as publish packs
// Logic.dll.mdb) are read ahead with it, and give its stack traces their lines.
TEST_F(LogicArchiveTest, TheSymbolsInTheArchiveAreReadAheadAndGiveTheFailureItsLine) {
    const std::string digest =
        WriteArchive("dll", {Logic(Compiled("ThrowingLogic.dll")),
                             Logic(Compiled("ThrowingLogic.dll.mdb"), LogicPrefetch::SymbolsName)});
    ReachTheLogicStep(digest);
    std::string failure;
    try {
        RunTheLogicStep();
    } catch (const std::runtime_error& thrown) {
        failure = thrown.what();
    }
    EXPECT_NE(failure.find("entry failed on purpose"), std::string::npos) << failure;
    EXPECT_NE(failure.find("ThrowingLogic.cs:"), std::string::npos) << failure;
    EXPECT_EQ(logic->CallsThatWaited(), 0) << "the symbols were read ahead with the logic";
    EXPECT_EQ(AppDomainMgr::Instance().pdbStream(), Compiled("ThrowingLogic.dll.mdb"));
}

// A developer's local logic (hotboot run --logic) runs in place of the archive's, which here
// does not even match its manifest; each load reads the file and its symbols anew.
TEST_F(LogicArchiveTest, ALocalLogicRunsInPlaceOfTheArchivesReadAnewAtEachLoad) {
    WriteArchive("dll", {Logic(Compiled("HubLogic.dll"))});
    const std::filesystem::path dll = P() / "dev" / "Logic.dll";
    logic->UseLocal(dll);
    ReachTheLogicStep(std::string(32, '0'));
    EXPECT_EQ(logic->DigestsComputed(), 0) << "nothing of the archive is read ahead for it";

    WriteFile(dll, Compiled("ThrowingLogic.dll"));
    WriteFile(P() / "dev" / "Logic.dll.mdb", Compiled("ThrowingLogic.dll.mdb"));
    try {
        RunTheLogicStep();
        ADD_FAILURE() << "the local logic's entry did not run";
    } catch (const std::runtime_error& failure) {
        EXPECT_NE(std::string(failure.what()).find("ThrowingLogic.cs:"), std::string::npos)
            << failure.what();
    }

    // Rebuilt without symbols: the next load runs the new file, and nothing is checked.
    std::filesystem::remove(P() / "dev" / "Logic.dll.mdb");
    WriteFile(dll, Compiled("HubLogic.dll"));
    RunTheLogicStep();
    EXPECT_TRUE(log.Contains("logic: entry 1"));
    EXPECT_EQ(steps.back(), "GamingLoop");
    EXPECT_TRUE(log.Errors().empty()) << ::testing::PrintToString(log.Errors());

    // Gone: one line that names the file, and no attempt.
    std::filesystem::remove(dll);
    log.Clear();
    steps.clear();
    RunTheLogicStep();
    EXPECT_EQ(log.Errors().size(), 1u) << ::testing::PrintToString(log.Errors());
    EXPECT_EQ(log.Count("the local logic \"" + dll.string() + "\" (--logic) cannot be read"), 1u);
    EXPECT_TRUE(steps.empty());
}

TEST(LogicPrefetchTest, ALocalLogicsSymbolsAreTheFileBesideItThatACompilerWrites) {
    Testing::TempDir dir;
    const std::filesystem::path dll = dir.path() / "Logic.dll";
    const struct {
        std::vector<const char*> files;
        const char* symbols;  // nullptr: none
    } cases[] = {
        {{}, nullptr},
        {{"Logic.dll.mdb"}, "Logic.dll.mdb"},
        {{"Logic.pdb"}, "Logic.pdb"},
        {{"Logic.pdb", "Logic.dll.mdb"}, "Logic.dll.mdb"},
        {{"Logic.mdb", "Logic.dll.pdb"}, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.files));
        std::filesystem::remove_all(dir.path());
        std::filesystem::create_directories(dir.path());
        for (const char* file : c.files) WriteFile(dir.path() / file, "symbols");
        const auto found = LogicPrefetch::LocalSymbols(dll);
        if (c.symbols)
            EXPECT_EQ(found, dir.path() / c.symbols);
        else
            EXPECT_FALSE(found) << *found;
    }
}

TEST_F(LogicArchiveTest, NoTextAssetLogicFailsTheAttemptSoTheDriverTriesAgain) {
    const std::string digest = WriteArchive("dll", {Logic(Compiled("HubLogic.dll"), "logic")});
    ReachTheLogicStep(digest);
    EXPECT_THROW(RunTheLogicStep(), std::runtime_error)
        << "names are exact: \"logic\" is not \"Logic\"";
    EXPECT_FALSE(log.Contains("logic: entry"));
}

TEST_F(LogicArchiveTest, AnArchiveReleasedAfterItsLogicWasReadAheadGivesNoLogic) {
    ReachTheLogicStep(WriteArchive("dll", {Logic(Compiled("HubLogic.dll"))}));
    Mgr().ABLoader()->GetSingleAssetBundleLoaderByName("dll")->ReleaseAssetBundle();
    EXPECT_THROW(RunTheLogicStep(), std::runtime_error);
    EXPECT_FALSE(log.Contains("logic: entry"));
}

TEST_F(LogicArchiveTest, WithoutAnArchiveDllNothingLoadsAndTheBootRests) {
    const std::string digest = WriteArchive("Dll", {Logic(Compiled("HubLogic.dll"))});
    const std::string manifest =
        R"({"AssetsBundleMD5List":[{"key":"Dll","value":")" + digest + R"("}]})";
    ASSERT_NO_FATAL_FAILURE(BootToTheLogicStep(manifest, R"({"AssetsBundleMD5List":[]})"));
    steps.clear();
    AppDomainMgr::Instance().AndroidLoadHotLogicAssembly();
    EXPECT_TRUE(steps.empty());
    EXPECT_TRUE(log.Contains("GetSingleAssetBundleLoaderByName.abName: dll"));
}

}  // namespace
