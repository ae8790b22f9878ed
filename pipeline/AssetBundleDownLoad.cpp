#include "pipeline/AssetBundleDownLoad.h"

#include <charconv>
#include <filesystem>
#include <stdexcept>
#include <unordered_map>
#include <unordered_set>

#include "boot/ActionMain.h"
#include "engine/DurableFile.h"
#include "engine/Log.h"
#include "pipeline/AssetBundleMgr.h"
#include "pipeline/DownLoadManager.h"
#include "pipeline/DownLoadTask.h"

namespace Downloader {

using Engine::Log;

namespace {

// The pairs of a list of names: archive, companion, archive, companion ..., each with the digest
// the remote manifest gives it (companions and the set file have none).
std::vector<AssetBundlePath> PairsOf(const std::vector<std::string>& names, const MD5Diff& remote) {
    const Path& path = *AssetBundleMgr::Instance().PathConfig();
    std::unordered_map<std::string_view, std::string_view> digests;
    for (const auto& entry : remote.AssetsBundleMD5List) digests.emplace(entry.key, entry.value);
    std::vector<AssetBundlePath> pairs;
    for (const std::string& name : names) {
        for (const std::string& file : {name, name + ".manifest"}) {
            AssetBundlePath pair{path.RemoteAssetBundleUrl(file),
                                 path.strLocalAssetBundlePath + "/" + file};
            if (file == name)
                if (auto it = digests.find(name); it != digests.end())
                    pair.expectedMd5 = std::string(it->second);
            std::error_code ignored;
            std::filesystem::remove(pair.strLocalPath, ignored);
            pairs.push_back(std::move(pair));
        }
    }
    return pairs;
}

}  // namespace

void AssetBundleDownLoad::Run() {
    AssetBundleMgr& mgr = AssetBundleMgr::Instance();
    const Path& path = *mgr.PathConfig();
    AssetBundleMD5& md5 = *mgr.Md5Config();
    std::error_code error;
    std::filesystem::create_directories(path.strLocalAssetBundlePath, error);
    if (error)
        Log::Error("Cannot create the archive folder " + path.strLocalAssetBundlePath + ": " +
                   error.message());

    // The archives of the list are about to change: the local manifest stops vouching for them.
    const std::vector<std::string>& names = md5.DownLoadFileArray();
    MD5Diff remaining = md5.LocalMd5DiffConfig();
    const std::unordered_set<std::string_view> changing(names.begin(), names.end());
    std::erase_if(remaining.AssetsBundleMD5List,
                  [&](const AssetsBundleMD5& e) { return changing.contains(e.key); });
    if (remaining != md5.LocalMd5DiffConfig())
        WriteMD5File(path.strLocalMD5Path, WriteManifest(remaining));

    std::vector<AssetBundlePath> pairs = PairsOf(names, md5.ServerMD5DiffConfig());
    for (const auto& pair : pairs)
        Log::Info("Down load Bundle Path:" + pair.strWebPath +
                  ";      Save Path:" + pair.strLocalPath);

    auto task = DownLoadManager::Instance().GetDownLoadTask();
    if (!task) {
        Log::Error(
            "No download task is free (too many downloads are running); the update waits for the "
            "next start");
        return;
    }
    task->DownLoadFilesAndWriteToLocal(
        std::move(pairs),
        [this](float f) {
            if (f < 1.0f) return;
            char text[32];
            auto end = std::to_chars(text, text + sizeof text, f).ptr;
            Log::Info("-----------------------222 DownLoadFilesAndWriteToLocal f\xEF\xBC\x9A " +
                      std::string(text, end));
            if (ActionMain::OnChangeGameStep.HasSubscribers())
                ActionMain::OnChangeGameStep.Raise(eGameStep::LoadAssetBundle);
            AssetBundleMgr& facade = AssetBundleMgr::Instance();
            WriteMD5File(facade.PathConfig()->strLocalMD5Path,
                         WriteManifest(facade.Md5Config()->ServerMD5DiffConfig()));
        },
        [weak = std::weak_ptr<DownLoadTask>(task)](const std::string&) {
            if (auto running = weak.lock()) running->Clear();
        });
}

void AssetBundleDownLoad::WriteMD5File(const std::string& folderPath, const std::string& content) {
    std::lock_guard lock(_writeLock);
    if (auto failure = Engine::WriteFileDurably(folderPath, content))
        throw std::runtime_error(
            "cannot write the manifest " + folderPath + ": " + failure->Describe() + "; " +
            Engine::WriteAdvice(failure->error, std::filesystem::path(folderPath).parent_path()));
}

}  // namespace Downloader
