/*
 * Checks the run command at two depths: first the argument parser called in-process, then the real
 * binary started as a child process and judged by its exit code, its standard error and its log
 * file. A base fixture prepares a package folder P, a data folder W and a shell launcher. Two
 * fixtures derive from it, and both start a content server: one lays out the release by hand, the
 * other publishes it and runs the binary on a pseudo-terminal. Exit codes carry meaning
 * throughout: 0 for a finished run, 1 for a run that missed its --until step, 2 for a refused one.
 * Tests that start the binary several times clear the log, and where needed W, between runs,
 * because those files outlive a run.
 */
#include <gtest/gtest.h>

#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>

#include "app/CommandLine.h"
#include "app/PublishCommand.h"
#include "devserver/ContentServer.h"
#include "tests/support/TestRuntime.h"

namespace {

using Testing::ReadFile;
using Testing::WriteFile;

using Downloader::eGameStep;

// Options that take a value get it as the next argument, while --no-tty and --window stand alone.
// The list mixes spellings on purpose: --start-at gives a step by name, --until gives one by
// number, and --link-scheme comes twice.
TEST(CommandLineTest, ParsesEveryOption) {
    auto parsed = App::ParseRunArguments({"--package",
                                          "P",
                                          "--data",
                                          "W",
                                          "--platform",
                                          "android",
                                          "--start-at",
                                          "GetServerConfig",
                                          "--until",
                                          "5",
                                          "--frames",
                                          "120",
                                          "--seconds",
                                          "2.5",
                                          "--log",
                                          "L",
                                          "--log-level",
                                          "warn",
                                          "--no-tty",
                                          "--activity",
                                          "com.studio.GameActivity",
                                          "--class-path",
                                          "a.jar:b",
                                          "--text-limit",
                                          "64K",
                                          "--archive-limit",
                                          "3G",
                                          "--object-limit",
                                          "512M",
                                          "--in-flight",
                                          "1",
                                          "--ca-bundle",
                                          "ca.pem",
                                          "--link-scheme",
                                          "itms-apps",
                                          "--link-scheme",
                                          "Geo",
                                          "--logic",
                                          "dev/Logic.dll",
                                          "--language",
                                          "zh_tw",
                                          "--window",
                                          "--window-size",
                                          "800x600"});
    // Stops the test here on a refused list, because the next line dereferences the result.
    ASSERT_TRUE(parsed) << parsed.error();
    const App::RunOptions& o = *parsed;
    EXPECT_EQ(o.packageDir, "P");
    EXPECT_EQ(o.dataDir, "W");
    EXPECT_EQ(o.platform, Engine::RuntimePlatform::Android);
    EXPECT_EQ(o.startAt, eGameStep::GetServerConfig);
    // The argument was the number "5", so this ties the numeric form to the enumerator's value;
    // renumbering the steps breaks it.
    EXPECT_EQ(o.until, eGameStep::CompareMd5Config);
    EXPECT_EQ(o.frames, 120);
    // Exact comparison works because 2.5 has an exact binary form; a value such as 0.1 would
    // depend on how both sides round.
    EXPECT_EQ(o.seconds, 2.5);
    EXPECT_EQ(o.logFile, std::filesystem::path("L"));
    EXPECT_EQ(o.logLevel, Engine::LogLevel::Warn);
    EXPECT_TRUE(o.noTty);
    EXPECT_EQ(o.activityClass, "com.studio.GameActivity");
    EXPECT_EQ(o.classPath, "a.jar:b");
    EXPECT_EQ(o.textLimit, 64u << 10);
    // 3G is 3 * 2^30 = 3221225472, more than a 32-bit int holds, hence the ull on the literal.
    EXPECT_EQ(o.archiveLimit, 3ull << 30);
    EXPECT_EQ(o.objectLimit, 512ull << 20);
    EXPECT_EQ(o.inFlight, 1u);
    EXPECT_EQ(o.caBundle, std::filesystem::path("ca.pem"));
    // A repeated option adds to the list in the order given instead of replacing the earlier
    // value, and the capital in "Geo" survives parsing.
    EXPECT_EQ(o.linkSchemes, (std::vector<std::string>{"itms-apps", "Geo"}));
    EXPECT_EQ(o.logic, std::filesystem::path("dev/Logic.dll"));
    // The parser normalises the tag: "zh_tw" comes back with a hyphen and an upper-case region.
    EXPECT_EQ(o.language, "zh-TW");
    EXPECT_TRUE(o.window);
    EXPECT_EQ(o.windowWidth, 800);
    EXPECT_EQ(o.windowHeight, 600);
    // An empty argument list is valid and yields the defaults, so the result can be read straight
    // away.
    auto plain = App::ParseRunArguments({});
    EXPECT_FALSE(plain->window) << "no window unless asked";
    // --window without --window-size falls back to a default width of 1280.
    EXPECT_EQ(App::ParseRunArguments({"--window"})->windowWidth, 1280);
}

// Zero is a valid size at this level. It is the size options that refuse it, as the "--text-limit
// 0" case of the next test shows.
TEST(CommandLineTest, ByteSizes) {
    // An empty optional means the text is refused. Suffixes are one upper-case letter in powers of
    // 1024, so 16M is 16 * 2^20 = 16777216, while "16m" and "16MB" fail. In the last case
    // 17179869184 is 2^34, and 2^34 * 2^30 = 2^64 is one more than uint64_t can hold; unchecked
    // arithmetic would wrap it to 0.
    const std::pair<const char*, std::optional<uint64_t>> cases[] = {
        {"0", 0},
        {"4096", 4096},
        {"16M", 16u << 20},
        {"2G", 2ull << 30},
        {"1K", 1024},
        {"", std::nullopt},
        {"M", std::nullopt},
        {"16m", std::nullopt},
        {"1.5M", std::nullopt},
        {"16MB", std::nullopt},
        {"-1", std::nullopt},
        {"17179869184G", std::nullopt},  // past 2^64 bytes
    };
    // The text is streamed into the message because the cases share one assertion, and the numbers
    // alone would not tell which input failed.
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(App::ParseByteSize(text), expected) << text;
}

// Matches a fragment of the message, so the wording around it may change while the part that tells
// the user what to do stays fixed.
TEST(CommandLineTest, BadArgumentsSayWhatIsWrong) {
    struct Case {
        std::vector<std::string> args;
        std::string fragment;
    };
    // Several rows sit right at a limit: 0 and 65 around the range 1 to 64, or 14 as a step number
    // that does not exist. Others pin down dependencies between options: --activity without the
    // android platform and --window-size without --window are errors, not ignored.
    const Case cases[] = {
        {{"--frames"}, "--frames needs a value"},
        {{"--logic", ""}, "expected the path of a Logic.dll"},
        {{"--frames", "0"}, "expected a whole number >= 1"},
        {{"--frames", "12x"}, "expected a whole number"},
        {{"--seconds", "-1"}, "seconds > 0"},
        {{"--seconds", "nan"}, "seconds > 0"},
        {{"--platform", "ios"}, "expected desktop or android"},
        {{"--until", "getserverconfig"}, "not a step; the steps are None, CopyStreamFile"},
        {{"--start-at", "14"}, "not a step"},
        {{"--until", "GetServerConfigWait"},
         "a wait step is never raised; give its action step GetServerConfig"},
        {{"--until", "0"}, "None is where the boot starts"},
        {{"--bogus"}, "unknown option \"--bogus\""},
        {{"--activity", "com.studio.GameActivity"}, "--activity is for the android platform"},
        {{"--platform", "android", "--class-path", ""}, "expected jars or folders"},
        {{"--text-limit", "0"}, "expected a size in bytes > 0"},
        {{"--archive-limit", "2GB"}, "expected a size in bytes > 0"},
        {{"--object-limit", "-1"}, "expected a size in bytes > 0"},
        {{"--in-flight", "0"}, "from 1 to 64"},
        {{"--in-flight", "65"}, "from 1 to 64"},
        {{"--link-scheme", "file"},
         R"(--link-scheme "file": the scheme is never opened: it would open a file of this )"},
        {{"--link-scheme", "JavaScript"}, "never opened: it would run script in the handler"},
        {{"--link-scheme", "itms-apps:"}, "is not a scheme's name"},
        {{"--link-scheme", ""}, "is not a scheme's name"},
        {{"--log-level", "WARN"}, "--log-level \"WARN\": expected debug, info, warn or error"},
        {{"--log-level", "warning"}, "expected debug, info, warn or error"},
        {{"--log-level"}, "--log-level needs a value"},
        {{"--language", "../fr"}, "--language \"../fr\": not a language tag"},
        {{"--language", "C"}, "not a language tag; give one such as zh, zh-TW or en"},
        {{"--window-size", "800x600"}, "--window-size is the size of the window that --window"},
        {{"--window", "--window-size", "800"}, "expected WIDTHxHEIGHT in pixels"},
        {{"--window", "--window-size", "0x600"}, "each from 1 to 16384"},
        {{"--window", "--window-size", "800x99999"}, "each from 1 to 16384"},
        {{"--window", "--window-size", "800X600"}, "expected WIDTHxHEIGHT"},
        {{"--window", "--window-size", "x600"}, "expected WIDTHxHEIGHT"},
    };
    for (const Case& c : cases) {
        // Names the case in each failure below it, since the loop reuses the same assertions.
        SCOPED_TRACE(c.fragment);
        auto parsed = App::ParseRunArguments(c.args);
        EXPECT_FALSE(parsed);
        EXPECT_NE(parsed.error().find(c.fragment), std::string::npos) << parsed.error();
    }
    // Help is found anywhere in the list, also behind other options, but only as a whole word:
    // "--helpful" does not count.
    EXPECT_TRUE(App::AsksForHelp({"--frames", "3", "--help"}));
    EXPECT_TRUE(App::AsksForHelp({"-h"}));
    EXPECT_FALSE(App::AsksForHelp({"--frames", "3", "--helpful"}));
}

// The real binary, end to end. The package's channel file points at a closed loopback port
// unless a test serves a release.
class RunCommandTest : public ::testing::Test {
protected:
    // Creates P with a valid channel file, so a run gets past the package check even when no
    // server is up. A derived fixture or a test may overwrite the file before its run.
    RunCommandTest() {
        WriteFile(dir.path() / "P" / "cdn_config.json",
                  R"({"channelId":"ch","cdnExtend":"","cdnUrl":"http://127.0.0.1:1"})");
    }
    // Must stay declared before logPath, whose initializer calls dir.path(); members are
    // initialised in declaration order.
    Testing::TempDir dir;
    std::string logPath = (dir.path() / "run.log").string();

    // `environment`: variables for the run, "NAME=VALUE ..." as a shell reads them.
    int Run(const std::string& args, const std::string& environment = "") {
        // ADD_FAILURE records the failure without leaving the function, so the run still goes
        // ahead with a "hotboot" looked up on the PATH, but the test is already marked as failed.
        const char* binary = std::getenv("HOTBOOT_BINARY");
        if (!binary) ADD_FAILURE() << "HOTBOOT_BINARY is not set (ctest sets it)";
        // The shell sees the environment first, so those assignments hold for this one process.
        // The folder paths are in single quotes, but args goes in bare and is split into words by
        // the shell; a caller that passes a path in it has to quote it. The "2>" redirection
        // truncates the stderr file, so Stderr() shows the latest run.
        std::string command = environment + " " + std::string(binary ? binary : "hotboot") +
                              " run --data '" + (dir.path() / "W").string() + "' --package '" +
                              (dir.path() / "P").string() + "' --log '" + logPath + "' " + args +
                              " 2>'" + (dir.path() / "stderr").string() + "'";
        // std::system returns a wait status, not an exit code. WEXITSTATUS has meaning only after
        // a normal exit, so anything else becomes -1, which no test expects.
        int status = std::system(command.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::string Log() { return ReadFile(logPath); }
    std::string Stderr() { return ReadFile(dir.path() / "stderr"); }
    // Moves on by one character after a hit, so overlapping matches count too: "aa" occurs twice
    // in "aaa".
    static size_t Count(const std::string& text, const std::string& fragment) {
        size_t n = 0;
        for (size_t at = text.find(fragment); at != std::string::npos;
             at = text.find(fragment, at + 1))
            ++n;
        return n;
    }
    // The frame count of the log's "stopped after N frames" line, or -1.
    long FramesRun() {
        const std::string log = Log();
        const auto at = log.find("stopped after ");
        // 14 is the length of "stopped after ", so the pointer lands on the first digit and atol
        // stops at the blank behind the number: "stopped after 12 frames" gives 12. Change the two
        // together.
        return at == std::string::npos ? -1 : std::atol(log.c_str() + at + 14);
    }
};

// Without --start-at no step is raised, so the boot stays at None until the frame limit ends it.
// Running out of frames counts as success here because no --until was given.
TEST_F(RunCommandTest, AnIdleDesktopBootRunsItsFramesAndExitsZero) {
    EXPECT_EQ(Run("--platform desktop --frames 12"), 0) << Stderr();
    EXPECT_NE(Log().find("stopped after 12 frames at step None"), std::string::npos) << Log();
    EXPECT_EQ(Log().find("OnChangeGameStep"), std::string::npos);
}

// The same step is both start and goal. The run does not end in the frame that raises it but one
// later, and by then the boot has moved on to the matching wait step, which is what the closing
// line reports.
TEST_F(RunCommandTest, StartAtRaisesTheStepAndUntilStopsOneFrameLater) {
    EXPECT_EQ(Run("--start-at GetServerConfig --until GetServerConfig --seconds 10"), 0)
        << Stderr();
    const std::string log = Log();
    // The three escaped bytes are the UTF-8 form of the full-width colon U+FF1A, which the log
    // prints after the tag; an ASCII colon would not match.
    EXPECT_NE(log.find("[info] Qelvan_SDK \xEF\xBC\x9A"
                       "OnChangeGameStep:GetServerConfig realtimeSinceStartup:"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("at step GetServerConfigWait"), std::string::npos) << log;
}

// One message, in the unit the user gave, once on standard error and once in the log; also
// when the log itself is standard error.
TEST_F(RunCommandTest, RunningOutOfTimeBeforeUntilSaysSoOnceInTheUserSUnit) {
    struct Case {
        std::string args;
        std::string limit;
    };
    // In the third case both limits are set. A quarter of a second is over long before 100000
    // frames, so the message has to name the seconds, the limit that really ended the run.
    const Case cases[] = {
        {"--frames 5", "within 5 frames;"},
        {"--seconds 0.25", "within 0.25 seconds;"},
        {"--frames 100000 --seconds 0.25", "within 0.25 seconds;"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        // Clears the previous case's log so that the count of one below speaks for this run alone.
        // Removing a file that is not there yet is not an error.
        std::filesystem::remove(logPath);
        // No --start-at, so nothing raises LoadAssetBundle and the limit has to end the run.
        EXPECT_EQ(Run("--until LoadAssetBundle " + c.args), 1);
        const std::string message = "did not reach LoadAssetBundle " + c.limit;
        EXPECT_EQ(Count(Stderr(), "did not reach"), 1u) << Stderr();
        EXPECT_NE(Stderr().find(message), std::string::npos) << Stderr();
        EXPECT_EQ(Count(Log(), "did not reach"), 1u) << Log();
    }
    const char* binary = std::getenv("HOTBOOT_BINARY");
    // Building a std::string from a null pointer is undefined, so the test has to end here when
    // the variable is missing.
    ASSERT_NE(binary, nullptr) << "HOTBOOT_BINARY is not set (ctest sets it)";
    // Spelled out instead of calling Run, which passes --log and sends standard error to a file of
    // its own. Here --log is absent and standard error goes to logPath, so a message written both
    // as a log line and as a direct line would show up twice in that one file.
    const std::string command = std::string(binary) + " run --package '" +
                                (dir.path() / "P").string() + "' --data '" +
                                (dir.path() / "W").string() +
                                "' --until LoadAssetBundle --seconds 0.25 2>'" + logPath + "'";
    const int status = std::system(command.c_str());
    EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 1);
    EXPECT_EQ(Count(Log(), "did not reach LoadAssetBundle within 0.25 seconds"), 1u) << Log();
}

TEST_F(RunCommandTest, APackageWithoutAChannelFileIsRefusedBeforeTheBoot) {
    struct Case {
        std::string label;
        std::function<void()> arrange;
        std::string fragment;
    };
    // The order of the rows matters, because each starts from the state the previous one left. The
    // last can write a file at P only because the row before it removed the folder of that name.
    const Case cases[] = {
        // Each case takes a little more away than the one before; the last puts a file in the
        // folder's place.
        {"empty channel file", [&] { WriteFile(dir.path() / "P" / "cdn_config.json", ""); },
         "has no cdn_config.json"},
        {"no channel file", [&] { std::filesystem::remove(dir.path() / "P" / "cdn_config.json"); },
         "has no cdn_config.json, so the boot would ask the built-in default server"},
        {"no folder", [&] { std::filesystem::remove_all(dir.path() / "P"); },
         "the package folder " + (dir.path() / "P").string() + " does not exist"},
        {"a file in its place", [&] { WriteFile(dir.path() / "P", "{}"); },
         "the package folder " + (dir.path() / "P").string() + " is not a folder"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        c.arrange();
        // 2 marks a refusal before the boot, as for bad arguments; a boot that ran but missed its
        // goal would give 1.
        EXPECT_EQ(Run("--start-at GetServerConfig --frames 5"), 2);
        EXPECT_NE(Stderr().find(c.fragment), std::string::npos) << Stderr();
        // A refused run may leave no log at all, so a missing file is read as empty text. Either
        // way there must be no sign of a request for the server configuration.
        const std::string log = Testing::ReadFileIfAny(logPath).value_or("");
        EXPECT_EQ(log.find("ReadRemoteServerConfig"), std::string::npos) << log;
    }
}

// A release served by the real content server, and a package whose channel file points at it.
class RunAgainstServerTest : public RunCommandTest {
public:
    // The order in the body matters: the address is known only after Start(), and both the channel
    // file and ServeConfig build their JSON from base. The channel file written here replaces the
    // base fixture's, which points at the closed port.
    RunAgainstServerTest() : server({.root = release.path()}) {
        if (auto error = server.Start()) ADD_FAILURE() << error->message;
        base = server.baseUrl();
        // The paths put behind base begin with a slash, so a trailing one here would give
        // "//ServerConfig.json" and break the exact log lines the tests compare.
        if (base.ends_with('/')) base.pop_back();
        WriteFile(dir.path() / "P" / "cdn_config.json",
                  R"({"channelId":"ch","cdnExtend":"","cdnUrl":")" + base + R"("})");
        ServeConfig("");
        WriteFile(release.path() / "v1" / "MD5" / "ExternalMD5Diff.json",
                  R"({"AssetsBundleMD5List":[]})");
        WriteFile(release.path() / "v1" / "MD5" / "MD5Diff.json", Manifest);
    }
    // A test may call this again before its run to replace the configuration. An empty updateList
    // lets the boot go on, while "1,3" makes it a forced update.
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
            // Cuts at the first "] ", the end of the level mark, which drops the time stamp and
            // level in front of it. Lines without that mark are skipped.
            auto at = line.find("] ");
            if (at == std::string::npos) continue;
            std::string text = line.substr(at + 2);
            for (const char* stage :
                 {"OnChangeGameStep:", "Read", "Get ", "-----", "forced update"})
                if (text.find(stage) != std::string::npos) {
                    // Drops the start-up time, which differs from run to run. When the marker is
                    // absent, find returns npos and substr keeps the whole text. The break after
                    // it keeps a line that contains two of the fragments from being added twice.
                    lines.push_back(text.substr(0, text.find(" realtimeSinceStartup")));
                    break;
                }
        }
        return lines;
    }

    // Served as the remote manifest, and written unchanged into W by tests that want the local
    // side to be up to date already.
    static inline const std::string Manifest =
        R"({"AssetsBundleMD5List":[{"key":"ui","value":"u1"}]})";
    // Declared before server, which takes this folder as its root while the members are being
    // initialised.
    Testing::TempDir release;
    App::ContentServer server;
    std::string base;
};

// W starts out without a manifest, so the comparison finds something to fetch and raises the
// download step.
TEST_F(RunAgainstServerTest, ABootWithSomethingToDownloadStopsAtDownLoadAssetBundle) {
    EXPECT_EQ(Run("--start-at GetServerConfig --until DownLoadAssetBundle --seconds 20"), 0)
        << Stderr();
    const std::string tag = "Qelvan_SDK \xEF\xBC\x9A";
    // Compared as a whole list, so a missing, extra or reordered stage fails the test. The MD5
    // paths contain "v1" because the served configuration names that version.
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
    // Two kinds of lines are left out before comparing. The colon in the first prefix matters: it
    // drops "ReadExternalRemoteMD5:" lines but keeps the expected "ReadExternalRemoteMD5 + " line
    // with the address.
    for (auto& line : lines)
        if (!line.starts_with("ReadExternalRemoteMD5:") &&
            line.find("no stage is installed") == std::string::npos)
            relevant.push_back(line);
    EXPECT_EQ(relevant, expected) << Log();
}

TEST_F(RunAgainstServerTest, NothingToDownloadGoesStraightToLoadAssetBundle) {
    // With the same manifest on both sides, "ui" has the value "u1" locally and remotely, so the
    // download count is 0 where the test above gets 2.
    WriteFile(dir.path() / "W" / "MD5" / "MD5Diff.json", Manifest);
    EXPECT_EQ(Run("--start-at GetServerConfig --until LoadAssetBundle --seconds 20"), 0)
        << Stderr();
    EXPECT_NE(Log().find("_downLoadFileArray.Count\xEF\xBC\x9A 0"), std::string::npos);
    EXPECT_NE(Log().find("OnChangeGameStep:LoadAssetBundle"), std::string::npos);
}

// With nothing to download the boot goes from CompareMd5Config straight to LoadAssetBundle:
// --until DownLoadAssetBundle says so in the frame it happens, instead of waiting out the limit.
TEST_F(RunAgainstServerTest, UntilAStepTheBootPassesByStopsAtOnce) {
    WriteFile(dir.path() / "W" / "MD5" / "MD5Diff.json", Manifest);
    // Exit code 1 although the boot itself went well: the step asked for was not reached.
    EXPECT_EQ(Run("--start-at GetServerConfig --until DownLoadAssetBundle --frames 1200"), 1);
    const std::string message =
        "the boot went on past DownLoadAssetBundle without it: it raised LoadAssetBundle "
        "(nothing was to download";
    EXPECT_EQ(Count(Stderr(), message), 1u) << Stderr();
    EXPECT_EQ(Count(Log(), message), 1u) << Log();
    EXPECT_EQ(Stderr().find("did not reach"), std::string::npos) << Stderr();
    // FramesRun gives -1 when the closing line is missing, so this also proves that the run wrote
    // it.
    EXPECT_GT(FramesRun(), 0) << Log();
    // The limit is 1200 frames. Staying under half of it shows the run ended because the step was
    // passed by, with room for a slow server answer.
    EXPECT_LT(FramesRun(), 600) << "the run waited for its limit";
}

TEST_F(RunAgainstServerTest, AForcedUpdateStopsTheBootAfterTheConfiguration) {
    // Replaces the configuration the constructor wrote; the file must be in place before the run
    // asks for it.
    ServeConfig("1,3");
    EXPECT_EQ(Run("--start-at GetServerConfig --until CompareMd5Config --seconds 3"), 1);
    EXPECT_NE(Log().find("a forced update; the boot goes no further"), std::string::npos) << Log();
    // The goal step must not appear even as a raised step, which shows the boot stopped before the
    // comparison and not during it.
    EXPECT_EQ(Log().find("OnChangeGameStep:CompareMd5Config"), std::string::npos);
}

// The transport's bound is the user's to set: a configuration over it fails with a line that
// names the option that raises it.
TEST_F(RunAgainstServerTest, ATextLimitBelowTheConfigurationRefusesItAndNamesTheOption) {
    // The limit is sure to be exceeded: the opening {"version":"v1", is already 16 bytes, and the
    // rest of the configuration follows it.
    EXPECT_EQ(
        Run("--start-at GetServerConfig --until CompareMd5Config --seconds 2 --text-limit 16"), 1);
    EXPECT_NE(Log().find("bound of 16 bytes for text answers"), std::string::npos) << Log();
    EXPECT_NE(Log().find("--text-limit"), std::string::npos) << Log();
    EXPECT_EQ(Log().find("OnChangeGameStep:CompareMd5Config"), std::string::npos);
}

// The loading screen's language: --language over the locale, whose variables count in POSIX's
// order (an empty one does not count), and none known for the "C" locale.
TEST_F(RunCommandTest, TheLanguageChosenStandsOverTheLocaleAndPicksItsTable) {
    // Tables exist for the bare languages fr and de, not for regions, so a locale such as fr_FR
    // has to fall back from fr-FR to fr.json.
    WriteFile(dir.path() / "P" / "Strings" / "fr.json", R"({"loading":"Chargement "})");
    WriteFile(dir.path() / "P" / "Strings" / "de.json", R"({"loading":"Laden "})");
    const std::string fr = "\"" + (dir.path() / "P" / "Strings" / "fr.json").string() + "\"";
    const std::string de = "\"" + (dir.path() / "P" / "Strings" / "de.json").string() + "\"";
    struct Case {
        std::string environment, args, line;
    };
    // Rows set LC_ALL and LC_MESSAGES to empty so that values from the tester's own shell cannot
    // leak in. The third row shows LC_ALL beating LANG, the fourth LC_MESSAGES beating LANG.
    // C.UTF-8 ends the search without a language, even though LANG names French, and gives the
    // built-in Chinese; es_ES is known but has no table in P, so it gets the built-in English.
    const std::vector<Case> cases = {
        {"LC_ALL= LC_MESSAGES= LANG=fr_FR.UTF-8", "", "fr-FR (the locale's): " + fr},
        {"LC_ALL= LC_MESSAGES= LANG=fr_FR.UTF-8", "--language de", "de (chosen): " + de},
        {"LC_ALL=de_DE.UTF-8 LANG=fr_FR.UTF-8", "", "de-DE (the locale's): " + de},
        {"LC_ALL= LC_MESSAGES=de_AT LANG=fr_FR.UTF-8", "", "de-AT (the locale's): " + de},
        {"LC_ALL=C.UTF-8 LANG=fr_FR.UTF-8", "", "(none known) (none known): built-in Chinese"},
        {"LC_ALL= LC_MESSAGES= LANG=es_ES.UTF-8", "", "es-ES (the locale's): built-in English"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.environment + " " + c.args);
        std::filesystem::remove(logPath);
        ASSERT_EQ(Run(c.args + " --frames 2", c.environment), 0) << Stderr();
        EXPECT_NE(Log().find("LoadingUI: texts for the language " + c.line), std::string::npos)
            << Log();
    }
}

// Covers what the parser tests cannot: that the binary turns a refusal into exit code 2 and prints
// the reason. The --ca-bundle and --logic values are well-formed paths, refused because no such
// file exists in the temporary folder.
TEST_F(RunCommandTest, BadArgumentsExitTwo) {
    EXPECT_EQ(Run("--frames zero"), 2);
    EXPECT_NE(Stderr().find("--frames \"zero\""), std::string::npos) << Stderr();
    EXPECT_EQ(Run("--ca-bundle '" + (dir.path() / "none.pem").string() + "' --frames 1"), 2);
    EXPECT_NE(Stderr().find("is not a file; give a file of PEM certificates"), std::string::npos)
        << Stderr();
    EXPECT_EQ(Run("--language 'zh/../../x' --frames 1"), 2);
    EXPECT_NE(Stderr().find("--language \"zh/../../x\": not a language tag"), std::string::npos)
        << Stderr();
    EXPECT_EQ(Run("--log-level verbose --frames 1"), 2);
    EXPECT_NE(Stderr().find("--log-level \"verbose\": expected debug, info, warn or error"),
              std::string::npos)
        << Stderr();
    EXPECT_EQ(Run("--logic '" + (dir.path() / "Logic.dll").string() + "' --frames 1"), 2);
    EXPECT_NE(Stderr().find("--logic " + (dir.path() / "Logic.dll").string() +
                            " is not a file; give the path of the Logic.dll you built"),
              std::string::npos)
        << Stderr();
}

// Standard error shows the lines of the chosen level and above, as log lines; the file keeps
// every line whatever the level. The boot's configuration server is down (an error line), the
// packaged loading screen lacks its parts (warnings), and every step is an info line.
TEST_F(RunCommandTest, TheLogLevelChoosesTheLinesOnStandardErrorAndTheFileKeepsEvery) {
    // A valid template with a single child, so the loading screen loads but finds other objects
    // missing, which produces the warning looked for below.
    WriteFile(dir.path() / "P" / "LoadingUI.prefab.json",
              R"({"name":"Mine","children":[{"name":"ImageBg"}]})");
    const std::string info =
        "[info] Qelvan_SDK \xEF\xBC\x9A"
        "OnChangeGameStep:GetServerConfig";
    // Ends before the object's name, so the test does not depend on which missing object is
    // reported.
    const std::string warn = "[warn] LoadingUI: the loading screen's template has no object";
    const std::string error = "[error] Get remote server config error.";
    struct Case {
        std::string level;  // empty: none given
        bool info, warn, error;
    };
    // The flags follow the order of the levels: choosing one shows its own lines and the more
    // serious ones, so "warn" hides info but keeps errors.
    const Case cases[] = {
        // Beside --log, a log reader's standard error stays free of log lines unless asked.
        {"", false, false, false},   {"debug", true, true, true},   {"info", true, true, true},
        {"warn", false, true, true}, {"error", false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level.empty() ? "no level" : c.level);
        std::filesystem::remove(logPath);
        // The failed configuration request does not change the exit code: no --until was given, so
        // using up the 30 frames is a normal end.
        ASSERT_EQ(Run((c.level.empty() ? "" : "--log-level " + c.level + " ") +
                      "--start-at GetServerConfig --frames 30"),
                  0)
            << Stderr();
        const std::string shown = Stderr();
        EXPECT_EQ(shown.find(info) != std::string::npos, c.info) << shown;
        EXPECT_EQ(shown.find(warn) != std::string::npos, c.warn) << shown;
        EXPECT_EQ(shown.find(error) != std::string::npos, c.error) << shown;
        const std::string log = Log();
        // Checked for each level, so a level that also filtered the file would fail here.
        for (const std::string& line : {info, warn, error})
            EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
    }
}

// A release published with the real tool from two small folders and served, and a run of the
// real binary whose standard output and error are a terminal (a pseudo-terminal).
class RunOnTerminalTest : public RunCommandTest {
public:
    // The server has to be running before Publish, because the release's resurl needs its address.
    // This constructor does not rewrite the channel file itself; it hands the package folder to
    // Publish, and the tests then expect runs with that package to reach the server.
    RunOnTerminalTest() : server({.root = release.path()}) {
        if (auto error = server.Start()) ADD_FAILURE() << error->message;
        std::string base = server.baseUrl();
        if (base.ends_with('/')) base.pop_back();
        // The two folders, dll and ui, are the two archives the terminal report is expected to
        // name.
        WriteFile(content.path() / "dll" / "Logic.dll", "MZ logic");
        WriteFile(content.path() / "ui" / "title.txt", "Welcome");
        App::PublishOptions options;
        options.source = content.path();
        options.out = release.path();
        options.version = "v1";
        options.resurl = base;
        options.package = dir.path() / "P";
        if (auto error = App::Publish(options)) ADD_FAILURE() << *error;
    }

    // Runs `hotboot run --package P --data W ARGS` on a terminal; returns the exit status and
    // fills `output` with what the terminal showed, without carriage returns.
    int RunOnTerminal(const std::vector<std::string>& args, std::string& output) {
        // Returns at once, unlike Run, because the path goes straight into a std::string and then
        // to execv, with no fallback name.
        const char* binary = std::getenv("HOTBOOT_BINARY");
        if (!binary) {
            ADD_FAILURE() << "HOTBOOT_BINARY is not set (ctest sets it)";
            return -1;
        }
        std::vector<std::string> words = {binary,      "run",
                                          "--package", (dir.path() / "P").string(),
                                          "--data",    (dir.path() / "W").string()};
        words.insert(words.end(), args.begin(), args.end());
        // The pointers refer to the buffers inside words, so words must not be changed or
        // destroyed before execv. The list is built before the fork, which leaves the child
        // nothing to allocate.
        std::vector<char*> argv;
        argv.reserve(words.size() + 1);
        for (std::string& word : words) argv.push_back(word.data());
        // execv finds the end of the list by this null pointer.
        argv.push_back(nullptr);
        int terminal = -1;
        // The child gets the new terminal as standard input, output and error, and the parent gets
        // the other end in `terminal`. No shell is involved, so the arguments need no quoting.
        const pid_t child = forkpty(&terminal, nullptr, nullptr, nullptr);
        if (child < 0) {
            ADD_FAILURE() << "forkpty failed: " << std::strerror(errno);
            return -1;
        }
        if (child == 0) {
            execv(argv[0], argv.data());
            // Reached only when execv fails. _exit skips the exit handlers and stream buffers
            // copied from the test process, which would otherwise run or be written twice; 127 is
            // the code a shell uses for a command it cannot find.
            _exit(127);
        }
        // Callers reuse one string for several runs, so the text of the last run must go first.
        output.clear();
        char buffer[4096];
        // Reads to the end before waiting for the child. The other way round, a child that fills
        // the terminal's buffer would block on its write while the parent blocks in waitpid.
        for (;;) {
            const ssize_t n = read(terminal, buffer, sizeof buffer);
            if (n > 0)
                output.append(buffer, static_cast<size_t>(n));
            else if (n < 0 && errno == EINTR)
                continue;
            else
                break;  // EIO once the child has closed the terminal
        }
        close(terminal);
        // The terminal turns each newline into a carriage return and a newline; removing the
        // former leaves the text as the program wrote it.
        std::erase(output, '\r');
        int status = 0;
        // Fetches the status and reaps the child, so no zombie is left behind.
        waitpid(child, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // Declared before server, which is initialised with release.path().
    Testing::TempDir content, release;
    App::ContentServer server;
};

TEST_F(RunOnTerminalTest, APersonSeesTheStepsAndWhatWasFetchedAndTheLogGoesToTheFile) {
    std::string shown;
    ASSERT_EQ(RunOnTerminal({"--log", logPath, "--start-at", "GetServerConfig", "--until",
                             "LoadAssetBundle", "--seconds", "20"},
                            shown),
              0)
        << shown;
    // The step names are padded to 21 columns: 15 characters and 6 blanks for GetServerConfig, 19
    // and 2 for DownLoadAssetBundle. Two of the lines stop before the figures, which vary between
    // runs.
    for (const char* line :
         {"GetServerConfig      reading the server configuration",
          "CompareMd5Config     comparing the local and the remote manifests",
          "DownLoadAssetBundle  downloading 2 archives (dll, ui) and the archive set",
          "LoadAssetBundle      downloaded ",
          "hotboot run: reached LoadAssetBundle, stopped after "})
        EXPECT_NE(shown.find(line), std::string::npos) << line << "\n" << shown;
    EXPECT_EQ(shown.find("[info]"), std::string::npos) << shown;
    EXPECT_NE(Log().find("ReadRemoteServerConfig + "), std::string::npos) << Log();

    // The same W again: nothing to download, which --until DownLoadAssetBundle hears at once.
    EXPECT_EQ(RunOnTerminal({"--start-at", "GetServerConfig", "--until", "DownLoadAssetBundle",
                             "--seconds", "20"},
                            shown),
              1);
    EXPECT_NE(shown.find("LoadAssetBundle      nothing to download"), std::string::npos) << shown;
    EXPECT_EQ(Count(shown, "went on past DownLoadAssetBundle"), 1u) << shown;
}

// The person's short lines take the log lines of the chosen level: warnings and errors unless
// asked otherwise. This release names no game server, which is no error: the guest identity step
// is an info line, on the terminal only when info lines are asked for.
TEST_F(RunOnTerminalTest, TheLogLevelChoosesWhichLogLinesJoinThePersonsLines) {
    WriteFile(dir.path() / "P" / "LoadingUI.prefab.json",
              R"({"name":"Mine","children":[{"name":"ImageBg"}]})");
    // On the terminal a log line starts with "warning: " or "info: ", while the file uses "[warn]"
    // and "[info]". The checks below look for both forms, each in its own place.
    const std::string warning = "warning: LoadingUI: the loading screen's template has no object";
    const std::string info =
        "info: Qelvan_SDK \xEF\xBC\x9A"
        "OnChangeGameStep:CompareMd5Config";
    const std::string guest = "no guest identity";
    struct Case {
        std::vector<std::string> level;
        bool warning, info;
    };
    const Case cases[] = {
        {{}, true, false},
        {{"--log-level", "error"}, false, false},
        {{"--log-level", "info"}, true, true},
    };
    for (const Case& c : cases) {
        // A level is given as the pair option and value, so index 1 is the value; the empty case
        // has to be told apart before it is read.
        SCOPED_TRACE(c.level.empty() ? "no level" : c.level[1]);
        // A W filled by an earlier case could leave nothing to download, and then
        // DownLoadAssetBundle would be passed by and the exit code would be 1.
        std::filesystem::remove_all(dir.path() / "W");
        std::filesystem::remove(logPath);
        std::vector<std::string> args = {"--log",           logPath,   "--start-at",
                                         "GetServerConfig", "--until", "DownLoadAssetBundle",
                                         "--seconds",       "20"};
        args.insert(args.end(), c.level.begin(), c.level.end());
        std::string shown;
        ASSERT_EQ(RunOnTerminal(args, shown), 0) << shown;
        EXPECT_NE(shown.find("CompareMd5Config     comparing the local and the remote manifests"),
                  std::string::npos)
            << "the report's own lines stay\n"
            << shown;
        EXPECT_EQ(shown.find(warning) != std::string::npos, c.warning) << shown;
        EXPECT_EQ(shown.find(info) != std::string::npos, c.info) << shown;
        // The guest identity line is an info line, so it is expected under the same condition as
        // the step line above.
        EXPECT_EQ(shown.find(guest) != std::string::npos, c.info) << shown;
        // Must hold at the default level too, where errors would be shown: a release without a
        // game server is not to be reported as an error.
        EXPECT_EQ(shown.find("error: "), std::string::npos) << shown;
        EXPECT_EQ(shown.find("[info]"), std::string::npos) << shown;
        const std::string log = Log();
        // The file gets the line once whatever the level on the terminal, which is why the log is
        // removed before each case.
        EXPECT_EQ(Count(log, guest), 1u) << log;
        EXPECT_NE(log.find("[info] Qelvan_SDK \xEF\xBC\x9A"
                           "LoadingUI: no guest identity is asked for"),
                  std::string::npos)
            << log;
        EXPECT_NE(log.find("[warn] LoadingUI: the loading screen's template has no object"),
                  std::string::npos)
            << log;
    }
}

// With --no-tty and no --log, the log lines appear on the terminal in the file's "[info]" form,
// and the short report for a person is gone. Both are checked, since either could change without
// the other.
TEST_F(RunOnTerminalTest, NoTtyWritesPlainLogLinesOnTheTerminal) {
    std::string shown;
    EXPECT_EQ(RunOnTerminal({"--no-tty", "--start-at", "GetServerConfig", "--until",
                             "CompareMd5Config", "--seconds", "20"},
                            shown),
              0)
        << shown;
    EXPECT_NE(shown.find("[info] Qelvan_SDK \xEF\xBC\x9A"
                         "OnChangeGameStep:GetServerConfig"),
              std::string::npos)
        << shown;
    EXPECT_EQ(shown.find("reading the server configuration"), std::string::npos) << shown;
}

}  // namespace
