#include "pipeline/DownLoadTask.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <mutex>

#include "boot/TimerMgr.h"
#include "engine/DurableFile.h"
#include "engine/Log.h"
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

}  // namespace

void DownLoadTask::DownLoadFilesAndWriteToLocal(std::vector<AssetBundlePath> allTaskPath,
                                                std::function<void(float)> progress,
                                                std::function<void(const std::string&)> fail) {
    if (allTaskPath.empty()) {
        // Nothing to fetch: the list is complete at once.
        if (progress) progress(1.0f);
        return;
    }
    ++DownLoadManager::Instance().currentDownLoadCount;
    _nCurrentTaskIndex = 0;
    _allTaskPath = std::move(allTaskPath);
    OnTaskProgress = std::move(progress);
    OnTaskFail = std::move(fail);
    _nTaskCount = static_cast<int>(_allTaskPath.size());
    DownLoadFile(_allTaskPath[0]);
}

void DownLoadTask::DownLoadFile(const AssetBundlePath& path) {
    StartDownLoadTask("Task" + std::to_string(_nCurrentTaskIndex), path,
                      [self = weak_from_this()](const std::string& name) {
                          if (auto task = self.lock()) task->OnFileFinished(name);
                      });
}

void DownLoadTask::StartDownLoadTask(std::string taskName, const AssetBundlePath& paths,
                                     std::function<void(const std::string&)> simpleTaskFinish) {
    _currentABPath = paths;
    _strCurrentTaskName = std::move(taskName);
    OnTaskFinish = std::move(simpleTaskFinish);
    RemoveFile(_currentABPath.strLocalPath);  // every attempt starts from an empty file
    _md5.HexDigest();                         // and a fresh digest
    _statusChecked = false;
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
    _httpRequest->Send();
}

bool DownLoadTask::WriteFragments(std::vector<std::string> fragments, std::string& error) {
    std::unique_lock lock(writeLock);  // released on every path, also when a write fails
    const int fd = ::open(_currentABPath.strLocalPath.c_str(),
                          O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) {
        const int code = errno;
        error = "cannot open " + _currentABPath.strLocalPath + ": " + std::strerror(code) + "; " +
                Engine::WriteAdvice(
                    code, std::filesystem::path(_currentABPath.strLocalPath).parent_path());
        return false;
    }
    for (const std::string& fragment : fragments) {
        std::string_view rest = fragment;
        while (!rest.empty()) {
            const ssize_t n = ::write(fd, rest.data(), rest.size());
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                const int code = n < 0 ? errno : ENOSPC;
                ::close(fd);
                error = "cannot write " + _currentABPath.strLocalPath + ": " + std::strerror(code) +
                        "; " +
                        Engine::WriteAdvice(
                            code, std::filesystem::path(_currentABPath.strLocalPath).parent_path());
                return false;
            }
            rest.remove_prefix(static_cast<size_t>(n));
        }
        _md5.Update(fragment);
    }
    if (::close(fd) != 0) {
        error = "cannot write " + _currentABPath.strLocalPath + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

void DownLoadTask::OnRequest(HTTPRequest& request, HTTPResponse* response) {
    if (_failed || &request != _httpRequest.get()) return;
    if (response) {
        if (!_statusChecked && request.State() != HTTPRequestStates::Aborted &&
            response->StatusCode() != 0) {
            _statusChecked = true;
            if (response->StatusCode() >= 400) {
                FailCurrent("the server answered HTTP " + std::to_string(response->StatusCode()));
                return;
            }
        }
        std::string error;
        if (!WriteFragments(response->GetStreamedFragments(), error)) {
            FailCurrent(error);
            return;
        }
        if (response->IsStreamingFinished()) {
            if (_currentABPath.expectedMd5) {
                const std::string actual = _md5.HexDigest();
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
        TimerMgr::SetTimeout(
            [self, attempt] {
                if (self->_attempt == attempt)
                    self->DownLoadFile(
                        self->_allTaskPath[static_cast<size_t>(self->_nCurrentTaskIndex)]);
            },
            delay);
        return;
    }
    --DownLoadManager::Instance().currentDownLoadCount;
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
    --DownLoadManager::Instance().currentDownLoadCount;
    if (OnTaskProgress) OnTaskProgress(1.0f);
}

void DownLoadTask::OnUploadProgress(HTTPRequest& request, int64_t uploaded, int64_t uploadLeng) {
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

void DownLoadTask::Clear() {
    if (!_httpRequest) return;
    auto request = std::move(_httpRequest);
    request->Clear();
    request->Abort();
}

}  // namespace Downloader
