/*
 * Drives the manifest comparison stage of the boot against a test server and checks which archives
 * it lists, which step it raises and what it logs. A test first serves the manifests, brings the
 * boot past the configuration read with SetUpRemote, then starts the stage and pumps frames until
 * its reads have ended. The stage reads the local manifest, then the remote one, then has the
 * external one read, and raises its step once both remote reads are in. Network answers arrive in
 * real time, so tests poll for log lines or requests, while the 5 s retries follow a clock the
 * tests move by hand. Faults are set after SetUpRemote, so that they meet the manifest requests of
 * the stage under test. Cases that share a test body destroy the singletons first, because lists
 * and states live in them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>

#include "boot/ActionResource.h"
#include "boot/TimerMgr.h"
#include "engine/core/LogText.h"
#include "engine/io/HttpService.h"
#include "pipeline/DownLoadManager.h"
#include "tests/pipeline/PipelineFixture.h"

namespace {

using Testing::Manifest;
using Testing::WriteFile;

using Downloader::eExternalState;
using Downloader::ExternalAssetBundleDownLoader;
using Downloader::TimerMgr;
using Strings = std::vector<std::string>;

// The manifest stage after a successful configuration read, as the boot reaches it.
class AssetBundleMD5Test : public Testing::PipelineTest {
public:
    // The caller serves the main manifest before or after this call, but before the stage runs.
    // The external manifest is reset to an empty list here, so a test that needs another one must
    // serve it afterwards.
    void SetUpRemote() {
        // A step left from an earlier case would satisfy the wait below at once, before the
        // configuration had been read.
        steps.clear();
        PackageChannel(base);
        ServeConfig();
        ServeExternalManifest(Manifest({}));
        Initial();
        TimerMgr::Run(Mgr().ServerConfig()->ReadServerConfig());
        ASSERT_TRUE(UntilSteps(1));
        // Drops the step raised by the configuration read, so that the next UntilSteps(1) waits
        // for the manifest stage's own.
        steps.clear();
    }
    // Suits runs where the remote reads succeed at the first try. Tests with a retry call Run
    // themselves, because they have to move the clock by 5 s between the failure and the step.
    void Compare() {
        Mgr().Md5Config()->Run();
        ASSERT_TRUE(UntilSteps(1));
    }
};

TEST_F(AssetBundleMD5Test, TheDownloadListFollowsTheRemoteOrderAndExactDigests) {
    struct Case {
        const char* name;
        std::string local;  // empty: no local manifest
        std::string remote;
        // When at least one archive differs, "AssetBundles" is added as the last entry. When none
        // does, the list stays empty and the step is LoadAssetBundle.
        Strings list;
        std::string step;
    };
    // In the first case a has digest 1 on both sides and is skipped, b went from 2 to 3 and c is
    // new, so the list is b, c, AssetBundles. Digests are compared as exact text, which is why abc
    // and ABC count as different.
    const Case cases[] = {
        {"changed and new",
         Manifest({{"a", "1"}, {"b", "2"}}),
         Manifest({{"a", "1"}, {"b", "3"}, {"c", "4"}}),
         {"b", "c", "AssetBundles"},
         "DownLoadAssetBundle"},
        {"equal", Manifest({{"a", "1"}}), Manifest({{"a", "1"}}), {}, "LoadAssetBundle"},
        {"case differs",
         Manifest({{"a", "abc"}}),
         Manifest({{"a", "ABC"}}),
         {"a", "AssetBundles"},
         "DownLoadAssetBundle"},
        {"no local, remote order kept",
         "",
         Manifest({{"b", "2"}, {"a", "1"}}),
         {"b", "a", "AssetBundles"},
         "DownLoadAssetBundle"},
        {"local extra is ignored",
         Manifest({{"a", "1"}, {"gone", "9"}}),
         Manifest({{"a", "1"}}),
         {},
         "LoadAssetBundle"},
        {"empty remote list", "", R"({"AssetsBundleMD5List":[]})", {}, "LoadAssetBundle"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both singletons go, so that the list and state of the previous case cannot pass for the
        // result of this one.
        Downloader::AssetBundleMgr::DestroyInstance();
        Downloader::ExternalAssetBundleDownLoader::DestroyInstance();
        // Without this, a case with an empty local text would still find the manifest written for
        // an earlier case.
        std::filesystem::remove_all(W() / "MD5");
        if (!c.local.empty()) WriteFile(W() / "MD5" / "MD5Diff.json", c.local);
        ServeManifest(c.remote);
        SetUpRemote();
        log.Clear();
        Compare();
        EXPECT_EQ(Mgr().Md5Config()->DownLoadFileArray(), c.list);
        EXPECT_EQ(steps, Strings{c.step});
        // The logged count includes the closing "AssetBundles" entry: 3 for the first case, 0 for
        // the equal one.
        EXPECT_EQ(LinesWith("-----------------------222 _downLoadFileArray.Count"),
                  Strings{"-----------------------222 _downLoadFileArray.Count\xEF\xBC\x9A " +
                          std::to_string(c.list.size())});
        // The message after << is evaluated only when the expectation fails, so the first error is
        // not indexed while the list is empty.
        EXPECT_TRUE(log.Errors().empty()) << log.Errors()[0];
    }
}

TEST_F(AssetBundleMD5Test, ReadsInTheStageOrderAndWaitsForTheExternalManifest) {
    WriteFile(W() / "MD5" / "MD5Diff.json", Manifest({{"a", "1"}}));
    ServeManifest(Manifest({{"a", "1"}}));
    SetUpRemote();
    log.Clear();
    Compare();
    const std::string local = "file://" + W().string() + "/MD5/MD5Diff.json";
    const std::string remote = base + "/v1/MD5/MD5Diff.json";
    const Strings infos = log.Infos();
    // Guards the fixed indices below: a shorter log ends the test here instead of reading past the
    // end of the vector.
    ASSERT_GE(infos.size(), 6u);
    EXPECT_EQ(infos[0], "ReadLocalMD5 + " + local);
    EXPECT_EQ(infos[1], "LocalMD5Config:" + Manifest({{"a", "1"}}));
    EXPECT_EQ(infos[2], "ReadRemoteMD5 + " + remote);
    EXPECT_EQ(infos[3], "RemoteMD5Config:" + Manifest({{"a", "1"}}));
    EXPECT_EQ(infos[4], "ReadExternalRemoteMD5 + " + base + "/v1/MD5/ExternalMD5Diff.json");
    EXPECT_EQ(infos[5], "ReadExternalRemoteMD5:" + Manifest({}));
}

TEST_F(AssetBundleMD5Test, AnExternalCompletionBeforeTheMainReadWaitsForIt) {
    ServeManifest(Manifest({{"a", "1"}}));
    SetUpRemote();
    // The fault applies to one request, so the retry after 5 s gets the real manifest. Because the
    // main read fails, the stage asks for the external manifest without waiting for that retry.
    server.SetFaults({StatusFault("/v1/MD5/MD5Diff.json", 503, 1)});
    Mgr().Md5Config()->Run();
    ASSERT_TRUE(PumpUntil([&] { return log.Contains("ReadExternalRemoteMD5:"); }));
    EXPECT_TRUE(steps.empty()) << "one of two reads is not enough";
    EXPECT_EQ(log.Errors(), Strings{"Get remote md5 error. " + base +
                                    "/v1/MD5/MD5Diff.json: the server answered HTTP/1.1 503 "
                                    "Service Unavailable; retrying in 5 s"});

    // Makes the retry due. The answer still needs real time to arrive, hence the pumping that
    // follows.
    clock().Seconds(5);
    ASSERT_TRUE(PumpUntil([&] { return log.Contains("RemoteMD5Config:"); }));
    EXPECT_TRUE(steps.empty()) << "the comparison waits one frame after the text";
    clock().Frame();
    EXPECT_EQ(steps, Strings{"DownLoadAssetBundle"});
}

// A manifest whose server sends the head of its answer and then nothing: the read ends at the
// download settings' no-progress time-out (shortened here, so the line shows it is the setting
// that counts), the external read goes on meanwhile, and the manifest is read again 5 s later.
class StalledManifestTest : public AssetBundleMD5Test {
public:
    // Two clocks are at work in these tests: netClock measures the silence on the connection, and
    // the fixture's clock() times the retry. Moving one does not move the other.
    StalledManifestTest() {
        Downloader::DownLoadManager::Instance().Settings.requestTimeout = std::chrono::seconds(3);
        runtime().Service<Engine::HttpService>().SetClock(netClock);
    }
    // The shortened time-out lives in a singleton, so it is destroyed here to keep the 3 s from
    // reaching later tests.
    void TearDown() override {
        AssetBundleMD5Test::TearDown();
        Downloader::DownLoadManager::DestroyInstance();
    }
    // Shared between the test and the HTTP service. Its initialiser runs before the constructor
    // body, so the pointer is already set when it is handed over there.
    std::shared_ptr<Engine::ManualHttpClock> netClock = std::make_shared<Engine::ManualHttpClock>();
};

TEST_F(StalledManifestTest, AStalledRemoteManifestTimesOutAndIsRetried) {
    ServeManifest(Manifest({{"a", "1"}}));
    SetUpRemote();
    auto stall = App::ParseFault("/v1/MD5/MD5Diff.json:stall");
    ASSERT_TRUE(stall) << stall.error();
    server.SetFaults({*stall});
    Mgr().Md5Config()->Run();
    ASSERT_TRUE(PumpUntil([&] { return log.Contains("ReadRemoteMD5 + "); }));
    // The advance must come after the network thread has begun to measure. Time added earlier
    // would not count as silence, and the read would not time out.
    ASSERT_TRUE(netClock->AwaitRead()) << "the network thread has started the silence clock";
    // One millisecond past the 3000 ms limit.
    netClock->Advance(std::chrono::milliseconds(3001));
    ASSERT_TRUE(PumpUntil([&] { return log.Contains("ReadExternalRemoteMD5:"); }));
    ASSERT_EQ(log.Errors().size(), 1u);
    const std::string line = log.Errors()[0];
    EXPECT_TRUE(line.starts_with("Get remote md5 error. " + base +
                                 "/v1/MD5/MD5Diff.json: no data arrived for 3000 ms, the "
                                 "no-progress time-out"))
        << line;
    EXPECT_TRUE(line.ends_with("; retrying in 5 s")) << line;
    EXPECT_TRUE(steps.empty());

    server.SetFaults({});  // the server answers the retry
    clock().Seconds(5);
    ASSERT_TRUE(UntilSteps(1));
    EXPECT_EQ(steps, Strings{"DownLoadAssetBundle"});
}

// Holds the runtime's background thread until released, so that a test can keep work queued
// behind it for as many frames as it likes.
class BackgroundHold {
public:
    // The job captures the shared state and not this object, so it can still wake and finish after
    // the BackgroundHold has been destroyed.
    explicit BackgroundHold(Engine::Runtime& runtime) {
        runtime.RunInBackground([state = _state] {
            std::unique_lock lock(state->mutex);
            // The predicate covers a release that comes before the job has started, as well as
            // spurious wake-ups.
            state->changed.wait(lock, [&] { return state->released; });
        });
    }
    // Releases on every way out of a test, including the early return of a failed ASSERT.
    // Otherwise the background thread would stay blocked.
    ~BackgroundHold() { Release(); }
    void Release() {
        // The flag changes under the mutex, so the job cannot check it, miss the notification and
        // then go to sleep. Releasing twice is harmless, since it only sets the flag again.
        std::lock_guard lock(_state->mutex);
        _state->released = true;
        _state->changed.notify_all();
    }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        bool released = false;
    };
    std::shared_ptr<State> _state = std::make_shared<State>();
};

TEST_F(AssetBundleMD5Test, TheRemoteManifestIsReadOffTheFrameAndUsedOnlyOnceReadAndAlive) {
    for (const bool replaced : {false, true}) {
        SCOPED_TRACE(replaced ? "the stage replaced meanwhile" : "the stage alive");
        Downloader::AssetBundleMgr::DestroyInstance();
        Downloader::ExternalAssetBundleDownLoader::DestroyInstance();
        ServeManifest(Manifest({{"a", "1"}}));
        SetUpRemote();
        log.Clear();
        // Taken before Run, so that the reading of the manifest is queued behind it. The optional
        // lets the test release it part way through with reset().
        std::optional<BackgroundHold> hold(runtime());
        Mgr().Md5Config()->Run();
        ASSERT_TRUE(PumpUntil([&] { return RequestsFor("/v1/MD5/MD5Diff.json") >= 1; }));
        // A condition that is never true turns PumpUntil into plain pumping for 100 ms, here to
        // let the answer arrive after the server has seen the request. The false result is
        // expected and ignored.
        PumpUntil([] { return false; }, std::chrono::milliseconds(100));
        clock().Frames(3);
        // The answer is in; its reading waits behind the held thread, and nothing of it is used.
        EXPECT_FALSE(log.Contains("RemoteMD5Config:"));
        EXPECT_FALSE(log.Contains("ReadExternalRemoteMD5 + "));
        EXPECT_TRUE(Mgr().Md5Config()->ServerMD5DiffConfig().AssetsBundleMD5List.empty());
        // Fetched before a possible Initial(), which puts a new stage in its place. The pointer is
        // therefore used only in the branch where the stage was kept.
        auto* stage = Mgr().Md5Config();
        if (replaced) Initial();
        hold.reset();
        if (!replaced) {
            ASSERT_TRUE(UntilSteps(1));
            EXPECT_EQ(steps, Strings{"DownLoadAssetBundle"});
            EXPECT_EQ(stage->DownLoadFileArray(), (Strings{"a", "AssetBundles"}));
            const Strings infos = log.Infos();
            // The external read is asked for directly after the main text has been logged, so its
            // line must be the very next one.
            const auto line =
                std::find(infos.begin(), infos.end(), "RemoteMD5Config:" + Manifest({{"a", "1"}}));
            ASSERT_NE(line, infos.end());
            ASSERT_NE(line + 1, infos.end());
            EXPECT_TRUE((line + 1)->starts_with("ReadExternalRemoteMD5 + ")) << "then the external";
        } else {
            // The hold has to be released before this, because the queued reading cannot finish
            // behind a blocked thread. The pumping that follows gives a late result the chance to
            // show up, and the checks prove that it was dropped without a step or an error.
            runtime().FinishBackgroundWork();
            PumpUntil([] { return false; }, std::chrono::milliseconds(100));
            clock().Frames(3);
            EXPECT_TRUE(steps.empty());
            EXPECT_FALSE(log.Contains("RemoteMD5Config:"));
            EXPECT_TRUE(log.Errors().empty()) << log.Errors()[0];
        }
    }
}

TEST_F(AssetBundleMD5Test, ABadLocalManifestCountsAsAbsentAndABadRemoteOneIsRetried) {
    struct Case {
        std::string local;
        std::string problem;
    };
    // The duplicate case shows that the file is refused as a whole: had its first entry a=1 been
    // kept, it would equal the remote a=1 and the list would be empty. Instead a is listed as if
    // there were no local file.
    const Case cases[] = {
        {"{not json", "JSON decoding failed"},
        {R"({"AssetsBundleMD5List":[{"key":"../escape","value":"1"}]})",
         "not a plain archive file name"},
        {R"({"AssetsBundleMD5List":[{"key":"a","value":"1"},{"key":"a","value":"2"}]})",
         "listed twice"},
        {R"({"AssetsBundleMD5List":{"key":"a"}})", "expected an array, found an object"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.local);
        Downloader::AssetBundleMgr::DestroyInstance();
        Downloader::ExternalAssetBundleDownLoader::DestroyInstance();
        WriteFile(W() / "MD5" / "MD5Diff.json", c.local);
        ServeManifest(Manifest({{"a", "1"}}));
        SetUpRemote();
        log.Clear();
        // No clock movement is needed here, since a bad local manifest is logged and passed over
        // without a retry.
        Compare();
        EXPECT_EQ(Mgr().Md5Config()->DownLoadFileArray(), (Strings{"a", "AssetBundles"}));
        ASSERT_EQ(log.Errors().size(), 1u);
        EXPECT_NE(log.Errors()[0].find(c.problem), std::string::npos) << log.Errors()[0];
        EXPECT_NE(log.Errors()[0].find("counts as absent"), std::string::npos);
    }

    // A remote manifest naming a path outside the archive folder is never used.
    std::filesystem::remove_all(W() / "MD5");
    Downloader::AssetBundleMgr::DestroyInstance();
    Downloader::ExternalAssetBundleDownLoader::DestroyInstance();
    ServeManifest(R"({"AssetsBundleMD5List":[{"key":"/etc/passwd","value":"1"}]})");
    SetUpRemote();
    log.Clear();
    Mgr().Md5Config()->Run();
    ASSERT_TRUE(PumpUntil([&] { return log.Contains("Get remote md5 error."); }));
    // The first error is the remote one because the bad local file has been removed, and an absent
    // local manifest logs no error.
    EXPECT_NE(log.Errors()[0].find(base + "/v1/MD5/MD5Diff.json"), std::string::npos);
    EXPECT_NE(log.Errors()[0].find("not a plain archive file name"), std::string::npos);
    // Served before the 5 s pass, so the waiting stage picks it up in its retry without a second
    // Run.
    ServeManifest(Manifest({{"ok", "1"}}));
    clock().Seconds(5);
    ASSERT_TRUE(UntilSteps(1));
    EXPECT_EQ(Mgr().Md5Config()->DownLoadFileArray(), (Strings{"ok", "AssetBundles"}));
}

// A manifest of `count` entries "e0", "e1", ...
std::string ManyEntries(size_t count) {
    // The text is built without spaces, because a test compares it byte for byte with the output
    // of WriteManifest. For a count of 2 the array holds
    // {"key":"e0","value":"1"},{"key":"e1","value":"1"}, with a comma before each entry but the
    // first.
    std::string text = R"({"AssetsBundleMD5List":[)";
    for (size_t i = 0; i < count; ++i)
        text += (i ? R"(,{"key":"e)" : R"({"key":"e)") + std::to_string(i) + R"(","value":"1"})";
    return text + "]}";
}

TEST_F(AssetBundleMD5Test, AHostileRemoteManifestIsRefusedWithWhatAndWhyAndChangesNothing) {
    struct Case {
        const char* name;
        std::string remote;
        std::string problem;
    };
    const std::string longName(10000, 'n');
    // Entries are numbered from 0, so the long name in second place is "entry 1". The message
    // quotes only its first 64 bytes and gives the full length in brackets.
    const Case cases[] = {
        {"a name of 10,000 bytes", Manifest({{"a", "1"}, {longName, "2"}}),
         "entry 1 names \"" + std::string(64, 'n') +
             "\"\u2026 (10000 bytes), longer than the 240 "
             "bytes an archive name may have; publish it under a shorter name"},
        {"one entry too many", ManyEntries(Downloader::MaxManifestEntries + 1),
         "it lists 200001 archives, more than the 200000 a manifest may list"},
        {"a path", Manifest({{"a/../../x", "1"}}), "which is not a plain archive file name"},
        {"a name twice", Manifest({{"a", "1"}, {"a", "2"}}), "the archive \"a\" is listed twice"},
    };
    // The local digest differs from the a=1 that some of the refused manifests also carry. If
    // their valid entry were used, a would appear in the list, so an empty list shows that nothing
    // was taken over. The file is read back below to show that it was not rewritten.
    WriteFile(W() / "MD5" / "MD5Diff.json", Manifest({{"a", "0"}}));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Downloader::AssetBundleMgr::DestroyInstance();
        Downloader::ExternalAssetBundleDownLoader::DestroyInstance();
        ServeManifest(c.remote);
        SetUpRemote();
        log.Clear();
        Mgr().Md5Config()->Run();
        ASSERT_TRUE(PumpUntil([&] { return log.Contains("Get remote md5 error."); }));
        clock().Frames(3);
        ASSERT_EQ(log.Errors().size(), 1u);
        EXPECT_TRUE(log.Errors()[0].starts_with("Get remote md5 error. " + base +
                                                "/v1/MD5/MD5Diff.json: "));
        EXPECT_NE(log.Errors()[0].find(c.problem), std::string::npos) << log.Errors()[0];
        EXPECT_TRUE(log.Errors()[0].ends_with("; retrying in 5 s"));
        EXPECT_TRUE(steps.empty());
        EXPECT_TRUE(Mgr().Md5Config()->ServerMD5DiffConfig().AssetsBundleMD5List.empty());
        EXPECT_TRUE(Mgr().Md5Config()->DownLoadFileArray().empty());
        EXPECT_EQ(Testing::ReadFile(W() / "MD5" / "MD5Diff.json"), Manifest({{"a", "0"}}));
    }
    // The most a manifest may list is read; its log line is cut, the manifest kept whole.
    const std::string most = ManyEntries(Downloader::MaxManifestEntries);
    // The stage of the last case is still waiting for its retry, so it is the one that receives
    // this manifest.
    ServeManifest(most);
    clock().Seconds(5);
    ASSERT_TRUE(UntilSteps(1));
    // The local manifest knows only a, so each of the e entries is new, and "AssetBundles" adds
    // one more.
    EXPECT_EQ(Mgr().Md5Config()->DownLoadFileArray().size(), Downloader::MaxManifestEntries + 1);
    EXPECT_EQ(Downloader::WriteManifest(Mgr().Md5Config()->ServerMD5DiffConfig()), most);
    const auto logged = LinesWith("RemoteMD5Config:");
    ASSERT_EQ(logged.size(), 1u);
    // The cut line is the first LogLineLimit bytes, then the ellipsis with its opening bracket,
    // the full size in digits and " bytes)", which is 7 characters. The 16 is the length of
    // "RemoteMD5Config:", which counts towards the full size.
    EXPECT_EQ(logged[0].size(), Engine::LogLineLimit + std::string("\u2026 (").size() +
                                    std::to_string(16 + most.size()).size() + 7);
    EXPECT_TRUE(logged[0].ends_with("\u2026 (" + std::to_string(16 + most.size()) + " bytes)"));
}

TEST_F(AssetBundleMD5Test, TheExternalCheckListsMissingArchivesAndSetsItsState) {
    struct Case {
        std::string local;  // empty: none
        std::string remote;
        Strings list;
        eExternalState state;
    };
    // Unlike the main list, the external one gets no "AssetBundles" entry at its end. A remote
    // text without the list member counts as an empty list and not as an error.
    const Case cases[] = {
        {"", Manifest({{"x", "1"}, {"y", "2"}}), {"x", "y"}, eExternalState::HaveABNeedDownLoad},
        {Manifest({{"x", "1"}}), Manifest({{"x", "1"}}), {}, eExternalState::NoABDownLoad},
        {"", R"({"AssetsBundleMD5List":[]})", {}, eExternalState::NoABDownLoad},
        {"", "{}", {}, eExternalState::NoABDownLoad},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.remote);
        Downloader::AssetBundleMgr::DestroyInstance();
        Downloader::ExternalAssetBundleDownLoader::DestroyInstance();
        std::filesystem::remove_all(W() / "MD5");
        if (!c.local.empty()) WriteFile(W() / "MD5" / "ExternalMD5Diff.json", c.local);
        ServeManifest(Manifest({}));
        SetUpRemote();
        // Has to follow SetUpRemote, which serves an empty external manifest of its own.
        ServeExternalManifest(c.remote);
        // Declared before the subscription, whose handler refers to it, so it is destroyed after
        // it.
        int ends = 0;
        const Engine::Subscription watchEnds = Downloader::ActionResource::OnMd5LoadEnd.Subscribe(
            Downloader::HandlerId::Of(this, 9), [&] { ++ends; });
        auto& external = ExternalAssetBundleDownLoader::Instance();
        EXPECT_EQ(external.CurExternalState(), eExternalState::None);
        TimerMgr::Run(external.ReadExtelnalMd5());
        // The state changes as soon as the read is started, before an answer can have been
        // handled. The final state is set when the comparison ends.
        EXPECT_EQ(external.CurExternalState(), eExternalState::CheckConfig);
        ASSERT_TRUE(PumpUntil([&] { return ends > 0; }));
        // A second end event in the following frames would raise the count above 1.
        clock().Frames(2);
        EXPECT_EQ(ends, 1);
        EXPECT_EQ(external.DownLoadFileArray(), c.list);
        EXPECT_EQ(external.CurExternalState(), c.state);
    }
}

TEST_F(AssetBundleMD5Test, AnErrorStatusOnTheExternalManifestIsNamedAndRetried) {
    ServeManifest(Manifest({{"a", "1"}}));
    SetUpRemote();
    server.SetFaults({StatusFault("/v1/MD5/ExternalMD5Diff.json", 404, 1)});
    Mgr().Md5Config()->Run();
    ASSERT_TRUE(PumpUntil([&] { return !log.Errors().empty(); }));
    EXPECT_EQ(log.Errors(), Strings{"Get external remote md5 error. " + base +
                                    "/v1/MD5/ExternalMD5Diff.json: the server answered HTTP/1.1 "
                                    "404 Not Found; retrying in 5 s"});
    clock().Seconds(5);
    ASSERT_TRUE(UntilSteps(1));
    EXPECT_EQ(steps, Strings{"DownLoadAssetBundle"});
    // One request that got the 404 and one retry.
    EXPECT_EQ(RequestsFor("/v1/MD5/ExternalMD5Diff.json"), 2u);
}

// The stage awaits its own main read and the external check it asked for, in either order; the
// external set's OnMd5LoadEnd still reaches its listeners, once, after the stage has heard.
TEST_F(AssetBundleMD5Test,
       TheStageAwaitsBothReadsInEitherOrderAndOnMd5LoadEndStillReachesListeners) {
    struct Case {
        const char* name;
        std::string failOnce;  // the read that fails once and is retried 5 s later
        Strings journal;
    };
    // The read that fails ends last. If that is the external one, or if nothing fails, the stage
    // hears the external end first and raises its step, and the listeners follow. If the main read
    // fails, the external end is announced while the stage still waits, so the step comes second.
    const Case cases[] = {
        {"the main read first",
         "/v1/MD5/ExternalMD5Diff.json",
         {"DownLoadAssetBundle", "OnMd5LoadEnd"}},
        {"the external read first",
         "/v1/MD5/MD5Diff.json",
         {"OnMd5LoadEnd", "DownLoadAssetBundle"}},
        {"no failure", "", {"DownLoadAssetBundle", "OnMd5LoadEnd"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Downloader::AssetBundleMgr::DestroyInstance();
        Downloader::ExternalAssetBundleDownLoader::DestroyInstance();
        ServeManifest(Manifest({{"a", "1"}}));
        SetUpRemote();
        Strings journal;
        const Engine::Subscription watchEnds = Downloader::ActionResource::OnMd5LoadEnd.Subscribe(
            Downloader::HandlerId::Of(this, 9), [&] { journal.push_back("OnMd5LoadEnd"); });
        // The events go into the same journal as the end events, because the separate steps list
        // cannot show the order between the two.
        const Engine::Subscription watchSteps = Downloader::ActionMain::OnChangeGameStep.Subscribe(
            Downloader::HandlerId::Of(this, 10),
            [&](Downloader::eGameStep step) { journal.push_back(Downloader::ToLogText(step)); });
        if (!c.failOnce.empty()) server.SetFaults({StatusFault(c.failOnce, 404, 1)});
        Mgr().Md5Config()->Run();
        if (!c.failOnce.empty()) {
            ASSERT_TRUE(PumpUntil([&] { return !log.Errors().empty(); }));
            clock().Frames(3);
            EXPECT_EQ(steps, Strings{}) << "one read is still to come";
            clock().Seconds(5);
        }
        ASSERT_TRUE(UntilSteps(1));
        // The step can come before OnMd5LoadEnd, so waiting for the step alone could end too
        // early. The result is not checked here, since the comparison of the journal would show a
        // missing entry.
        PumpUntil([&] { return journal.size() >= 2; });
        clock().Frames(3);
        EXPECT_EQ(journal, c.journal);
        EXPECT_EQ(steps, Strings{"DownLoadAssetBundle"});
        server.SetFaults({});
        // An error left in the log would end the next case's wait for its failure at once.
        log.Clear();
    }
}

// The facade is initialised again while the replaced stage's external read is in flight (its
// answer is held back by the server), and the new stage runs: the old read must not count as the
// new stage's second read, whenever it ends, so the step is raised once and only after both of
// the new stage's own reads.
class ReInitialMD5Test : public AssetBundleMD5Test {
public:
    // The prefix of the main manifest does not match the external one's path, nor the other way
    // round, so a fault holds back just the read it is meant for.
    static App::Fault Delay(std::string prefix, std::chrono::milliseconds delay) {
        App::Fault fault;
        fault.prefix = std::move(prefix);
        fault.delay = delay;
        fault.times = 1;
        return fault;
    }
    // The old stage up to its external read in flight, then the new stages up to the manifest
    // stage's Run, with `newFaults` for the new stage's requests.
    void ReplaceDuringTheExternalRead(std::vector<App::Fault> newFaults) {
        ServeManifest(Manifest({{"a", "1"}}));
        SetUpRemote();
        server.SetFaults({Delay("/v1/MD5/ExternalMD5Diff.json", std::chrono::milliseconds(400))});
        Mgr().Md5Config()->Run();
        // The " + " form is logged when the read is asked for, and the form with a colon when its
        // text is in. Waiting for the first catches the read in flight.
        ASSERT_TRUE(PumpUntil([&] { return log.Contains("ReadExternalRemoteMD5 + "); }));
        // The facade is kept and only initialised again, so the old read is left running instead
        // of being ended with its singletons.
        Initial();
        TimerMgr::Run(Mgr().ServerConfig()->ReadServerConfig());
        ASSERT_TRUE(UntilSteps(1));
        steps.clear();
        // From here on, line counts cover the new stage and whatever the old read may still
        // report.
        log.Clear();
        server.SetFaults(std::move(newFaults));
        Mgr().Md5Config()->Run();
    }
    // Frames until the old read's held answer has been delivered.
    void UntilTheOldAnswerIsIn() {
        // The old stage's request is the first and the new stage's the second.
        ASSERT_TRUE(PumpUntil([&] { return RequestsFor("/v1/MD5/ExternalMD5Diff.json") >= 2; }));
        PumpUntil([] { return false; }, std::chrono::milliseconds(200));
    }
};

TEST_F(ReInitialMD5Test, AnOldExternalReadEndingBeforeTheNewStageAsksIsNotCounted) {
    // The new stage's main read is held longer than the old external one: the old one ends
    // while the new stage has not asked for its own yet.
    ReplaceDuringTheExternalRead({Delay("/v1/MD5/MD5Diff.json", std::chrono::milliseconds(800))});
    // Were the old external end counted, it would make up two reads together with the main one,
    // and the step would come without the new stage's own external read.
    ASSERT_TRUE(UntilSteps(1));
    // Time for a wrongly raised second step to appear before the list is compared.
    PumpUntil([] { return false; }, std::chrono::milliseconds(200));
    clock().Frames(3);
    EXPECT_EQ(steps, Strings{"DownLoadAssetBundle"});
    EXPECT_TRUE(log.Contains("RemoteMD5Config:"));
    EXPECT_EQ(LinesWith("ReadExternalRemoteMD5 + ").size(), 1u) << "the new stage's own ask";
}

TEST_F(ReInitialMD5Test, AnOldExternalReadStillInFlightWhenTheNewStageAsksNeverReports) {
    // The new stage's main read fails, so it asks for the external read at once and retries
    // its own later: the old external read and the new one are in flight together.
    ReplaceDuringTheExternalRead({StatusFault("/v1/MD5/MD5Diff.json", 503, 1)});
    UntilTheOldAnswerIsIn();
    ASSERT_TRUE(PumpUntil([&] { return log.Contains("ReadExternalRemoteMD5:"); }));
    clock().Frames(3);
    // If both external ends were counted, they would reach the number of two and raise the step
    // while the main manifest is still missing.
    EXPECT_TRUE(steps.empty()) << "two external reads are not the main one";
    EXPECT_EQ(LinesWith("ReadExternalRemoteMD5:").size(), 1u) << "the old one never reported";

    clock().Seconds(5);
    ASSERT_TRUE(UntilSteps(1));
    clock().Frames(3);
    EXPECT_EQ(steps, Strings{"DownLoadAssetBundle"});
}

}  // namespace
