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

std::shared_ptr<DownLoadTask> DownLoadManager::GetDownLoadTask() {
    ENGINE_CHECK_MAIN_THREAD();
    if (currentDownLoadCount > static_cast<int>(_bMaxDownLoadCount)) return nullptr;
    return std::make_shared<DownLoadTask>();
}

}  // namespace Downloader
