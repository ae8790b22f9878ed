/*
 * Checks the Platform class from its constructor options to what it reports: absolute folder
 * paths, normalized language tags, opened or refused URLs, and random ints. The fixture moves each
 * of its tests into its own folder, and several URL tests swap PATH for a fake handler or an empty
 * folder. A fake handler has to be installed before OpenURL is called; it writes what it was given
 * into a FIFO, and reading that report waits for the handler to finish and closes the descriptor.
 * Log lines are checked through a LogCapture that must exist before the call whose lines it is to
 * catch.
 */
#include "engine/runtime/Platform.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/Log.h"
#include "engine/core/LogText.h"
#include "tests/support/LinkCases.h"
#include "tests/support/TestFiles.h"

namespace Engine {
namespace {

namespace fs = std::filesystem;

// A fresh folder per test that is also the current folder while the test runs, so relative
// paths have a known meaning; PATH is restored afterwards because OpenURL tests replace it.
class PlatformTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Saved before the switch, since afterwards the starting folder could no longer be asked
        // for.
        _oldCwd = fs::current_path();
        fs::current_path(_temp.path());
        _dir = fs::current_path();  // getcwd's spelling, symlinks resolved
        if (const char* path = std::getenv("PATH")) _oldPath = path;
    }
    void TearDown() override {
        ::setenv("PATH", _oldPath.c_str(), 1);
        // TearDown runs before the fixture's members are destroyed, so the process has already
        // left the folder when _temp goes away.
        fs::current_path(_oldCwd);
    }

    // Puts a fake xdg-open first on PATH that reports its arguments and where its standard
    // streams point into a FIFO; returns the FIFO's read end (non-blocking).
    int InstallFakeHandler() {
        const fs::path bin = _dir / "bin";
        fs::create_directory(bin);
        const fs::path fifo = _dir / "report.fifo";
        // The FIFO has to exist before the script runs: the shell's redirection would otherwise
        // create a plain file of that name, and the reader would have nothing to wait on.
        EXPECT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        const fs::path script = bin / "xdg-open";
        // The script holds the FIFO open on descriptor 3 from its first command until it exits, so
        // the reader meets end of file once, after the whole report. Inside the command
        // substitution $$ is still the script's own process id, so readlink shows the streams the
        // script was started with and not the substitution's pipe.
        Testing::WriteFile(script,
                           "#!/bin/sh\n"
                           "exec 3>'" +
                               fifo.string() +
                               "'\n"
                               "printf 'argc=%s\\n' \"$#\" >&3\n"
                               "printf 'arg=%s\\n' \"$1\" >&3\n"
                               "for fd in 0 1 2; do\n"
                               "  printf 'fd%s=%s\\n' $fd \"$(readlink /proc/$$/fd/$fd)\" >&3\n"
                               "done\n");
        // The PATH lookup takes only executable files, and a newly written file need not be one.
        fs::permissions(script, fs::perms::owner_all);
        ::setenv("PATH", (bin.string() + ":/usr/bin:/bin").c_str(), 1);
        // The read end is opened before any writer exists. O_NONBLOCK lets that return at once
        // instead of waiting for a writer, and a reader being there means the script's own open
        // does not block either. O_CLOEXEC keeps this descriptor out of the started handler.
        const int fd = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        EXPECT_GE(fd, 0);
        return fd;
    }

    // Reads from the FIFO until every writer has closed it (or a generous deadline passes, which
    // only happens when the handler never ran).
    static std::string ReadReport(int fd) {
        std::string text;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline) {
            pollfd entry{fd, POLLIN, 0};
            // A timeout or an interrupted poll only leads back to the deadline check. The
            // one-second wait keeps the loop from spinning while the handler is still starting.
            if (::poll(&entry, 1, 1000) <= 0) continue;
            char buffer[512];
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n > 0) {
                // The report can arrive in pieces, as the script writes it with several printf
                // calls, so it is gathered until end of file.
                text.append(buffer, static_cast<size_t>(n));
                continue;
            }
            if (n == 0) break;  // all writers gone
        }
        ::close(fd);
        return text;
    }

    Testing::TempDir _temp;
    // The base for every expected path. Taking it from current_path and not from _temp.path()
    // avoids a mismatch when the temporary folder is reached through a symlink.
    fs::path _dir;
    fs::path _oldCwd;
    std::string _oldPath;
};

TEST_F(PlatformTest, DirectoriesAreAbsoluteAndHaveNoTrailingSeparator) {
    const std::string cwd = _dir.string();
    struct Case {
        fs::path given;
        std::string expected;
    };
    // Relative paths are joined to the current folder, then dots, doubled slashes and trailing
    // slashes go. For example "/opt/./game/../W" loses the dot, and ".." cancels "game", leaving
    // "/opt/W". An empty path means the current folder, and the root keeps its single slash, even
    // for "/..". The test creates none of these folders, so the result must not depend on their
    // existing.
    const std::vector<Case> cases = {
        {"W", cwd + "/W"},
        {"W/", cwd + "/W"},
        {"./W//", cwd + "/W"},
        {"W//sub/", cwd + "/W/sub"},
        {"W/sub/..", cwd + "/W"},
        {"../" + _dir.filename().string() + "/P", cwd + "/P"},
        {".", cwd},
        {"", cwd},
        {"/opt/game/W/", "/opt/game/W"},
        {"/opt/./game/../W", "/opt/W"},
        {"//opt//W//", "/opt/W"},
        {"/", "/"},
        {"/..", "/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("given \"" + c.given.string() + "\"");
        // Both options get the same input, so one table proves that the two folders follow the
        // same rules.
        Platform platform({.dataDir = c.given, .packageDir = c.given});
        EXPECT_EQ(platform.DataPath(), c.expected);
        EXPECT_EQ(platform.PackagePath(), c.expected);
    }
}

TEST_F(PlatformTest, KeepsThePlatformAndTheTwoFoldersApart) {
    Platform platform(
        {.platform = RuntimePlatform::Android, .dataDir = "W/", .packageDir = "/pkg/P/"});
    EXPECT_EQ(platform.platform(), RuntimePlatform::Android);
    EXPECT_EQ(platform.DataPath(), _dir.string() + "/W");
    EXPECT_EQ(platform.PackagePath(), "/pkg/P");
    // Desktop is the platform when the options name none.
    EXPECT_EQ(Platform({}).platform(), RuntimePlatform::Desktop);
}

TEST(RuntimePlatformText, ParsesOnlyTheExactNames) {
    // Matching is by exact case and length. The entry of 8 characters is the 7 letters of
    // "android" plus a NUL, which a comparison that stops at the NUL would wrongly accept.
    const std::vector<std::pair<std::string_view, std::optional<RuntimePlatform>>> cases = {
        {"desktop", RuntimePlatform::Desktop},
        {"android", RuntimePlatform::Android},
        {"Android", std::nullopt},
        {"DESKTOP", std::nullopt},
        {" android", std::nullopt},
        {"android ", std::nullopt},
        {std::string_view("android\0", 8), std::nullopt},
        {"ios", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE("\"" + std::string(text) + "\"");
        EXPECT_EQ(ParseRuntimePlatform(text), expected);
    }
    // The round trip keeps ToString and ParseRuntimePlatform in step; a new platform has to be
    // added to this list to be covered.
    for (RuntimePlatform platform : {RuntimePlatform::Desktop, RuntimePlatform::Android})
        EXPECT_EQ(ParseRuntimePlatform(ToString(platform)), platform);
    EXPECT_EQ(ToString(RuntimePlatform::Desktop), "desktop");
    EXPECT_EQ(ToString(RuntimePlatform::Android), "android");
}

// Tags and locale names come to one spelling; anything else (a path, a bare "C") is no tag, so a
// tag is always safe as a file name.
TEST(LanguageTagText, LocaleNamesAndTagsComeToOneSpellingAndOthersAreNone) {
    // The language part becomes lower case, a four-letter script gets a capital, and a two-letter
    // region becomes upper case; whatever follows "." or "@" is dropped, so "sr_RS@latin" gives
    // "sr-RS". The two long entries differ by one letter: 2 + 9 + 9 + 9 + 6 is 35 and passes, 36
    // does not, though each subtag is short enough by itself.
    const std::vector<std::pair<std::string_view, std::optional<std::string>>> cases = {
        {"zh", "zh"},
        {"ZH", "zh"},
        {"zh_TW.UTF-8", "zh-TW"},
        {"zh-tw", "zh-TW"},
        {"zh-hant-tw", "zh-Hant-TW"},
        {"sr_RS@latin", "sr-RS"},
        {"es-419", "es-419"},
        {"fil", "fil"},
        {"de_DE.UTF-8@euro", "de-DE"},
        {"C", std::nullopt},
        {"C.UTF-8", std::nullopt},
        {"POSIX", std::nullopt},
        {"", std::nullopt},
        {"e", std::nullopt},
        {"en-", std::nullopt},
        {"-en", std::nullopt},
        {"en--US", std::nullopt},
        {"12", std::nullopt},
        {"../etc", std::nullopt},
        {"en/../../x", std::nullopt},
        {"en US", std::nullopt},
        {"en-abcdefghi", std::nullopt},  // a subtag of 9
        {"en-aaaaaaaa-bbbbbbbb-cccccccc-ddddd", "en-aaaaaaaa-bbbbbbbb-cccccccc-ddddd"},  // 35
        {std::string_view("en\0", 3), std::nullopt},
        {"en-aaaaaaaa-bbbbbbbb-cccccccc-dddddd", std::nullopt},  // 36 characters
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(Quoted(text));
        EXPECT_EQ(NormalizeLanguageTag(text), expected);
    }
}

// The locale gives the language a platform reports; a choice stands beside it and only a tag
// can be chosen.
TEST(PlatformLanguage, TheLocaleAndTheChoiceAreKeptApart) {
    // A locale that names no language gives an empty string and not a fallback such as "en", so
    // callers have to handle the empty case.
    const std::vector<std::pair<std::string, std::string>> locales = {
        {"fr_CA.UTF-8", "fr-CA"}, {"C.UTF-8", ""}, {"POSIX", ""}, {"", ""}};
    for (const auto& [locale, language] : locales) {
        SCOPED_TRACE(Quoted(locale));
        Platform platform({.locale = locale});
        EXPECT_EQ(platform.LocaleLanguage(), language);
        EXPECT_EQ(platform.ChosenLanguage(), "");
    }
    Platform platform({.locale = "fr_FR.UTF-8"});
    // The choice is normalized like a locale, so "zh_tw" is stored as "zh-TW". A refused text
    // returns false and leaves the earlier choice standing.
    EXPECT_TRUE(platform.ChooseLanguage("zh_tw"));
    EXPECT_EQ(platform.ChosenLanguage(), "zh-TW");
    EXPECT_FALSE(platform.ChooseLanguage("../x"));
    EXPECT_EQ(platform.ChosenLanguage(), "zh-TW") << "a text that is no tag chooses nothing";
    EXPECT_EQ(platform.LocaleLanguage(), "fr-FR");
}

TEST_F(PlatformTest, OpenUrlWithLaunchingOffOnlyLogs) {
    // With nothing on PATH, any attempt to start the handler would log an error.
    fs::create_directory(_dir / "empty");
    ::setenv("PATH", (_dir / "empty").c_str(), 1);
    LogCapture capture;
    Platform platform({.launchUrlHandler = false});
    platform.OpenURL("https://example.test/store?id=1", UrlKind::Web);
    platform.OpenURL("", UrlKind::Web);
    // The line is logged for each call, even for an empty URL, and that URL counts as no error.
    EXPECT_EQ(capture.Infos(), (std::vector<std::string>{
                                   "OpenURL: https://example.test/store?id=1",
                                   "OpenURL: ",
                               }));
    EXPECT_TRUE(capture.Errors().empty());
}

TEST_F(PlatformTest, AServersUrlOpensOnlyAsAnHttpOrHttpsLinkWithOneErrorLineForOthers) {
    const int report = InstallFakeHandler();
    ASSERT_GE(report, 0);
    struct Case {
        std::string url;
        std::string error;
    };
    // Each error is only the start of the expected line, so some are cut short. The URL with a NUL
    // is built with its length, 21 characters up to the slash plus the NUL and the "x", because a
    // plain literal would end at the NUL. Control characters must appear escaped in the log, which
    // keeps the error on one line.
    const Case cases[] = {
        {"file:///etc/passwd", R"("file:///etc/passwd": it is not an http or https URL)"},
        {"/etc/passwd", R"("/etc/passwd": it is not an http or https URL)"},
        // A link the game may open is still no web link.
        {"mailto:a@example.test", R"("mailto:a@example.test": it is not an http or https URL)"},
        {"market://details?id=x", R"("market://details?id=x": it is not an http or https URL)"},
        {"intent://scan#Intent;end", R"("intent://scan#Intent;end": it is not an http or)"},
        {"--help", R"("--help": it is not an http or https URL)"},
        {"https://", R"("https://": it has no host after its scheme)"},
        {std::string("https://example.test/\0x", 23), R"("https://example.test/\x00x": it holds)"},
        {"https://example.test/\nx", R"("https://example.test/\x0Ax": it holds a control)"},
    };
    // A refusal must not depend on whether launching is on, so the same table runs both ways.
    for (const bool launching : {false, true}) {
        Platform platform({.launchUrlHandler = launching});
        for (const Case& c : cases) {
            SCOPED_TRACE(c.url);
            LogCapture capture;
            platform.OpenURL(c.url, UrlKind::Web);
            ASSERT_EQ(capture.Errors().size(), 1u);
            EXPECT_TRUE(capture.Errors()[0].starts_with("OpenURL: not opening " + c.error))
                << capture.Errors()[0];
            EXPECT_TRUE(capture.Errors()[0].ends_with("; only http and https links are opened"));
        }
    }
    // The scheme is matched in any case, yet the URL is passed on as written. Had an earlier URL
    // been launched, its lines would show up in this same FIFO and the comparison would fail.
    Platform platform({});
    platform.OpenURL("HTTPS://example.test/ok", UrlKind::Web);
    // Only the last URL reaches the handler.
    EXPECT_EQ(ReadReport(report),
              "argc=1\narg=HTTPS://example.test/ok\n"
              "fd0=/dev/null\nfd1=/dev/null\nfd2=/dev/null\n");
}

TEST_F(PlatformTest, OpenUrlHandsTheUrlVerbatimAsOneArgumentWithQuietStreams) {
    const int report = InstallFakeHandler();
    ASSERT_GE(report, 0);
    LogCapture capture;
    Platform platform({});
    // Shell syntax in the URL proves that no shell stands between us and the handler.
    const std::string url = "https://example.test/a b?x=1&y=$(echo no);`echo no` 'q' \"dq\" *";
    platform.OpenURL(url, UrlKind::Web);
    EXPECT_EQ(ReadReport(report),
              "argc=1\narg=" + url + "\nfd0=/dev/null\nfd1=/dev/null\nfd2=/dev/null\n");
    EXPECT_EQ(capture.Infos(), std::vector<std::string>{"OpenURL: " + url});
    EXPECT_TRUE(capture.Errors().empty());
}

// The game's links: each of the table opens or is refused with one line naming its scheme, with
// launching off and on; an opened one reaches the handler as it was given.
TEST_F(PlatformTest, AGamesLinkOpensWithALinkSchemeAndIsRefusedWithItsSchemeNamedOtherwise) {
    const int report = InstallFakeHandler();
    ASSERT_GE(report, 0);
    // This pass covers the whole table without starting anything. The OpenURL line is expected for
    // refused links too, so the log shows what was asked for either way.
    Platform quiet({.launchUrlHandler = false});
    for (const Testing::LinkCase& c : Testing::LinkCases()) {
        SCOPED_TRACE(Quoted(c.url));
        LogCapture capture;
        quiet.OpenURL(c.url, UrlKind::Link);
        EXPECT_EQ(capture.Infos(), std::vector<std::string>{LogLine("OpenURL: " + c.url)});
        EXPECT_TRUE(Testing::MatchesLinkCase(c, capture.Errors()))
            << ::testing::PrintToString(capture.Errors());
    }
    Platform launching({});
    for (const Testing::LinkCase& c : Testing::LinkCases()) {
        // Links that open are skipped here, since each would start the fake handler and mix its
        // report with that of the last link.
        if (!c.refusal) continue;
        SCOPED_TRACE(Quoted(c.url));
        LogCapture capture;
        launching.OpenURL(c.url, UrlKind::Link);
        EXPECT_TRUE(Testing::MatchesLinkCase(c, capture.Errors()))
            << ::testing::PrintToString(capture.Errors());
    }
    // Only this link reaches the handler, verbatim, as its one argument.
    const std::string link = "mailto:support@example.test?subject=Hi%20there&body=a b";
    launching.OpenURL(link, UrlKind::Link);
    EXPECT_EQ(ReadReport(report),
              "argc=1\narg=" + link + "\nfd0=/dev/null\nfd1=/dev/null\nfd2=/dev/null\n");
}

// A setting adds schemes in any case; one never opened, or no scheme's name, stays out.
TEST_F(PlatformTest, TheSettingsAddLinkSchemesButNeverOneThatIsNeverOpened) {
    // Captured from before the constructor, because that is where unusable schemes are reported.
    LogCapture capture;
    Platform platform({.launchUrlHandler = false,
                       .extraLinkSchemes = {"ITMS-Apps", "file", "mailto:", "tel", "javascript"}});
    ASSERT_EQ(capture.Errors().size(), 3u) << ::testing::PrintToString(capture.Errors());
    EXPECT_NE(capture.Errors()[0].find(R"(the link scheme "file" is left out: it is never opened)"),
              std::string::npos)
        << capture.Errors()[0];
    EXPECT_NE(capture.Errors()[1].find("is not a scheme's name"), std::string::npos);
    EXPECT_NE(capture.Errors()[2].find(R"("javascript" is left out)"), std::string::npos);
    // The built-in schemes come first and added ones follow in lower case. "tel" was already
    // there, so it is neither repeated nor reported, which leaves three errors for five entries.
    EXPECT_EQ(platform.LinkSchemes(), (std::vector<std::string>{"http", "https", "mailto", "tel",
                                                                "sms", "market", "itms-apps"}));
    capture.Clear();
    platform.OpenURL("itms-apps://apps.apple.com/app/id1", UrlKind::Link);
    platform.OpenURL("file:///etc/passwd", UrlKind::Link);
    platform.OpenURL("javascript:alert(1)", UrlKind::Link);
    // Three links were opened and two errors are expected, so the added scheme passed without one.
    ASSERT_EQ(capture.Errors().size(), 2u) << ::testing::PrintToString(capture.Errors());
    EXPECT_NE(capture.Errors()[0].find(R"(scheme "file", which is never opened)"),
              std::string::npos);
    EXPECT_NE(capture.Errors()[1].find(R"(scheme "javascript", which is never opened)"),
              std::string::npos);
    // A server's URL keeps to web links whatever the link schemes are.
    capture.Clear();
    platform.OpenURL("itms-apps://apps.apple.com/app/id1", UrlKind::Web);
    EXPECT_EQ(capture.Errors().size(), 1u);
}

TEST_F(PlatformTest, OpenUrlWithoutAHandlerOnPathLogsOneError) {
    fs::create_directory(_dir / "empty");
    ::setenv("PATH", (_dir / "empty").c_str(), 1);
    LogCapture capture;
    Platform platform({});
    platform.OpenURL("https://example.test/", UrlKind::Web);
    // The error is checked right after the call, so a missing handler has to be reported before
    // OpenURL returns and not later from another thread or process.
    ASSERT_EQ(capture.Errors().size(), 1u);
    EXPECT_NE(capture.Errors()[0].find("xdg-open was not found on PATH"), std::string::npos);
    EXPECT_EQ(capture.Infos(), std::vector<std::string>{"OpenURL: https://example.test/"});
}

// With PATH holding no handler, an attempt to launch would log the error the previous test
// expects. No error therefore means that the empty URL was dropped before any lookup.
TEST_F(PlatformTest, OpenUrlWithAnEmptyUrlStartsNothing) {
    fs::create_directory(_dir / "empty");
    ::setenv("PATH", (_dir / "empty").c_str(), 1);
    LogCapture capture;
    Platform platform({});
    platform.OpenURL("", UrlKind::Web);
    EXPECT_EQ(capture.Infos(), std::vector<std::string>{"OpenURL: "});
    EXPECT_TRUE(capture.Errors().empty());
}

TEST(PlatformRandom, StaysInRangeAndReachesBothEnds) {
    Platform platform({.randomSeed = 7});
    struct Case {
        int min;
        int max;
    };
    // The maximum is exclusive, so 0..1 can only give 0 and INT_MAX - 2..INT_MAX gives two values.
    // The last case spans 4294967295 values, more than an int can hold, which catches overflow in
    // the range arithmetic.
    for (const Case c : {Case{0, 1}, Case{-3, 3}, Case{INT_MAX - 2, INT_MAX},
                         Case{INT_MIN, INT_MIN + 2}, Case{INT_MIN, INT_MAX}}) {
        SCOPED_TRACE(std::to_string(c.min) + ".." + std::to_string(c.max));
        std::set<int> seen;
        for (int i = 0; i < 2000; ++i) {
            const int value = platform.RandomRange(c.min, c.max);
            ASSERT_GE(value, c.min);
            ASSERT_LT(value, c.max);
            seen.insert(value);
        }
        // Widened before subtracting, since INT_MAX - INT_MIN overflows an int.
        const int64_t span = static_cast<int64_t>(c.max) - c.min;
        if (span <= 6) {
            EXPECT_EQ(static_cast<int64_t>(seen.size()), span) << "every value is reachable";
        } else {
            // Among some 4.29 billion values, 2000 draws are expected to collide about 0.0005
            // times, so a limit of 1990 only fails when the draws cover a small part of the range.
            EXPECT_GT(seen.size(), 1990u) << "a full-width range hardly repeats";
        }
    }
}

TEST(PlatformRandom, AnEmptyOrInvertedRangeGivesTheMinimum) {
    Platform platform({.randomSeed = 1});
    // With an exclusive maximum 5..5 holds no value at all; callers get the minimum back instead
    // of a failure, and the same goes for a maximum below the minimum.
    EXPECT_EQ(platform.RandomRange(5, 5), 5);
    EXPECT_EQ(platform.RandomRange(7, 3), 7);
    EXPECT_EQ(platform.RandomRange(INT_MAX, INT_MIN), INT_MAX);
    EXPECT_EQ(platform.RandomRange(-1, -1), -1);
}

TEST(PlatformRandom, IsUniform) {
    Platform platform({.randomSeed = 2024});
    std::map<int, int> counts;
    constexpr int Draws = 60000;
    for (int i = 0; i < Draws; ++i) ++counts[platform.RandomRange(10, 16)];
    // The values are 10 to 15. The count is asserted first because a value never drawn has no
    // entry in the map, and the loop below would pass over it. The tolerance of 500 is about five
    // and a half standard deviations.
    ASSERT_EQ(counts.size(), 6u);
    // 10000 expected per bucket; the standard deviation is about 91.
    for (const auto& [value, count] : counts) EXPECT_NEAR(count, Draws / 6.0, 500) << value;
}

TEST(PlatformRandom, ASeedFixesTheSequence) {
    // Each call builds its own Platform, so a sequence starts from its seed and nothing carries
    // over from earlier draws.
    auto draws = [](std::optional<uint64_t> seed) {
        Platform platform({.randomSeed = seed});
        std::vector<int> out(32);
        for (int& value : out) value = platform.RandomRange(0, 1000000);
        return out;
    };
    EXPECT_EQ(draws(42), draws(42));
    EXPECT_NE(draws(42), draws(43));
    EXPECT_NE(draws(std::nullopt), draws(std::nullopt)) << "unseeded runs differ";

    // Pinned so that a recorded seed replays the same way on every build and standard library.
    Platform pinned({.randomSeed = 1});
    std::vector<int> first(5);
    for (int& value : first) value = pinned.RandomRange(0, 100);
    // These numbers depend on both the generator and the way a draw is mapped onto the range.
    // Changing either breaks the replay of recorded seeds, even if the results stay uniform.
    EXPECT_EQ(first, (std::vector<int>{28, 62, 30, 46, 84}));
}

}  // namespace
}  // namespace Engine
