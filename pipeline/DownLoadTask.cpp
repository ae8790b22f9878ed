#include "pipeline/DownLoadTask.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <mutex>

#include "boot/TimerMgr.h"
#include "engine/core/DurableFile.h"
#include "engine/core/Log.h"
#include "engine/core/Md5.h"
#include "engine/core/Threads.h"
#include "engine/io/HttpService.h"
#include "pipeline/DownLoadManager.h"

namespace Downloader {

using Engine::HTTPRequest;
using Engine::HTTPRequestStates;
using Engine::HTTPResponse;
using Engine::Log;

namespace {

bool SameDigest(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

void RemoveFile(const std::string& path) {
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
}

std::string WriteFailure(const char* what, const std::string& path, int code) {
    return std::string(what) + " " + path + ": " + std::strerror(code) + "; " +
           Engine::WriteAdvice(code, std::filesystem::path(path).parent_path());
}

}  // namespace

// One attempt's file: opened when the response's headers are in, each fragment appended under
// the write lock and added to the digest, closed when the body is complete. An HTTP error
// status fails the request at once, so its body is never written. Runs on the transport's
// network thread; the main thread reads the digest after the request has finished.
class DownLoadTask::FileSink final : public Engine::HTTPFragmentSink {
public:
    explicit FileSink(std::string path) : _path(std::move(path)) {}
    ~FileSink() override { Close(); }

    std::string OnResponse(int status) override {
        if (status >= 400) return "the server answered HTTP " + std::to_string(status);
        std::unique_lock lock(writeLock);
        Close();  // a followed redirect's body is not this one
        _md5.HexDigest();
        _fd = ::open(_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (_fd < 0) return WriteFailure("cannot open", _path, errno);
        return {};
    }

    std::string OnFragment(std::string_view fragment) override {
        if (_fd < 0) return "cannot write " + _path + ": the file is not open";
        {
            std::unique_lock lock(writeLock);  // released on every path, also when a write fails
            std::string_view rest = fragment;
            while (!rest.empty()) {
                const ssize_t n = ::write(_fd, rest.data(), rest.size());
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) return WriteFailure("cannot write", _path, n < 0 ? errno : ENOSPC);
                rest.remove_prefix(static_cast<size_t>(n));
            }
        }
        _md5.Update(fragment);
        return {};
    }

    std::string OnEnd() override {
        if (_fd < 0) return "cannot write " + _path + ": the file is not open";
        const int fd = std::exchange(_fd, -1);
        if (::close(fd) != 0) return WriteFailure("cannot write", _path, errno);
        _digest = _md5.HexDigest();
        return {};
    }

    // The body's MD5 (lower-case hex), once the request has finished.
    const std::string& digest() const { return _digest; }

private:
    void Close() {
        if (_fd >= 0) ::close(std::exchange(_fd, -1));
    }

    std::string _path;
    int _fd = -1;
    Engine::Md5 _md5;
    std::string _digest;
};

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
}

void DownLoadTask::DownLoadFile(const AssetBundlePath& path) {
    ENGINE_CHECK_MAIN_THREAD();
    _currentABPath = path;
    _strCurrentTaskName = "Task" + std::to_string(_nCurrentTaskIndex);
    OnTaskFinish = [self = weak_from_this()](const std::string& name) {
        if (auto task = self.lock()) task->OnFileFinished(name);
    };
    Slot& current = _slots[static_cast<size_t>(_nCurrentTaskIndex)];
    if (current.state == Slot::State::FailedAhead) current.state = Slot::State::Waiting;
    _httpRequest = current.state == Slot::State::InFlight ? current.request : nullptr;
    FillWindow();
}

void DownLoadTask::FillWindow() {
    const size_t end = std::min(_slots.size(), static_cast<size_t>(_nCurrentTaskIndex) + _ahead);
    for (size_t i = static_cast<size_t>(_nCurrentTaskIndex); i < end && !_aborted; ++i)
        if (_slots[i].state == Slot::State::Waiting) StartFile(i);
}

void DownLoadTask::StartFile(size_t index) {
    Slot& slot = _slots[index];
    const AssetBundlePath& pair = _allTaskPath[index];
    RemoveFile(pair.strLocalPath);  // every attempt starts from an empty file
    slot.sink = std::make_shared<FileSink>(pair.strLocalPath);
    slot.state = Slot::State::InFlight;
    const uint64_t attempt = ++slot.attempt;

    const DownLoadSettings& settings = DownLoadManager::Instance().Settings;
    // The request's callbacks hold the task: a request in flight keeps its task alive. Clear()
    // and the end of the file drop them again.
    auto self = shared_from_this();
    auto request = std::make_shared<HTTPRequest>(
        pair.strWebPath, [self, index, attempt](HTTPRequest& r, HTTPResponse* response) {
            self->OnFileRequest(index, attempt, r, response);
        });
    request->OnDownloadProgress = [self, index, attempt](HTTPRequest& r, int64_t received,
                                                         int64_t length) {
        self->OnFileProgress(index, attempt, r, received, length);
    };
    request->Timeout = settings.requestTimeout;
    request->ConnectTimeout = settings.connectTimeout;
    request->UseStreaming = true;
    request->StreamFragmentSize = settings.fragmentSize;
    request->DisableCache = true;
    request->FragmentSink = slot.sink;
    request->Lane = _lane;
    request->LaneOrder = index;  // a retried file goes before the files after it
    slot.request = request;
    if (IsCurrent(index)) _httpRequest = request;
    request->Send();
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
    Slot& slot = _slots[index];
    if (_aborted || slot.attempt != attempt || slot.state != Slot::State::InFlight ||
        &request != slot.request.get())
        return;
    // The fragments went to the file sink as they arrived; what is left is the end.
    if (response && response->IsStreamingFinished()) {
        const AssetBundlePath& pair = _allTaskPath[index];
        if (pair.expectedMd5) {
            const std::string actual = slot.sink->digest();
            if (!SameDigest(actual, *pair.expectedMd5)) {
                // One error line for the failure, with both digests to compare.
                FailFile(index, "its MD5 is " + actual + " where the manifest names " +
                                    *pair.expectedMd5 + ", so it is deleted");
                return;
            }
        }
        DropRequest(slot);
        slot.sink.reset();
        slot.state = Slot::State::Stored;
        if (!IsCurrent(index)) return;  // it is reported in its turn
        auto finish = OnTaskFinish;
        if (finish) finish(_strCurrentTaskName);
        return;
    }
    if (request.State() >= HTTPRequestStates::Error)
        FailFile(index, std::string(Engine::NameOf(request.State())) +
                            (request.Exception().empty() ? "" : " (" + request.Exception() + ")"));
}

void DownLoadTask::FailFile(size_t index, const std::string& reason) {
    Slot& slot = _slots[index];
    DropRequest(slot);
    slot.sink.reset();
    const AssetBundlePath& pair = _allTaskPath[index];
    RemoveFile(pair.strLocalPath);  // never leave a partial or wrong file behind
    if (!IsCurrent(index)) {
        // A file after the current one failed early: it is fetched again in its turn (or with
        // the next retry of the current file), and a failure then is the one that counts. So an
        // unreachable server costs one error line per retry, as with one file at a time.
        slot.state = Slot::State::FailedAhead;
        return;
    }
    if (index < _slots.size()) {
        const float delay = DownLoadManager::Instance().Settings.retryDelaySeconds;
        char seconds[16];
        auto end = std::to_chars(seconds, seconds + sizeof seconds, delay).ptr;
        Log::Error("Download of " + pair.strWebPath + " failed: " + reason + "; retrying in " +
                   std::string(seconds, end) + " s");
        slot.state = Slot::State::RetryPending;
        auto self = shared_from_this();
        const uint64_t attempt = slot.attempt;
        slot.retry = TimerMgr::SetTimeout(
            [self, index, attempt] {
                Slot& again = self->_slots[index];
                if (self->_aborted || again.attempt != attempt ||
                    again.state != Slot::State::RetryPending)
                    return;
                again.retry = {};
                self->StartFile(index);
                // The files after it that failed meanwhile (the server was away) and those a
                // Clear() stopped come back with it.
                for (Slot& other : self->_slots)
                    if (other.state == Slot::State::FailedAhead) other.state = Slot::State::Waiting;
                self->FillWindow();
            },
            delay);
        return;
    }
    StopCounting();
    if (OnTaskFail) OnTaskFail(reason);
}

void DownLoadTask::OnFileFinished(const std::string&) {
    // Keeps the task while its own reports run: a handler may let go of it.
    auto self = shared_from_this();
    for (;;) {
        _httpRequest.reset();
        if (_nCurrentTaskIndex < _nTaskCount - 1) {
            if (OnTaskProgress)
                OnTaskProgress(static_cast<float>(_nCurrentTaskIndex + 1) /
                               static_cast<float>(_nTaskCount));
            if (_aborted) return;
            ++_nCurrentTaskIndex;
            DownLoadFile(_allTaskPath[static_cast<size_t>(_nCurrentTaskIndex)]);
            if (_aborted) return;
            // A file that arrived before its turn ends now, right after the one before it.
            if (_slots[static_cast<size_t>(_nCurrentTaskIndex)].state == Slot::State::Stored)
                continue;
            return;
        }
        StopCounting();
        if (OnTaskProgress) OnTaskProgress(1.0f);
        return;
    }
}

void DownLoadTask::OnFileProgress(size_t index, uint64_t attempt, HTTPRequest& request,
                                  int64_t received, int64_t length) {
    // Bytes of a file after the current one are no progress yet: the list is reported in order.
    if (!IsCurrent(index) || _slots[index].attempt != attempt) return;
    OnUploadProgress(request, received, length);
}

void DownLoadTask::OnUploadProgress(HTTPRequest& request, int64_t uploaded, int64_t uploadLeng) {
    ENGINE_CHECK_MAIN_THREAD();
    if (_aborted || &request != _httpRequest.get() || !OnTaskProgress) return;
    const float i = static_cast<float>(_nCurrentTaskIndex), n = static_cast<float>(_nTaskCount);
    // Without a length there is nothing to say within the file; never claim its end early.
    const float part =
        uploadLeng > 0 ? static_cast<float>(uploaded) / static_cast<float>(uploadLeng) : 0.0f;
    const float value = i / n + part / n;
    // (i + 1) / n belongs to the end of the file, once it is stored and checked (and 1.0 to the
    // end of the list); bytes alone never report it, also not when the last ones arrive.
    if (value >= (i + 1.0f) / n) return;
    OnTaskProgress(value);
}

void DownLoadTask::Abort() {
    ENGINE_CHECK_MAIN_THREAD();
    if (_aborted) return;
    _aborted = true;
    _httpRequest.reset();
    for (Slot& slot : _slots) {
        ++slot.attempt;  // whatever an attempt in flight still delivers is ignored
        DropRequest(slot);
        slot.sink.reset();
        TimerMgr::Stop(std::exchange(slot.retry, {}));
    }
    OnTaskProgress = nullptr;
    OnTaskFinish = nullptr;
    OnTaskFail = nullptr;
    StopCounting();
}

void DownLoadTask::StopCounting() {
    if (std::exchange(_counted, false)) --DownLoadManager::Instance().currentDownLoadCount;
}

void DownLoadTask::DropRequest(Slot& slot) {
    if (!slot.request) return;
    auto request = std::move(slot.request);
    if (request == _httpRequest) _httpRequest.reset();
    request->Clear();  // drops its hold on this task
    request->Abort();
}

void DownLoadTask::Clear() {
    ENGINE_CHECK_MAIN_THREAD();
    for (Slot& slot : _slots) {
        if (slot.state != Slot::State::InFlight) continue;
        DropRequest(slot);
        slot.sink.reset();
        slot.state = Slot::State::Waiting;
    }
    _httpRequest.reset();
}

}  // namespace Downloader
