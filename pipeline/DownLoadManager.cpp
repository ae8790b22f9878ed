#include "pipeline/DownLoadManager.h"

#include <sys/statvfs.h>

#include "engine/core/Threads.h"
#include "engine/io/HTTPRequest.h"
#include "pipeline/DownLoadTask.h"

namespace Downloader {

DownLoadManager& DownLoadManager::Instance() {
    ENGINE_CHECK_MAIN_THREAD();
    if (!_instance) _instance = new DownLoadManager();
    return *_instance;
}

void DownLoadManager::DestroyInstance() {
    ENGINE_CHECK_MAIN_THREAD();
    delete _instance;
    _instance = nullptr;
}

void DownLoadManager::Initial() {
    ENGINE_CHECK_MAIN_THREAD();
    Engine::HTTPRequest::SetMaxConnectionPerServer(_bMaxDownLoadCount);
}

void DownLoadManager::CountBytes(uint64_t bytes) {
    _figures.bytesDone += bytes;
    _speedBytes += bytes;
    const auto now = std::chrono::steady_clock::now();
    if (_speedSince == std::chrono::steady_clock::time_point{}) {
        _speedSince = now;
        return;
    }
    const double seconds = std::chrono::duration<double>(now - _speedSince).count();
    if (seconds < 0.5) return;
    _figures.bytesPerSecond = static_cast<double>(_speedBytes) / seconds;
    _speedSince = now;
    _speedBytes = 0;
}

std::unique_ptr<DownLoadTask> DownLoadManager::GetDownLoadTask() {
    ENGINE_CHECK_MAIN_THREAD();
    if (currentDownLoadCount > static_cast<int>(_bMaxDownLoadCount)) return nullptr;
    return std::make_unique<DownLoadTask>();
}

std::optional<uint64_t> DownLoadSettings::FreeBytesOf(const std::string& folder) {
    struct statvfs info {};
    if (::statvfs(folder.c_str(), &info) != 0) return std::nullopt;
    // The blocks an unprivileged process may use: a root reserve is no room for the game.
    return static_cast<uint64_t>(info.f_bavail) * static_cast<uint64_t>(info.f_frsize);
}

void DownLoadManager::ShowFailure(Engine::WeakRef<RetryBackoff> from, eFailReason reason,
                                  uint64_t bytesToFree) {
    _failing = from;
    _failure = FailureNotice{reason, bytesToFree, ++_failureSerial};
}

void DownLoadManager::WithdrawFailure(const RetryBackoff* from) {
    if (!_failure || _failing.Get() != from) return;
    _failure.reset();
    _failing = {};
}

void DownLoadManager::RetryFailedNow() {
    ENGINE_CHECK_MAIN_THREAD();
    RetryBackoff* const from = _failing.Get();
    _failure.reset();
    _failing = {};
    if (from) from->RetryNow();
}

}  // namespace Downloader
