#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "boot/TimerMgr.h"
#include "engine/core/Md5.h"
#include "pipeline/DownLoadManager.h"
#include "pipeline/MD5Diff.h"
#include "tests/pipeline/PipelineFixture.h"

namespace {

using Testing::Bytes;
using Testing::Manifest;
using Testing::ReadFileIfAny;
using Testing::WriteFile;

using Engine::Md5;
using Strings = std::vector<std::string>;
using namespace std::chrono_literals;

// The archive update as the boot reaches it: W holds the previous release (archives a, b and
// keep, with a local manifest that vouches for each), the server a new one in which a and b
// changed; the manifest stage has listed a, b and the set file "AssetBundles".
class AssetBundleDownLoadTest : public Testing::PipelineTest {
public:
    void SetUp() override {
        auto& settings = Downloader::DownLoadManager::Instance().Settings;
        settings.connectTimeout = 300ms;
        settings.requestTimeout = 300ms;
        settings.fragmentSize = 4096;

        unsigned seed = 0;
        for (const char* name : {"a", "b", "keep", "AssetBundles"}) {
            served[name] = Bytes(name == std::string("b") ? bSize : 30000, ++seed);
            served[std::string(name) + ".manifest"] = std::string("companion of ") + name;
        }
        for (auto& [name, bytes] : served)
            WriteFile(release.path() / "v1" / "AssetBundles" / name, bytes);
        remote = Manifest({{"a", Md5::Of(served["a"])},
                           {"b", bValue.empty() ? Md5::Of(served["b"]) : bValue},
                           {"keep", Md5::Of(served["keep"])}});
        for (const char* name : {"a", "a.manifest", "b", "b.manifest", "AssetBundles"})
            WriteFile(Local(name), std::string("previous ") + name);
        WriteFile(Local("keep"), served["keep"]);
        WriteFile(W() / "MD5" / "MD5Diff.json", Manifest({{"a", Md5::Of("previous a")},
                                                          {"b", Md5::Of("previous b")},
                                                          {"keep", Md5::Of(served["keep"])}}));
        pruned = Manifest({{"keep", Md5::Of(served["keep"])}});

        PackageChannel(base);
        ServeConfig();
        ServeManifest(remote);
        ServeExternalManifest(Manifest({}));
        PrepareUpdate();
    }
    // The facade initialised and the stages before the update run, up to the step
    // DownLoadAssetBundle with the list a, b, "AssetBundles".
    void PrepareUpdate() {
        Initial();
        Downloader::TimerMgr::Run(Mgr().ServerConfig()->ReadServerConfig());
        ASSERT_TRUE(UntilSteps(1));
        steps.clear();
        Mgr().Md5Config()->Run();
        ASSERT_TRUE(UntilSteps(1));
        ASSERT_EQ(steps, Strings{"DownLoadAssetBundle"});
        ASSERT_EQ(Mgr().Md5Config()->DownLoadFileArray(), (Strings{"a", "b", "AssetBundles"}));
        steps.clear();
        log.Clear();
        server.ClearRequests();
    }
    void TearDown() override {
        PipelineTest::TearDown();
        Downloader::DownLoadManager::DestroyInstance();
    }

    std::filesystem::path Local(const std::string& name) const {
        return W() / "AssetBundles" / name;
    }
    std::optional<std::string> LocalManifest() const {
        return ReadFileIfAny(W() / "MD5" / "MD5Diff.json");
    }
    // Runs frames until the step is raised; on every frame before it, the local manifest must
    // still be the pruned one: progress below 1.0 changes nothing.
    bool UntilStep() {
        return PumpUntil([&] {
            if (steps.empty() && LocalManifest() != pruned) manifestMovedEarly = true;
            return !steps.empty();
        });
    }

    // b has begun to arrive: every other file of the list is in, and more bytes than theirs.
    // (A small body is stored under no name until it is whole, so the bytes counted tell.)
    bool BArriving() const;

    std::string bValue;    // what the remote manifest gives for b; empty: its MD5 digest
    size_t bSize = 30000;  // of the served b
    std::map<std::string, std::string> served;
    std::string remote;
    std::string pruned;  // the local manifest without the archives of the list
    bool manifestMovedEarly = false;
};

const Strings Downloads = {"a",          "a.manifest",   "b",
                           "b.manifest", "AssetBundles", "AssetBundles.manifest"};

bool AssetBundleDownLoadTest::BArriving() const {
    uint64_t others = 0;
    for (const auto& name : Downloads)
        if (name != "b") others += served.at(name).size();
    return Downloader::DownLoadManager::Instance().Figures().bytesDone > others;
}

TEST_F(AssetBundleDownLoadTest,
       DownloadsEachArchiveWithItsCompanionThenMovesOnAndAdoptsTheRemoteManifest) {
    Mgr().DownLoad()->Run();
    runtime().FinishBackgroundWork();  // the manifest rewrite and the deletes

    // Before the first request is sent: the six pairs are announced, the old files of the list
    // are gone, and the local manifest no longer vouches for a and b.
    Strings announced;
    for (const auto& name : Downloads)
        announced.push_back("Down load Bundle Path:" + base + "/v1/AssetBundles/" + name +
                            ";      Save Path:" + Local(name).string());
    EXPECT_EQ(LinesWith("Down load Bundle Path:"), announced);
    for (const auto& name : Downloads) EXPECT_FALSE(std::filesystem::exists(Local(name))) << name;
    EXPECT_EQ(ReadFileIfAny(Local("keep")), served["keep"]);
    EXPECT_EQ(LocalManifest(), pruned);

    ASSERT_TRUE(UntilStep());
    clock().Frames(3);
    EXPECT_FALSE(manifestMovedEarly);
    EXPECT_EQ(steps, Strings{"LoadAssetBundle"});
    EXPECT_EQ(LinesWith("DownLoadFilesAndWriteToLocal"),
              Strings{"-----------------------222 DownLoadFilesAndWriteToLocal f\xEF\xBC\x9A 1"});
    runtime().FinishBackgroundWork();  // the manifest write that follows the step
    EXPECT_EQ(LocalManifest(), remote) << "the remote manifest as served, not merged";
    Strings requested;
    for (auto& r : server.Requests()) {
        requested.push_back(r.path);
        // Archive URLs carry the version: a shared cache (a CDN) may answer them, so nothing in
        // the request asks it to go to the origin.
        for (auto& [name, value] : r.headers) {
            std::string lower = name;
            for (char& ch : lower)
                ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
            EXPECT_TRUE(lower != "cache-control" && lower != "pragma")
                << r.path << " sends " << name << ": " << value;
        }
    }
    // Several are on the wire at once, so the server may finish them in any order; each once.
    Strings expected;
    for (const auto& name : Downloads) expected.push_back("/v1/AssetBundles/" + name);
    std::sort(requested.begin(), requested.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(requested, expected);
    for (const auto& name : Downloads) EXPECT_EQ(ReadFileIfAny(Local(name)), served[name]) << name;
    EXPECT_TRUE(log.Errors().empty()) << log.Errors()[0];
}

TEST_F(AssetBundleDownLoadTest, AnArchiveUnlikeItsDigestAndAFailedCompanionAreFetchedAgain) {
    // One file at a time, so that each fault meets its file in its turn and is reported then.
    Downloader::DownLoadManager::Instance().Settings.maxInFlight = 1;
    // b's first copy is not the one the manifest names; a.manifest, which has no digest, first
    // gets an error status.
    const std::string wrong = Bytes(30000, 77);
    WriteFile(release.path() / "v1" / "AssetBundles" / "b", wrong);
    server.SetFaults({StatusFault("/v1/AssetBundles/a.manifest", 404, 1)});
    Mgr().DownLoad()->Run();

    ASSERT_TRUE(PumpUntil([&] { return log.Contains("HTTP 404"); }));
    clock().Seconds(5);
    ASSERT_TRUE(PumpUntil([&] { return log.Errors().size() >= 2; }));
    const Strings errors = log.Errors();
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_NE(errors[0].find(base + "/v1/AssetBundles/a.manifest"), std::string::npos) << errors[0];
    EXPECT_NE(errors[1].find(base + "/v1/AssetBundles/b "), std::string::npos) << errors[1];
    EXPECT_NE(errors[1].find(Md5::Of(wrong)), std::string::npos) << errors[1];
    EXPECT_NE(errors[1].find(Md5::Of(served["b"])), std::string::npos) << errors[1];
    EXPECT_FALSE(std::filesystem::exists(Local("b")));
    EXPECT_TRUE(steps.empty());

    WriteFile(release.path() / "v1" / "AssetBundles" / "b", served["b"]);
    clock().Seconds(5);
    ASSERT_TRUE(UntilStep());
    EXPECT_FALSE(manifestMovedEarly);
    EXPECT_EQ(steps, Strings{"LoadAssetBundle"});
    runtime().FinishBackgroundWork();
    EXPECT_EQ(LocalManifest(), remote);
    for (const auto& name : Downloads) EXPECT_EQ(ReadFileIfAny(Local(name)), served[name]) << name;
    EXPECT_EQ(RequestsFor("/v1/AssetBundles/a.manifest"), 2u);
    EXPECT_EQ(RequestsFor("/v1/AssetBundles/b"), 2u);
    EXPECT_EQ(log.Errors().size(), 2u);
}

TEST_F(AssetBundleDownLoadTest, AnInterruptedUpdateLeavesAManifestThatVouchesOnlyForWhatIsOnDisk) {
    // a arrives whole; b comes slowly and is cut off halfway when the process goes away.
    server.SetFaults({*App::ParseFault("/v1/AssetBundles/b:rate=20000")});
    Mgr().DownLoad()->Run();
    // a's bytes are counted as they arrive; it is stored a moment later.
    ASSERT_TRUE(PumpUntil([&] { return BArriving() && ReadFileIfAny(Local("a")) == served["a"]; }));
    RuntimeTest::TearDown();  // NOLINT(bugprone-parent-virtual-call): like a kill, nothing of the
                              // update runs any more
    EXPECT_FALSE(std::filesystem::exists(Local("b"))) << "a part never has the final name";

    auto read = Downloader::ReadManifest(LocalManifest().value_or(""));
    ASSERT_TRUE(read) << read.error();
    for (const auto& entry : read->AssetsBundleMD5List) {
        SCOPED_TRACE(entry.key);
        auto bytes = ReadFileIfAny(Local(entry.key));
        ASSERT_TRUE(bytes);
        EXPECT_EQ(Md5::Of(*bytes), entry.value);
    }
    EXPECT_EQ(LocalManifest(), pruned) << "keep stays vouched for; a and b come again next start";
    EXPECT_TRUE(steps.empty());
}

TEST_F(AssetBundleDownLoadTest, AManifestRewriteThatFailsTouchesNothingAndIsTriedAgain) {
    // A directory where the rewrite's temporary file must go: the durable write cannot start.
    const auto blocker = W() / "MD5" / "MD5Diff.json.tmp";
    std::filesystem::create_directories(blocker / "in-the-way");
    Mgr().DownLoad()->Run();
    runtime().FinishBackgroundWork();
    clock().Frames(10);
    ASSERT_EQ(log.Errors().size(), 1u);
    EXPECT_NE(log.Errors()[0].find("MD5Diff.json"), std::string::npos) << log.Errors()[0];
    EXPECT_NE(log.Errors()[0].find("nothing of the installed archives was changed, and it is "
                                   "tried again in 5 s"),
              std::string::npos)
        << log.Errors()[0];
    // The old manifest still vouches for a and b, so their old files must still be there.
    for (const char* name : {"a", "a.manifest", "b", "b.manifest", "AssetBundles"})
        EXPECT_EQ(ReadFileIfAny(Local(name)), std::string("previous ") + name) << name;
    EXPECT_TRUE(server.Requests().empty());
    EXPECT_TRUE(steps.empty());

    // Tried again after the retry delay of game time, as long as it fails.
    clock().Seconds(4.5);
    runtime().FinishBackgroundWork();
    clock().Frames(2);
    EXPECT_EQ(log.Errors().size(), 1u) << "not before the delay";
    clock().Seconds(0.5);
    runtime().FinishBackgroundWork();
    clock().Frames(2);
    EXPECT_EQ(log.Errors().size(), 2u);
    EXPECT_TRUE(server.Requests().empty());

    // Once the way is clear the update goes through in the same run.
    std::filesystem::remove_all(blocker);
    clock().Seconds(5);
    ASSERT_TRUE(PumpUntil([&] { return !steps.empty(); }));
    EXPECT_EQ(steps, Strings{"LoadAssetBundle"});
    runtime().FinishBackgroundWork();
    EXPECT_EQ(LocalManifest(), remote);
    for (const auto& name : Downloads)
        EXPECT_EQ(Testing::ReadFile(Local(name)), served[name]) << name;
    EXPECT_EQ(log.Errors().size(), 2u);
}

TEST_F(AssetBundleDownLoadTest, TheStartWaitsForTheBackgroundThreadAndFramesGoOnMeanwhile) {
    // The background thread is busy (an earlier durable write): the list is built, announced and
    // its old files deleted there, in turn, so until then nothing of the update has happened and
    // the frames run on.
    std::mutex gate;
    std::condition_variable opened;
    bool open = false;
    runtime().RunInBackground([&] {
        std::unique_lock lock(gate);
        opened.wait_for(lock, std::chrono::seconds(10), [&] { return open; });
    });
    const std::string before = *LocalManifest();
    Mgr().DownLoad()->Run();
    clock().Frames(5);
    EXPECT_TRUE(LinesWith("Down load Bundle Path:").empty());
    EXPECT_EQ(LocalManifest(), before);
    for (const char* name : {"a", "a.manifest", "b", "b.manifest", "AssetBundles"})
        EXPECT_EQ(ReadFileIfAny(Local(name)), std::string("previous ") + name) << name;
    EXPECT_TRUE(server.Requests().empty());
    {
        std::lock_guard lock(gate);
        open = true;
    }
    opened.notify_all();
    ASSERT_TRUE(UntilStep());
    EXPECT_EQ(LinesWith("Down load Bundle Path:").size(), Downloads.size());
    runtime().FinishBackgroundWork();
    EXPECT_EQ(LocalManifest(), remote);
    for (const auto& name : Downloads) EXPECT_EQ(ReadFileIfAny(Local(name)), served[name]) << name;
}

TEST_F(AssetBundleDownLoadTest, AtTheEndThePartsOfArchivesNoLongerListedGoAndTheOthersStay) {
    // The external set lists "ext"; "gone" is listed nowhere any more.
    ServeExternalManifest(Manifest({{"ext", Md5::Of("ext")}}));
    PrepareUpdate();
    ASSERT_FALSE(HasFatalFailure());
    const Strings stale = {"gone.partial", "gone.partial.validator", "gone.manifest.partial"};
    // Parts a resume may still need: of an archive of this release that is not in the list, of
    // one of the external set, and of the external set's companion; and a file that is no part.
    const Strings kept = {"keep.partial", "keep.partial.validator", "ext.partial",
                          "ext.manifest.partial", "notes.partial.txt"};
    for (const auto& name : stale) WriteFile(Local(name), "part");
    for (const auto& name : kept) WriteFile(Local(name), "part");
    Mgr().DownLoad()->Run();
    ASSERT_TRUE(UntilStep());
    runtime().FinishBackgroundWork();
    EXPECT_EQ(LocalManifest(), remote);
    for (const auto& name : stale) EXPECT_FALSE(std::filesystem::exists(Local(name))) << name;
    for (const auto& name : kept) EXPECT_EQ(ReadFileIfAny(Local(name)), "part") << name;
    EXPECT_EQ(LinesWith("Removed 3 parts of interrupted downloads of archives no longer listed "
                        "from " +
                        (W() / "AssetBundles").string())
                  .size(),
              1u);
    for (const auto& name : Downloads) EXPECT_EQ(ReadFileIfAny(Local(name)), served[name]) << name;
}

// The remote manifest gives b a publisher's build tag instead of a digest.
class AssetBundleDownLoadUnverifiedTest : public AssetBundleDownLoadTest {
public:
    void SetUp() override {
        bValue = "build-42";
        AssetBundleDownLoadTest::SetUp();
    }
};

TEST_F(AssetBundleDownLoadUnverifiedTest, AValueThatIsNoDigestIsStoredUncheckedAndSaidOnce) {
    // b also fails once for another reason: its retry does not say it again.
    // One file at a time, so that the fault meets b in its turn and is reported then.
    Downloader::DownLoadManager::Instance().Settings.maxInFlight = 1;
    server.SetFaults({StatusFault("/v1/AssetBundles/b", 503, 1)});
    Mgr().DownLoad()->Run();
    ASSERT_TRUE(PumpUntil([&] { return log.Contains("HTTP 503"); }));
    clock().Seconds(5);
    ASSERT_TRUE(UntilStep());
    EXPECT_EQ(steps, Strings{"LoadAssetBundle"});
    runtime().FinishBackgroundWork();
    EXPECT_EQ(LocalManifest(), remote) << "the tag is kept, so the next start sees no change";
    for (const auto& name : Downloads)
        EXPECT_EQ(Testing::ReadFile(Local(name)), served[name]) << name;
    EXPECT_EQ(RequestsFor("/v1/AssetBundles/b"), 2u);
    const Strings unverified = LinesWith("cannot be verified");
    ASSERT_EQ(unverified.size(), 1u);
    EXPECT_NE(
        unverified[0].find("The archive b cannot be verified: the manifest gives \"build-42\""),
        std::string::npos)
        << unverified[0];
    EXPECT_EQ(log.Errors().size(), 2u) << "the 503 and the one line for b";
}

// The facade initialised again while an update runs: the replaced stage's task, retries,
// progress handler and background write must never reach the stage that is gone (ASan and TSan
// builds run these), must not write a manifest of their own, and the new stage updates as if it
// were the first.
class ReInitialTest : public AssetBundleDownLoadTest {
public:
    // Fails the test when a frame ever sees a local manifest that vouches for nothing.
    bool Pump(const std::function<bool()>& done) {
        return PumpUntil([&] {
            if (LocalManifest() == Manifest({})) emptyManifestSeen = true;
            return done();
        });
    }
    // The new stage's update, from the stages before it to its end.
    void UpdateAgain() {
        PrepareUpdate();
        ASSERT_FALSE(HasFatalFailure());
        Mgr().DownLoad()->Run();
        ASSERT_TRUE(Pump([&] { return !steps.empty(); }));
        clock().Frames(3);
        runtime().FinishBackgroundWork();
        EXPECT_EQ(steps, Strings{"LoadAssetBundle"}) << "one step, from the new stage";
        EXPECT_EQ(LinesWith("DownLoadFilesAndWriteToLocal").size(), 1u);
        EXPECT_EQ(LocalManifest(), remote);
        for (const auto& name : Downloads)
            EXPECT_EQ(Testing::ReadFileIfAny(Local(name)), served[name]) << name;
        EXPECT_FALSE(emptyManifestSeen);
        EXPECT_EQ(Downloader::DownLoadManager::Instance().currentDownLoadCount, 0);
    }
    bool emptyManifestSeen = false;
};

// b is large enough to resume: an update that is replaced halfway through b (as by a restart)
// leaves b's part, and the next update asks for the rest only.
class ResumedUpdateTest : public ReInitialTest {
public:
    void SetUp() override {
        bSize = 2 << 20;
        ReInitialTest::SetUp();
    }
};

TEST_F(ResumedUpdateTest, TheNextUpdateFetchesOnlyTheRestOfAnArchiveCutOffHalfway) {
    server.SetFaults({*App::ParseFault("/v1/AssetBundles/b:rate=4000000")});
    Mgr().DownLoad()->Run();
    ASSERT_TRUE(Pump([&] {
        std::error_code none;
        return std::filesystem::file_size(Local("b.partial"), none) >= bSize / 2 && !none;
    }));
    Initial();  // the update goes away halfway through b
    server.SetFaults({});
    server.ClearRequests();
    UpdateAgain();
    // The server records the cut-off request only when its answer ends, which may be after the
    // clear: the new update's request for b is the one with a range.
    std::vector<App::RequestRecord> resumed;
    for (const auto& r : server.Requests())
        if (r.path == "/v1/AssetBundles/b" && !r.range.empty()) resumed.push_back(r);
    ASSERT_EQ(resumed.size(), 1u);
    EXPECT_EQ(resumed[0].status, 206) << resumed[0].range;
    EXPECT_LE(resumed[0].bytesSent, bSize / 2) << "only the rest";
    EXPECT_FALSE(std::filesystem::exists(Local("b.partial")));
}

// Calls `action` once, from its Update, in the first frame whose game time has reached `at`:
// the frame in which a timer due then fires, before the routine phase runs it.
struct AtGameTime : Engine::Component {
    AtGameTime(double due, std::function<void()> then) : at(due), action(std::move(then)) {}
    void Update() override {
        if (action && Engine::Runtime::Current().time().GameTime() >= at - 1e-9)
            std::exchange(action, nullptr)();
    }
    double at;
    std::function<void()> action;
};

TEST_F(ReInitialTest, InTheMiddleOfADownloadTheOldTaskStopsAndTheNewStageUpdates) {
    server.SetFaults({*App::ParseFault("/v1/AssetBundles/b:rate=20000")});
    Mgr().DownLoad()->Run();
    // The server records a request when its answer ends (b's: at any moment once the abort
    // below cuts it off), so the others are counted, once each of them is recorded.
    auto othersThanB = [&] {
        size_t n = 0;
        for (const auto& r : server.Requests()) n += r.path != "/v1/AssetBundles/b";
        return n;
    };
    ASSERT_TRUE(Pump([&] { return BArriving() && othersThanB() == Downloads.size() - 1; }));
    Initial();  // b is in flight
    EXPECT_EQ(Downloader::DownLoadManager::Instance().currentDownLoadCount, 0);
    const size_t requestsBefore = othersThanB();
    clock().Seconds(2);
    runtime().FinishBackgroundWork();
    EXPECT_EQ(othersThanB(), requestsBefore) << "the old list goes no further";
    EXPECT_TRUE(steps.empty());
    EXPECT_EQ(LocalManifest(), pruned);

    server.SetFaults({});
    UpdateAgain();
}

TEST_F(ReInitialTest, InTheFrameARetryIsDueTheOldRetryNeverRuns) {
    // One file at a time, so that the fault meets a.manifest in its turn: with several in flight
    // a.manifest may fail before a has ended, and such an early failure is only fetched again.
    Downloader::DownLoadManager::Instance().Settings.maxInFlight = 1;
    server.SetFaults({StatusFault("/v1/AssetBundles/a.manifest", 404, 1)});
    Mgr().DownLoad()->Run();
    ASSERT_TRUE(Pump([&] { return log.Contains("HTTP 404"); }));
    // The client may have its status before the server has recorded the answer (it records one
    // as the body ends): wait for the record, so that a later count sees only new requests.
    ASSERT_TRUE(Pump([&] { return RequestsFor("/v1/AssetBundles/a.manifest") == 1; }));
    const double due = runtime().time().GameTime() + 5;
    bool replaced = false;
    scene().CreateObject("re-initial")->AddComponent<AtGameTime>(due, [&] {
        Initial();
        replaced = true;
    });
    clock().Seconds(6);
    ASSERT_TRUE(replaced);
    runtime().FinishBackgroundWork();
    EXPECT_EQ(RequestsFor("/v1/AssetBundles/a.manifest"), 1u) << "the old retry was not sent";
    EXPECT_TRUE(steps.empty());

    UpdateAgain();
    EXPECT_EQ(RequestsFor("/v1/AssetBundles/a.manifest"), 1u) << "the new stage's own request";
}

TEST_F(ReInitialTest, WhileTheManifestWriteRunsItFinishesWithoutTheStage) {
    Mgr().DownLoad()->Run();
    runtime().FinishBackgroundWork();  // the rewrite and the deletes
    // Holds the background thread, so that the final manifest write is still to run when the
    // stage goes.
    std::mutex gate;
    std::condition_variable opened;
    bool open = false;
    runtime().RunInBackground([&] {
        std::unique_lock lock(gate);
        opened.wait_for(lock, std::chrono::seconds(10), [&] { return open; });
    });
    ASSERT_TRUE(Pump([&] { return !steps.empty(); }));
    EXPECT_EQ(LocalManifest(), pruned) << "the write waits behind the held job";
    Initial();
    EXPECT_EQ(LocalManifest(), pruned) << "the stage went without waiting for the disk";
    {
        std::lock_guard lock(gate);
        open = true;
    }
    opened.notify_all();
    runtime().FinishBackgroundWork();
    EXPECT_EQ(LocalManifest(), remote) << "the old update was complete: its manifest stands";
    EXPECT_EQ(steps, Strings{"LoadAssetBundle"});

    // With the remote manifest in place, the new stages find nothing to download.
    steps.clear();
    Downloader::TimerMgr::Run(Mgr().ServerConfig()->ReadServerConfig());
    ASSERT_TRUE(UntilSteps(1));
    steps.clear();
    Mgr().Md5Config()->Run();
    ASSERT_TRUE(UntilSteps(1));
    EXPECT_EQ(steps, Strings{"LoadAssetBundle"});
    EXPECT_FALSE(emptyManifestSeen);
}

// The downloaded logic's step handler initialises the facade again while the old stage raises
// LoadAssetBundle from its progress handler: the old stage's member function is still on the
// stack and must finish in a live object (ASan), and write nothing for stages that are not its.
TEST_F(ReInitialTest, FromAStepHandlerTheOldStageFinishesInertAndTheNewOneUpdates) {
    Downloader::AssetBundleDownLoad* old = Mgr().DownLoad();
    bool replaced = false;
    Keep(Downloader::ActionMain::OnChangeGameStep.Subscribe(
        Downloader::HandlerId::Of(this, 3), [&](Downloader::eGameStep step) {
            if (step != Downloader::eGameStep::LoadAssetBundle || replaced) return;
            replaced = true;
            Initial();
        }));
    old->Run();
    ASSERT_TRUE(Pump([&] { return replaced; }));
    EXPECT_NE(Mgr().DownLoad(), old);
    clock().Frames(3);  // the old stages go at the start of the next frame
    runtime().FinishBackgroundWork();
    EXPECT_EQ(steps, Strings{"LoadAssetBundle"});
    EXPECT_EQ(LocalManifest(), pruned)
        << "the old stage writes no manifest of the new stages' (empty) remote one";
    EXPECT_EQ(Downloader::DownLoadManager::Instance().currentDownLoadCount, 0);

    steps.clear();
    UpdateAgain();
}

TEST_F(ReInitialTest, AReplacementRetryOfAReplacedStageNeverRewritesOrDeletes) {
    const std::string before = *LocalManifest();
    // The rewrite cannot start, so the replacement waits for its retry.
    const auto blocker = W() / "MD5" / "MD5Diff.json.tmp";
    std::filesystem::create_directories(blocker / "in-the-way");
    Mgr().DownLoad()->Run();
    runtime().FinishBackgroundWork();
    clock().Frames(2);
    ASSERT_EQ(log.Errors().size(), 1u);
    Initial();
    std::filesystem::remove_all(blocker);
    clock().Seconds(6);
    runtime().FinishBackgroundWork();
    clock().Frames(2);
    EXPECT_EQ(LocalManifest(), before) << "the old manifest still stands";
    for (const char* name : {"a", "a.manifest", "b", "b.manifest", "AssetBundles"})
        EXPECT_EQ(ReadFileIfAny(Local(name)), std::string("previous ") + name) << name;
    EXPECT_TRUE(server.Requests().empty());
    EXPECT_EQ(log.Errors().size(), 1u);

    UpdateAgain();
}

}  // namespace

// A disk with too little room for the update: nothing is requested and no file of the list is
// begun, the player is told at once how much to free, and the check runs again on Retry; with
// the room there, the update goes through.
TEST_F(AssetBundleDownLoadTest, TooLittleFreeSpaceStopsTheListBeforeAnyByteAndRetryChecksAgain) {
    auto& settings = Downloader::DownLoadManager::Instance().Settings;
    settings.spaceMarginBytes = 5'000'000;
    uint64_t free = 2'000'000;
    std::vector<std::string> asked;
    settings.freeBytes = [&free, &asked](const std::string& folder) -> std::optional<uint64_t> {
        asked.push_back(folder);
        return free;
    };
    Mgr().DownLoad()->Run();
    runtime().FinishBackgroundWork();
    clock().Frames(2);
    const auto& failure = Downloader::DownLoadManager::Instance().Failure();
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->reason, Downloader::eFailReason::NoSpace);
    EXPECT_EQ(failure->bytesToFree, 3'000'000u);
    EXPECT_EQ(asked, Strings{Local("a").parent_path().string()});
    EXPECT_TRUE(server.Requests().empty());
    for (const auto& name : Downloads) {
        EXPECT_FALSE(std::filesystem::exists(Local(name))) << name;
        EXPECT_FALSE(std::filesystem::exists(Local(name + ".partial"))) << name;
    }
    EXPECT_EQ(ReadFileIfAny(Local("keep")), served["keep"]);
    ASSERT_EQ(log.Errors().size(), 1u);
    EXPECT_NE(log.Errors()[0].find("free 3 MB"), std::string::npos) << log.Errors()[0];
    EXPECT_TRUE(steps.empty());

    // Retry with the disk still full: checked again at once, shown again, still nothing fetched.
    Downloader::DownLoadManager::Instance().RetryFailedNow();
    runtime().FinishBackgroundWork();
    clock().Frames(2);
    EXPECT_EQ(asked.size(), 2u);
    EXPECT_TRUE(Downloader::DownLoadManager::Instance().Failure());
    EXPECT_TRUE(server.Requests().empty());

    free = 50'000'000;
    Downloader::DownLoadManager::Instance().RetryFailedNow();
    ASSERT_TRUE(UntilStep());
    EXPECT_EQ(asked.size(), 3u);
    EXPECT_FALSE(Downloader::DownLoadManager::Instance().Failure());
    for (const char* name : {"a", "b"}) EXPECT_EQ(ReadFileIfAny(Local(name)), served[name]);
}
