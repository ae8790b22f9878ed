#pragma once
// One download job: an ordered list of (URL, local path) pairs, each response body streamed to
// its file in fragments, with progress reported as a fraction of the whole list. The value
// exactly 1.0 is reported once, when the last file is on disk and checked; it is how callers
// learn that the list is done.
//
// Several files are on the wire at once (DownLoadSettings::maxInFlight; 1 fetches one file after
// the other), and the transport starts the next one itself the moment one ends, so a list moves
// at the network's pace, not the frame rate's. What the caller sees is still one file after the
// other, in list order: file i's progress and end are reported only once every file before it
// has been reported, so the reports are the same whatever the number in flight. A file that
// ends early waits, stored and checked, until its turn comes.
//
// Progress: during file i of n, i/n + (received/length)/n, always below (i+1)/n (and no movement
// when the server sends no length, or when the file had arrived before its turn); when file i
// (not the last) is done, (i+1)/n, once; at the end 1.0. A file that is already in place when
// the list starts (AssetBundlePath::alreadyStored) is never fetched and counts as done: its end
// is reported in its turn like that of a file that arrived early (so a list that starts with k
// of n in place reports 1/n ... k/n at once), and it counts in the figures' files done.
//
// Bytes (bytes()): how far the list has come, for a screen to show. Its total is known before
// the first request: the sum of the sizes the manifest gave its archives (expectedSize); a file
// without one (a companion, the set file, an archive of a manifest without sizes) adds the
// length its answer announces, when the answer comes, or what has arrived of it. Bytes done count
// what the current attempt of each file has (with what a resume kept from before, where the
// answer is only the rest of a file of known size), and a stored file counts whole: a retried
// file goes back to what its new attempt has, so done never passes the total.
//
// Files: a body goes to "<final>.partial" beside its final name and is renamed into place only
// once it is whole and, for a file with an expected digest, its MD5 matched; the final name never
// holds a partial or wrong file. A body that cannot be resumed goes to an unnamed file in the
// same folder instead (O_TMPFILE), linked in under its final name once checked: nothing of it is
// ever seen under a name before, and nothing is left behind by a failure or a kill (where there
// are no unnamed files, its part is removed when the attempt fails). The folder is opened once
// for the list without following a link at its name, and every file is created (anew and
// exclusively), named and removed relative to it: a link planted in W never leads a write or a
// removal outside it, and a folder that is a link is refused. A transfer that breaks
// off (lost link, kill) keeps its part, and when the server named the version (a strong ETag, else
// Last-Modified, kept in
// "<final>.partial.validator") and accepts ranges, the next attempt — in this run or the next —
// asks for the rest only (Range with If-Range). A client error to that request (a 416: the file
// is shorter now) drops the part and its validator, and the file starts again from zero at once;
// a 416 whose total is the part's length (a kill between the last byte and the rename) has the
// part hashed and, when its MD5 matches, taken as the file without another request. The whole
// file's MD5 is checked after a resume as after any download; a mismatch throws the part away and
// the file starts again from zero, as it does when the server answers the resume with the whole
// file (another version, or no ranges). Only archives with an expected digest of at least 256 KiB
// resume.
//
// Failures never corrupt content. A request fails on a transport error, a connect time-out, a
// no-progress time-out, an HTTP status of 400 or above (whose body is never written), a local
// file that cannot be opened or written (full disk, unwritable folder), or — for a file with an
// expected digest — an MD5 that differs. A failed file is deleted and tried again after the
// retry delay of game time (the list's RetryBackoff: the settings' delay first, then backing off
// with jitter; a file that arrives resets it), from its start, without limit; after the third
// failure in a row the loading screen shows why (DownLoadManager::Failure). The list's other
// files stay, and
// those after it are reported only after it. A file that fails before its turn is fetched again
// when its turn comes (or with the next retry of the file before it); only a failure in its turn
// is logged and waits for the delay, so the log reads as for one file at a time.
// Fragment writes of every task run under one process-wide write lock, released on every path.
// The writes and the digest run where the fragments arrive, on the HTTP transport's network
// thread (a small body that cannot resume is kept in memory and written whole at its end, on the
// transport's store thread), so that a download is paced by the network and the disk, not by
// the frame rate; the task's own state and every handler stay on the main thread, where a list's
// reports take at most the frame's share for work that can wait (Runtime::DeferrableWorkDeadline).
//
//   _task = DownLoadManager::Instance().GetDownLoadTask();
//   _task->DownLoadFilesAndWriteToLocal(pairs, [](float f) { if (f >= 1) Done(); }, {});
//
// Whoever starts a task owns it: destroying it ends the list for good (see Abort), inside one of
// its own handlers too; nothing else keeps it alive. Callbacks that can outlive it (its requests'
// and timers') hold it weakly and do nothing once it is gone.
//
// Main thread only (the HTTP callbacks come from the frame's network pump), except the file
// sinks, which run on the network and store threads and touch nothing of the task.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/Routine.h"
#include "engine/core/WeakAnchor.h"
#include "engine/io/HTTPRequest.h"
#include "pipeline/AssetBundlePath.h"
#include "pipeline/DownLoadManager.h"
#include "pipeline/RetryBackoff.h"

namespace Engine {
class HttpLane;
class FolderFd;
}  // namespace Engine

namespace Downloader {

class FileSink;

class DownLoadTask {
public:
    DownLoadTask();
    // Ends the list as Abort() does.
    ~DownLoadTask();
    DownLoadTask(const DownLoadTask&) = delete;
    DownLoadTask& operator=(const DownLoadTask&) = delete;

    // Starts the list (at least one pair); both handlers may be empty, and either may destroy
    // the task.
    void DownLoadFilesAndWriteToLocal(std::vector<AssetBundlePath> allTaskPath,
                                      std::function<void(float)> progress,
                                      std::function<void(const std::string&)> fail);
    // From now on a file whose MD5 differs from its expected digest ends the list instead of being
    // fetched again: its error line is written, the task ends as Abort() does, and the failure
    // handler gets the reason. For a list that repairs a file whose digest failed once already,
    // where a server that keeps sending the wrong bytes must not be asked for ever.
    void EndListOnWrongDigest() { _wrongDigestEndsList = true; }
    // Before the list starts (ReplaceArchives, once its free-space check has passed), the player
    // is asked whether to fetch it when more than `bytes` are still to fetch
    // (DownLoadManager::Question); the list starts on Yes and never on No. Main thread.
    void AskBeforeStartAbove(uint64_t bytes) { _askAbove = bytes; }
    const std::optional<uint64_t>& AskAbove() const { return _askAbove; }
    // Main thread, before the list starts: `stored` is called with a file's index as soon as
    // it is stored and checked (in any order: a file may end before its turn), before its end
    // is reported. It must not destroy the task. Files the list starts with already in place
    // (AssetBundlePath::alreadyStored) are not reported to it.
    void SetFileStoredHandler(std::function<void(size_t)> stored) {
        OnFileStored = std::move(stored);
    }
    // Main thread: the file at `index` is stored and checked, or was in place from the start.
    bool IsStored(size_t index) const {
        return index < _slots.size() && _slots[index].state == Slot::State::Stored;
    }
    // Main thread: the pair at `index` of the list in flight.
    const AssetBundlePath& PairAt(size_t index) const { return _allTaskPath.at(index); }

    // Makes `path` (the pair at the current index) the file reported next, and makes sure it and
    // the files after it, as far as the window reaches, are on their way.
    void DownLoadFile(const AssetBundlePath& path);
    // The current file's finished-callback: fragments went to its file; finishes or fails it.
    void OnRequest(Engine::HTTPRequest& request, Engine::HTTPResponse* response);
    // The current file's download-progress callback (received bytes, total length). The design's
    // name says upload; it reports the download.
    void OnUploadProgress(Engine::HTTPRequest& request, int64_t uploaded, int64_t uploadLeng);
    // Aborts and forgets the requests in flight; scheduled retries still happen, and a retry of
    // the current file brings the others back on the wire.
    void Clear();
    // Ends the task for good: the requests in flight are aborted (their file sinks are never
    // called again), the pending retries are stopped, and no handler runs any more; a list not
    // started yet never starts. The task stops counting as running. Destroying the task does it;
    // an owner that must keep the task's memory a while longer (it is inside one of its
    // handlers) calls it.
    void Abort();
    bool aborted() const { return _aborted; }
    // A reference that is null once the task is gone, for work that may outlive it.
    Engine::WeakRef<DownLoadTask> Ref() const { return _anchor.Ref(); }

    // The index of the file whose end is reported next.
    int currentIndex() const { return _nCurrentTaskIndex; }
    const std::string& currentTaskName() const { return _strCurrentTaskName; }
    // The list's bytes so far, of its total as known now (see above); after the end, done and
    // total are the same.
    ByteProgress bytes() const { return {_bytesDone, _bytesTotal}; }

    // The list's retry schedule: its files' failures and those of its start (ReplaceArchives).
    RetryBackoff& Backoff() { return _backoff; }

    // Where the body of `path` is kept until it is whole and checked.
    static std::string PartialPathOf(const std::string& path) { return path + ".partial"; }

    // The one lock around fragment writes of all tasks.
    static std::shared_mutex& WriteLock() { return writeLock; }

private:
    // One file of the list as the transport has it.
    struct Slot {
        // FailedAhead: failed while files before it were still unreported; fetched again in its
        // turn.
        enum class State { Waiting, InFlight, Stored, RetryPending, FailedAhead };
        State state = State::Waiting;
        std::unique_ptr<Engine::HTTPRequest> request;
        std::shared_ptr<FileSink> sink;
        uint64_t attempt = 0;        // callbacks of an older attempt are ignored
        uint64_t received = 0;       // by the attempt in flight
        bool lengthCounted = false;  // its length is in the figures
        // Its share of bytes(): what it has of what it is known to hold.
        uint64_t bytesDone = 0;
        uint64_t bytesTotal = 0;
    };

    // Sets the slot's share of bytes() and the list's sums with it.
    void SetSlotBytes(Slot& slot, uint64_t done, uint64_t total);

    void OnFileFinished(const std::string& taskName);
    // Hands `value` to the list's progress handler, which may destroy the task; false when it did
    // (or aborted it): the caller touches nothing of the task then.
    bool ReportProgress(float value);
    void StartFile(size_t index);
    void FillWindow();
    void OnFileRequest(size_t index, uint64_t attempt, Engine::HTTPRequest& request,
                       Engine::HTTPResponse* response);
    void OnFileProgress(size_t index, uint64_t attempt, Engine::HTTPRequest& request,
                        int64_t received, int64_t length);
    void FailFile(size_t index, const std::string& reason, eFailReason why);
    void DropRequest(Slot& slot);
    // Lets go of the slot's sink; an attempt that did not end well leaves no part that no resume
    // will use.
    void DropSink(Slot& slot);
    // The folder of `path`, opened once for the list (again after a failed open).
    std::shared_ptr<const Engine::FolderFd> FolderOf(const std::string& path);
    void StopCounting();
    void LogSummary();  // "Downloads done: ..." with files, bytes, time, speed and retries
    bool IsCurrent(size_t index) const { return static_cast<int>(index) == _nCurrentTaskIndex; }

    static inline std::shared_mutex writeLock;

    std::vector<AssetBundlePath> _allTaskPath;
    std::string _strCurrentTaskName;
    int _nTaskCount = 0;
    int _nCurrentTaskIndex = 0;
    std::function<void(float)> OnTaskProgress;
    std::function<void(const std::string&)> OnTaskFinish;
    std::function<void(const std::string&)> OnTaskFail;
    std::function<void(size_t)> OnFileStored;
    Engine::HTTPRequest* _httpRequest =
        nullptr;  // the current file's, while in flight (its slot's)

    std::vector<Slot> _slots;                 // one per pair
    std::shared_ptr<Engine::HttpLane> _lane;  // the list's limit of files on the wire
    // The folders the list writes into (most lists: one), each with its descriptor.
    std::vector<std::pair<std::string, std::shared_ptr<const Engine::FolderFd>>> _folders;
    size_t _ahead = 1;         // files handed out from the current one on
    size_t _firstWaiting = 0;  // no slot before it is Waiting
    // For the summary at the end of the list.
    std::chrono::steady_clock::time_point _startedAt{};
    uint64_t _bytes = 0;
    int _retries = 0;
    int _kept = 0;                             // files in place from the start
    uint64_t _bytesDone = 0, _bytesTotal = 0;  // bytes(): the sums of the slots' shares
    Engine::RoutineHandle _catchUp;  // the next frame's reports of files that arrived early
    bool _counted = false;           // counts in DownLoadManager::currentDownLoadCount
    bool _aborted = false;
    RetryBackoff _backoff;
    bool _wrongDigestEndsList = false;
    std::optional<uint64_t> _askAbove;
    Engine::WeakAnchor<DownLoadTask> _anchor{this};  // last: destroyed first
};

}  // namespace Downloader
