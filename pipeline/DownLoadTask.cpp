#include "pipeline/DownLoadTask.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <optional>
#include <vector>

#include "boot/TimerMgr.h"
#include "engine/core/DurableFile.h"
#include "engine/core/Log.h"
#include "engine/core/Threads.h"
#include "engine/io/HttpService.h"
#include "engine/runtime/Runtime.h"
#include "pipeline/DownLoadManager.h"
#include "pipeline/FileSink.h"

namespace Downloader {

using Engine::HTTPRequest;
using Engine::HTTPRequestStates;
using Engine::HTTPResponse;
using Engine::Log;

DownLoadTask::DownLoadTask() : _backoff(DownLoadManager::Instance().Settings.retryDelaySeconds) {}

void DownLoadTask::DownLoadFilesAndWriteToLocal(std::vector<AssetBundlePath> allTaskPath,
                                                std::function<void(float)> progress,
                                                std::function<void(const std::string&)> fail) {
    ENGINE_CHECK_MAIN_THREAD();
    if (_aborted) return;
    if (allTaskPath.empty()) {
        // Nothing to fetch: the list is complete at once.
        if (progress) progress(1.0f);
        return;
    }
    ++DownLoadManager::Instance().currentDownLoadCount;
    _counted = true;
    _nCurrentTaskIndex = 0;
    _allTaskPath = std::move(allTaskPath);
    OnTaskProgress = std::move(progress);
    OnTaskFail = std::move(fail);
    _nTaskCount = static_cast<int>(_allTaskPath.size());
    _slots = std::vector<Slot>(_allTaskPath.size());
    _bytesDone = _bytesTotal = 0;
    for (size_t i = 0; i < _slots.size(); ++i)
        SetSlotBytes(_slots[i], 0, _allTaskPath[i].expectedSize.value_or(0));
    _firstWaiting = 0;
    _startedAt = std::chrono::steady_clock::now();
    DownLoadFigures& figures = DownLoadManager::Instance()._figures;
    figures.filesTotal += _nTaskCount;
    _kept = 0;
    for (size_t i = 0; i < _slots.size(); ++i)
        if (const auto size = _allTaskPath[i].alreadyStored) {
            _slots[i].state = Slot::State::Stored;
            ++_kept;
            figures.bytesKept += *size;
        }
    figures.filesDone += _kept;
    figures.filesKept += _kept;
    const DownLoadSettings& settings = DownLoadManager::Instance().Settings;
    if (settings.maxInFlight > 1) {
        _lane = std::make_shared<Engine::HttpLane>(settings.maxInFlight);
        _ahead = std::max(settings.queuedAhead, settings.maxInFlight);
    } else {
        // One file after the other: the next request is sent from the end of the previous one.
        _lane.reset();
        _ahead = 1;
    }
    DownLoadFile(_allTaskPath[0]);
    // The list starts with files in place: their ends are reported now, as those of files that
    // arrived before their turn. The handlers may destroy the task: nothing of it is touched
    // after.
    if (!_aborted && _slots[0].state == Slot::State::Stored) OnFileFinished(_strCurrentTaskName);
}

void DownLoadTask::DownLoadFile(const AssetBundlePath& path) {
    ENGINE_CHECK_MAIN_THREAD();
    (void)path;  // the pair at the current index, which the slots are of
    _strCurrentTaskName = "Task" + std::to_string(_nCurrentTaskIndex);
    // The same for every file of the list: made once, not once a file.
    if (!OnTaskFinish)
        OnTaskFinish = [ref = Ref()](const std::string& name) {
            if (DownLoadTask* task = ref.Get()) task->OnFileFinished(name);
        };
    Slot& current = _slots[static_cast<size_t>(_nCurrentTaskIndex)];
    if (current.state == Slot::State::FailedAhead) {
        current.state = Slot::State::Waiting;
        _firstWaiting = std::min(_firstWaiting, static_cast<size_t>(_nCurrentTaskIndex));
    }
    _httpRequest = current.state == Slot::State::InFlight ? current.request.get() : nullptr;
    FillWindow();
}

void DownLoadTask::FillWindow() {
    // A few at a time: the window fills over the first completions instead of in one frame.
    constexpr size_t StartsAtOnce = 16;
    const size_t end = std::min(_slots.size(), static_cast<size_t>(_nCurrentTaskIndex) + _ahead);
    size_t started = 0;
    // The slots before _firstWaiting are all on their way: a long window is not walked again
    // for every file.
    size_t i = std::max(static_cast<size_t>(_nCurrentTaskIndex), _firstWaiting);
    for (; i < end && !_aborted && started < StartsAtOnce; ++i)
        if (_slots[i].state == Slot::State::Waiting) {
            StartFile(i);
            ++started;
        }
    _firstWaiting = i;
}

void DownLoadTask::StartFile(size_t index) {
    Slot& slot = _slots[index];
    const AssetBundlePath& pair = _allTaskPath[index];
    // An earlier attempt (in this run or before a kill) may have left a part to go on from.
    // Looking costs a file-system call on the main thread, so a first attempt looks only when the
    // caller found a part beforehand.
    const bool partMayExist = pair.mayHaveKeptPart || slot.attempt > 0;
    Folder folder = FolderOf(pair.strLocalPath);
    const std::optional<ResumePoint> resume = pair.expectedMd5 && partMayExist
                                                  ? FindResumePoint(*folder, pair.strLocalPath)
                                                  : std::nullopt;
    slot.sink = std::make_shared<FileSink>(pair, std::move(folder), resume ? resume->offset : 0,
                                           partMayExist);
    slot.state = Slot::State::InFlight;
    slot.received = 0;
    SetSlotBytes(slot, 0, slot.bytesTotal);
    const uint64_t attempt = ++slot.attempt;

    const DownLoadSettings& settings = DownLoadManager::Instance().Settings;
    // The slot owns the request (dropping it cancels the file); its callbacks reach the task
    // weakly.
    auto request = std::make_unique<HTTPRequest>(
        pair.strWebPath, [ref = Ref(), index, attempt](HTTPRequest& r, HTTPResponse* response) {
            if (DownLoadTask* task = ref.Get()) task->OnFileRequest(index, attempt, r, response);
        });
    request->OnDownloadProgress = [ref = Ref(), index, attempt](HTTPRequest& r, int64_t received,
                                                                int64_t length) {
        if (DownLoadTask* task = ref.Get())
            task->OnFileProgress(index, attempt, r, received, length);
    };
    request->Timeout = settings.requestTimeout;
    request->ConnectTimeout = settings.connectTimeout;
    request->UseStreaming = true;
    request->StreamFragmentSize = settings.fragmentSize;
    request->DisableCache = true;
    if (pair.textFile) request->Bound = HTTPRequest::BodyBound::TextFile;
    request->FragmentSink = slot.sink;
    request->Lane = _lane;
    request->LaneOrder = index;  // a retried file goes before the files after it
    if (resume)
        request->Headers = {{"Range", "bytes=" + std::to_string(resume->offset) + "-"},
                            {"If-Range", resume->validator}};
    HTTPRequest& sent = *request;
    slot.request = std::move(request);
    if (IsCurrent(index)) _httpRequest = &sent;
    sent.Send();
}

void DownLoadTask::OnRequest(HTTPRequest& request, HTTPResponse* response) {
    ENGINE_CHECK_MAIN_THREAD();
    const size_t end = std::min(_slots.size(), static_cast<size_t>(_nCurrentTaskIndex) + _ahead);
    for (size_t i = static_cast<size_t>(_nCurrentTaskIndex); i < end; ++i)
        if (_slots[i].request.get() == &request)
            return OnFileRequest(i, _slots[i].attempt, request, response);
}

void DownLoadTask::OnFileRequest(size_t index, uint64_t attempt, HTTPRequest& request,
                                 HTTPResponse* response) {
    ENGINE_CHECK_MAIN_THREAD();
    if (index >= _slots.size()) return;  // the list has ended
    Slot& slot = _slots[index];
    if (_aborted || slot.attempt != attempt || slot.state != Slot::State::InFlight ||
        &request != slot.request.get())
        return;
    // The fragments went to the file sink as they arrived; what is left is the end.
    if (response && response->IsStreamingFinished()) {
        const AssetBundlePath& pair = _allTaskPath[index];
        if (pair.expectedMd5) {
            const std::string& actual = slot.sink->digest();
            if (!SameDigest(actual, *pair.expectedMd5)) {
                if (_wrongDigestEndsList) {
                    const std::string reason = "its MD5 is " + actual +
                                               " where the manifest names " + *pair.expectedMd5 +
                                               ", so it is deleted";
                    Log::Error("Download of " + pair.strWebPath + " failed: " + reason +
                               "; it is not fetched again");
                    // Aborting drops the sink, which removes the wrong bytes.
                    const auto fail = std::exchange(OnTaskFail, nullptr);
                    Abort();
                    if (fail) fail(reason);
                    return;
                }
                // One error line for the failure, with both digests to compare.
                FailFile(index,
                         "its MD5 is " + actual + " where the manifest names " + *pair.expectedMd5 +
                             (slot.sink->resumed()
                                  ? " after a resume, so it is fetched again from the start"
                                  : ", so it is deleted"),
                         eFailReason::Damaged);
                return;
            }
        }
        DropRequest(slot);
        slot.sink.reset();
        slot.state = Slot::State::Stored;
        SetSlotBytes(slot, std::max(slot.bytesDone, slot.bytesTotal),
                     std::max(slot.bytesDone, slot.bytesTotal));
        ++DownLoadManager::Instance()._figures.filesDone;
        // The file in its turn went through: the server and the disk work again. (A file ahead
        // of it says nothing of the one that waits for its retry.)
        if (IsCurrent(index) && _backoff.failures() > 0) _backoff.Succeeded();
        if (OnFileStored) OnFileStored(index);
        if (!IsCurrent(index)) {
            FillWindow();  // the transport has room for the next one
            return;        // this one is reported in its turn
        }
        // Called directly, not through a copy of the handler (a copy allocates).
        if (OnTaskFinish) OnFileFinished(_strCurrentTaskName);
        return;
    }
    if (request.State() < HTTPRequestStates::Error) return;
    if (request.State() == HTTPRequestStates::Error && slot.sink && slot.sink->droppedKept()) {
        // The server will not send the rest of what was kept (a 416: the file is shorter now, or
        // another one): the kept bytes are gone, and the file starts again from zero at once.
        // No wait: a request without a range cannot meet this again.
        Log::Info("Download of " + _allTaskPath[index].strWebPath + ": " + request.Exception() +
                  ", and it is fetched again from the start");
        DropRequest(slot);
        DropSink(slot);
        StartFile(index);
        return;
    }
    // What the player is told: a local write that failed is the data folder's, an error status
    // the server's, anything else (no answer, a time-out) the connection's.
    eFailReason why = eFailReason::NoConnection;
    if (const int local = slot.sink ? slot.sink->localError() : 0)
        why = local == ENOSPC || local == EDQUOT ? eFailReason::NoSpace : eFailReason::NotWritable;
    else if (response && response->StatusCode() >= 400)
        why = eFailReason::ServerError;
    FailFile(index,
             std::string(Engine::NameOf(request.State())) +
                 (request.Exception().empty() ? "" : " (" + request.Exception() + ")"),
             why);
}

void DownLoadTask::FailFile(size_t index, const std::string& reason, eFailReason why) {
    Slot& slot = _slots[index];
    DropRequest(slot);
    DropSink(slot);
    const AssetBundlePath& pair = _allTaskPath[index];
    // Nothing partial or wrong is ever under the final name; the part kept beside it (when the
    // server allows a resume) is where the next attempt goes on from.
    if (!IsCurrent(index)) {
        // A file after the current one failed early: it is fetched again in its turn (or with
        // the next retry of the current file), and a failure then is the one that counts. So an
        // unreachable server costs one error line per retry, as with one file at a time.
        slot.state = Slot::State::FailedAhead;
        return;
    }
    if (index < _slots.size()) {
        Log::Error("Download of " + pair.strWebPath + " failed: " + reason + "; retrying in " +
                   SecondsText(_backoff.NextDelay()) + " s");
        slot.state = Slot::State::RetryPending;
        ++_retries;
        ++DownLoadManager::Instance()._figures.retries;
        const uint64_t attempt = slot.attempt;
        _backoff.Failed(why, [ref = Ref(), index, attempt] {
            DownLoadTask* const self = ref.Get();
            if (!self || index >= self->_slots.size()) return;
            Slot& again = self->_slots[index];
            if (self->_aborted || again.attempt != attempt ||
                again.state != Slot::State::RetryPending)
                return;
            self->StartFile(index);
            // The files after it that failed meanwhile (the server was away) and those a
            // Clear() stopped come back with it.
            for (Slot& other : self->_slots)
                if (other.state == Slot::State::FailedAhead) other.state = Slot::State::Waiting;
            self->_firstWaiting = 0;
            self->FillWindow();
        });
        return;
    }
    StopCounting();
    // From a local: the handler may destroy the task.
    if (const auto fail = std::exchange(OnTaskFail, nullptr)) fail(reason);
}

void DownLoadTask::OnFileFinished(const std::string&) {
    // A handler may let go of the task (ReportProgress says so): nothing of it is touched then.
    _catchUp = {};
    // Files that arrived before their turn are reported one after the other here, within the
    // frame's share for work that can wait (shared with the transport's hand-over of the files'
    // ends, however often the current file ends within the frame); a long run of them goes on
    // in the next frame, at least one a frame.
    const auto deadline = Engine::Runtime::Current().DeferrableWorkDeadline();
    for (;;) {
        _httpRequest = nullptr;
        if (_nCurrentTaskIndex < _nTaskCount - 1) {
            if (!ReportProgress(static_cast<float>(_nCurrentTaskIndex + 1) /
                                static_cast<float>(_nTaskCount)))
                return;
            ++_nCurrentTaskIndex;
            DownLoadFile(_allTaskPath[static_cast<size_t>(_nCurrentTaskIndex)]);
            if (_aborted) return;
            // A file that arrived before its turn ends now, right after the one before it.
            if (_slots[static_cast<size_t>(_nCurrentTaskIndex)].state != Slot::State::Stored)
                return;
            if (Engine::Runtime::Current().Now() < deadline) continue;
            _catchUp = TimerMgr::NextFrame([ref = Ref()] {
                DownLoadTask* const self = ref.Get();
                if (self && !self->_aborted) self->OnFileFinished(self->_strCurrentTaskName);
            });
            return;
        }
        LogSummary();
        StopCounting();
        // The list's tables (thousands of paths) are freed on the background thread: freeing
        // them here cost the list's last frame over a millisecond. Nothing of the transport goes
        // with them: every file is stored, and its request and sink are let go here.
        for (Slot& slot : _slots) {
            DropRequest(slot);
            slot.sink.reset();
        }
        Engine::Runtime::Current().RunInBackground(
            [paths = std::move(_allTaskPath),
             slots = std::make_shared<std::vector<Slot>>(std::move(_slots))] {});
        _allTaskPath.clear();
        _slots.clear();
        ReportProgress(1.0f);
        return;
    }
}

void DownLoadTask::SetSlotBytes(Slot& slot, uint64_t done, uint64_t total) {
    _bytesDone = _bytesDone - slot.bytesDone + done;
    _bytesTotal = _bytesTotal - slot.bytesTotal + total;
    slot.bytesDone = done;
    slot.bytesTotal = total;
}

void DownLoadTask::LogSummary() {
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - _startedAt).count();
    char text[160];
    std::snprintf(text, sizeof text, "%d files, %.1f MB in %.2f s (%.1f MB/s), retries: %d",
                  _nTaskCount - _kept, static_cast<double>(_bytes) / 1e6, seconds,
                  seconds > 0 ? static_cast<double>(_bytes) / 1e6 / seconds : 0.0, _retries);
    Log::Info(std::string("Downloads done: ") + text +
              (_kept ? ", " + std::to_string(_kept) + " already in place" : std::string()));
}

void DownLoadTask::OnFileProgress(size_t index, uint64_t attempt, HTTPRequest& request,
                                  int64_t received, int64_t length) {
    if (index >= _slots.size()) return;  // the list has ended
    Slot& slot = _slots[index];
    if (_aborted || slot.attempt != attempt) return;
    DownLoadManager& manager = DownLoadManager::Instance();
    if (received > 0 && static_cast<uint64_t>(received) > slot.received) {
        const uint64_t more = static_cast<uint64_t>(received) - slot.received;
        slot.received = static_cast<uint64_t>(received);
        _bytes += more;
        manager.CountBytes(more);
    }
    if (length > 0 && !slot.lengthCounted) {
        slot.lengthCounted = true;
        manager._figures.bytesKnown += static_cast<uint64_t>(length);
    }
    {
        // An answer shorter than the size the manifest gave is the rest of a resumed file: what
        // was kept counts as done.
        const std::optional<uint64_t> size = _allTaskPath[index].expectedSize;
        const uint64_t answered = length > 0 ? static_cast<uint64_t>(length) : 0;
        const uint64_t kept = size && answered > 0 && answered < *size ? *size - answered : 0;
        const uint64_t done = kept + slot.received;
        SetSlotBytes(slot, done, std::max({slot.bytesTotal, kept + answered, done}));
    }
    // Bytes of a file after the current one are no progress yet: the list is reported in order.
    if (!IsCurrent(index)) return;
    OnUploadProgress(request, received, length);
}

void DownLoadTask::OnUploadProgress(HTTPRequest& request, int64_t uploaded, int64_t uploadLeng) {
    ENGINE_CHECK_MAIN_THREAD();
    if (_aborted || &request != _httpRequest || !OnTaskProgress) return;
    const float i = static_cast<float>(_nCurrentTaskIndex), n = static_cast<float>(_nTaskCount);
    // Without a length there is nothing to say within the file; never claim its end early.
    const float part =
        uploadLeng > 0 ? static_cast<float>(uploaded) / static_cast<float>(uploadLeng) : 0.0f;
    const float value = i / n + part / n;
    // (i + 1) / n belongs to the end of the file, once it is stored and checked (and 1.0 to the
    // end of the list); bytes alone never report it, also not when the last ones arrive.
    if (value >= (i + 1.0f) / n) return;
    ReportProgress(value);
}

bool DownLoadTask::ReportProgress(float value) {
    if (!OnTaskProgress) return !_aborted;
    const Engine::WeakRef<DownLoadTask> ref = Ref();
    // Runs from a local (moved, not copied: a copy allocates): the handler may destroy the task,
    // and the handler with it. It goes back unless the handler aborted the task or set another.
    std::function<void(float)> progress = std::exchange(OnTaskProgress, nullptr);
    progress(value);
    if (!ref.Get()) return false;
    if (!_aborted && !OnTaskProgress) OnTaskProgress = std::move(progress);
    return !_aborted;
}

DownLoadTask::~DownLoadTask() {
    ENGINE_CHECK_MAIN_THREAD();
    Abort();
}

void DownLoadTask::Abort() {
    ENGINE_CHECK_MAIN_THREAD();
    if (_aborted) return;
    _aborted = true;
    _httpRequest = nullptr;
    for (Slot& slot : _slots) {
        ++slot.attempt;  // whatever an attempt in flight still delivers is ignored
        DropRequest(slot);
        DropSink(slot);
    }
    _backoff.Cancel();
    TimerMgr::Stop(std::exchange(_catchUp, {}));
    OnTaskProgress = nullptr;
    OnTaskFinish = nullptr;
    OnTaskFail = nullptr;
    StopCounting();
}

void DownLoadTask::StopCounting() {
    if (!std::exchange(_counted, false)) return;
    DownLoadManager& manager = DownLoadManager::Instance();
    if (--manager.currentDownLoadCount == 0) manager._figures.bytesPerSecond = 0;
}

void DownLoadTask::DropRequest(Slot& slot) {
    if (!slot.request) return;
    if (slot.request.get() == _httpRequest) _httpRequest = nullptr;
    // Destroying the request cancels it: its callbacks never run again, and the transport calls
    // its file sink no more. It may be the request whose callback runs now.
    slot.request.reset();
}

void DownLoadTask::DropSink(Slot& slot) {
    if (!slot.sink) return;
    // Its request has ended or been aborted: the transport calls the sink no more.
    if (slot.state == Slot::State::InFlight) slot.sink->RemoveUnfinished();
    slot.sink.reset();
}

Folder DownLoadTask::FolderOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    const std::string_view folder = slash == std::string::npos
                                        ? std::string_view(".")
                                        : std::string_view(path).substr(0, slash);
    for (auto& [name, open] : _folders)
        if (name == folder) {
            // A folder that could not be opened (missing, a link) is tried again by each attempt.
            if (open->fd < 0)
                open = std::make_shared<const Engine::FolderFd>(
                    Engine::OpenFolderNoFollow(std::string(folder)));
            return open;
        }
    _folders.emplace_back(
        std::string(folder),
        std::make_shared<const Engine::FolderFd>(Engine::OpenFolderNoFollow(std::string(folder))));
    return _folders.back().second;
}

void DownLoadTask::Clear() {
    ENGINE_CHECK_MAIN_THREAD();
    for (Slot& slot : _slots) {
        if (slot.state != Slot::State::InFlight) continue;
        DropRequest(slot);
        DropSink(slot);
        slot.state = Slot::State::Waiting;
    }
    _firstWaiting = 0;
    _httpRequest = nullptr;
}

}  // namespace Downloader
