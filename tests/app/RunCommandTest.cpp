#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <sstream>

#include "app/CommandLine.h"
#include "app/ContentServer.h"
#include "tests/support/TestRuntime.h"

namespace {

using Testing::ReadFile;
using Testing::WriteFile;

using Downloader::eGameStep;

TEST(CommandLineTest, ParsesEveryOption) {
    auto parsed = App::ParseRunArguments(
        {"--package", "P", "--data", "W", "--platform", "android", "--start-at", "GetServerConfig",
         "--until", "5", "--frames", "120", "--seconds", "2.5", "--log", "L", "--no-tty"});
    ASSERT_TRUE(parsed) << parsed.error();
    const App::RunOptions& o = *parsed;
    EXPECT_EQ(o.packageDir, "P");
    EXPECT_EQ(o.dataDir, "W");
    EXPECT_EQ(o.platform, Engine::RuntimePlatform::Android);
    EXPECT_EQ(o.startAt, eGameStep::GetServerConfig);
    EXPECT_EQ(o.until, eGameStep::CompareMd5Config);
    EXPECT_EQ(o.frames, 120);
    EXPECT_EQ(o.seconds, 2.5);
    EXPECT_EQ(o.logFile, std::filesystem::path("L"));
    EXPECT_TRUE(o.noTty);
}

TEST(CommandLineTest, BadArgumentsSayWhatIsWrong) {
    struct Case {
        std::vector<std::string> args;
        std::string fragment;
    };
    const Case cases[] = {
        {{"--frames"}, "--frames needs a value"},
        {{"--frames", "0"}, "expected a whole number >= 1"},
        {{"--frames", "12x"}, "expected a whole number"},
        {{"--seconds", "-1"}, "seconds > 0"},
        {{"--seconds", "nan"}, "seconds > 0"},
        {{"--platform", "ios"}, "expected desktop or android"},
        {{"--until", "getserverconfig"}, "not a step; the steps are None, CopyStreamFile"},
        {{"--start-at", "14"}, "not a step"},
        {{"--bogus"}, "unknown option \"--bogus\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fragment);
        auto parsed = App::ParseRunArguments(c.args);
        EXPECT_FALSE(parsed);
        EXPECT_NE(parsed.error().find(c.fragment), std::string::npos) << parsed.error();
    }
    EXPECT_TRUE(App::AsksForHelp({"--frames", "3", "--help"}));
    EXPECT_TRUE(App::AsksForHelp({"-h"}));
    EXPECT_FALSE(App::AsksForHelp({"--frames", "3", "--helpful"}));
}

// The real binary, end to end.
class RunCommandTest : public ::testing::Test {
protected:
    Testing::TempDir dir;
    std::string logPath = (dir.path() / "run.log").string();

    int Run(const std::string& args) {
        const char* binary = std::getenv("HOTBOOT_BINARY");
        if (!binary) ADD_FAILURE() << "HOTBOOT_BINARY is not set (ctest sets it)";
        std::string command = std::string(binary ? binary : "hotboot") + " run --data '" +
                              (dir.path() / "W").string() + "' --package '" +
                              (dir.path() / "P").string() + "' --log '" + logPath + "' " + args +
                              " 2>'" + (dir.path() / "stderr").string() + "'";
        int status = std::system(command.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::string Log() { return ReadFile(logPath); }
    std::string Stderr() { return ReadFile(dir.path() / "stderr"); }
};

TEST_F(RunCommandTest, AnIdleDesktopBootRunsItsFramesAndExitsZero) {
    EXPECT_EQ(Run("--platform desktop --frames 12"), 0) << Stderr();
    EXPECT_NE(Log().find("stopped after 12 frames at step None"), std::string::npos) << Log();
    EXPECT_EQ(Log().find("OnChangeGameStep"), std::string::npos);
}

TEST_F(RunCommandTest, StartAtRaisesTheStepAndUntilStopsOneFrameLater) {
    EXPECT_EQ(Run("--start-at GetServerConfig --until GetServerConfig --seconds 10"), 0)
        << Stderr();
    const std::string log = Log();
    EXPECT_NE(log.find("[info] Qelvan_SDK \xEF\xBC\x9A"
                       "OnChangeGameStep:GetServerConfig realtimeSinceStartup:"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("at step GetServerConfigWait"), std::string::npos) << log;
}

TEST_F(RunCommandTest, RunningOutOfTimeBeforeUntilFailsWithAClearMessage) {
    EXPECT_EQ(Run("--until LoadAssetBundle --frames 5"), 1);
    EXPECT_NE(Stderr().find("did not reach LoadAssetBundle"), std::string::npos) << Stderr();
}

// A release served by the real content server, and a package whose channel file points at it.
class RunAgainstServerTest : public RunCommandTest {
public:
    RunAgainstServerTest() : server({.root = release.path()}) {
        if (auto error = server.Start()) ADD_FAILURE() << error->message;
        base = server.baseUrl();
        if (base.ends_with('/')) base.pop_back();
        WriteFile(dir.path() / "P" / "cdn_config.json",
                  R"({"channelId":"ch","cdnExtend":"","cdnUrl":")" + base + R"("})");
        ServeConfig("");
        WriteFile(release.path() / "v1" / "MD5" / "ExternalMD5Diff.json",
                  R"({"AssetsBundleMD5List":[]})");
        WriteFile(release.path() / "v1" / "MD5" / "MD5Diff.json", Manifest);
    }
    void ServeConfig(const std::string& updateList) {
        WriteFile(
            release.path() / "ServerConfig.json",
            R"({"version":"v1","resurl":")" + base + R"(","updateList":")" + updateList + R"("})");
    }
    // The log lines of the stages, in order, without time stamps and levels.
    std::vector<std::string> StageLines() {
        std::vector<std::string> lines;
        std::istringstream in(Log());
        for (std::string line; std::getline(in, line);) {
            auto at = line.find("] ");
            if (at == std::string::npos) continue;
            std::string text = line.substr(at + 2);
            for (const char* stage :
                 {"OnChangeGameStep:", "Read", "Get ", "-----", "forced update"})
                if (text.find(stage) != std::string::npos) {
                    lines.push_back(text.substr(0, text.find(" realtimeSinceStartup")));
                    break;
                }
        }
        return lines;
    }

    static inline const std::string Manifest =
        R"({"AssetsBundleMD5List":[{"key":"ui","value":"u1"}]})";
    Testing::TempDir release;
    App::ContentServer server;
    std::string base;
};

TEST_F(RunAgainstServerTest, ABootWithSomethingToDownloadStopsAtDownLoadAssetBundle) {
    EXPECT_EQ(Run("--start-at GetServerConfig --until DownLoadAssetBundle --seconds 20"), 0)
        << Stderr();
    const std::string tag = "Qelvan_SDK \xEF\xBC\x9A";
    const std::vector<std::string> expected = {
        tag + "OnChangeGameStep:GetServerConfig",
        "ReadLocalCdnConfig + " + (dir.path() / "P").string() + "/cdn_config.json",
        "ReadRemoteServerConfig + " + base + "/ServerConfig.json",
        tag + "OnChangeGameStep:CompareMd5Config",
        "ReadRemoteMD5 + " + base + "/v1/MD5/MD5Diff.json",
        "ReadExternalRemoteMD5 + " + base + "/v1/MD5/ExternalMD5Diff.json",
        "-----------------------222 _downLoadFileArray.Count\xEF\xBC\x9A 2",
        tag + "OnChangeGameStep:DownLoadAssetBundle",
    };
    auto lines = StageLines();
    std::vector<std::string> relevant;
    for (auto& line : lines)
        if (!line.starts_with("ReadExternalRemoteMD5:") &&
            line.find("no stage is installed") == std::string::npos)
            relevant.push_back(line);
    EXPECT_EQ(relevant, expected) << Log();
}

TEST_F(RunAgainstServerTest, NothingToDownloadGoesStraightToLoadAssetBundle) {
    WriteFile(dir.path() / "W" / "MD5" / "MD5Diff.json", Manifest);
    EXPECT_EQ(Run("--start-at GetServerConfig --until LoadAssetBundle --seconds 20"), 0)
        << Stderr();
    EXPECT_NE(Log().find("_downLoadFileArray.Count\xEF\xBC\x9A 0"), std::string::npos);
    EXPECT_NE(Log().find("OnChangeGameStep:LoadAssetBundle"), std::string::npos);
}

TEST_F(RunAgainstServerTest, AForcedUpdateStopsTheBootAfterTheConfiguration) {
    ServeConfig("1,3");
    EXPECT_EQ(Run("--start-at GetServerConfig --until CompareMd5Config --seconds 3"), 1);
    EXPECT_NE(Log().find("a forced update; the boot goes no further"), std::string::npos) << Log();
    EXPECT_EQ(Log().find("OnChangeGameStep:CompareMd5Config"), std::string::npos);
}

TEST_F(RunCommandTest, BadArgumentsExitTwo) {
    EXPECT_EQ(Run("--frames zero"), 2);
    EXPECT_NE(Stderr().find("--frames \"zero\""), std::string::npos) << Stderr();
}

}  // namespace
