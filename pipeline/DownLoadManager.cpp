#include "pipeline/DownLoadManager.h"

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

}  // namespace Downloader
