#include "pipeline/DownLoadTask.h"

#include <fcntl.h>
#include <unistd.h>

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
    DownLoadFile(_allTaskPath[0]);
}

void DownLoadTask::DownLoadFile(const AssetBundlePath& path) {
    ENGINE_CHECK_MAIN_THREAD();
    StartDownLoadTask("Task" + std::to_string(_nCurrentTaskIndex), path,
                      [self = weak_from_this()](const std::string& name) {
                          if (auto task = self.lock()) task->OnFileFinished(name);
                      });
}

void DownLoadTask::StartDownLoadTask(std::string taskName, const AssetBundlePath& paths,
                                     std::function<void(const std::string&)> simpleTaskFinish) {
    ENGINE_CHECK_MAIN_THREAD();
    _currentABPath = paths;
    _strCurrentTaskName = std::move(taskName);
    OnTaskFinish = std::move(simpleTaskFinish);
    RemoveFile(_currentABPath.strLocalPath);  // every attempt starts from an empty file
    _sink = std::make_shared<FileSink>(_currentABPath.strLocalPath);
    _failed = false;
    ++_attempt;

    const DownLoadSettings& settings = DownLoadManager::Instance().Settings;
    // The request's callbacks hold the task: a request in flight keeps its task alive. Clear()
    // and the end of the file drop them again.
    auto self = shared_from_this();
    _httpRequest = std::make_shared<HTTPRequest>(
        _currentABPath.strWebPath, [self](HTTPRequest& request, HTTPResponse* response) {
            self->OnRequest(request, response);
        });
    _httpRequest->OnDownloadProgress = [self](HTTPRequest& request, int64_t uploaded,
                                              int64_t length) {
        self->OnUploadProgress(request, uploaded, length);
    };
    _httpRequest->Timeout = settings.requestTimeout;
    _httpRequest->ConnectTimeout = settings.connectTimeout;
    _httpRequest->UseStreaming = true;
    _httpRequest->StreamFragmentSize = settings.fragmentSize;
    _httpRequest->DisableCache = true;
    _httpRequest->FragmentSink = _sink;
    _httpRequest->Send();
}

void DownLoadTask::OnRequest(HTTPRequest& request, HTTPResponse* response) {
    ENGINE_CHECK_MAIN_THREAD();
    if (_failed || &request != _httpRequest.get()) return;
    // The fragments went to the file sink as they arrived; what is left is the end.
    if (response && response->IsStreamingFinished()) {
        if (_currentABPath.expectedMd5) {
            const std::string& actual = _sink->digest();
            if (!SameDigest(actual, *_currentABPath.expectedMd5)) {
                // One error line for the failure, with both digests to compare.
                FailCurrent("its MD5 is " + actual + " where the manifest names " +
                            *_currentABPath.expectedMd5 + ", so it is deleted");
                return;
            }
        }
        auto finish = OnTaskFinish;
        if (finish) finish(_strCurrentTaskName);
        return;
    }
    if (request.State() >= HTTPRequestStates::Error)
        FailCurrent(std::string(Engine::NameOf(request.State())) +
                    (request.Exception().empty() ? "" : " (" + request.Exception() + ")"));
}

void DownLoadTask::FailCurrent(const std::string& reason) {
    _failed = true;
    Clear();
    RemoveFile(_currentABPath.strLocalPath);  // never leave a partial or wrong file behind
    if (_nCurrentTaskIndex >= 0 && _nCurrentTaskIndex < _nTaskCount) {
        const float delay = DownLoadManager::Instance().Settings.retryDelaySeconds;
        char seconds[16];
        auto end = std::to_chars(seconds, seconds + sizeof seconds, delay).ptr;
        Log::Error("Download of " + _currentABPath.strWebPath + " failed: " + reason +
                   "; retrying in " + std::string(seconds, end) + " s");
        auto self = shared_from_this();
        const uint64_t attempt = _attempt;
        _retry = TimerMgr::SetTimeout(
            [self, attempt] {
                if (!self->_aborted && self->_attempt == attempt)
                    self->DownLoadFile(
                        self->_allTaskPath[static_cast<size_t>(self->_nCurrentTaskIndex)]);
            },
            delay);
        return;
    }
    StopCounting();
    if (OnTaskFail) OnTaskFail(reason);
}

void DownLoadTask::OnFileFinished(const std::string&) {
    if (_httpRequest) _httpRequest->Clear();  // drops its hold on this task
    _httpRequest.reset();
    if (_nCurrentTaskIndex < _nTaskCount - 1) {
        if (OnTaskProgress)
            OnTaskProgress(static_cast<float>(_nCurrentTaskIndex + 1) /
                           static_cast<float>(_nTaskCount));
        ++_nCurrentTaskIndex;
        DownLoadFile(_allTaskPath[static_cast<size_t>(_nCurrentTaskIndex)]);
        return;
    }
    StopCounting();
    if (OnTaskProgress) OnTaskProgress(1.0f);
}

void DownLoadTask::OnUploadProgress(HTTPRequest& request, int64_t uploaded, int64_t uploadLeng) {
    ENGINE_CHECK_MAIN_THREAD();
    if (_failed || &request != _httpRequest.get() || !OnTaskProgress) return;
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
    ++_attempt;  // whatever the attempt in flight still delivers is ignored
    Clear();
    TimerMgr::Stop(std::exchange(_retry, {}));
    OnTaskProgress = nullptr;
    OnTaskFinish = nullptr;
    OnTaskFail = nullptr;
    StopCounting();
}

void DownLoadTask::StopCounting() {
    if (std::exchange(_counted, false)) --DownLoadManager::Instance().currentDownLoadCount;
}

void DownLoadTask::Clear() {
    ENGINE_CHECK_MAIN_THREAD();
    if (!_httpRequest) return;
    auto request = std::move(_httpRequest);
    request->Clear();
    request->Abort();
}

}  // namespace Downloader
