#pragma once
// The process-wide dispenser of download tasks: counts the tasks that are running a list and
// holds their limit, and carries the download settings every task uses. It also holds what the
// loading screen shows of the update beside the figures: the failure of the step that keeps
// failing (RetryBackoff), and the way to retry it at once; and the question asked before a large
// update starts, with the player's answer.
// One instance (Instance()); main thread only.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "engine/core/WeakAnchor.h"
#include "pipeline/RetryBackoff.h"

namespace Downloader {

class DownLoadTask;

// The transfer settings of every task. The two time-outs are also those of the pipeline's text
// reads (configuration, manifests, signatures: FetchFile), so that no server connection, of an
// archive or of a text, can hold the boot for good. The defaults are the ones the content servers
// are sized for; tests shorten them.
struct DownLoadSettings {
    std::chrono::milliseconds connectTimeout{std::chrono::seconds(20)};
    // No body byte for this long fails the request; a slow download that moves never does.
    std::chrono::milliseconds requestTimeout{std::chrono::seconds(20)};
    float retryDelaySeconds = 5.0f;  // game time between a failed attempt and the next
    size_t fragmentSize = 65536;
    // Files of one list on the wire at once, on kept connections to its server (HTTP/2 streams
    // on one connection where the server offers it); 1 fetches one file after the other.
    size_t maxInFlight = 6;
    // With more than one in flight: how many files from the one reported next on are handed to
    // the transport, so that it starts the next one without waiting for a frame. Each costs a
    // request's few KiB until it starts; bodies always stream to their files.
    size_t queuedAhead = 256;
    // The free bytes of the file system that holds `folder` (statvfs), or nullopt when that
    // cannot be told; tests put their own answer here. Called on the background thread.
    std::function<std::optional<uint64_t>(const std::string& folder)> freeBytes = FreeBytesOf;
    // Free space a list must leave beyond its bytes still to fetch: room for the manifests, the
    // preferences and what the game writes besides.
    uint64_t spaceMarginBytes = uint64_t{32} << 20;

    static std::optional<uint64_t> FreeBytesOf(const std::string& folder);
};

// What the downloads of this process have done so far, live, for a loading screen to show.
struct DownLoadFigures {
    uint64_t bytesDone = 0;     // body bytes received
    uint64_t bytesKnown = 0;    // the announced lengths of the files begun so far
    int filesDone = 0;          // stored and checked
    int filesTotal = 0;         // in the lists started
    int filesKept = 0;          // of those, already in place at their list's start (also done)
    uint64_t bytesKept = 0;     // the size of those files (not in bytesDone: nothing received)
    int retries = 0;            // failed attempts tried again after the retry delay
    double bytesPerSecond = 0;  // the current speed, over the last half second or more
};

// How far one download list has come, in bytes (DownLoadTask::bytes).
struct ByteProgress {
    uint64_t done = 0;
    uint64_t total = 0;
};

// The question the loading screen asks before a large update starts: the bytes still to fetch,
// above the threshold the release set (DownLoadTask::AskBeforeStartAbove).
struct SizeQuestion {
    uint64_t bytes = 0;
    uint64_t above = 0;
    uint64_t serial = 0;  // a new number for every question asked, so a screen sees a new one
};

// The player's answer to a SizeQuestion.
enum class eAnswer { Yes, No };

class DownLoadManager {
public:
    static DownLoadManager& Instance();
    static void DestroyInstance();  // tests

    uint8_t MaxDownLoadCount() const { return _bMaxDownLoadCount; }
    void SetMaxDownLoadCount(uint8_t count) { _bMaxDownLoadCount = count; }

    // Sets the HTTP client's limit of connections per server to MaxDownLoadCount.
    void Initial();

    // A new task while at most MaxDownLoadCount tasks are running; nullptr beyond that.
    std::unique_ptr<DownLoadTask> GetDownLoadTask();

    int currentDownLoadCount = 0;
    DownLoadSettings Settings;

    // Read-only for everyone but the tasks, which keep it up to date.
    const DownLoadFigures& Figures() const { return _figures; }

    // The failure the player is shown now (the newest step that failed often enough), if any.
    const std::optional<FailureNotice>& Failure() const { return _failure; }
    // The player's Retry: the shown step's pending attempt runs now and the notice goes.
    void RetryFailedNow();
    // Asks the player whether to fetch `bytes` (more than `above`) before the list of `task`
    // starts; `start` runs on a Yes while the task is still there and not aborted
    // (ReplaceArchives). A question asked again replaces the one before.
    void Ask(uint64_t bytes, uint64_t above, Engine::WeakRef<DownLoadTask> task,
             std::function<void()> start);
    // The question waiting for the player's answer; none once its list's task has gone or ended.
    std::optional<SizeQuestion> Question() const;
    // The player's answer to the question: Yes starts its list, No starts nothing and the boot
    // rests (Declined), with one info line that says why. Nothing without a question.
    void Answer(eAnswer answer);
    // Whether the player said No to an update in this process: nothing of it was fetched and the
    // boot rests; whoever runs the process may end it (hotboot run does).
    bool Declined() const { return _declined; }

    // The instance when there is one; never makes one (for owners that go at any time).
    static DownLoadManager* Existing() { return _instance; }

private:
    friend class DownLoadTask;
    friend class RetryBackoff;
    void ShowFailure(Engine::WeakRef<RetryBackoff> from, eFailReason reason, uint64_t bytesToFree);
    // Withdraws the notice when `from` is the step it is of.
    void WithdrawFailure(const RetryBackoff* from);

    // `bytes` more received now.
    void CountBytes(uint64_t bytes);

    DownLoadFigures _figures;
    std::chrono::steady_clock::time_point _speedSince{};
    uint64_t _speedBytes = 0;  // received since _speedSince
    std::optional<FailureNotice> _failure;
    Engine::WeakRef<RetryBackoff> _failing;  // whose failure is shown
    uint64_t _failureSerial = 0;
    std::optional<SizeQuestion> _question;
    Engine::WeakRef<DownLoadTask> _questionTask;  // whose list waits for the answer
    std::function<void()> _questionStart;
    uint64_t _questionSerial = 0;
    bool _declined = false;

    // Kept until the process ends and never destroyed at exit: nothing is torn down then.
    static inline DownLoadManager* _instance = nullptr;
    uint8_t _bMaxDownLoadCount = 2;
};

}  // namespace Downloader
