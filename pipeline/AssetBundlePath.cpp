#include "pipeline/AssetBundlePath.h"

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <unordered_map>
#include <unordered_set>

#include "engine/Log.h"
#include "engine/Runtime.h"
#include "pipeline/AssetBundleMgr.h"
#include "pipeline/DownLoadTask.h"

namespace Downloader {

std::vector<AssetBundlePath> PrepareArchiveDownloads(const std::vector<std::string>& names,
                                                     const MD5Diff& remote) {
    const Path& path = *AssetBundleMgr::Instance().PathConfig();
    std::unordered_map<std::string_view, std::string_view> digests;
    for (const auto& entry : remote.AssetsBundleMD5List) digests.emplace(entry.key, entry.value);
    std::vector<AssetBundlePath> pairs;
    pairs.reserve(names.size() * 2);
    for (const std::string& name : names) {
        for (const std::string& file : {name, name + ".manifest"}) {
            AssetBundlePath pair{path.RemoteAssetBundleUrl(file),
                                 path.strLocalAssetBundlePath + "/" + file};
            if (file == name)
                if (auto it = digests.find(name); it != digests.end())
                    pair.expectedMd5 = std::string(it->second);
            pairs.push_back(std::move(pair));
        }
    }
    for (const auto& pair : pairs)
        Engine::Log::Info("Down load Bundle Path:" + pair.strWebPath +
                          ";      Save Path:" + pair.strLocalPath);
    return pairs;
}

void ReplaceArchives(std::function<void()> rewriteManifest, std::vector<AssetBundlePath> pairs,
                     std::shared_ptr<DownLoadTask> task, std::function<void(float)> progress) {
    auto list = std::make_shared<std::vector<AssetBundlePath>>(std::move(pairs));
    Engine::Runtime::Current().RunInBackground(
        [rewriteManifest = std::move(rewriteManifest), list] {
            try {
                if (rewriteManifest) rewriteManifest();
            } catch (const std::exception& ex) {
                throw std::runtime_error(std::string(ex.what()) +
                                         "; the update stops here and nothing of the installed "
                                         "archives was changed: it runs again at the next start");
            }
            for (const auto& pair : *list) {
                std::error_code ignored;
                std::filesystem::remove(pair.strLocalPath, ignored);
            }
        },
        [list, task = std::move(task), progress = std::move(progress)] {
            task->DownLoadFilesAndWriteToLocal(
                std::move(*list), progress,
                [weak = std::weak_ptr<DownLoadTask>(task)](const std::string&) {
                    if (auto running = weak.lock()) running->Clear();
                });
        });
}

MD5Diff WithoutArchives(const MD5Diff& manifest, const std::vector<std::string>& names) {
    const std::unordered_set<std::string_view> changing(names.begin(), names.end());
    MD5Diff remaining = manifest;
    std::erase_if(remaining.AssetsBundleMD5List,
                  [&](const AssetsBundleMD5& e) { return changing.contains(e.key); });
    return remaining;
}

}  // namespace Downloader
