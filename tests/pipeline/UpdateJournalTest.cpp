#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "boot/TimerMgr.h"
#include "engine/core/Md5.h"
#include "pipeline/ArchiveJournal.h"
#include "pipeline/DownLoadManager.h"
#include "tests/pipeline/PipelineFixture.h"

namespace {

using Engine::Md5;
using Testing::Bytes;
using Testing::Manifest;
using Testing::ReadFileIfAny;
using Testing::WriteFile;
using Strings = std::vector<std::string>;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

// An update of the archives a, b and c (and the set file) into a W that holds none of them, and
// what a start after an interruption of it fetches again.
class UpdateJournalTest : public Testing::PipelineTest {
public:
    void SetUp() override {
        Settings();
        unsigned seed = 0;
        for (const std::string name : {"a", "b", "c", "AssetBundles"}) {
            served[name] = Bytes(sizes.count(name) ? sizes[name] : 30000, ++seed);
            served[name + ".manifest"] = "companion of " + name;
        }
        for (auto& [name, bytes] : served)
            WriteFile(release.path() / "v1" / "AssetBundles" / name, bytes);
        remote = Manifest({{"a", Md5::Of(served["a"])},
                           {"b", Md5::Of(served["b"])},
                           {"c", Md5::Of(served["c"])}});
        PackageChannel(base);
        ServeConfig();
        ServeManifest(remote);
        ServeExternalManifest(Manifest({}));
    }
    void TearDown() override {
        PipelineTest::TearDown();
        Downloader::DownLoadManager::DestroyInstance();
    }
    static void Settings() {
        auto& settings = Downloader::DownLoadManager::Instance().Settings;
        settings.connectTimeout = 2s;
        settings.requestTimeout = 2s;
        settings.fragmentSize = 4096;
    }
    // The process ends in the middle of whatever it does, and starts again on the same W.
    void Restart() {
        RestartRuntime([] {
            Downloader::AssetBundleMgr::DestroyInstance();
            Downloader::ExternalAssetBundleDownLoader::DestroyInstance();
            Downloader::NetControl::DestroyInstance();
            Downloader::DownLoadManager::DestroyInstance();
        });
        Settings();
        steps.clear();
    }
    // The stages up to the update, and the update started: the list is a, b, c, "AssetBundles".
    void StartUpdate() {
        Initial();
        Downloader::TimerMgr::Run(Mgr().ServerConfig()->ReadServerConfig());
        ASSERT_TRUE(UntilSteps(1));
        steps.clear();
        Mgr().Md5Config()->Run();
        ASSERT_TRUE(UntilSteps(1));
        ASSERT_EQ(steps, Strings{"DownLoadAssetBundle"});
        ASSERT_EQ(Mgr().Md5Config()->DownLoadFileArray(), (Strings{"a", "b", "c", "AssetBundles"}));
        steps.clear();
        log.Clear();
        server.ClearRequests();
        Mgr().DownLoad()->Run();
    }
    // The update to its end: the remote manifest is the local one, every file is as served and
    // the journal is gone.
    void FinishUpdate() {
        ASSERT_TRUE(PumpUntil([&] { return !steps.empty(); }));
        EXPECT_EQ(steps, Strings{"LoadAssetBundle"});
        runtime().FinishBackgroundWork();
        EXPECT_EQ(ReadFileIfAny(W() / "MD5" / "MD5Diff.json"), remote);
        for (auto& [name, bytes] : served) EXPECT_EQ(ReadFileIfAny(Local(name)), bytes) << name;
        EXPECT_FALSE(fs::exists(Journal()));
        EXPECT_EQ(Downloader::DownLoadManager::Instance().currentDownLoadCount, 0);
    }
    fs::path Local(const std::string& name) const { return W() / "AssetBundles" / name; }
    fs::path Journal() const { return W() / "MD5" / "MD5Diff.json.journal"; }
    // The requests for the file `name` since the last clear, those with a range apart.
    size_t Requested(const std::string& name) const {
        return RequestsFor("/v1/AssetBundles/" + name);
    }
    // A journal line for the files of `name` as they are in W now.
    std::string EntryFor(const std::string& name, const std::string& value) const {
        auto stat = [](const fs::path& file) {
            struct stat info {};
            EXPECT_EQ(::lstat(file.c_str(), &info), 0) << file;
            return std::to_string(info.st_size) + "," + "\"mtime\":" +
                   std::to_string(info.st_mtim.tv_sec * 1000000000LL + info.st_mtim.tv_nsec);
        };
        std::string archive = stat(Local(name)), companion = stat(Local(name + ".manifest"));
        companion.replace(companion.find("\"mtime\""), 7, "\"companionMtime\"");
        return R"({"key":")" + name + R"(","value":")" + value + R"(","url":")" + base +
               "/v1/AssetBundles/" + name + R"(","size":)" + archive + R"(,"companionSize":)" +
               companion + "}\n";
    }

    std::map<std::string, size_t> sizes;
    std::map<std::string, std::string> served;
    std::string remote;
};

// b and c are large enough to resume, and the server sends them slowly.
class InterruptedUpdateTest : public UpdateJournalTest {
public:
    void SetUp() override {
        sizes = {{"a", 400000}, {"b", 2 << 20}, {"c", 2 << 20}};
        UpdateJournalTest::SetUp();
    }
};

TEST_F(InterruptedUpdateTest, AfterAKillTheFinishedArchiveIsNotFetchedAgainAndThePartsResume) {
    server.SetFaults({*App::ParseFault("/v1/AssetBundles/b:rate=1000000"),
                      *App::ParseFault("/v1/AssetBundles/c:rate=1000000")});
    StartUpdate();
    ASSERT_FALSE(HasFatalFailure());
    auto partSize = [&](const std::string& name) {
        std::error_code none;
        const auto size = fs::file_size(Local(name + ".partial"), none);
        return none ? 0 : size;
    };
    // a and its companion are in and recorded; b and c are on their way.
    ASSERT_TRUE(PumpUntil([&] {
        const auto journal = ReadFileIfAny(Journal());
        return journal && journal->find(R"({"key":"a",)") != std::string::npos &&
               partSize("b") >= 300000 && partSize("c") >= 300000;
    }));
    ASSERT_TRUE(PumpUntil([&] { return Requested("a") == 1 && Requested("a.manifest") == 1; }));
    EXPECT_TRUE(steps.empty());
    Restart();
    server.SetFaults({});
    server.ClearRequests();

    StartUpdate();
    ASSERT_FALSE(HasFatalFailure());
    FinishUpdate();
    // a and the set file (which has no digest, and counts by its URL) had arrived.
    for (const std::string name : {"a", "a.manifest", "AssetBundles", "AssetBundles.manifest"}) {
        EXPECT_EQ(Requested(name), 0u) << name;
        EXPECT_TRUE(
            LinesWith("Down load Bundle Path:" + base + "/v1/AssetBundles/" + name + ";").empty())
            << "only the files that are fetched are announced: " << name;
    }
    EXPECT_EQ(LinesWith("Down load Bundle Path:").size(), 4u);
    const Strings kept = LinesWith("and not fetched again: ");
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_NE(kept[0].find("2 archives (2 with their companions, by the update journal; 0 by"),
              std::string::npos)
        << kept[0];
    // The cut-off requests of the first start may be recorded after the clear: those of the
    // second start for b and c are the ones with a range, and they ask for the rest only.
    for (const std::string name : {"b", "c"}) {
        size_t resumed = 0;
        for (const auto& r : server.Requests())
            if (r.path == "/v1/AssetBundles/" + name && !r.range.empty()) {
                ++resumed;
                EXPECT_EQ(r.status, 206) << name << " " << r.range;
                EXPECT_LE(r.bytesSent, served[name].size() - 300000) << name;
            }
        EXPECT_EQ(resumed, 1u) << name;
    }
    const auto& figures = Downloader::DownLoadManager::Instance().Figures();
    EXPECT_EQ(figures.filesKept, 4);
    EXPECT_EQ(figures.filesDone, figures.filesTotal);
    EXPECT_EQ(figures.bytesKept, served["a"].size() + served["a.manifest"].size() +
                                     served["AssetBundles"].size() +
                                     served["AssetBundles.manifest"].size());
    EXPECT_TRUE(log.Errors().empty()) << log.Errors()[0];
}

TEST_F(UpdateJournalTest, AnArchiveInWWithTheRemoteDigestIsNotFetchedAndItsCompanionIs) {
    // No local manifest vouches for anything (a copy lost, a first start): a is already the
    // remote one, b is another file.
    WriteFile(Local("a"), served["a"]);
    WriteFile(Local("b"), Bytes(30000, 99));
    StartUpdate();
    ASSERT_FALSE(HasFatalFailure());
    FinishUpdate();
    EXPECT_EQ(Requested("a"), 0u);
    EXPECT_EQ(Requested("a.manifest"), 1u) << "a companion has no digest to prove it";
    EXPECT_EQ(Requested("b"), 1u);
    const Strings kept = LinesWith("and not fetched again: ");
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_NE(kept[0].find("0 with their companions, by the update journal; 1 by their digests"),
              std::string::npos)
        << kept[0];
    EXPECT_TRUE(log.Errors().empty()) << log.Errors()[0];
}

TEST_F(UpdateJournalTest, AJournalEntryCountsOnlyWhileTheDiskBearsItOut) {
    struct Case {
        const char* name;
        // Changes W after the entry for a was written; a's value in the entry is the remote one
        // unless `oldValue`.
        std::function<void(UpdateJournalTest&)> damage;
        bool oldValue;
        size_t archiveRequests, companionRequests;
    };
    const std::vector<Case> cases = {
        {"intact", [](UpdateJournalTest&) {}, false, 0, 0},
        {"archive missing", [](UpdateJournalTest& t) { fs::remove(t.Local("a")); }, false, 1, 1},
        {"archive shorter",
         [](UpdateJournalTest& t) { fs::resize_file(t.Local("a"), t.served["a"].size() - 1); },
         false, 1, 1},
        {"archive rewritten at its size",
         [](UpdateJournalTest& t) {
             WriteFile(t.Local("a"), Bytes(t.served["a"].size(), 1234));
             // Written within the same clock tick, the time could be the same: it moves on.
             fs::last_write_time(t.Local("a"), fs::last_write_time(t.Local("a")) + 1h);
         },
         false, 1, 1},
        // A link is no file of W's, whatever it leads to.
        {"archive replaced by a link to a copy",
         [](UpdateJournalTest& t) {
             const fs::path copy = t.release.path() / "copy-of-a";
             fs::copy_file(t.Local("a"), copy);
             fs::remove(t.Local("a"));
             fs::create_symlink(copy, t.Local("a"));
         },
         false, 1, 1},
        // The archive still proves itself by its digest; the companion cannot.
        {"companion missing", [](UpdateJournalTest& t) { fs::remove(t.Local("a.manifest")); },
         false, 0, 1},
        // An entry of an earlier update, whose a the release has replaced since.
        {"entry of another release", [](UpdateJournalTest&) {}, true, 1, 1},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        Restart();
        fs::remove_all(W() / "AssetBundles");
        fs::remove_all(W() / "MD5");
        const std::string a = row.oldValue ? Bytes(30000, 555) : served["a"];
        WriteFile(Local("a"), a);
        WriteFile(Local("a.manifest"), served["a.manifest"]);
        WriteFile(Journal(), EntryFor("a", Md5::Of(a)));
        row.damage(*this);
        StartUpdate();
        ASSERT_FALSE(HasFatalFailure());
        FinishUpdate();
        EXPECT_EQ(Requested("a"), row.archiveRequests);
        EXPECT_EQ(Requested("a.manifest"), row.companionRequests);
        EXPECT_EQ(Requested("b"), 1u);
        EXPECT_TRUE(log.Errors().empty()) << log.Errors()[0];
    }
}

TEST_F(UpdateJournalTest, ADamagedJournalIsIgnoredWithOneLineAndRemoved) {
    WriteFile(Local("a"), served["a"]);
    WriteFile(Local("a.manifest"), served["a.manifest"]);
    const std::string entry = EntryFor("a", Md5::Of(served["a"]));
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"cut off in its last line", entry + entry.substr(0, entry.size() / 2)},
        {"a line that is no entry", "{\"key\":\n" + entry},
        {"not text", std::string("\0\xff\x01", 3)},
        {"a link to a journal elsewhere", "link"},
    };
    for (const auto& [name, text] : cases) {
        SCOPED_TRACE(name);
        Restart();
        fs::remove_all(W() / "MD5");
        if (text == "link") {
            // A journal is read only as a file of W's own: a link there is refused, and removed
            // itself, never what it leads to.
            WriteFile(release.path() / "elsewhere", entry);
            fs::create_directories(W() / "MD5");
            fs::create_symlink(release.path() / "elsewhere", Journal());
        } else {
            WriteFile(Journal(), text);
        }
        StartUpdate();
        ASSERT_FALSE(HasFatalFailure());
        FinishUpdate();
        const Strings damaged = LinesWith("is damaged");
        ASSERT_EQ(damaged.size(), 1u);
        EXPECT_NE(damaged[0].find("The update journal \"" + Journal().string() + "\" is damaged ("),
                  std::string::npos)
            << damaged[0];
        EXPECT_NE(damaged[0].find("ignored and removed"), std::string::npos) << damaged[0];
        // Without the journal a proves itself by its digest; its companion cannot.
        EXPECT_EQ(Requested("a"), 0u);
        EXPECT_EQ(Requested("a.manifest"), 1u);
        EXPECT_TRUE(log.Errors().empty()) << log.Errors()[0];
    }
    EXPECT_EQ(ReadFileIfAny(release.path() / "elsewhere"), entry);
}

}  // namespace
