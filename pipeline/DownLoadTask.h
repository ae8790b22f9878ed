#pragma once
// One download job: an ordered list of (URL, local path) pairs fetched one file after the other,
// each response body streamed to its file in fragments, with progress reported as a fraction of
// the whole list. The value exactly 1.0 is reported once, when the last file is on disk and
// checked; it is how callers learn that the list is done.
//
// Progress: during file i of n, i/n + (received/length)/n, always below (i+1)/n (and no movement
// when the server sends no length); when file i (not the last) is done, (i+1)/n, once; at the
// end 1.0.
//
// Failures never corrupt content. A request fails on a transport error, a connect time-out, a
// no-progress time-out, an HTTP status of 400 or above (whose body is never written), a local
// file that cannot be opened or written (full disk, unwritable folder), or — for a file with an
// expected digest — an MD5 that differs. A failed file is deleted and tried again after the
// retry delay of game time, from its start, without limit; the list's earlier files stay.
// Fragment writes of every task run under one process-wide write lock, released on every path.
// The writes and the digest run where the fragments arrive, on the HTTP transport's network
// thread, so that a download is paced by the network and the disk, not by the frame rate; the
// task's own state and every handler stay on the main thread.
//
//   auto task = DownLoadManager::Instance().GetDownLoadTask();
//   task->DownLoadFilesAndWriteToLocal(pairs, [](float f) { if (f >= 1) Done(); }, {});
//
// Main thread only (the HTTP callbacks come from the frame's network pump), except the file sink,
// which runs on the network thread and touches nothing of the task.
#include <functional>
#include <memory>
#include <shared_mutex>
#include <string>
#include <vector>

#include "engine/core/Routine.h"
#include "engine/io/HTTPRequest.h"
#include "pipeline/AssetBundlePath.h"

namespace Downloader {

class DownLoadTask : public std::enable_shared_from_this<DownLoadTask> {
public:
    // Starts the list (at least one pair); both handlers may be empty. The task must be owned
    // by a std::shared_ptr (GetDownLoadTask gives one); while it runs, its request in flight or
    // its pending retry keeps it alive.
    void DownLoadFilesAndWriteToLocal(std::vector<AssetBundlePath> allTaskPath,
                                      std::function<void(float)> progress,
                                      std::function<void(const std::string&)> fail);
    // One attempt at one file: deletes what is there and sends the request.
    void DownLoadFile(const AssetBundlePath& path);
    void StartDownLoadTask(std::string taskName, const AssetBundlePath& paths,
                           std::function<void(const std::string&)> simpleTaskFinish);
    // The request's finished-callback: writes the fragments, finishes the file, or fails it.
    void OnRequest(Engine::HTTPRequest& request, Engine::HTTPResponse* response);
    // The request's download-progress callback (received bytes, total length).
    void OnUploadProgress(Engine::HTTPRequest& request, int64_t uploaded, int64_t uploadLeng);
    // Aborts and forgets the request in flight; a scheduled retry still happens.
    void Clear();
    // Ends the task for good, for an owner that goes before its list is done: the request in
    // flight is aborted (its file sink is never called again), the pending retry is stopped, and
    // no handler runs any more; a list not started yet never starts. The task stops counting as
    // running.
    void Abort();
    bool aborted() const { return _aborted; }

    int currentIndex() const { return _nCurrentTaskIndex; }
    const std::string& currentTaskName() const { return _strCurrentTaskName; }

    // The one lock around fragment writes of all tasks.
    static std::shared_mutex& WriteLock() { return writeLock; }

private:
    void OnFileFinished(const std::string& taskName);
    void FailCurrent(const std::string& reason);
    void StopCounting();

    class FileSink;

    static inline std::shared_mutex writeLock;

    std::vector<AssetBundlePath> _allTaskPath;
    AssetBundlePath _currentABPath;
    std::string _strCurrentTaskName;
    int _nTaskCount = 0;
    int _nCurrentTaskIndex = 0;
    std::function<void(float)> OnTaskProgress;
    std::function<void(const std::string&)> OnTaskFinish;
    std::function<void(const std::string&)> OnTaskFail;
    std::shared_ptr<Engine::HTTPRequest> _httpRequest;

    std::shared_ptr<FileSink> _sink;  // writes and hashes the file in flight
    bool _failed = false;  // the attempt in flight has failed; ignore what it still delivers
    uint64_t _attempt = 0;
    bool _counted = false;  // counts in DownLoadManager::currentDownLoadCount
    bool _aborted = false;
    Engine::RoutineHandle _retry;  // the pending retry timer, if any
};

}  // namespace Downloader
