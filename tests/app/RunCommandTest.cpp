#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "app/CommandLine.h"
#include "tests/support/TestRuntime.h"

namespace {

using Downloader::eGameStep;

TEST(CommandLineTest, ParsesEveryOption) {
    auto parsed = App::ParseRunArguments({"--package", "P", "--data", "W", "--platform", "android",
                                          "--start-at", "GetServerConfig", "--until", "5",
                                          "--frames", "120", "--seconds", "2.5", "--log", "L",
                                          "--no-tty"});
    ASSERT_TRUE(parsed.options) << parsed.message;
    const App::RunOptions& o = *parsed.options;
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
        {{"--bogus"}, "unknown option '--bogus'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fragment);
        auto parsed = App::ParseRunArguments(c.args);
        EXPECT_FALSE(parsed.options);
        EXPECT_NE(parsed.message.find(c.fragment), std::string::npos) << parsed.message;
    }
    EXPECT_TRUE(App::ParseRunArguments({"--help"}).help);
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
    std::string Read(const std::filesystem::path& path) {
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    std::string Log() { return Read(logPath); }
    std::string Stderr() { return Read(dir.path() / "stderr"); }
};

TEST_F(RunCommandTest, AnIdleDesktopBootRunsItsFramesAndExitsZero) {
    EXPECT_EQ(Run("--platform desktop --frames 12"), 0) << Stderr();
    EXPECT_NE(Log().find("stopped after 12 frames at step None"), std::string::npos) << Log();
    EXPECT_EQ(Log().find("OnChangeGameStep"), std::string::npos);
}

TEST_F(RunCommandTest, StartAtRaisesTheStepAndUntilStopsOneFrameLater) {
    EXPECT_EQ(Run("--start-at GetServerConfig --until GetServerConfig --seconds 10"), 0) << Stderr();
    const std::string log = Log();
    EXPECT_NE(log.find("[info] Qelvan_SDK \xEF\xBC\x9A" "OnChangeGameStep:GetServerConfig realtimeSinceStartup:"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("at step GetServerConfigWait"), std::string::npos) << log;
}

TEST_F(RunCommandTest, RunningOutOfTimeBeforeUntilFailsWithAClearMessage) {
    EXPECT_EQ(Run("--until LoadAssetBundle --frames 5"), 1);
    EXPECT_NE(Stderr().find("did not reach LoadAssetBundle"), std::string::npos) << Stderr();
}

TEST_F(RunCommandTest, BadArgumentsExitTwo) {
    EXPECT_EQ(Run("--frames zero"), 2);
    EXPECT_NE(Stderr().find("--frames 'zero'"), std::string::npos) << Stderr();
}

}  // namespace
