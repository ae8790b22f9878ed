// The whole road on the desktop: publish a release with the real tool, serve it, boot a client
// on a fresh W up to AppDomainInital; then publish a second version with one changed folder and
// boot again on the same W: only that archive (with its companion and the set file) comes down.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <fstream>
#include <regex>
#include "BuildPaths.h"
#include "devserver/ContentServer.h"
#include "tests/support/TestRuntime.h"

namespace {

using Testing::ReadFile;
using Testing::WriteFile;

size_t Count(const std::string& text, const std::string& fragment) {
    size_t count = 0;
    for (size_t at = text.find(fragment); at != std::string::npos; at = text.find(fragment, at + 1))
        ++count;
    return count;
}

// A 2x1 PNG.
constexpr char PngBytes[] =
    "\x89\x50\x4E\x47\x0D\x0A\x1A\x0A\x00\x00\x00\x0D\x49\x48\x44\x52\x00\x00\x00\x02\x00\x00\x00"
    "\x01\x08\x02\x00\x00\x00\x7B\x40\xE8\xDD\x00\x00\x00\x0F\x49\x44\x41\x54\x78\x9C\x63\xF8\xCF"
    "\xC0\xC0\xF0\x9F\x01\x00\x07\xFF\x01\xFF\x01\x7F\x89\xA7\x00\x00\x00\x00\x49\x45\x4E\x44\xAE"
    "\x42\x60\x82";
const std::string Png(PngBytes, sizeof PngBytes - 1);

class PublishAndBootTest : public ::testing::Test {
public:
    PublishAndBootTest() : server({.root = out.path()}) {
        if (auto error = server.Start()) ADD_FAILURE() << error->message;
        base = server.baseUrl();
        if (base.ends_with('/')) base.pop_back();
        WriteFile(src.path() / "dll" / "Logic.dll", "MZ the logic assembly");
        WriteFile(src.path() / "ui" / "bg.png", Png);
        WriteFile(src.path() / "ui" / "title.txt", "Welcome");
        WriteFile(src.path() / "audio" / "readme.txt", "no sound yet");
    }
    int Hotboot(const std::string& args, const std::string& logName,
                const std::string& environment = "") {
        const char* binary = std::getenv("HOTBOOT_BINARY");
        if (!binary) ADD_FAILURE() << "HOTBOOT_BINARY is not set (ctest sets it)";
        const std::string command = environment + std::string(binary ? binary : "hotboot") + " " +
                                    args + " >'" + (client.path() / (logName + ".out")).string() +
                                    "' 2>&1";
        const int status = std::system(command.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    int Publish(const std::string& version, const std::string& extra = "") {
        return Hotboot("publish '" + src.path().string() + "' '" + out.path().string() +
                           "' --version " + version + " --resurl " + base + " --package '" +
                           (client.path() / "P").string() + "'" + extra,
                       "publish-" + version);
    }
    // A release the installed package knows nothing of.
    int PublishWithoutPackage(const std::string& version) {
        return Hotboot("publish '" + src.path().string() + "' '" + out.path().string() +
                           "' --version " + version + " --resurl " + base,
                       "publish-" + version);
    }
    // A phone's start on a fresh data folder `data`: the dev activity's CODE_Init_Win enters the
    // road, up to the logic's step; the log is `data`.log.
    int AndroidBoot(const std::string& data) {
        return Hotboot("run --no-tty --platform android --data '" +
                           (client.path() / data).string() + "' --package '" +
                           (client.path() / "P").string() + "' --log '" +
                           (client.path() / (data + ".log")).string() +
                           "' --until AppDomainInital --seconds 30",
                       data);
    }
    int Boot(const std::string& name, int seconds = 30) {
        return Hotboot("run --no-tty --data '" + (client.path() / "W").string() + "' --package '" +
                           (client.path() / "P").string() + "' --log '" +
                           (client.path() / (name + ".log")).string() +
                           "' --start-at GetServerConfig --until AppDomainInital --seconds " +
                           std::to_string(seconds),
                       name);
    }
    std::vector<std::string> ArchiveRequests() {
        std::vector<std::string> paths;
        for (auto& r : server.Requests())
            if (r.path.find("/AssetBundles/") != std::string::npos) paths.push_back(r.path);
        std::sort(paths.begin(), paths.end());
        return paths;
    }

    Testing::TempDir src, out, client;
    App::ContentServer server;
    std::string base;
};

TEST_F(PublishAndBootTest, ABootOnAFreshWReachesTheLogicAndASecondVersionFetchesOnlyWhatChanged) {
    ASSERT_EQ(Publish("v1"), 0) << ReadFile(client.path() / "publish-v1.out");
    ASSERT_EQ(Boot("first"), 0) << ReadFile(client.path() / "first.log");
    const std::string first = ReadFile(client.path() / "first.log");
    EXPECT_NE(first.find("OnChangeGameStep:AppDomainInital"), std::string::npos);
    // An unsigned package boots as it always did, and says once that it does not verify.
    const size_t warning = first.find("Releases are not verified");
    EXPECT_NE(warning, std::string::npos);
    EXPECT_EQ(first.find("Releases are not verified", warning + 1), std::string::npos);
    EXPECT_EQ(ArchiveRequests().size(), 8u) << "three archives, their companions and the set file";
    EXPECT_EQ(ReadFile(client.path() / "W" / "MD5" / "MD5Diff.json"),
              ReadFile(out.path() / "v1" / "MD5" / "MD5Diff.json"));

    WriteFile(src.path() / "ui" / "title.txt", "Welcome back");
    ASSERT_EQ(Publish("v2"), 0) << ReadFile(client.path() / "publish-v2.out");
    server.ClearRequests();
    ASSERT_EQ(Boot("second"), 0) << ReadFile(client.path() / "second.log");
    EXPECT_EQ(ArchiveRequests(),
              (std::vector<std::string>{"/v2/AssetBundles/AssetBundles",
                                        "/v2/AssetBundles/AssetBundles.manifest",
                                        "/v2/AssetBundles/ui", "/v2/AssetBundles/ui.manifest"}));
    EXPECT_NE(ReadFile(client.path() / "second.log").find("OnChangeGameStep:AppDomainInital"),
              std::string::npos);
}

// A studio's logic compiled with mcs -debug and published with its symbols: the error line of a
// handler that throws names the source file and line, on the JIT and on the interpreter.
TEST_F(PublishAndBootTest, ALogicPublishedWithItsSymbolsHasLinesInItsErrorLines) {
    const std::filesystem::path source = client.path() / "studio" / "Logic.cs";
    WriteFile(source, R"(using Downloader;
namespace Logic { public static class LogicMain {
  public static void LoginMainInitial() { ActionMain.OnUpdate += Tick; }
  static void Tick(float dt) {
    throw new System.InvalidOperationException("studio logic: tick failed");
  } } })");
    const std::string command =
        "mcs -nologo -debug -target:library -out:'" + (src.path() / "dll" / "Logic.dll").string() +
        "' -r:'" + std::string(Testing::BuildPaths::ManagedDir) + "/Hotboot.dll' '" +
        source.string() + "' >'" + (client.path() / "mcs.out").string() + "' 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << ReadFile(client.path() / "mcs.out");
    ASSERT_TRUE(std::filesystem::exists(src.path() / "dll" / "Logic.dll.mdb"));
    ASSERT_EQ(Publish("v1"), 0) << ReadFile(client.path() / "publish-v1.out");
    for (const std::string mode : {"", " --interpreter"}) {
        SCOPED_TRACE("mode" + mode);
        const std::string name = mode.empty() ? "jit" : "interpreter";
        ASSERT_EQ(Hotboot("run --no-tty --data '" + (client.path() / "W").string() +
                              "' --package '" + (client.path() / "P").string() + "' --log '" +
                              (client.path() / (name + ".log")).string() +
                              "' --start-at GetServerConfig --until GamingLoop --seconds 30" +
                              std::string(mode),
                          name),
                  0)
            << ReadFile(client.path() / (name + ".log"));
        const std::string log = ReadFile(client.path() / (name + ".log"));
        EXPECT_NE(log.find("studio logic: tick failed"), std::string::npos) << log;
        EXPECT_NE(log.find(source.string() + ":5"), std::string::npos) << log;
    }
}

// A developer's logic from a local file runs in place of the release's (whose "Logic.dll" here is
// no assembly at all), through the real program: the run says so once, and the logic's symbols
// beside it give its error lines their lines.
TEST_F(PublishAndBootTest, LogicRunsALocalLogicInPlaceOfTheArchivesAndSaysSoOnce) {
    ASSERT_EQ(Publish("v1"), 0) << ReadFile(client.path() / "publish-v1.out");
    const std::filesystem::path dev = client.path() / "dev";
    std::filesystem::create_directories(dev);
    const std::string built = Testing::BuildPaths::ManagedDir;
    std::filesystem::copy_file(built + "/HubLogic.dll", dev / "Logic.dll");
    const std::string logicOption = " --logic '" + (dev / "Logic.dll").string() + "'";
    const auto boot = [&](const std::string& name, const std::string& until, int seconds) {
        return Hotboot("run --no-tty --data '" + (client.path() / "W").string() + "' --package '" +
                           (client.path() / "P").string() + "' --log '" +
                           (client.path() / (name + ".log")).string() +
                           "' --start-at GetServerConfig --until " + until + " --seconds " +
                           std::to_string(seconds) + logicOption,
                       name);
    };
    ASSERT_EQ(boot("local", "GamingLoop", 30), 0) << ReadFile(client.path() / "local.log");
    const std::string local = ReadFile(client.path() / "local.log");
    const std::string said = "--logic: the game logic is " + (dev / "Logic.dll").string() +
                             " (no Logic.dll.mdb or Logic.pdb beside it";
    EXPECT_EQ(Count(local, said), 1u) << local;
    EXPECT_NE(local.find("logic: entry 1"), std::string::npos) << local;
    EXPECT_EQ(local.find("was refused"), std::string::npos) << local;

    // A logic whose entry throws, with its symbols: every attempt's line names the file and line.
    std::filesystem::copy_file(built + "/ThrowingLogic.dll", dev / "Logic.dll",
                               std::filesystem::copy_options::overwrite_existing);
    std::filesystem::copy_file(built + "/ThrowingLogic.dll.mdb", dev / "Logic.dll.mdb");
    EXPECT_EQ(boot("throwing", "GamingLoop", 1), 1);
    const std::string throwing = ReadFile(client.path() / "throwing.log");
    EXPECT_EQ(Count(throwing, "--logic: the game logic is " + (dev / "Logic.dll").string() +
                                  ", with its symbols " + (dev / "Logic.dll.mdb").string()),
              1u)
        << throwing;
    EXPECT_NE(throwing.find("entry failed on purpose"), std::string::npos) << throwing;
    EXPECT_NE(throwing.find("ThrowingLogic.cs:"), std::string::npos) << throwing;
}

// A phone installed with the package that publish --package wrote: its first start copies the
// package into its fresh W before it reads the server's configuration, so it downloads only what
// changed since the package was made. A package without a manifest and archives boots as before,
// from the server alone.
TEST_F(PublishAndBootTest, AFreshInstallWithThePackageDownloadsOnlyWhatChangedSinceIt) {
    ASSERT_EQ(Publish("v1"), 0) << ReadFile(client.path() / "publish-v1.out");
    ASSERT_EQ(AndroidBoot("matching"), 0) << ReadFile(client.path() / "matching.log");
    const std::string matching = ReadFile(client.path() / "matching.log");
    EXPECT_EQ(ArchiveRequests(), std::vector<std::string>{}) << "the package is the release";
    const size_t copy = matching.find("OnChangeGameStep:CopyStreamFile");
    ASSERT_NE(copy, std::string::npos) << matching;
    EXPECT_LT(copy, matching.find("OnChangeGameStep:GetServerConfig"));
    EXPECT_LT(matching.find("ReadWrite Stream MD5Config:"),
              matching.find("OnChangeGameStep:GetServerConfig"));
    EXPECT_LT(matching.find("OnChangeGameStep:CompareMd5Config"),
              matching.find("OnChangeGameStep:LoadAssetBundle"));
    EXPECT_EQ(matching.find("OnChangeGameStep:DownLoadAssetBundle"), std::string::npos);
    EXPECT_EQ(ReadFile(client.path() / "matching" / "AssetBundles" / "ui"),
              ReadFile(out.path() / "v1" / "AssetBundles" / "ui"));

    // The next release changes one folder; a phone installed with the old package fetches it.
    WriteFile(src.path() / "ui" / "title.txt", "Welcome back");
    ASSERT_EQ(PublishWithoutPackage("v2"), 0) << ReadFile(client.path() / "publish-v2.out");
    server.ClearRequests();
    ASSERT_EQ(AndroidBoot("older"), 0) << ReadFile(client.path() / "older.log");
    EXPECT_EQ(ArchiveRequests(),
              (std::vector<std::string>{"/v2/AssetBundles/AssetBundles",
                                        "/v2/AssetBundles/AssetBundles.manifest",
                                        "/v2/AssetBundles/ui", "/v2/AssetBundles/ui.manifest"}));
    EXPECT_EQ(ReadFile(client.path() / "older" / "MD5" / "MD5Diff.json"),
              ReadFile(out.path() / "v2" / "MD5" / "MD5Diff.json"));

    // A package of the channel file alone: the road enters at the server configuration.
    std::filesystem::remove_all(client.path() / "P" / "MD5");
    std::filesystem::remove_all(client.path() / "P" / "AssetBundles");
    server.ClearRequests();
    ASSERT_EQ(AndroidBoot("bare"), 0) << ReadFile(client.path() / "bare.log");
    const std::string bare = ReadFile(client.path() / "bare.log");
    EXPECT_EQ(bare.find("CopyStreamFile"), std::string::npos) << bare;
    EXPECT_EQ(bare.find("ReadWrite Stream"), std::string::npos);
    EXPECT_NE(bare.find("OnChangeGameStep:GetServerConfig"), std::string::npos);
    EXPECT_EQ(ArchiveRequests().size(), 8u) << "three archives, their companions and the set file";
}

// A release signed with a key that openssl made boots a package that holds its public key; the
// next signed release moves the client's counter on, and the older configuration handed back
// by the server (with its own good signature) is refused and changes nothing.
TEST_F(PublishAndBootTest, ASignedReleaseBootsAndAnOlderSignedConfigurationIsRefused) {
    const std::filesystem::path key = client.path() / "release.key";
    ASSERT_EQ(
        std::system(("openssl genpkey -algorithm ed25519 -out '" + key.string() + "'").c_str()), 0);
    ASSERT_EQ(Publish("v1", " --sign '" + key.string() + "'"), 0)
        << ReadFile(client.path() / "publish-v1.out");
    const std::string oldConfig = ReadFile(out.path() / "ServerConfig.json");
    const std::string oldSignature = ReadFile(out.path() / "ServerConfig.json.sig");
    ASSERT_EQ(Boot("first"), 0) << ReadFile(client.path() / "first.log");
    const std::string first = ReadFile(client.path() / "first.log");
    for (const std::string file :
         {"/ServerConfig.json", "/v1/MD5/MD5Diff.json", "/v1/MD5/ExternalMD5Diff.json"})
        EXPECT_NE(first.find("Release signature verified: " + base + file), std::string::npos)
            << file << "\n"
            << first;
    EXPECT_EQ(first.find("not verified"), std::string::npos);
    const std::string counter = ReadFile(client.path() / "W" / "ReleaseCounter");

    WriteFile(src.path() / "ui" / "title.txt", "Welcome back");
    ASSERT_EQ(Publish("v2", " --sign '" + key.string() + "'"), 0)
        << ReadFile(client.path() / "publish-v2.out");
    ASSERT_EQ(Boot("second"), 0) << ReadFile(client.path() / "second.log");
    const std::string newer = ReadFile(client.path() / "W" / "ReleaseCounter");
    EXPECT_EQ(std::stoll(newer), std::stoll(counter) + 1);

    // The server hands back v1's configuration, signature and all.
    WriteFile(out.path() / "ServerConfig.json", oldConfig);
    WriteFile(out.path() / "ServerConfig.json.sig", oldSignature);
    const std::string manifest = ReadFile(client.path() / "W" / "MD5" / "MD5Diff.json");
    EXPECT_EQ(Boot("replayed", 2), 1);
    const std::string replayed = ReadFile(client.path() / "replayed.log");
    EXPECT_NE(replayed.find("its releaseCounter " + counter.substr(0, counter.find(' ')) +
                            " is older than release " + newer.substr(0, newer.find(' '))),
              std::string::npos)
        << replayed;
    EXPECT_EQ(replayed.find("OnChangeGameStep:CompareMd5Config"), std::string::npos);
    EXPECT_EQ(ReadFile(client.path() / "W" / "ReleaseCounter"), newer);
    EXPECT_EQ(ReadFile(client.path() / "W" / "MD5" / "MD5Diff.json"), manifest);
}

// A studio builds its logic outside our build, against the face as it ships (Hotboot.dll), and
// publishes it: the boot loads it, runs its entry and its per-frame handler, and a changed
// logic of the next release runs in the same data folder.
TEST_F(PublishAndBootTest, ALogicCompiledByAStudioAgainstTheFaceRunsAndItsNextVersionReplacesIt) {
    auto compile = [&](const std::string& edition) {
        const std::filesystem::path source = client.path() / ("Logic-" + edition + ".cs");
        WriteFile(source, R"(using Downloader; using Engine;
namespace Logic { public static class LogicMain {
  static bool ticked;
  public static void LoginMainInitial() {
    Log.Info("studio logic )" +
                              edition + R"(: entry");
    ActionMain.OnUpdate += dt => { if (!ticked) Log.Info("studio logic )" +
                              edition + R"(: first tick"); ticked = true; };
  } } })");
        const std::string command =
            "mcs -nologo -target:library -out:'" + (src.path() / "dll" / "Logic.dll").string() +
            "' -r:'" + Testing::BuildPaths::ManagedDir + "/Hotboot.dll' '" + source.string() +
            "' >'" + (client.path() / "mcs.out").string() + "' 2>&1";
        return std::system(command.c_str());
    };
    auto run = [&](const std::string& name, const std::string& extra = "") {
        return Hotboot("run --no-tty --data '" + (client.path() / "W").string() + "' --package '" +
                           (client.path() / "P").string() + "' --log '" +
                           (client.path() / (name + ".log")).string() +
                           "' --start-at GetServerConfig --until GamingLoop --seconds 30" + extra,
                       name);
    };
    ASSERT_EQ(compile("v1"), 0) << ReadFile(client.path() / "mcs.out");
    ASSERT_EQ(Publish("v1"), 0) << ReadFile(client.path() / "publish-v1.out");
    ASSERT_EQ(run("first"), 0) << ReadFile(client.path() / "first.log");
    const std::string first = ReadFile(client.path() / "first.log");
    EXPECT_NE(first.find("studio logic v1: entry"), std::string::npos) << first;
    EXPECT_NE(first.find("studio logic v1: first tick"), std::string::npos) << first;
    EXPECT_LT(first.find("studio logic v1: entry"), first.find("OnChangeGameStep:GamingLoop"));

    ASSERT_EQ(compile("v2"), 0) << ReadFile(client.path() / "mcs.out");
    ASSERT_EQ(Publish("v2"), 0) << ReadFile(client.path() / "publish-v2.out");
    ASSERT_EQ(run("second"), 0) << ReadFile(client.path() / "second.log");
    const std::string second = ReadFile(client.path() / "second.log");
    EXPECT_NE(second.find("studio logic v2: first tick"), std::string::npos) << second;
    EXPECT_EQ(second.find("studio logic v1"), std::string::npos);

    // The same logic on the runtime's interpreter, from the framework the build prepared.
    ASSERT_EQ(run("third", " --interpreter"), 0) << ReadFile(client.path() / "third.log");
    EXPECT_NE(ReadFile(client.path() / "third.log").find("studio logic v2: first tick"),
              std::string::npos);
}

// A phone's boot on the desktop: the android platform's dev activity answers the SDK bridge, its
// first CODE_Init_Win starts the boot (no --start-at), the tracking records of the steps reach
// the activity as user-ext records, the sample logic reads the login through SDKMgr and its
// handler on OnSDKCallback gets the activity's answer to its own request. The access token
// reaches no line of the log and no file.
TEST_F(PublishAndBootTest, AnAndroidBootStartsFromTheDevActivityAndTheLogicReadsTheLogin) {
    // The demo's content, which the sample logic expects, with the sample logic.
    std::filesystem::remove_all(src.path() / "ui");
    std::filesystem::copy(Testing::BuildPaths::DemoContent, src.path(),
                          std::filesystem::copy_options::recursive |
                              std::filesystem::copy_options::overwrite_existing);
    std::filesystem::copy_file(std::filesystem::path(Testing::BuildPaths::ManagedDir) / "Logic.dll",
                               src.path() / "dll" / "Logic.dll",
                               std::filesystem::copy_options::overwrite_existing);
    ASSERT_EQ(Publish("v1"), 0) << ReadFile(client.path() / "publish-v1.out");
    const std::filesystem::path record = client.path() / "activity.jsonl";
    ASSERT_EQ(Hotboot("run --no-tty --platform android --data '" + (client.path() / "W").string() +
                          "' --package '" + (client.path() / "P").string() + "' --log '" +
                          (client.path() / "android.log").string() + "' --seconds 6",
                      "android", "HOTBOOT_DEV_RECORD='" + record.string() + "' "),
              0)
        << ReadFile(client.path() / "android.log");
    const std::string log = ReadFile(client.path() / "android.log");
    const size_t init = log.find("\xEF\xBC\x9A code :CODE_Init  , msg: ");
    const size_t initWin = log.find("  \xE5\x9B\x9E\xE8\xB0\x83 OnJavaCB str: {\"code\":3,");
    const size_t start = log.find("OnChangeGameStep:GetServerConfig");
    const size_t loop = log.find("OnChangeGameStep:GamingLoop");
    ASSERT_NE(init, std::string::npos) << log;
    ASSERT_NE(initWin, std::string::npos) << log;
    EXPECT_LT(init, initWin);
    EXPECT_LT(initWin, start) << "the activity's CODE_Init_Win starts the boot";
    EXPECT_LT(start, loop);
    // The activity answers at once, often before the first frame: the loading screen hears the
    // first step all the same (the copy of the package), and each later one moves its target on
    // from there; the package is the release, so no download step comes.
    EXPECT_NE(log.find("LoadingUI step CopyStreamFile, numStep:1"), std::string::npos) << log;
    EXPECT_NE(log.find("LoadingUI step GetServerConfig, numStep:2"), std::string::npos) << log;
    EXPECT_NE(log.find("LoadingUI step GamingLoop, numStep:6"), std::string::npos) << log;
    EXPECT_NE(log.find("Logic: SDK logged in as Dev Player (uid dev-uid-1), notifications on"),
              std::string::npos)
        << log;
    // The logic's data arrived, so the loading screen ran to its end and told the logic.
    EXPECT_LT(log.find("Logic: game data ready; raising OnNetDataGetOver"),
              log.find("Logic: the loading screen is done"))
        << log;
    EXPECT_NE(log.find("LoadingUI changeSliderNum: the bar has run to its end"), std::string::npos)
        << log;
    // The logic's own question reaches the activity, and the answer the logic's handler.
    EXPECT_NE(log.find("Logic: SDK callback CODE_Get_TT_Channel_Id dev-channel"), std::string::npos)
        << log;

    const std::string calls = ReadFile(record);
    for (const char* event : {"hotupdate", "hotupdate_result", "game_init", "game_init_result"})
        EXPECT_NE(calls.find(std::string(
                                 "{\"method\":\"SetUserExtData\",\"args\":[\"{\\\"eventTypeSdk\\\":"
                                 "\\\"4\\\",\\\"extendAction\\\":\\\"") +
                             event + "\\\""),
                  std::string::npos)
            << event << "\n"
            << calls;
    // The dev activity's tokens are "dev-" and hex digits.
    const std::regex token("dev-[0-9a-f]{16,}");
    for (const std::string& text : {log, calls, ReadFile(client.path() / "android.out")})
        EXPECT_FALSE(std::regex_search(text, token)) << "an access token was written";
}

}  // namespace
