#include "pipeline/AssetBundleDownLoad.h"

#include <charconv>
#include <filesystem>
#include <stdexcept>
#include <utility>

#include "boot/ActionMain.h"
#include "engine/core/DurableFile.h"
#include "engine/core/Log.h"
#include "engine/core/Threads.h"
#include "engine/runtime/Runtime.h"
#include "pipeline/AssetBundleMgr.h"
#include "pipeline/DownLoadManager.h"
#include "pipeline/DownLoadTask.h"

namespace Downloader {

using Engine::Log;

namespace {
// The one lock around writes of the local manifest, for every instance of the stage: a stage
// that replaced another may write while the other's last write still runs.
std::mutex& ManifestWriteLock() {
    static std::mutex lock;
    return lock;
}
}  // namespace

void AssetBundleDownLoad::Run() {
    ENGINE_CHECK_MAIN_THREAD();
    AssetBundleMgr& mgr = AssetBundleMgr::Instance();
    const Path& path = *mgr.PathConfig();
    AssetBundleMD5& md5 = *mgr.Md5Config();
    std::error_code error;
    std::filesystem::create_directories(path.strLocalAssetBundlePath, error);
    if (error)
        Log::Error("Cannot create the archive folder " + path.strLocalAssetBundlePath + ": " +
                   error.message());

    if (_task) _task->Abort();  // a run again replaces the list in flight
    auto task = DownLoadManager::Instance().GetDownLoadTask();
    if (!task) {
        Log::Error(
            "No download task is free (too many downloads are running); the update waits for the "
            "next start");
        return;
    }
    // The archives of the list are about to change: the local manifest stops vouching for them
    // before any of their files is touched.
    const std::vector<std::string>& names = md5.DownLoadFileArray();
    MD5Diff remaining = WithoutArchives(md5.LocalMd5DiffConfig(), names);
    std::function<void()> rewrite;
    if (remaining != md5.LocalMd5DiffConfig())
        rewrite = [file = path.strLocalMD5Path, text = WriteManifest(remaining)] {
            WriteMD5File(file, text);
        };
    _task = task;
    ReplaceArchives(std::move(rewrite), PrepareArchiveDownloads(names, md5.ServerMD5DiffConfig()),
                    std::move(task), _anchor.Bind(&AssetBundleDownLoad::OnProgress));
}

void AssetBundleDownLoad::OnProgress(float f) {
    ENGINE_CHECK_MAIN_THREAD();
    if (f < 1.0f) return;
    _task.reset();  // the list is done
    char text[32];
    auto end = std::to_chars(text, text + sizeof text, f).ptr;
    Log::Info("-----------------------222 DownLoadFilesAndWriteToLocal f\xEF\xBC\x9A " +
              std::string(text, end));
    if (ActionMain::OnChangeGameStep.HasSubscribers())
        ActionMain::OnChangeGameStep.Raise(eGameStep::LoadAssetBundle);
    // A step handler replaced the facade's stages: the local manifest is theirs now, and a new
    // update may already be rewriting it. Without this write the files just fetched are at worst
    // fetched again.
    if (_anchor.retired()) return;
    // Every file of the list has arrived and checked: the remote manifest becomes the local one.
    // The durable write runs off the main thread; until it is done the local manifest only
    // lacks entries, which at worst fetches those archives again.
    AssetBundleMgr& facade = AssetBundleMgr::Instance();
    Engine::Runtime::Current().RunInBackground(
        [file = facade.PathConfig()->strLocalMD5Path,
         text = WriteManifest(facade.Md5Config()->ServerMD5DiffConfig())] {
            WriteMD5File(file, text);
        });
}

AssetBundleDownLoad::~AssetBundleDownLoad() {
    // A list left behind must not go on writing the files a new stage is about to fetch.
    if (_task) _task->Abort();
}

void AssetBundleDownLoad::Retire() {
    ENGINE_CHECK_MAIN_THREAD();
    _anchor.Retire();
    if (auto task = std::exchange(_task, {})) task->Abort();
}

void AssetBundleDownLoad::WriteMD5File(const std::string& folderPath, const std::string& content) {
    std::lock_guard lock(ManifestWriteLock());
    Engine::WriteFileDurablyOrThrow(folderPath, content, "the manifest ");
}

}  // namespace Downloader
