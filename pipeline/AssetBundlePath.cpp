#include "pipeline/AssetBundlePath.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>

#include "boot/TimerMgr.h"
#include "engine/core/DurableFile.h"
#include "engine/core/Log.h"
#include "engine/core/LogText.h"
#include "engine/core/Threads.h"
#include "engine/runtime/Runtime.h"
#include "pipeline/ArchiveNameIndex.h"
#include "pipeline/AssetBundleMgr.h"
#include "pipeline/DownLoadManager.h"
#include "pipeline/DownLoadTask.h"

namespace Downloader {

std::vector<AssetBundlePath> PrepareArchiveDownloads(const std::vector<std::string>& names,
                                                     const MD5Diff& remote) {
    ENGINE_CHECK_MAIN_THREAD();
    return PrepareArchiveDownloads(*AssetBundleMgr::Instance().PathConfig(), names, remote);
}

std::vector<AssetBundlePath> PrepareArchiveDownloads(const Path& path,
                                                     const std::vector<std::string>& names,
                                                     const MD5Diff& remote) {
    // Names and digests come from a server: the seeded index, never the standard library's hash.
    ArchiveNameIndex digests(remote.AssetsBundleMD5List);
    digests.InsertEach();
    std::vector<AssetBundlePath> pairs;
    pairs.reserve(names.size() * 2);
    for (const std::string& name : names) {
        for (const std::string& file : {name, name + ".manifest"}) {
            AssetBundlePath pair{path.RemoteAssetBundleUrl(file),
                                 path.strLocalAssetBundlePath + "/" + file};
            // The companions and the set file are small texts that nothing in the client reads;
            // they are bounded as text, so a server cannot fill W through them.
            pair.textFile = file != name || name == SetFileName;
            if (file == name)
                if (const AssetsBundleMD5* entry = digests.Find(name)) {
                    pair.expectedSize = entry->size;
                    if (IsMd5Digest(entry->value))
                        pair.expectedMd5 = entry->value;
                    else
                        Engine::Log::Error(
                            "The archive " + name + " cannot be verified: the manifest gives \"" +
                            entry->value +
                            "\" where an MD5 digest (32 hexadecimal digits) belongs, so it is "
                            "stored without a digest check. Publish MD5 digests in the manifest "
                            "to have archives checked.");
                }
            pairs.push_back(std::move(pair));
        }
    }
    return pairs;
}

void ReplaceArchives(std::function<void()> rewriteManifest, std::vector<AssetBundlePath> pairs,
                     Engine::WeakRef<DownLoadTask> task, std::function<void(float)> progress,
                     Announce announcePairs) {
    auto built = std::make_shared<std::vector<AssetBundlePath>>(std::move(pairs));
    ReplaceArchives(
        std::move(rewriteManifest), [built] { return std::move(*built); }, task,
        std::move(progress), announcePairs);
}

void ReplaceArchives(std::function<void()> rewriteManifest, PairsBuilder buildPairs,
                     Engine::WeakRef<DownLoadTask> task, std::function<void(float)> progress,
                     Announce announcePairs) {
    ENGINE_CHECK_MAIN_THREAD();
    const bool announce = announcePairs == Announce::Yes;
    // The task's owner has gone (a replaced stage drops or aborts it): a retry that was due must
    // not rewrite a manifest or delete files that now belong to its successor.
    if (!task || task.Get()->aborted()) return;
    // Filled on the background thread, read on the main thread once the job has handed over.
    auto list = std::make_shared<std::vector<AssetBundlePath>>();
    auto failure = std::make_shared<std::optional<std::string>>();
    Engine::Runtime::Current().RunInBackground(
        [rewriteManifest, buildPairs = std::move(buildPairs), list, failure, announce] {
            *list = buildPairs();
            // The pairs are announced here, before anything of them is touched: a list of
            // thousands of lines would otherwise fill one frame.
            if (announce)
                for (const auto& pair : *list)
                    Engine::Log::Info("Down load Bundle Path:" + pair.strWebPath +
                                      ";      Save Path:" + pair.strLocalPath);
            // The archives' folders, opened without following links: a folder that is a link
            // (or W itself) stops the update before anything is changed.
            std::vector<std::pair<std::string, Engine::FolderFd>> folders;
            try {
                for (const auto& pair : *list) {
                    const std::string folder = Engine::FolderOf(pair.strLocalPath).string();
                    if (!folders.empty() && folders.back().first == folder) continue;
                    RefuseLinkedFolder(folder);
                    folders.emplace_back(folder, Engine::OpenFolderNoFollow(folder));
                }
                if (rewriteManifest) rewriteManifest();
            } catch (const std::exception& ex) {
                *failure = std::string(ex.what());
                return;  // the old manifest still vouches for these files: they stay
            }
            for (auto& pair : *list) {
                const std::string folder = Engine::FolderOf(pair.strLocalPath).string();
                auto it = std::find_if(folders.begin(), folders.end(),
                                       [&](const auto& open) { return open.first == folder; });
                if (it == folders.end() || it->second.fd < 0) continue;  // nothing there yet
                const int fd = it->second.fd;
                const std::string name = std::filesystem::path(pair.strLocalPath).filename();
                // The entry itself goes: a link there is removed, never what it leads to.
                ::unlinkat(fd, name.c_str(), 0);
                // A part kept from an interrupted run stays, to be resumed (or, for a file
                // without a digest, to be removed when its download starts).
                struct stat info {};
                pair.mayHaveKeptPart =
                    ::fstatat(fd, (name + DownLoadTask::PartialPathOf("")).c_str(), &info,
                              AT_SYMLINK_NOFOLLOW) == 0;
            }
        },
        [rewriteManifest, list, task, progress = std::move(progress), failure] {
            DownLoadTask* const running = task.Get();
            if (!running || running->aborted()) return;
            if (*failure) {
                const float delay = DownLoadManager::Instance().Settings.retryDelaySeconds;
                char seconds[16];
                auto end = std::to_chars(seconds, seconds + sizeof seconds, delay).ptr;
                Engine::Log::Error("The update cannot start: " + **failure +
                                   "; nothing of the installed archives was changed, and it is "
                                   "tried again in " +
                                   std::string(seconds, end) + " s");
                TimerMgr::SetTimeout(
                    [rewriteManifest, list, task, progress] {
                        ReplaceArchives(rewriteManifest, *list, task, progress, Announce::No);
                    },
                    delay);
                return;
            }
            running->DownLoadFilesAndWriteToLocal(std::move(*list), progress,
                                                  [task](const std::string&) {
                                                      if (DownLoadTask* t = task.Get()) t->Clear();
                                                  });
        });
}

MD5Diff WithoutArchives(const MD5Diff& manifest, const std::vector<std::string>& names) {
    ArchiveNameIndex changing(names);
    changing.InsertEach();
    MD5Diff remaining = manifest;
    std::erase_if(remaining.AssetsBundleMD5List,
                  [&](const AssetsBundleMD5& e) { return changing.Contains(e.key); });
    return remaining;
}

void RefuseLinkedFolder(const std::string& folder) {
    for (const std::filesystem::path& at :
         {Engine::FolderOf(folder), std::filesystem::path(folder)}) {
        struct stat info {};
        if (::lstat(at.c_str(), &info) == 0 && S_ISLNK(info.st_mode))
            throw std::runtime_error(
                Engine::Quoted(at.string()) +
                " is a symbolic link, and the client writes its data folder only into real "
                "folders, never through a link; replace the link with a folder (what it leads to "
                "is left alone) and start again");
    }
}

size_t RemoveStalePartials(const std::string& folder,
                           const std::vector<std::shared_ptr<const MD5Diff>>& manifests) {
    std::vector<std::string> names{SetFileName, std::string(SetFileName) + ".manifest"};
    for (const auto& manifest : manifests)
        for (const auto& entry : manifest->AssetsBundleMD5List) {
            names.push_back(entry.key);
            names.push_back(entry.key + ".manifest");
        }
    ArchiveNameIndex listed(names);  // the main and the external set may share names
    listed.InsertEach();
    const std::string partial = DownLoadTask::PartialPathOf("");
    const std::string validator = partial + ".validator";
    // Listed and removed relative to the folder, opened without following a link: nothing is
    // ever removed through one (a link named like a part is itself removed).
    const Engine::FolderFd open = Engine::OpenFolderNoFollow(folder);
    if (open.fd < 0) return 0;
    const int listing = ::fcntl(open.fd, F_DUPFD_CLOEXEC, 0);
    DIR* dir = listing >= 0 ? ::fdopendir(listing) : nullptr;
    if (!dir) {
        if (listing >= 0) ::close(listing);
        return 0;
    }
    std::vector<std::string> stale;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string file = entry->d_name;
        std::string_view name = file;
        if (name.ends_with(validator))
            name.remove_suffix(validator.size());
        else if (name.ends_with(partial))
            name.remove_suffix(partial.size());
        else
            continue;
        if (!listed.Contains(name)) stale.push_back(file);
    }
    ::closedir(dir);
    size_t removed = 0;
    for (const auto& file : stale) removed += ::unlinkat(open.fd, file.c_str(), 0) == 0 ? 1 : 0;
    return removed;
}

}  // namespace Downloader
