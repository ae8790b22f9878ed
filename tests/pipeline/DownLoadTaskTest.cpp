#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <semaphore>
#include <shared_mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/DurableFile.h"
#include "engine/core/Md5.h"
#include "engine/io/HttpService.h"
#include "engine/runtime/Platform.h"
#include "pipeline/DownLoadManager.h"
#include "pipeline/DownLoadTask.h"
#include "tests/pipeline/PipelineFixture.h"
#include "tests/support/LocalHttpServer.h"

namespace {

using Testing::Bytes;
using Testing::ReadFileIfAny;
using Testing::WriteFile;

using Downloader::AssetBundlePath;
using Downloader::BackoffPlan;
using Downloader::DownLoadFigures;
using Downloader::DownLoadManager;
using Downloader::DownLoadTask;
using Downloader::eFailReason;
using namespace std::chrono_literals;

// The write lock is not kept: other files of the list may be writing at this moment, so it is
// free within a moment, not necessarily now.
bool WriteLockIsFree() {
    std::shared_mutex& lock = DownLoadTask::WriteLock();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (!lock.try_lock_shared()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::yield();
    }
    lock.unlock_shared();
    return true;
}

// One progress report: the value, the index of the file in flight and the running count when
// it came.
struct Report {
    float value;
    int index;
    int running;
};

// The reports of a list of n files, checked against the progress contract: the last report is
// exactly 1.0 with the count already back to `before`; every earlier one is below 1.0 with the
// task counted; each file but the last reports (i+1)/n exactly once as it finishes; every other
// report of file i is byte progress in [i/n, (i+1)/n). A retried file starts again from i/n, so
// the values need not rise.
void ExpectProgressShape(const std::vector<Report>& reports, int n, int before) {
    ASSERT_FALSE(reports.empty());
    std::vector<int> finished(static_cast<size_t>(n), 0);
    for (size_t k = 0; k < reports.size(); ++k) {
        const auto [value, i, running] = reports[k];
        SCOPED_TRACE("report " + std::to_string(k) + ": " + std::to_string(value) +
                     " during file " + std::to_string(i));
        if (k + 1 == reports.size()) {
            EXPECT_EQ(value, 1.0f);
            EXPECT_EQ(i, n - 1);
            EXPECT_EQ(running, before) << "the count falls before the end is reported";
            continue;
        }
        EXPECT_LT(value, 1.0f);
        EXPECT_EQ(running, before + 1);
        const float low = static_cast<float>(i) / static_cast<float>(n);
        const float high = static_cast<float>(i + 1) / static_cast<float>(n);
        if (value == high) {
            ++finished[static_cast<size_t>(i)];
        } else {
            EXPECT_GE(value, low);
            EXPECT_LT(value, high);
        }
    }
    for (int i = 0; i + 1 < n; ++i)
        EXPECT_EQ(finished[static_cast<size_t>(i)], 1) << "finish reports of file " << i;
}

// Download tasks against the real content server: files under /files/ of the release folder,
// stored into W/dl. Time-outs are short so that faults show within a fraction of a second; the
// retry delay is the real 5 s of game time, run on the manual clock.
class DownLoadTaskTest : public Testing::PipelineTest {
public:
    DownLoadTaskTest() {
        auto& settings = DownLoadManager::Instance().Settings;
        settings.connectTimeout = 300ms;
        settings.requestTimeout = 300ms;
        settings.fragmentSize = 4096;
        std::filesystem::create_directories(W() / "dl");
    }
    void TearDown() override {
        PipelineTest::TearDown();
        DownLoadManager::DestroyInstance();
    }

    // Puts `bytes` on the server as /files/<name>; the pair stores it as W/dl/<name>.
    AssetBundlePath Serve(const std::string& name, std::string bytes) {
        WriteFile(release.path() / "files" / name, bytes);
        served[name] = std::move(bytes);
        return {base + "/files/" + name, (W() / "dl" / name).string()};
    }
    // Starts a list on a new task; every report is recorded with the size that the file at
    // `watch` has at that moment (-1: no file); `stored` is the task's stored-file handler.
    void Start(std::vector<AssetBundlePath> pairs, std::function<void(size_t)> stored = {}) {
        task = DownLoadManager::Instance().GetDownLoadTask();
        ASSERT_TRUE(task);
        DownLoadTask* running = task.get();
        task->SetFileStoredHandler(std::move(stored));
        task->DownLoadFilesAndWriteToLocal(
            std::move(pairs),
            [this, running](float f) {
                reports.push_back(
                    {f, running->currentIndex(), DownLoadManager::Instance().currentDownLoadCount});
                std::error_code none;
                watchedSizes.push_back(
                    static_cast<int64_t>(std::filesystem::file_size(watch, none)));
                if (none) watchedSizes.back() = -1;
            },
            {});  // never called: a failed file is retried without limit
    }
    bool Done() const { return !reports.empty() && reports.back().value == 1.0f; }
    bool UntilDone() {
        return PumpUntil([&] { return Done(); });
    }
    void ExpectStoredAsServed(const AssetBundlePath& pair) {
        const std::string name = std::filesystem::path(pair.strLocalPath).filename();
        EXPECT_EQ(ReadFileIfAny(pair.strLocalPath), served[name]) << name;
    }

    std::map<std::string, std::string> served;
    std::unique_ptr<DownLoadTask> task;
    std::vector<Report> reports;
    std::filesystem::path watch;
    std::vector<int64_t> watchedSizes;
};

// Failed attempts that were retried after the delay, in all lists since the manager was made.
int Retries() { return DownLoadManager::Instance().Figures().retries; }

App::Fault Parsed(const std::string& text) {
    auto parsed = App::ParseFault(text);
    EXPECT_TRUE(parsed) << parsed.error();
    return parsed ? *parsed : App::Fault{};
}

TEST_F(DownLoadTaskTest, ProgressRisesFileByFileAndReportsOneOnceAtTheEnd) {
    // One at a time, about 100 ms per file, so that the frames see each one arrive in parts.
    DownLoadManager::Instance().Settings.maxInFlight = 1;
    server.SetFaults({Parsed("/files/p:rate=400000")});
    for (int n : {1, 2, 4}) {
        SCOPED_TRACE(std::to_string(n) + " files");
        reports.clear();
        std::vector<AssetBundlePath> pairs;
        for (int i = 0; i < n; ++i) {
            auto pair = Serve(
                "p" + std::to_string(n) + "_" + std::to_string(i),
                Bytes(40000 + 1000 * static_cast<size_t>(i), static_cast<unsigned>(10 * n + i)));
            // A file from an earlier run is replaced, not appended to.
            WriteFile(pair.strLocalPath, "stale content from an earlier run");
            pairs.push_back(pair);
        }
        const int before = DownLoadManager::Instance().currentDownLoadCount;
        Start(pairs);
        EXPECT_EQ(DownLoadManager::Instance().currentDownLoadCount, before + 1);
        ASSERT_TRUE(UntilDone());
        clock().Frames(3);  // nothing comes after the end
        ExpectProgressShape(reports, n, before);
        EXPECT_EQ(DownLoadManager::Instance().currentDownLoadCount, before);
        for (int i = 0; i < n; ++i) {
            const float low = static_cast<float>(i) / static_cast<float>(n);
            const float high = static_cast<float>(i + 1) / static_cast<float>(n);
            EXPECT_TRUE(std::any_of(
                reports.begin(), reports.end(),
                [&](const Report& r) { return r.index == i && r.value >= low && r.value < high; }))
                << "no byte progress during file " << i;
        }
        for (size_t k = 1; k < reports.size(); ++k)
            EXPECT_GE(reports[k].value, reports[k - 1].value) << "without retries it only rises";
        if (n == 4) {
            for (float step : {0.25f, 0.5f, 0.75f})
                EXPECT_EQ(std::count_if(reports.begin(), reports.end(),
                                        [&](const Report& r) { return r.value == step; }),
                          1)
                    << step;
        }
        for (const auto& pair : pairs) ExpectStoredAsServed(pair);
        EXPECT_EQ(Retries(), 0) << "no attempt failed";
        EXPECT_TRUE(log.Errors().empty()) << log.Errors()[0];
    }
}

TEST_F(DownLoadTaskTest, FilesAlreadyInPlaceCountAsDoneFromTheStartAndAreNeverFetched) {
    // Which of four files are in place at the start, one at a time and several in flight.
    const std::vector<std::vector<bool>> cases = {{true, true, false, false},
                                                  {false, true, false, true},
                                                  {false, false, false, true},
                                                  {true, true, true, true}};
    int row = 0;
    for (const size_t inFlight : {size_t{1}, size_t{6}})
        for (const auto& inPlace : cases) {
            ++row;
            std::string pattern;
            for (bool kept : inPlace) pattern += kept ? 'K' : '-';
            SCOPED_TRACE(pattern + ", " + std::to_string(inFlight) + " in flight");
            DownLoadManager::Instance().Settings.maxInFlight = inFlight;
            reports.clear();
            server.ClearRequests();
            std::vector<AssetBundlePath> pairs;
            for (size_t i = 0; i < inPlace.size(); ++i) {
                auto pair = Serve("k" + std::to_string(row) + "_" + std::to_string(i),
                                  Bytes(20000, static_cast<unsigned>(size_t{100} * row + i)));
                if (inPlace[i]) {
                    WriteFile(pair.strLocalPath, "the copy in place");
                    pair.alreadyStored = 17;
                }
                pairs.push_back(pair);
            }
            const DownLoadFigures before = DownLoadManager::Instance().Figures();
            std::vector<size_t> stored;
            Start(pairs, [&](size_t index) { stored.push_back(index); });
            ASSERT_TRUE(UntilDone());
            clock().Frames(2);
            ExpectProgressShape(reports, 4, 0);
            std::vector<size_t> fetched;
            for (size_t i = 0; i < inPlace.size(); ++i) {
                const std::string path =
                    "/files/" + std::filesystem::path(pairs[i].strLocalPath).filename().string();
                EXPECT_EQ(RequestsFor(path), inPlace[i] ? 0u : 1u) << i;
                if (inPlace[i])
                    EXPECT_EQ(ReadFileIfAny(pairs[i].strLocalPath), "the copy in place") << i;
                else
                    ExpectStoredAsServed(pairs[i]);
                if (!inPlace[i]) fetched.push_back(i);
            }
            std::sort(stored.begin(), stored.end());
            EXPECT_EQ(stored, fetched) << "the handler hears of the files fetched, once each";
            const DownLoadFigures& after = DownLoadManager::Instance().Figures();
            const int kept = static_cast<int>(std::count(inPlace.begin(), inPlace.end(), true));
            EXPECT_EQ(after.filesTotal - before.filesTotal, 4);
            EXPECT_EQ(after.filesDone - before.filesDone, 4);
            EXPECT_EQ(after.filesKept - before.filesKept, kept);
            EXPECT_EQ(after.bytesKept - before.bytesKept, 17u * static_cast<unsigned>(kept));
            const auto summary = LinesWith("Downloads done: ");
            ASSERT_FALSE(summary.empty());
            EXPECT_TRUE(summary.back().starts_with("Downloads done: " + std::to_string(4 - kept) +
                                                   " files, "))
                << summary.back();
        }
}

// The list's bytes for a screen: the sizes the manifest gave are the total before the first
// byte, a file without one adds its answer's length, and a file cut off and tried again never
// takes done past the total; at the end both are every byte of the list.
TEST_F(DownLoadTaskTest, BytesKnowTheGivenSizesFirstAndNeverPassTheTotal) {
    std::vector<AssetBundlePath> pairs = {Serve("sized", Bytes(60000, 1)),
                                          Serve("unsized", Bytes(30000, 2)),
                                          Serve("cut", Bytes(40000, 3))};
    for (const char* name : {"sized", "cut"}) {
        AssetBundlePath& pair = name == std::string("sized") ? pairs[0] : pairs[2];
        pair.expectedMd5 = Engine::Md5::Of(served[name]);
        pair.expectedSize = served[name].size();
    }
    server.SetFaults({Parsed("/files/cut:drop=10000,times=1")});
    DownLoadManager::Instance().Settings.maxInFlight = 1;
    Start(pairs);
    EXPECT_EQ(task->bytes().done, 0u);
    EXPECT_EQ(task->bytes().total, 100000u) << "the given sizes, before any answer";
    ASSERT_TRUE(PumpUntil([&] {
        const Downloader::ByteProgress bytes = task->bytes();
        EXPECT_LE(bytes.done, bytes.total);
        EXPECT_GE(bytes.total, 100000u);
        EXPECT_LE(bytes.total, 130000u);
        return Done();
    }));
    EXPECT_EQ(Retries(), 1) << "the cut file was tried again";
    EXPECT_EQ(task->bytes().done, 130000u);
    EXPECT_EQ(task->bytes().total, 130000u);
    for (const auto& pair : pairs) ExpectStoredAsServed(pair);
}

TEST_F(DownLoadTaskTest, TasksAreHandedOutWhileAtMostTwoRunAndEachEndsItsCount) {
    auto& manager = DownLoadManager::Instance();
    std::vector<std::unique_ptr<DownLoadTask>> running;
    std::vector<AssetBundlePath> pairs;
    int ends = 0;
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(manager.currentDownLoadCount, k);
        auto next = manager.GetDownLoadTask();
        ASSERT_TRUE(next) << "with " << k << " running";
        pairs.push_back(Serve("t" + std::to_string(k), Bytes(50000, static_cast<unsigned>(k))));
        next->DownLoadFilesAndWriteToLocal({pairs.back()}, [&ends](float f) { ends += f == 1.0f; },
                                           {});
        running.push_back(std::move(next));
    }
    EXPECT_EQ(manager.currentDownLoadCount, 3);
    EXPECT_EQ(manager.GetDownLoadTask(), nullptr) << "three are running";
    // The three run at once and share the write lock; none mixes into another's file.
    ASSERT_TRUE(PumpUntil([&] { return ends == 3; }));
    EXPECT_EQ(manager.currentDownLoadCount, 0);
    EXPECT_NE(manager.GetDownLoadTask(), nullptr);
    for (const auto& pair : pairs) ExpectStoredAsServed(pair);
}

// What a caller sees of a list apart from byte progress (whose values depend on how the bytes
// happen to arrive): each file's end with the value and the task name at that moment, and every
// log line, in order (the summary's times and speeds without their figures).
std::vector<std::string> Outline(const std::vector<Report>& reports,
                                 const std::vector<std::string>& names, int n,
                                 const Engine::LogCapture& log) {
    std::vector<std::string> outline;
    for (size_t k = 0; k < reports.size(); ++k) {
        const auto& r = reports[k];
        if (r.value == 1.0f || r.value == static_cast<float>(r.index + 1) / static_cast<float>(n))
            outline.push_back("end " + std::to_string(r.value) + " " + names[k]);
    }
    for (const auto& line : log.Lines())
        outline.push_back("log " + (line.text.starts_with("Downloads done: ")
                                        ? line.text.substr(0, line.text.find(" in "))
                                        : line.text));
    return outline;
}

TEST_F(DownLoadTaskTest, SeveralInFlightReportExactlyWhatOneAtATimeReports) {
    constexpr int n = 12;
    std::vector<AssetBundlePath> pairs;
    for (int i = 0; i < n; ++i) {
        pairs.push_back(
            Serve("o" + std::to_string(i),
                  Bytes(3000 + 9000 * static_cast<size_t>(i % 4), static_cast<unsigned>(100 + i))));
        if (i % 2 == 0) pairs.back().expectedMd5 = Engine::Md5::Of(served["o" + std::to_string(i)]);
    }
    // File 1 is slow, so that with several in flight the files after it end before it does.
    server.SetFaults({Parsed("/files/o1:rate=100000")});
    std::vector<std::string> names;
    size_t storedAheadAtFileOnesEnd = 0;
    auto run = [&](size_t inFlight) {
        DownLoadManager::Instance().Settings.maxInFlight = inFlight;
        for (const auto& pair : pairs) std::filesystem::remove(pair.strLocalPath);
        reports.clear();
        names.clear();
        log.Clear();
        task = DownLoadManager::Instance().GetDownLoadTask();
        DownLoadTask* running = task.get();
        task->DownLoadFilesAndWriteToLocal(
            pairs,
            [&, running](float f) {
                reports.push_back(
                    {f, running->currentIndex(), DownLoadManager::Instance().currentDownLoadCount});
                names.push_back(running->currentTaskName());
                if (f == 2.0f / n) {
                    storedAheadAtFileOnesEnd = 0;
                    for (size_t i = 2; i < pairs.size(); ++i)
                        storedAheadAtFileOnesEnd +=
                            ReadFileIfAny(pairs[i].strLocalPath) == served["o" + std::to_string(i)];
                }
            },
            {});
        EXPECT_TRUE(UntilDone());
        clock().Frames(3);  // nothing comes after the end
        ExpectProgressShape(reports, n, 0);
        for (const auto& pair : pairs) ExpectStoredAsServed(pair);
        return Outline(reports, names, n, log);
    };
    const auto one = run(1);
    EXPECT_EQ(storedAheadAtFileOnesEnd, 0u) << "one at a time fetches nothing ahead";
    const auto six = run(6);
    EXPECT_GT(storedAheadAtFileOnesEnd, 0u) << "with six in flight, files after the slow one "
                                               "were stored before it ended";
    EXPECT_EQ(one.size(), static_cast<size_t>(n) + 1) << "each end and the summary";
    EXPECT_EQ(one, six);
    EXPECT_EQ(Retries(), 0) << "no attempt failed in either run";
}

TEST_F(DownLoadTaskTest, AFailureInTheMiddleHoldsBackTheFilesAfterItWhichAreFetchedOnce) {
    constexpr int n = 8;
    std::vector<AssetBundlePath> pairs;
    for (int i = 0; i < n; ++i) {
        pairs.push_back(Serve("m" + std::to_string(i), Bytes(20000, static_cast<unsigned>(i))));
        pairs.back().expectedMd5 = Engine::Md5::Of(served["m" + std::to_string(i)]);
    }
    server.SetFaults({StatusFault("/files/m3", 404)});
    Start(pairs);
    ASSERT_TRUE(PumpUntil([&] {
        if (!log.Contains("/files/m3 failed: ")) return false;
        for (int i = 4; i < n; ++i)
            if (ReadFileIfAny(pairs[static_cast<size_t>(i)].strLocalPath) !=
                served["m" + std::to_string(i)])
                return false;
        return true;
    })) << "the files after the failing one are fetched meanwhile";
    ASSERT_EQ(log.Errors().size(), 1u) << "one line for the failure of the file in its turn";
    EXPECT_NE(log.Errors()[0].find("answered HTTP 404); retrying in 5 s"), std::string::npos)
        << log.Errors()[0];
    clock().Seconds(4);
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.back().value, 3.0f / n) << "nothing after the failing file is reported";
    EXPECT_TRUE(
        std::all_of(reports.begin(), reports.end(), [](const Report& r) { return r.index <= 3; }));
    EXPECT_EQ(DownLoadManager::Instance().currentDownLoadCount, 1)
        << "the failure does not end the list: it waits for the retry";

    server.ClearFaults();
    clock().Seconds(1);  // the retry, 5 s after the failure
    ASSERT_TRUE(UntilDone());
    ExpectProgressShape(reports, n, 0);
    for (const auto& pair : pairs) ExpectStoredAsServed(pair);
    for (int i = 4; i < n; ++i)
        EXPECT_EQ(RequestsFor("/files/m" + std::to_string(i)), 1u) << "fetched once: " << i;
    EXPECT_EQ(log.Errors().size(), 1u);
    // The summary and the live figures count each file once and the one retry.
    const auto summary = LinesWith("Downloads done: ");
    ASSERT_EQ(summary.size(), 1u);
    EXPECT_TRUE(summary[0].starts_with("Downloads done: 8 files, 0.2 MB in ")) << summary[0];
    EXPECT_TRUE(summary[0].ends_with(" MB/s), retries: 1")) << summary[0];
    const auto& figures = DownLoadManager::Instance().Figures();
    EXPECT_EQ(figures.filesDone, n);
    EXPECT_EQ(figures.filesTotal, n);
    EXPECT_EQ(figures.bytesKnown, 20000u * n);
    EXPECT_GE(figures.bytesDone, 20000u * n);
    EXPECT_EQ(figures.retries, 1);
    EXPECT_EQ(figures.bytesPerSecond, 0.0) << "nothing is moving any more";
}

// An archive whose transfer breaks off goes on from the part kept beside it (Range + If-Range)
// when the server named its version and accepts ranges, is checked whole, and only then takes
// its final name; whatever the server answers to the resume, the result is the right file.
TEST_F(DownLoadTaskTest, AnInterruptedArchiveResumesWhereTheServerAllowsItAndIsCheckedWhole) {
    constexpr size_t size = 2 << 20;
    constexpr uint64_t cut = size * 6 / 10;
    enum class Then { Resume, NewTask, IgnoresRanges, NewVersion, SameValidatorOtherBytes };
    struct Case {
        std::string name;
        Then then;
        size_t requests;     // for the file, in all
        bool lastIsResumed;  // the request that completes it asks for the rest only
    };
    const Case cases[] = {
        {"resume", Then::Resume, 2, true},
        {"killed", Then::NewTask, 2, true},
        {"norange", Then::IgnoresRanges, 2, false},
        {"changed", Then::NewVersion, 2, false},
        {"mixed", Then::SameValidatorOtherBytes, 3, false},
    };
    unsigned seed = 500;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int retriesBefore = Retries();
        log.Clear();
        reports.clear();
        server.ClearRequests();
        const std::string name = c.name + "_0";
        const std::string first = Bytes(size, ++seed), other = Bytes(size, ++seed);
        // What the file must be in the end: the newer version when it changes on the server.
        const std::string wanted = c.then == Then::NewVersion ? other : first;
        AssetBundlePath pair = Serve(name, first);
        pair.expectedMd5 = Engine::Md5::Of(wanted);
        const std::string part = pair.strLocalPath + ".partial";
        const std::string path = "/files/" + name;
        if (c.then == Then::NewTask)
            server.SetFaults({Parsed(path + ":rate=4000000")});
        else if (c.then == Then::IgnoresRanges)
            server.SetFaults({Parsed(path + ":truncate=" + std::to_string(cut) + ",times=1"),
                              Parsed(path + ":norange")});
        else
            server.SetFaults({Parsed(path + ":truncate=" + std::to_string(cut) + ",times=1")});
        bool finalWasPartial = false;
        auto watchFinal = [&] {
            auto stored = ReadFileIfAny(pair.strLocalPath);
            if (stored && *stored != wanted) finalWasPartial = true;
        };
        Start({pair});
        if (c.then == Then::NewTask) {
            // The process ends halfway (the task goes without a word); a new one starts over.
            ASSERT_TRUE(PumpUntil([&] {
                watchFinal();
                std::error_code none;
                return std::filesystem::file_size(part, none) >= size / 2 && !none;
            }));
            task->Abort();
            // The next run's update finds the kept part before it starts (ReplaceArchives).
            pair.mayHaveKeptPart = true;
            Start({pair});
        } else {
            ASSERT_TRUE(PumpUntil([&] {
                watchFinal();
                return log.Contains(path + " failed");
            }));
            ASSERT_TRUE(std::filesystem::exists(part)) << "the part is kept for the resume";
            if (c.then == Then::NewVersion) {
                WriteFile(release.path() / "files" / name, other);
            } else if (c.then == Then::SameValidatorOtherBytes) {
                // Same size and time: the server still calls it the same version.
                const auto file = release.path() / "files" / name;
                const auto time = std::filesystem::last_write_time(file);
                WriteFile(file, other);
                std::filesystem::last_write_time(file, time);
            }
            clock().Seconds(5);
            if (c.then == Then::SameValidatorOtherBytes) {
                // The resumed whole does not match: it is thrown away and fetched from zero.
                ASSERT_TRUE(PumpUntil([&] {
                    watchFinal();
                    return log.Contains("after a resume, so it is fetched again from the start");
                }));
                EXPECT_FALSE(std::filesystem::exists(part));
                WriteFile(release.path() / "files" / name, first);
                clock().Seconds(5);
            }
        }
        ASSERT_TRUE(PumpUntil([&] {
            watchFinal();
            return Done();
        }));
        EXPECT_FALSE(finalWasPartial) << "the final name only ever held the whole file";
        EXPECT_EQ(ReadFileIfAny(pair.strLocalPath), wanted);
        EXPECT_FALSE(std::filesystem::exists(part));
        EXPECT_FALSE(std::filesystem::exists(part + ".validator"));
        const auto requests = server.Requests();
        std::vector<App::RequestRecord> mine;
        for (const auto& r : requests)
            if (r.path == path) mine.push_back(r);
        ASSERT_EQ(mine.size(), c.requests);
        const auto& last = mine.back();
        if (c.lastIsResumed) {
            EXPECT_TRUE(last.range.starts_with("bytes=")) << last.range;
            EXPECT_EQ(last.status, 206);
            EXPECT_LE(last.bytesSent, size / 2) << "well below the whole";
            EXPECT_EQ(last.bytesSent + std::stoull(last.range.substr(6)), size);
        } else {
            EXPECT_EQ(last.status, 200);
            EXPECT_EQ(last.bytesSent, size) << "from zero";
        }
        if (c.then == Then::IgnoresRanges || c.then == Then::NewVersion) {
            EXPECT_TRUE(mine[1].range.starts_with("bytes=")) << "a resume was asked for";
        }
        // Each break-off of the task was retried after the delay; the aborted one was not, and
        // the next task started afresh.
        EXPECT_EQ(Retries() - retriesBefore,
                  c.then == Then::NewTask ? 0 : static_cast<int>(c.requests) - 1);
        server.ClearFaults();
    }
}

// Files that arrived before their turn are reported within the frame's share for work that can
// wait: a long run of them spreads over frames, at least one a frame, never more than fit into the
// frame's 700 us. Each report here takes 300 us of the manual clock's time, so every frame from
// the first file's end to the list's makes exactly three reports: at 0, 300 and 600 us.
TEST_F(DownLoadTaskTest, ALongRunOfFilesThatArrivedEarlyIsReportedWithinEachFramesShare) {
    constexpr int n = 120;
    // The first file is held at a server of its own until every other one is stored: they all
    // wait for their turn. It says nothing meanwhile, which is not what the time-out is for.
    DownLoadManager::Instance().Settings.requestTimeout = 60s;
    std::binary_semaphore letGo{0};
    const std::string firstBytes = Bytes(30000, 300u);
    Testing::LocalHttpServer<> held;
    held.server.Get("/r0", [&](const httplib::Request&, httplib::Response& res) {
        EXPECT_TRUE(letGo.try_acquire_for(30s)) << "the test never let the first file go";
        res.set_content(firstBytes, "application/octet-stream");
    });
    const std::string heldBase = held.Start();
    std::vector<AssetBundlePath> pairs{{heldBase + "/r0", (W() / "dl" / "r0").string()}};
    served["r0"] = firstBytes;
    for (int i = 1; i < n; ++i)
        pairs.push_back(Serve("r" + std::to_string(i), Bytes(500, 300u + i)));
    std::map<uint64_t, int> reportsInFrame;
    task = DownLoadManager::Instance().GetDownLoadTask();
    task->DownLoadFilesAndWriteToLocal(pairs,
                                       [&](float f) {
                                           reports.push_back({f, 0, 0});
                                           if (f < 1.0f / n)
                                               return;  // byte progress of the first file
                                           ++reportsInFrame[runtime().time().FrameCount()];
                                           clock().Advance(300us);  // a costly handler
                                       },
                                       {});
    ASSERT_TRUE(
        PumpUntil([&] { return DownLoadManager::Instance().Figures().filesDone == n - 1; }, 30s));
    EXPECT_TRUE(reportsInFrame.empty()) << "nothing is reported before the first file";
    letGo.release();
    ASSERT_TRUE(UntilDone());
    // Each file's end but the first's, and the list's: 120 reports, three in each of 40 frames
    // one after the other.
    std::vector<int> perFrame;
    const uint64_t first = reportsInFrame.begin()->first;
    for (const auto& [frame, count] : reportsInFrame) {
        EXPECT_EQ(frame, first + perFrame.size()) << "a frame without a report";
        perFrame.push_back(count);
    }
    EXPECT_EQ(perFrame, std::vector<int>(n / 3, 3));
    for (const auto& pair : pairs) ExpectStoredAsServed(pair);
}

// A small file is stored without a name of its own until it is whole; whatever earlier runs left
// under its final name or its part's name, it ends as the served bytes alone.
TEST_F(DownLoadTaskTest, ASmallFileEndsAloneUnderItsNameWhateverEarlierRunsLeft) {
    struct Case {
        std::string name;
        bool installed;  // an earlier version is under the final name
        bool keptPart;   // a part and its validator from an interrupted run of another version
        bool digest;
    };
    const std::vector<Case> cases = {
        {"fresh", false, false, true},
        {"over_installed", true, false, true},
        {"kept_part", false, true, true},
        {"kept_part_no_digest", false, true, false},
        {"installed_and_kept_part", true, true, true},
    };
    unsigned seed = 200;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reports.clear();
        AssetBundlePath pair = Serve(c.name, Bytes(20000, ++seed));
        if (c.digest) pair.expectedMd5 = Engine::Md5::Of(served[c.name]);
        const std::string part = DownLoadTask::PartialPathOf(pair.strLocalPath);
        if (c.installed) WriteFile(pair.strLocalPath, "the installed version");
        if (c.keptPart) {
            WriteFile(part, "part of another version");
            WriteFile(part + ".validator", "\"another-version\"");
            pair.mayHaveKeptPart = true;
        }
        Start({pair});
        ASSERT_TRUE(UntilDone());
        ExpectStoredAsServed(pair);
        EXPECT_FALSE(std::filesystem::exists(part));
        EXPECT_FALSE(std::filesystem::exists(part + ".validator"));
        EXPECT_EQ(RequestsFor("/files/" + c.name), 1u) << "stored at the first attempt";
    }
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(W() / "dl"))
        left.push_back(entry.path().filename());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"fresh", "installed_and_kept_part", "kept_part",
                                              "kept_part_no_digest", "over_installed"}));
}

// What an owner that goes before its list is done leaves behind: Abort, or dropping the task,
// ends it wherever it is, and nothing of it runs, counts or writes afterwards.
TEST_F(DownLoadTaskTest, AbortOrDropEndsTheTaskBeforeItsStartMidTransferAndWhileARetryWaits) {
    enum class At { BeforeStart, MidTransfer, RetryPending, DroppedMidTransfer };
    for (At at : {At::BeforeStart, At::MidTransfer, At::RetryPending, At::DroppedMidTransfer}) {
        SCOPED_TRACE(static_cast<int>(at));
        const std::string name = "abort" + std::to_string(static_cast<int>(at));
        auto pair = Serve(name, Bytes(60000, 40 + static_cast<unsigned>(at)));
        server.SetFaults({at == At::RetryPending ? StatusFault("/files/" + name, 404, 1)
                                                 : Parsed("/files/" + name + ":rate=20000")});
        server.ClearRequests();
        reports.clear();
        const int before = DownLoadManager::Instance().currentDownLoadCount;
        if (at == At::BeforeStart) {
            task = DownLoadManager::Instance().GetDownLoadTask();
            task->Abort();
            task->DownLoadFilesAndWriteToLocal({pair},
                                               [this](float f) {
                                                   reports.push_back({f, 0, 0});
                                               },
                                               {});
        } else {
            Start({pair});
            ASSERT_TRUE(PumpUntil([&] {
                if (at == At::RetryPending) return log.Contains("/files/" + name + " failed");
                // Some of the body has arrived, not all of it (the server sends it in 3 s); it
                // has no name on disk before it is whole, so its progress is what tells.
                return !reports.empty();
            }));
            if (at != At::RetryPending) {
                ASSERT_LT(reports.back().value, 1.0f) << "the body is still on its way";
            }
            if (at == At::DroppedMidTransfer)
                task.reset();
            else
                task->Abort();
            if (at != At::RetryPending) {
                // The transfer is cancelled with it: the server sees the connection close
                // before the body is through (it records the request once it has let go of it).
                ASSERT_TRUE(PumpUntil([&] { return !server.Requests().empty(); }));
                ASSERT_EQ(server.Requests().size(), 1u);
                EXPECT_LT(server.Requests()[0].bytesSent, 60000u);
            }
        }
        if (task) {
            EXPECT_TRUE(task->aborted());
        }
        EXPECT_EQ(DownLoadManager::Instance().currentDownLoadCount, before);
        const auto sizeAtAbort = Testing::ReadFileIfAny(pair.strLocalPath).value_or("").size();
        // The server may record the request in flight only once it has let go of it, so the
        // bound is the one request each case sent before its abort (none before the start).
        const size_t requestsSent = at == At::BeforeStart ? 0 : 1;
        reports.clear();
        log.Clear();
        clock().Seconds(6);
        EXPECT_TRUE(reports.empty());
        PumpUntil([] { return false; }, std::chrono::milliseconds(100));  // let records settle
        EXPECT_TRUE(log.Errors().empty()) << "no failure of it is said either: " << log.Errors()[0];
        EXPECT_LE(server.Requests().size(), requestsSent) << "no retry, no next file";
        EXPECT_EQ(Testing::ReadFileIfAny(pair.strLocalPath).value_or("").size(), sizeAtAbort)
            << "no more writes";
        log.Clear();
    }
}

TEST_F(DownLoadTaskTest, EveryTransferFaultEndsWithTheServedBytesOnDisk) {
    const std::string wrong = Bytes(40000, 99);
    struct Case {
        std::string name;  // also the name of the file that meets the fault
        std::vector<App::Fault> faults;
        std::string error;  // in the one error line; empty: the fault is no failure
        // The failed attempt had stored part of the file under the part's name when a report
        // came (nullopt: it may or may not have, depending on when the frames look). The faulty
        // file is small and has no resume, so its body never has a name before it is whole.
        std::optional<bool> partialWritten;
        std::function<void()> breakIt = {}, repair = {};  // around the first attempt
        size_t requests = 2;  // that reach the server for the faulty file
    };
    std::vector<Case> cases = {
        {"refused",
         {},
         "failed: Error",
         false,
         [&] { server.Stop(); },
         [&] { ASSERT_FALSE(server.Start()) << "the port was taken meanwhile"; },
         1},
        {"s404", {StatusFault("/files/s404_0", 404, 1)}, "the server answered HTTP 404", false},
        {"s500", {StatusFault("/files/s500_0", 500, 1)}, "the server answered HTTP 500", false},
        {"drop", {Parsed("/files/drop_0:drop=10000,times=1")}, "failed: Error", false},
        {"stall", {Parsed("/files/stall_0:stall,times=1")}, "failed: TimedOut", false},
        {"truncate", {Parsed("/files/truncate_0:truncate=10000,times=1")}, "failed: Error", false},
        // About 1 s for the file: three times the no-progress time-out, never 300 ms silent.
        {"slow", {Parsed("/files/slow_0:rate=40960")}, "", false, {}, {}, 1},
        {"nolength", {Parsed("/files/nolength_0:nolength")}, "", false, {}, {}, 1},
        // The wrong body may arrive whole before any report; what counts is that it is gone
        // after the failure.
        {"digest",
         {},
         "its MD5 is " + Engine::Md5::Of(wrong),
         std::nullopt,
         [&] { WriteFile(release.path() / "files" / "digest_0", wrong); },
         [&] { WriteFile(release.path() / "files" / "digest_0", served["digest_0"]); }},
    };
    unsigned seed = 0;
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Only the cases about the no-progress time-out keep it short: on a loaded machine a
        // healthy request may well be silent for 300 ms, and its failure would be a second line.
        DownLoadManager::Instance().Settings.requestTimeout =
            c.name == "stall" || c.name == "slow" ? 300ms : 2000ms;
        log.Clear();
        reports.clear();
        watchedSizes.clear();
        server.ClearRequests();
        const int retriesBefore = Retries();
        AssetBundlePath first = Serve(c.name + "_0", Bytes(40000, ++seed));
        AssetBundlePath second = Serve(c.name + "_1", Bytes(30000, ++seed));
        first.expectedMd5 = Engine::Md5::Of(served[c.name + "_0"]);
        watch = first.strLocalPath + ".partial";
        server.SetFaults(c.faults);
        if (c.breakIt) c.breakIt();
        Start({first, second});
        // Whatever arrives, the final name never holds anything but the whole real file, and the
        // part beside it nothing but a start of the real bytes (an error body never), except the
        // wrong bytes the digest check is there to catch.
        bool foreign = false;
        auto clean = [&] {
            auto stored = ReadFileIfAny(first.strLocalPath);
            if (stored && *stored != served[c.name + "_0"]) foreign = true;
            auto part = ReadFileIfAny(watch);
            if (part && !served[c.name + "_0"].starts_with(*part) &&
                !(c.name == "digest" && wrong.starts_with(*part)))
                foreign = true;
        };
        if (!c.error.empty()) {
            ASSERT_TRUE(PumpUntil([&] {
                clean();
                return log.Contains(c.error);
            }));
            ASSERT_EQ(log.Errors().size(), 1u);
            const std::string line = log.Errors()[0];
            EXPECT_NE(line.find(first.strWebPath), std::string::npos) << line;
            EXPECT_NE(line.find("retrying in 5 s"), std::string::npos) << line;
            if (c.name == "digest") {
                EXPECT_NE(line.find("the manifest names " + *first.expectedMd5), std::string::npos)
                    << line;
            }
            const bool hadPart = std::any_of(watchedSizes.begin(), watchedSizes.end(),
                                             [](int64_t size) { return size > 0; });
            if (c.partialWritten) {
                EXPECT_EQ(hadPart, *c.partialWritten);
            }
            EXPECT_FALSE(std::filesystem::exists(first.strLocalPath))
                << "a failed attempt leaves no file behind";
            if (c.repair) c.repair();
            clock().Seconds(5);
        }
        ASSERT_TRUE(PumpUntil([&] {
            clean();
            return Done();
        }));
        EXPECT_FALSE(foreign);
        ExpectProgressShape(reports, 2, 0);
        ExpectStoredAsServed(first);
        ExpectStoredAsServed(second);
        EXPECT_EQ(RequestsFor("/files/" + c.name + "_0"), c.requests);
        EXPECT_EQ(log.Errors().size(), c.error.empty() ? 0u : 1u) << [&] {
            std::string all;
            for (const auto& line : log.Errors()) all += line + "\n";
            return all;
        }();
        EXPECT_EQ(Retries() - retriesBefore, c.error.empty() ? 0 : 1)
            << "the failed attempt was retried after the delay";
        server.ClearFaults();
    }
}

// A local store that fails until `repair` runs: each attempt ends with an error line naming
// the file and `problem`, leaves no file and a free write lock, and is retried after 5 s; once
// repaired, the list completes.
class DownLoadTaskWriteTest : public DownLoadTaskTest {
public:
    DownLoadTaskWriteTest() : other(Serve("other", Bytes(20000, 2))) {}

    void ExpectRecovery(const AssetBundlePath& pair, const std::string& problem,
                        const std::function<void()>& repair) {
        Start({pair, other});
        for (size_t attempt = 1; attempt <= 2; ++attempt) {
            SCOPED_TRACE("attempt " + std::to_string(attempt));
            if (attempt > 1) clock().Seconds(5);
            ASSERT_TRUE(PumpUntil([&] { return log.Errors().size() >= attempt; }));
            const std::string line = log.Errors().back();
            EXPECT_NE(line.find(pair.strLocalPath), std::string::npos) << line;
            EXPECT_NE(line.find(problem), std::string::npos) << line;
            // The first retry after 5 s, the next after a wait drawn from 5 s to 10 s.
            EXPECT_NE(line.find(attempt == 1 ? "retrying in 5 s" : "retrying in "),
                      std::string::npos)
                << line;
            EXPECT_FALSE(std::filesystem::exists(pair.strLocalPath));
            EXPECT_TRUE(WriteLockIsFree());
            EXPECT_FALSE(Done());
        }
        repair();
        clock().Seconds(10);
        ASSERT_TRUE(UntilDone());
        ExpectStoredAsServed(pair);
        ExpectStoredAsServed(other);
        EXPECT_EQ(log.Errors().size(), 2u);
        EXPECT_TRUE(WriteLockIsFree());
        EXPECT_EQ(Retries(), 2) << "each failed attempt was retried after the delay";
        EXPECT_EQ(DownLoadManager::Instance().currentDownLoadCount, 0);
    }

    AssetBundlePath other;  // the list's second file, which can be stored
};

TEST_F(DownLoadTaskWriteTest, AFolderThatIsAFileFailsTheRequestUntilItIsAFolder) {
    // A regular file where the folder should be stops the open also for root.
    WriteFile(W() / "blocked", "not a folder");
    AssetBundlePath pair = Serve("f", Bytes(30000, 1));
    pair.strLocalPath = (W() / "blocked" / "f").string();
    ExpectRecovery(pair, "Not a directory", [&] {
        std::filesystem::remove(W() / "blocked");
        std::filesystem::create_directories(W() / "blocked");
    });
}

TEST_F(DownLoadTaskWriteTest, AReadOnlyFolderFailsTheRequestUntilItIsWritable) {
    if (::geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
    std::filesystem::create_directories(W() / "ro");
    std::filesystem::permissions(
        W() / "ro", std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    AssetBundlePath pair = Serve("f", Bytes(30000, 1));
    pair.strLocalPath = (W() / "ro" / "f").string();
    ExpectRecovery(pair, "Permission denied", [&] {
        std::filesystem::permissions(W() / "ro", std::filesystem::perms::owner_all);
    });
}

// The file-size limit of the process stands in for a full disk: writes past it fail midway
// through the file, after part of it is stored, as on a disk that fills up. The limit applies
// to every file this process writes; the test writes nothing else while it is set.
TEST_F(DownLoadTaskWriteTest, AWriteThatFailsMidwayFailsTheRequestUntilThereIsRoom) {
    rlimit old{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    if (old.rlim_max != RLIM_INFINITY && old.rlim_max < (1u << 20))
        GTEST_SKIP() << "the hard file-size limit is already small";
    struct sigaction ignore {
    }, previous{};
    ignore.sa_handler = SIG_IGN;  // a write past the limit then fails with EFBIG
    ASSERT_EQ(::sigaction(SIGXFSZ, &ignore, &previous), 0);
    struct Restore {
        rlimit limit;
        struct sigaction action;
        ~Restore() {
            ::setrlimit(RLIMIT_FSIZE, &limit);
            ::sigaction(SIGXFSZ, &action, nullptr);
        }
    } restore{old, previous};
    // An archive that can resume: written under the part's name as it arrives (a body that
    // cannot resume goes to an unnamed file).
    AssetBundlePath pair = Serve("f", Bytes(1 << 20, 1));
    pair.expectedMd5 = Engine::Md5::Of(served["f"]);
    watch = pair.strLocalPath + ".partial";
    rlimit small = old;
    small.rlim_cur = 16384;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    ExpectRecovery(pair, "File too large", [&] { ::setrlimit(RLIMIT_FSIZE, &old); });
    EXPECT_TRUE(std::any_of(watchedSizes.begin(), watchedSizes.end(), [](int64_t size) {
        return size > 0 && size <= 16384;
    })) << "part of the file was stored before the write failed";
}

// With the per-server connection limit that Initial sets, a request that waits for a free
// connection is not failed by the no-progress time-out: waiting in line is no silence of the
// server.
TEST_F(DownLoadTaskTest, ARequestQueuedBehindTheConnectionLimitWaitsWithoutFailing) {
    auto& manager = DownLoadManager::Instance();
    manager.SetMaxDownLoadCount(1);
    manager.Initial();
    // About 1 s on the one connection: three times the time-out.
    server.SetFaults({Parsed("/files/q0:rate=40960")});
    const std::vector<AssetBundlePath> pairs = {Serve("q0", Bytes(40000, 1)),
                                                Serve("q1", Bytes(40000, 2))};
    int ends = 0;
    std::vector<std::unique_ptr<DownLoadTask>> tasks;
    for (const auto& pair : pairs) {
        tasks.push_back(manager.GetDownLoadTask());
        tasks.back()->DownLoadFilesAndWriteToLocal({pair}, [&ends](float f) { ends += f == 1.0f; },
                                                   {});
    }
    ASSERT_TRUE(PumpUntil([&] { return ends == 2; }));
    EXPECT_TRUE(log.Errors().empty()) << log.Errors()[0];
    for (const auto& pair : pairs) ExpectStoredAsServed(pair);
}

// An archive past the archive bound, announced (refused at its headers) or sent without a
// length (cut off at the bound): each attempt is one error line naming the URL, the bound and its
// setting, nothing takes the archive's name, and the list waits for a server that is right.
TEST_F(DownLoadTaskTest, AnArchivePastItsBoundFailsEveryAttemptAtTheBound) {
    runtime().Service<Engine::HttpService>().SetBodyLimits({.text = 1 << 20, .archive = 30000});
    for (const bool announced : {true, false}) {
        SCOPED_TRACE(announced ? "with a length" : "without a length");
        log.Clear();
        const std::string name = announced ? "big" : "endless";
        const AssetBundlePath pair = Serve(name, Bytes(100000, announced ? 1u : 2u));
        if (!announced) server.SetFaults({Parsed("/files/" + name + ":nolength")});
        reports.clear();
        Start({pair});
        for (int attempt = 1; attempt <= 2; ++attempt) {
            ASSERT_TRUE(PumpUntil([&] { return log.Errors().size() >= size_t(attempt); }));
            const std::string line = log.Errors().back();
            EXPECT_NE(line.find(pair.strWebPath), std::string::npos) << line;
            EXPECT_NE(line.find("bound of 30000 bytes for archives"), std::string::npos) << line;
            EXPECT_NE(line.find("archiveLimit"), std::string::npos) << line;
            EXPECT_NE(line.find(announced ? "refused at its headers" : "cut off"),
                      std::string::npos)
                << line;
            EXPECT_NE(line.find(attempt == 1 ? "retrying in 5 s" : "retrying in "),
                      std::string::npos)
                << line;
            EXPECT_FALSE(std::filesystem::exists(pair.strLocalPath));
            clock().Seconds(attempt == 1 ? 5 : 10);
        }
        EXPECT_FALSE(Done());
        EXPECT_EQ(DownLoadManager::Instance().currentDownLoadCount, 1)
            << "the list is not given up: it waits for a server that is right";
        task->Abort();
        server.ClearFaults();
        PumpUntil([&] { return DownLoadManager::Instance().currentDownLoadCount == 0; });
    }
}

}  // namespace

namespace {

namespace fs = std::filesystem;

// The validator the content server gives the file it serves at `file` (its ETag).
std::string ServedETag(const fs::path& file) {
    struct stat info {};
    EXPECT_EQ(::stat(file.c_str(), &info), 0);
    const int64_t mtimeNs =
        static_cast<int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    char etag[64];
    std::snprintf(etag, sizeof etag, "\"%llx-%llx\"", static_cast<unsigned long long>(info.st_size),
                  static_cast<unsigned long long>(mtimeNs));
    return etag;
}

// Hostile or stale contents of W and hostile answers, each met by one list: whatever W holds (a
// part as long as the whole file, links planted where parts belong or as a folder, a part that
// another name shares) and whatever the server answers (416 or another client error to a
// resume, a companion past the text bound, a body cut off), the file ends up stored as served,
// under its own name and as a file of its own, nothing outside W is created or changed, no line
// names where a link leads, and no part of a body that cannot resume is left behind.
TEST_F(DownLoadTaskTest, HostileContentsOfWAndAnswersNeverLeadOutsideOrBlockTheFile) {
    Testing::TempDir outside;
    const fs::path victim = outside.path() / "victim";
    const std::string precious = Bytes(1000, 7);
    struct Case {
        std::string name;
        size_t size = 2 << 20;
        bool digest = true;
        bool textFile = false;
        // What W holds before the list starts (the pair may be changed: its folder, whether an
        // earlier run left a part).
        std::function<void(AssetBundlePath&)> plant = {};
        std::vector<App::Fault> faults = {};
        std::string line = {};  // in a log line of the list; empty: none is written
        bool waits = false;     // the line is a failure that waits for the retry delay
        std::function<void(const AssetBundlePath&)> atFailure = {}, repair = {};
        size_t requests = 1;  // GETs for the file in all
    };
    auto NameOf = [](const AssetBundlePath& pair) {
        return fs::path(pair.strLocalPath).filename().string();
    };
    auto partOf = [](const AssetBundlePath& pair) { return pair.strLocalPath + ".partial"; };
    auto validatorOf = [](const AssetBundlePath& pair) {
        return pair.strLocalPath + ".partial.validator";
    };
    auto keep = [&](AssetBundlePath& pair, const std::string& part) {
        WriteFile(partOf(pair), part);
        WriteFile(validatorOf(pair), ServedETag(release.path() / "files" / NameOf(pair)));
        pair.mayHaveKeptPart = true;
    };
    std::vector<Case> cases = {
        // A kill between the last byte and the rename: the server has nothing more to send (416
        // with the total), and the part, whole and right, is taken without another GET.
        {.name = "whole_part",
         .plant = [&](AssetBundlePath& pair) { keep(pair, served[NameOf(pair)]); }},
        // A part longer than the file the server has: its 416 drops the part, and the file is
        // fetched from zero at once.
        {.name = "longer_part",
         .plant = [&](AssetBundlePath& pair) { keep(pair, served[NameOf(pair)] + "tail"); },
         .line = "answered HTTP 416 to the request for the rest from byte 2097156",
         .requests = 2},
        // Another client error to a resume: the same, without waiting.
        {.name = "gone_range",
         .plant = [&](AssetBundlePath& pair) { keep(pair, served[NameOf(pair)].substr(0, 5000)); },
         .faults = {StatusFault("/files/gone_range", 410, 1)},
         .line = "answered HTTP 410 to the request for the rest from byte 5000",
         .requests = 2},
        // A dangling link where the part belongs: nothing is created where it leads, and the
        // archive is a file, not the link.
        {.name = "dangling_part",
         .plant =
             [&](AssetBundlePath& pair) {
                 fs::create_symlink(outside.path() / "made", partOf(pair));
             }},
        // A link to a file outside with a validator beside it: never resumed into.
        {.name = "linked_part",
         .plant =
             [&](AssetBundlePath& pair) {
                 keep(pair, "");
                 fs::remove(partOf(pair));
                 fs::create_symlink(victim, partOf(pair));
             }},
        // A part that is another name of a file outside (a hard link): never appended to.
        {.name = "shared_part",
         .plant =
             [&](AssetBundlePath& pair) {
                 keep(pair, "");
                 fs::remove(partOf(pair));
                 std::error_code error;
                 fs::create_hard_link(victim, partOf(pair), error);
                 if (error) keep(pair, served[NameOf(pair)].substr(0, 1000));  // another disk
             }},
        // The file's folder is a link to a folder outside with files of the same names: refused
        // with a line that says what to do, nothing there is touched, and the list goes on once
        // the folder is a real one.
        {.name = "linked_folder",
         .plant =
             [&](AssetBundlePath& pair) {
                 WriteFile(outside.path() / "dir" / "linked_folder", precious);
                 WriteFile(outside.path() / "dir" / "linked_folder.partial", precious);
                 fs::create_directory_symlink(outside.path() / "dir", W() / "linked");
                 pair.strLocalPath = (W() / "linked" / "linked_folder").string();
                 pair.mayHaveKeptPart = true;
             },
         .line = "its folder is a symbolic link",
         .waits = true,
         .repair =
             [&](const AssetBundlePath&) {
                 fs::remove(W() / "linked");
                 fs::create_directories(W() / "linked");
             },
         .requests = 2},
        // A body that cannot resume (no digest) cut off halfway leaves nothing in W.
        {.name = "cut_unresumable",
         .digest = false,
         .faults = {Parsed("/files/cut_unresumable:drop=1000000,times=1")},
         .line = "failed: Error",
         .waits = true,
         .atFailure =
             [&](const AssetBundlePath& pair) {
                 for (const auto& entry :
                      fs::directory_iterator(fs::path(pair.strLocalPath).parent_path()))
                     EXPECT_FALSE(entry.path().filename().string().starts_with("cut_unresumable"))
                         << entry.path();
             },
         .requests = 2},
        // A companion is text: past the text bound it fails like every bound, naming the option.
        {.name = "big_companion",
         .size = 50000,
         .digest = false,
         .textFile = true,
         .plant =
             [&](AssetBundlePath&) {
                 runtime().Service<Engine::HttpService>().SetBodyLimits({.text = 20000});
             },
         .line = "bound of 20000 bytes for text files",
         .waits = true,
         .repair =
             [&](const AssetBundlePath&) {
                 runtime().Service<Engine::HttpService>().SetBodyLimits({});
             },
         .requests = 2},
    };
    unsigned seed = 900;
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(victim, precious);
        log.Clear();
        reports.clear();
        server.ClearRequests();
        AssetBundlePath pair = Serve(c.name, Bytes(c.size, ++seed));
        if (c.digest) pair.expectedMd5 = Engine::Md5::Of(served[c.name]);
        pair.textFile = c.textFile;
        if (c.plant) c.plant(pair);
        server.SetFaults(c.faults);
        Start({pair});
        // A case that never gets there ends its list and lets the others run.
        auto failed = [&](const char* what) {
            ADD_FAILURE() << what;
            task->Abort();
            server.ClearFaults();
            runtime().Service<Engine::HttpService>().SetBodyLimits({});
        };
        if (!c.line.empty()) {
            if (!PumpUntil([&] { return log.Contains(c.line); })) {
                failed("no line says so");
                continue;
            }
            if (c.waits) {
                EXPECT_NE(log.Errors().back().find("retrying in 5 s"), std::string::npos);
                if (c.atFailure) c.atFailure(pair);
                if (c.repair) c.repair(pair);
                clock().Seconds(5);
            }
        }
        if (!PumpUntil([&] { return Done(); })) {
            failed("the list never ends");
            continue;
        }
        EXPECT_EQ(ReadFileIfAny(pair.strLocalPath), served[c.name]);
        EXPECT_FALSE(fs::is_symlink(pair.strLocalPath));
        EXPECT_FALSE(fs::exists(fs::symlink_status(partOf(pair))));
        EXPECT_FALSE(fs::exists(fs::symlink_status(validatorOf(pair))));
        // The server records a request as its answer ends: one the client gave up (past a bound)
        // may be recorded a moment after the list is done.
        PumpUntil([&] { return RequestsFor("/files/" + c.name) >= c.requests; },
                  std::chrono::seconds(5));
        EXPECT_EQ(RequestsFor("/files/" + c.name), c.requests);
        EXPECT_EQ(ReadFileIfAny(victim), precious) << "a file outside W was written";
        EXPECT_FALSE(fs::exists(fs::symlink_status(outside.path() / "made")));
        if (c.name == "linked_folder") {
            EXPECT_EQ(ReadFileIfAny(outside.path() / "dir" / "linked_folder"), precious);
            EXPECT_EQ(ReadFileIfAny(outside.path() / "dir" / "linked_folder.partial"), precious);
        }
        EXPECT_EQ(log.Errors().size(), c.waits ? 1u : 0u);
        for (const auto& line : log.Lines())
            EXPECT_EQ(line.text.find(outside.path().string()), std::string::npos) << line.text;
        server.ClearFaults();
    }
}

}  // namespace

namespace {

// An update whose archive folder, data folder or manifest folder is a link to a folder outside W
// starts nothing: one line says which folder to make a real one, never where the link leads,
// and nothing outside W is removed or written.
TEST_F(DownLoadTaskTest, AnUpdateIntoALinkedFolderIsRefusedAndTouchesNothingOutside) {
    Testing::TempDir outside;
    const std::string precious = Bytes(1000, 3);
    struct Case {
        std::string name;
        fs::path link;           // made a link to outside/<name>, which holds "a" and "a.partial"
        fs::path archives;       // the folder the pairs store into
        fs::path manifest = {};  // a manifest the rewrite writes, when any
    };
    const Case cases[] = {
        {"archive folder", W() / "one" / "AssetBundles", W() / "one" / "AssetBundles"},
        {"data folder", W() / "two", W() / "two" / "AssetBundles"},
        {"manifest folder", W() / "three" / "MD5", W() / "three" / "AssetBundles",
         W() / "three" / "MD5" / "a"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log.Clear();
        server.ClearRequests();
        const fs::path target = outside.path() / c.name;
        WriteFile(target / "a", precious);
        WriteFile(target / "a.partial", precious);
        fs::create_directories(c.link.parent_path());
        fs::create_directory_symlink(target, c.link);
        if (c.manifest.empty()) fs::create_directories(c.archives);
        AssetBundlePath pair = Serve("a", Bytes(2000, 1));
        pair.strLocalPath = (c.archives / "a").string();
        task = DownLoadManager::Instance().GetDownLoadTask();
        std::function<void()> rewrite;
        if (!c.manifest.empty())
            rewrite = [manifest = c.manifest] {
                Engine::WriteFileDurablyOrThrow(manifest, "{}", "the manifest ");
            };
        Downloader::ReplaceArchives(rewrite, {pair}, task->Ref(), [](float) {});
        ASSERT_TRUE(PumpUntil([&] { return !log.Errors().empty(); }));
        const std::string line = log.Errors()[0];
        EXPECT_TRUE(line.starts_with("The update cannot start: ")) << line;
        EXPECT_NE(line.find("\"" + c.link.string() + "\" is a symbolic link"), std::string::npos)
            << line;
        EXPECT_NE(line.find("replace the link with a"), std::string::npos) << line;
        EXPECT_EQ(line.find(outside.path().string()), std::string::npos) << line;
        EXPECT_EQ(ReadFileIfAny(target / "a"), precious);
        EXPECT_EQ(ReadFileIfAny(target / "a.partial"), precious);
        EXPECT_EQ(RequestsFor("/files/a"), 0u);
        task->Abort();
    }
}

}  // namespace

// The bounds of the wait after each failure of a step: the designed 5 s first, then a ceiling
// that doubles up to 60 s with the wait drawn from its upper half, whatever the draw.
TEST(RetryBackoffPlanTest, WaitsGrowWithinTheirBoundsUpToTheCeiling) {
    const struct {
        int failures;
        float low, high;
    } cases[] = {{1, 5, 5},   {2, 5, 10},  {3, 10, 20},   {4, 20, 40},
                 {5, 30, 60}, {9, 30, 60}, {1000, 30, 60}};
    for (const auto& c : cases) {
        SCOPED_TRACE("failure " + std::to_string(c.failures));
        auto lowest = [](int low, int) { return low; };
        auto highest = [](int, int high) { return high - 1; };
        EXPECT_FLOAT_EQ(BackoffPlan::Delay(c.failures, 5, lowest), c.low);
        EXPECT_FLOAT_EQ(BackoffPlan::Delay(c.failures, 5, highest), c.high);
    }
    // Clients seeded apart wait apart: no lock-step after an outage.
    std::vector<float> waits;
    for (uint64_t seed : {1u, 2u, 3u, 4u}) {
        Engine::Platform platform({.randomSeed = seed});
        waits.push_back(BackoffPlan::Delay(
            4, 5, [&](int low, int high) { return platform.RandomRange(low, high); }));
    }
    std::sort(waits.begin(), waits.end());
    EXPECT_EQ(std::unique(waits.begin(), waits.end()), waits.end());
}

// A list whose server answers 500, or is gone: the waits between attempts grow, the player is
// told why from the third failure on and not before, Retry sends the next attempt at once (no
// game time passes), and a file that arrives starts the schedule again.
TEST_F(DownLoadTaskTest, AFileThatKeepsFailingBacksOffAndIsShownAfterTheThirdFailure) {
    for (const bool down : {false, true}) {
        SCOPED_TRACE(down ? "server down" : "server answers 500");
        log.Clear();
        const std::string name = down ? "gone" : "broken";
        AssetBundlePath pair = Serve(name, Bytes(20000, 7));
        if (down)
            pair.strWebPath = "http://127.0.0.1:1/files/" + name;  // nothing listens there
        else
            server.SetFaults({StatusFault("/files/" + name, 500)});
        Start({pair});
        for (int failure = 1; failure <= 3; ++failure) {
            SCOPED_TRACE("failure " + std::to_string(failure));
            ASSERT_TRUE(PumpUntil([&] { return task->Backoff().failures() == failure; }));
            EXPECT_EQ(DownLoadManager::Instance().Failure().has_value(), failure == 3);
            // The wait the backoff drew, and the next attempt goes.
            if (failure < 3) clock().Seconds(task->Backoff().NextDelay());
        }
        ASSERT_TRUE(DownLoadManager::Instance().Failure());
        EXPECT_EQ(DownLoadManager::Instance().Failure()->reason,
                  down ? eFailReason::NoConnection : eFailReason::ServerError);
        // The waits the log lines named: 5 s, then one from 5 to 10, then one from 10 to 20.
        const auto errors = log.Errors();
        ASSERT_EQ(errors.size(), 3u);
        auto waitOf = [](const std::string& line) {
            return std::stof(line.substr(line.rfind("retrying in ") + 12));
        };
        EXPECT_NE(errors[0].find("retrying in 5 s"), std::string::npos) << errors[0];
        EXPECT_GE(waitOf(errors[1]), 5.0f) << errors[1];
        EXPECT_LE(waitOf(errors[1]), 10.0f) << errors[1];
        EXPECT_GE(waitOf(errors[2]), 10.0f) << errors[2];
        EXPECT_LE(waitOf(errors[2]), 20.0f) << errors[2];

        if (down) {
            // Retry: the attempt goes at once and fails again, and the dialog comes back.
            DownLoadManager::Instance().RetryFailedNow();
            EXPECT_FALSE(DownLoadManager::Instance().Failure());
            ASSERT_TRUE(PumpUntil([&] { return task->Backoff().failures() == 4; }));
            EXPECT_TRUE(DownLoadManager::Instance().Failure());
            task.reset();
            EXPECT_FALSE(DownLoadManager::Instance().Failure()) << "its list is gone";
            continue;
        }
        server.SetFaults({});
        // The server may write down a request after its answer has arrived: the three failed
        // ones are all in its list before it is cleared.
        ASSERT_TRUE(PumpUntil([&] { return RequestsFor("/files/" + name) == 3u; }));
        server.ClearRequests();
        DownLoadManager::Instance().RetryFailedNow();
        EXPECT_FALSE(DownLoadManager::Instance().Failure());
        ASSERT_TRUE(UntilDone());
        ExpectStoredAsServed(pair);
        EXPECT_EQ(server.Requests().size(), 1u);
        EXPECT_EQ(task->Backoff().failures(), 0);
        EXPECT_FLOAT_EQ(task->Backoff().NextDelay(), 5.0f);
        task.reset();
    }
}
