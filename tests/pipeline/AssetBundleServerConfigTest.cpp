/*
 * Exercises the configuration step of the download pipeline against a content server. The step
 * reads the package's channel file, which may move the base URL, then an optional local copy, then
 * the remote ServerConfig.json, whose content decides which name is pushed into `steps`. A test
 * puts files and faults in place, starts the read, and pumps frames until a log line, an error or
 * a step appears. Retry waits run on the manual game clock, so they pass only as the test moves
 * frames or seconds. The last test calls the record reader directly, without a fixture or server.
 */
#include <gtest/gtest.h>

#include "boot/TimerMgr.h"
#include "engine/io/HttpService.h"
#include "pipeline/DownLoadManager.h"
#include "tests/pipeline/PipelineFixture.h"

namespace {

using Testing::WriteFile;

using Downloader::TimerMgr;

class AssetBundleServerConfigTest : public Testing::PipelineTest {
public:
    // Initial comes first because it replaces the stage: the pointer from ServerConfig() must be
    // fetched after it, or the read would belong to the stage being dropped. Calling Start again
    // in one test therefore also discards a retry that is still pending. It does not empty `steps`
    // or `log`, so loops that compare them exactly clear them first.
    void Start() {
        Initial();
        TimerMgr::Run(Mgr().ServerConfig()->ReadServerConfig());
    }
};

TEST_F(AssetBundleServerConfigTest, ReadsChannelThenRemoteAndRaisesTheNextStepAFrameLater) {
    PackageChannel(base);
    ServeConfig();
    Start();
    // The pump stops as soon as the configuration text is logged, before the next frame runs. That
    // makes the empty check on `steps` meaningful, and the single frame after it must then bring
    // the step.
    ASSERT_TRUE(PumpUntil([&] { return log.Contains("RemoteServerConfig:"); }));
    EXPECT_TRUE(steps.empty()) << "the step comes one frame after the text";
    clock().Frame();
    EXPECT_EQ(steps, std::vector<std::string>{"CompareMd5Config"});

    const std::string cdn = P().string() + "/cdn_config.json";
    const auto infos = log.Infos();
    // An assertion that ends the test, because the lines below index up to infos[6] and would read
    // past the end of a shorter log.
    ASSERT_GE(infos.size(), 7u);
    EXPECT_EQ(infos[0], "ReadLocalCdnConfig + " + cdn);
    EXPECT_EQ(infos[1],
              R"(LocalCdnConfig:{"channelId":"ch7","cdnExtend":"x","cdnUrl":")" + base + "\"}");
    EXPECT_EQ(infos[2], "channelId:ch7");
    EXPECT_EQ(infos[3], "AssetBundleMgr.Instance.PathConfig.GetStrServerConfigPath:" + base);
    EXPECT_EQ(infos[4], "ReadRemoteServerConfig + " + base + "/ServerConfig.json");
    EXPECT_TRUE(infos[5].starts_with("Releases are not verified: the package has no release.pub"))
        << "an unsigned package says so once, when its first answer arrives";
    EXPECT_TRUE(infos[6].starts_with("RemoteServerConfig:{\"version\":\"v1\""));
    EXPECT_FALSE(log.Contains("ReadLocalServerConfig")) << "no local copy: no read, no line";
    EXPECT_TRUE(log.Errors().empty());

    auto* stage = Mgr().ServerConfig();
    EXPECT_EQ(stage->GetChannelId(), "ch7");
    ASSERT_TRUE(stage->RemoteServerConfig());
    // The stage and the path configuration hold equal records at different addresses, so each has
    // a copy of its own and replacing one does not alter the other.
    EXPECT_EQ(*stage->RemoteServerConfig(), *Mgr().PathConfig()->RemoteAssetBundleConfig);
    EXPECT_NE(&*stage->RemoteServerConfig(), &*Mgr().PathConfig()->RemoteAssetBundleConfig);
    EXPECT_EQ(Mgr().PathConfig()->strRemoteMD5Path(), base + "/v1/MD5/MD5Diff.json");
}

// The list is cut at commas and a piece must equal "3" exactly. "1,3" gives "1" and "3" and forces
// the update; "13" merely contains the digit, and "1, 3" gives " 3", whose space is not trimmed,
// so both go on to the MD5 comparison. An empty or absent list matches nothing.
TEST_F(AssetBundleServerConfigTest, UpdateListDecidesTheForcedUpdateByWholePieces) {
    struct Case {
        std::string member;
        std::string expected;
    };
    const Case cases[] = {
        {R"(,"updateList":"3")", "forced update"},
        {R"(,"updateList":"1,3")", "forced update"},
        {R"(,"updateList":"13")", "CompareMd5Config"},
        {R"(,"updateList":"1, 3")", "CompareMd5Config"},
        {R"(,"updateList":"")", "CompareMd5Config"},
        {"", "CompareMd5Config"},
    };
    PackageChannel(base);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.member);
        // A step left from the previous case would make the vector two entries long and fail the
        // exact comparison below.
        steps.clear();
        ServeConfig(c.member);
        Start();
        ASSERT_TRUE(UntilSteps(1));
        EXPECT_EQ(steps, std::vector<std::string>{c.expected});
    }
}

// An empty cdnUrl is a valid answer that keeps the default base without an error, and a numeric
// channelId is accepted. A missing file, a missing cdnExtend, an unclosed object and an array at
// the root are each one error, and then neither the URL nor the channel id is taken, even when
// both could be read.
TEST_F(AssetBundleServerConfigTest, TheChannelFileMovesTheBaseOnlyWithAUsableCdnUrl) {
    struct Case {
        std::string channelFile;  // empty: no file
        std::string expectedBase;
        bool error;
    };
    const std::string fallback = Downloader::Path::DefaultServerConfigPath;
    const Case cases[] = {
        {R"({"channelId":"c","cdnExtend":"","cdnUrl":""})", fallback, false},
        {R"({"channelId":12,"cdnExtend":"","cdnUrl":"http://h/base/"})", "http://h/base/", false},
        {"", fallback, true},
        {R"({"channelId":"c","cdnUrl":"http://elsewhere"})", fallback, true},
        {R"({"channelId":"c","cdnExtend":"","cdnUrl":"http://elsewhere")", fallback, true},
        {R"(["http://elsewhere"])", fallback, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.channelFile);
        log.Clear();
        // The row without a file needs this: otherwise it would read the file that the row before
        // it wrote.
        std::filesystem::remove(P() / "cdn_config.json");
        if (!c.channelFile.empty()) WriteFile(P() / "cdn_config.json", c.channelFile);
        Initial();
        // Runs the channel read alone, so no remote request is made and the log holds only what
        // this read writes.
        TimerMgr::Run(Mgr().ServerConfig()->ReadLocalCdnConfig());
        // The first line only announces the read; the second carries its outcome. Waiting for both
        // keeps the checks below from looking at the base before the file has been handled.
        ASSERT_TRUE(PumpUntil(
            [&] { return log.Contains("ReadLocalCdnConfig") && log.Lines().size() >= 2; }));
        EXPECT_EQ(Mgr().PathConfig()->GetStrServerConfigPath(), c.expectedBase);
        EXPECT_EQ(Mgr().PathConfig()->strRemoteServerPath(), c.expectedBase + "/ServerConfig.json")
            << "a trailing slash gives a double slash, nothing is normalised";
        EXPECT_EQ(log.Errors().size(), c.error ? 1u : 0u);
        if (c.error) {
            EXPECT_TRUE(log.Errors()[0].starts_with("Get local Channel error." + P().string() +
                                                    "/cdn_config.json"));
            EXPECT_FALSE(Mgr().ServerConfig()->GetChannelId()) << "nothing of a bad file is used";
        }
    }
    EXPECT_EQ(Mgr().ServerConfig()->GetChannelId(), std::nullopt);
}

TEST_F(AssetBundleServerConfigTest, ALocalCopyIsReadWhenPresentAndIgnoredWhenBroken) {
    PackageChannel(base);
    ServeConfig();
    // This copy has no resurl and is still accepted, while a remote file without one is refused. A
    // null updateList reads the same as an absent one.
    WriteFile(W() / "ServerConfig.json", R"({"version":"local","updateList":null})");
    Start();
    ASSERT_TRUE(UntilSteps(1));
    // Index 4 is where the remote read is announced when there is no local copy, so the local read
    // comes after the channel's lines and before the remote request.
    EXPECT_EQ(log.Infos().at(4),
              "ReadLocalServerConfig + file://" + W().string() + "/ServerConfig.json");
    ASSERT_TRUE(Mgr().ServerConfig()->LocalServerConfig());
    EXPECT_EQ(Mgr().ServerConfig()->LocalServerConfig()->version, "local");
    EXPECT_EQ(Mgr().ServerConfig()->LocalServerConfig()->updateList, std::nullopt);

    steps.clear();
    // A version of the wrong type drops the local record and logs one error, yet the step still
    // arrives, because the remote file alone decides it. The log is not cleared in between, so the
    // count of one also shows that the first pass logged no error.
    WriteFile(W() / "ServerConfig.json", R"({"version":5})");
    Start();
    ASSERT_TRUE(UntilSteps(1));
    EXPECT_FALSE(Mgr().ServerConfig()->LocalServerConfig());
    ASSERT_EQ(log.Errors().size(), 1u);
    EXPECT_NE(log.Errors()[0].find("version: expected a string, found a number"), std::string::npos)
        << log.Errors()[0];
}

TEST_F(AssetBundleServerConfigTest, ARemoteFailureIsRetriedEveryFiveSecondsOfGameTime) {
    PackageChannel(base);
    ServeConfig();
    // First an error status with a page (which is no configuration and is not decoded), then a
    // configuration member of the wrong type, then the real file.
    server.SetFaults({StatusFault("/ServerConfig.json", 404, 1)});
    Start();
    ASSERT_TRUE(PumpUntil([&] { return log.Errors().size() == 1; }));
    EXPECT_EQ(log.Errors()[0], "Get remote server config error." + base +
                                   "/ServerConfig.json: the server answered HTTP/1.1 404 Not "
                                   "Found; retrying in 5 s");

    // The bad file replaces the good one while the first retry is still waiting, so the second
    // attempt gets an HTTP success whose content cannot be decoded. That must lead to a retry just
    // as the 404 did.
    WriteFile(release.path() / "ServerConfig.json", R"({"version":["v1"]})");
    // Stops at 4.9 s of the 5 s wait, where the request count must still be 1. The frames pumped
    // next carry game time over the remaining 0.1 s.
    clock().Seconds(5 - 0.1);
    EXPECT_EQ(RequestsFor("/ServerConfig.json"), 1u) << "one frame early: no retry yet";
    ASSERT_TRUE(PumpUntil([&] { return log.Errors().size() == 2; }));
    EXPECT_NE(log.Errors()[1].find("version: expected a string, found an array"),
              std::string::npos);
    EXPECT_TRUE(steps.empty());

    ServeConfig();
    // The wait after a second failure may be longer than 5 s; the frames that UntilSteps pumps
    // make up the rest.
    clock().Seconds(5);
    ASSERT_TRUE(UntilSteps(1));
    EXPECT_EQ(steps, std::vector<std::string>{"CompareMd5Config"});
    // One request for the 404, one for the wrong type and one for the good file.
    EXPECT_EQ(RequestsFor("/ServerConfig.json"), 3u);
}

// A configuration server that takes the request and then says nothing (a connection dropped on
// the way, as when a phone changes networks): the read ends at the download settings' no-progress
// time-out, measured on the transport's clock, with a line that says so, and is retried like any
// failed read.
TEST_F(AssetBundleServerConfigTest, ASilentConfigurationServerTimesOutAndIsRetried) {
    // The transport gets a manual clock of its own, separate from the game clock: the silence is
    // measured on this one, the wait before the retry on the other.
    auto netClock = std::make_shared<Engine::ManualHttpClock>();
    runtime().Service<Engine::HttpService>().SetClock(netClock);
    PackageChannel(base);
    ServeConfig();
    auto silent = App::ParseFault("/ServerConfig.json:delay=3600000");
    ASSERT_TRUE(silent) << silent.error();
    server.SetFaults({*silent});
    Start();
    ASSERT_TRUE(PumpUntil([&] { return log.Contains("ReadRemoteServerConfig + "); }));
    // The clock may only be moved once the network thread has begun to measure. An earlier jump
    // would fall before the start of the silence, and the time-out would not be reached.
    ASSERT_TRUE(netClock->AwaitRead()) << "the network thread has started the silence clock";
    // One millisecond past the configured limit, which the error line below reports as 20000 ms.
    netClock->Advance(Downloader::DownLoadManager::Instance().Settings.requestTimeout +
                      std::chrono::milliseconds(1));
    ASSERT_TRUE(PumpUntil([&] { return log.Errors().size() == 1; }));
    const std::string line = log.Errors()[0];
    EXPECT_TRUE(line.starts_with("Get remote server config error." + base +
                                 "/ServerConfig.json: no data arrived for 20000 ms, the "
                                 "no-progress time-out, so the transfer was given up"))
        << line;
    EXPECT_NE(line.find("check the network connection"), std::string::npos) << line;
    EXPECT_TRUE(line.ends_with("; retrying in 5 s")) << line;
    EXPECT_TRUE(steps.empty());

    // The server answers from now on (the silent request may reach its handler only now, so a
    // fault counted by requests could fall on the retry).
    server.SetFaults({});
    // The retry waits in game time, so moving the transport's clock would not bring it.
    clock().Seconds(5);
    ASSERT_TRUE(UntilSteps(1));
    EXPECT_EQ(steps, std::vector<std::string>{"CompareMd5Config"});
}

// A configuration past the text bound, announced or endless (sent without a length), is one error
// line per attempt that names the URL, the bound and its setting, and changes nothing.
TEST_F(AssetBundleServerConfigTest, ARemoteConfigurationPastTheTextBoundIsRefusedEveryAttempt) {
    // The file written below carries 20000 bytes of padding, nearly five times this text bound,
    // while remaining well-formed JSON. Its size is thus the only reason to refuse it.
    runtime().Service<Engine::HttpService>().SetBodyLimits({.text = 4096, .archive = 1 << 20});
    PackageChannel(base);
    WriteFile(release.path() / "ServerConfig.json",
              R"({"version":"v1","pad":")" + std::string(20000, 'p') + "\"}");
    // The fault covers one request, so attempt 1 gets a body without a length and attempt 2 one
    // whose length is announced. Both must produce the same message.
    auto parsed = App::ParseFault("/ServerConfig.json:nolength,times=1");
    ASSERT_TRUE(parsed) << parsed.error();
    server.SetFaults({*parsed});
    Start();
    for (size_t attempt = 1; attempt <= 2; ++attempt) {
        ASSERT_TRUE(PumpUntil([&] { return log.Errors().size() == attempt; }));
        const std::string line = log.Errors().back();
        EXPECT_TRUE(line.starts_with("Get remote server config error." + base +
                                     "/ServerConfig.json: the answer from " + base +
                                     "/ServerConfig.json is larger than the bound of 4096 bytes"))
            << line;
        EXPECT_NE(line.find("textAnswerLimit"), std::string::npos) << line;
        // The first retry comes after 5 s, the next after a wait drawn from 5 s to 10 s.
        EXPECT_TRUE(attempt == 1 ? line.ends_with("; retrying in 5 s")
                                 : line.find("; retrying in ") != std::string::npos)
            << line;
        EXPECT_TRUE(steps.empty());
        // Only the first wait is passed here. After the second failure the loop ends, so that the
        // file can be mended before the next attempt goes out.
        if (attempt == 1) clock().Seconds(5);
    }
    ServeConfig();
    // Ten seconds is the upper end of the second wait, so the retry is due whatever delay was
    // drawn.
    clock().Seconds(10);
    ASSERT_TRUE(UntilSteps(1));
    EXPECT_EQ(steps, std::vector<std::string>{"CompareMd5Config"});
}

// resurl is required and may not be empty, whereas the mended file at the end shows that serverUrl
// and updateUrl may be. Control characters appear escaped in the error, for example a carriage
// return as \x0D, so a value from the server cannot split the log line.
TEST_F(AssetBundleServerConfigTest, ARemoteConfigurationWithoutWebUrlsIsRefusedAndRetried) {
    PackageChannel(base);
    struct Case {
        std::string members;  // the configuration's members after "version"
        std::string problem;  // the error line's reason
    };
    // A valid resurl for the rows about the other two members; without it those rows would already
    // fail on the missing resurl.
    const std::string good = R"(,"resurl":")" + base + R"(")";
    const Case cases[] = {
        {R"(,"resurl":"file:///etc")", R"(its resurl "file:///etc" is not an http or https URL)"},
        {R"(,"resurl":"/etc")", R"(its resurl "/etc" is not an http or https URL)"},
        {R"(,"resurl":"")", R"(its resurl "" is empty)"},
        {"", "it has no resurl (the content base URL)"},
        {R"(,"resurl":"http://h\u0000/x")", R"(its resurl "http://h\x00/x" holds a control)"},
        {R"(,"resurl":"http://h/\r\nX: 1")", R"(its resurl "http://h/\x0D\x0AX: 1" holds)"},
        {R"(,"resurl":"https://")", R"(its resurl "https://" has no host)"},
        {good + R"(,"serverUrl":"ftp://h/")", R"(its serverUrl "ftp://h/" is not an http)"},
        {good + R"(,"updateUrl":"javascript:x")", R"(its updateUrl "javascript:x" is not an)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.members);
        log.Clear();
        WriteFile(release.path() / "ServerConfig.json", R"({"version":"v1")" + c.members + "}");
        // Each Start replaces the stage together with its pending retry, so the previous row
        // cannot add a second error line to this one.
        Start();
        ASSERT_TRUE(PumpUntil([&] { return log.Errors().size() == 1; }));
        const std::string line = log.Errors()[0];
        EXPECT_TRUE(line.starts_with("Get remote server config error." + base +
                                     "/ServerConfig.json: " + c.problem))
            << line;
        EXPECT_TRUE(line.ends_with("; the configuration is not used; retrying in 5 s")) << line;
        EXPECT_FALSE(log.Contains("RemoteServerConfig:")) << "its text is not logged as used";
        // Neither holder of the record may have a value: a refused configuration must not reach
        // the path configuration, from which download paths are built.
        EXPECT_FALSE(Mgr().ServerConfig()->RemoteServerConfig());
        EXPECT_FALSE(Mgr().PathConfig()->RemoteAssetBundleConfig);
        // A step follows an accepted text by one frame, so three frames are enough for a wrongly
        // raised one to show.
        clock().Frames(3);
        EXPECT_TRUE(steps.empty());
    }
    // The retry reads the mended file.
    ServeConfig(R"(,"serverUrl":"","updateUrl":"")");
    clock().Seconds(5);
    ASSERT_TRUE(UntilSteps(1));
    EXPECT_EQ(steps, std::vector<std::string>{"CompareMd5Config"});
}

TEST_F(AssetBundleServerConfigTest, AChannelFileWhoseCdnUrlIsNoWebUrlIsNotUsed) {
    for (const std::string cdnUrl : {"file:///etc", "/etc", R"(http://h\u0007)"}) {
        SCOPED_TRACE(cdnUrl);
        log.Clear();
        PackageChannel(cdnUrl);
        Initial();
        TimerMgr::Run(Mgr().ServerConfig()->ReadLocalCdnConfig());
        ASSERT_TRUE(PumpUntil([&] { return log.Errors().size() == 1; }));
        EXPECT_NE(log.Errors()[0].find("its cdnUrl"), std::string::npos) << log.Errors()[0];
        // The whole file is dropped, not just the URL: the base stays at the default and the
        // channel id is unset, although only cdnUrl is at fault.
        EXPECT_EQ(Mgr().PathConfig()->GetStrServerConfigPath(),
                  Downloader::Path::DefaultServerConfigPath);
        EXPECT_FALSE(Mgr().ServerConfig()->GetChannelId());
    }
}

TEST_F(AssetBundleServerConfigTest, AServerThatIsDownAtStartIsPickedUpByTheRetry) {
    PackageChannel(base);
    ServeConfig();
    // The port is noted before the stop because `base` and the package's channel file already name
    // it; the second server must listen on the same one for the retry to find it.
    const int port = server.port();
    server.Stop();
    Start();
    ASSERT_TRUE(PumpUntil([&] { return log.Errors().size() == 1; }));
    App::ContentServer again({.root = release.path(), .port = port});
    // Start gives a value that tests true when it fails, so false here means that the server is
    // listening.
    ASSERT_FALSE(again.Start());
    clock().Seconds(5);
    ASSERT_TRUE(UntilSteps(1));
    EXPECT_EQ(steps, std::vector<std::string>{"CompareMd5Config"});
}

TEST_F(AssetBundleServerConfigTest, AStageReplacedWhileARetryWaitsNeverRetriesAndTheNewOneReads) {
    PackageChannel(base);
    ServeConfig();
    server.SetFaults({StatusFault("/ServerConfig.json", 500, 1)});
    Start();
    ASSERT_TRUE(PumpUntil([&] { return log.Errors().size() == 1; }));
    Initial();  // the old stage goes with its retry pending
    // Six seconds is past the 5 s of a first retry, so one that had survived the replacement would
    // have been sent by now.
    clock().Seconds(6);
    EXPECT_EQ(RequestsFor("/ServerConfig.json"), 1u) << "the replaced stage's retry never ran";
    EXPECT_TRUE(steps.empty());

    // The fault was limited to one request, so the new stage's first read succeeds: one failed
    // request and this one make the two counted below.
    TimerMgr::Run(Mgr().ServerConfig()->ReadServerConfig());
    ASSERT_TRUE(UntilSteps(1));
    EXPECT_EQ(steps, std::vector<std::string>{"CompareMd5Config"});
    EXPECT_EQ(RequestsFor("/ServerConfig.json"), 2u);
}

}  // namespace

// askAboveBytes reads as a whole number of bytes beside the design's texts; any other kind makes
// the configuration unreadable as a whole, never a record with the threshold dropped.
TEST(ServerRecordTest, AskAboveBytesIsAWholeNumberOrTheFileIsRefused) {
    // An absent member and an explicit null both read as no value, while 0 is kept as a value of
    // its own. A quoted number, a negative one and a fraction each refuse the whole record.
    const struct {
        const char* member = nullptr;
        bool readable = false;
        std::optional<uint64_t> read;
    } cases[] = {
        {"", true, std::nullopt},
        {R"(,"askAboveBytes":0)", true, 0},
        {R"(,"askAboveBytes":52428800)", true, 52'428'800},
        {R"(,"askAboveBytes":null)", true, std::nullopt},
        {R"(,"askAboveBytes":"50000")", false, {}},
        {R"(,"askAboveBytes":-1)", false, {}},
        {R"(,"askAboveBytes":1.5)", false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.member);
        const auto record = Downloader::ReadServerRecord(
            std::string(R"({"version":"v1","resurl":"http://x")") + c.member + "}");
        ASSERT_EQ(record.ok(), c.readable) << record.error();
        // Refused rows have no record to look into, so the value is compared only for the readable
        // ones.
        if (record) {
            EXPECT_EQ(record->askAboveBytes, c.read);
        }
    }
}
