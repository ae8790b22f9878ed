#include "pipeline/AssetBundlePath.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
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

namespace {

// The free-space check of a list, made on the background thread after the old files went.
struct SpaceCheck {
    std::string folder;
    uint64_t toFetch = 0;          // bytes still to fetch, where the manifest gives sizes
    uint64_t needed = 0;           // those and the margin
    std::optional<uint64_t> free;  // unknown: the list starts
};

// Bytes as whole megabytes (10^6), rounded up: "free 3 MB" frees at least enough.
std::string Megabytes(uint64_t bytes) { return std::to_string((bytes + 999999) / 1000000); }

}  // namespace

void ReplaceArchives(const std::function<void()>& rewriteManifest,
                     std::vector<AssetBundlePath> pairs, Engine::WeakRef<DownLoadTask> task,
                     std::function<void(float)> progress, Announce announcePairs,
                     ListFailed failed) {
    auto built = std::make_shared<std::vector<AssetBundlePath>>(std::move(pairs));
    ReplaceArchives(
        rewriteManifest, [built] { return std::move(*built); }, task, std::move(progress),
        announcePairs, std::move(failed));
}

void ReplaceArchives(const std::function<void()>& rewriteManifest, PairsBuilder buildPairs,
                     Engine::WeakRef<DownLoadTask> task, std::function<void(float)> progress,
                     Announce announcePairs, ListFailed failed) {
    ENGINE_CHECK_MAIN_THREAD();
    const bool announce = announcePairs == Announce::Yes;
    // The task's owner has gone (a replaced stage drops or aborts it): a retry that was due must
    // not rewrite a manifest or delete files that now belong to its successor.
    if (!task || task.Get()->aborted()) return;
    // Filled on the background thread, read on the main thread once the job has handed over.
    auto list = std::make_shared<std::vector<AssetBundlePath>>();
    auto failure = std::make_shared<std::optional<std::string>>();
    auto space = std::make_shared<SpaceCheck>();
    const DownLoadSettings& settings = DownLoadManager::Instance().Settings;
    Engine::Runtime::Current().RunInBackground(
        [rewriteManifest, buildPairs = std::move(buildPairs), list, failure, announce, space,
         freeBytes = settings.freeBytes, margin = settings.spaceMarginBytes] {
            *list = buildPairs();
            // The pairs are announced here, before anything of them is touched: a list of
            // thousands of lines would otherwise fill one frame.
            if (announce)
                for (const auto& pair : *list)
                    if (!pair.alreadyStored)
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
                if (pair.alreadyStored) continue;  // in place and proven: kept as it is
                const std::string folder = Engine::FolderOf(pair.strLocalPath).string();
                auto it = std::find_if(folders.begin(), folders.end(),
                                       [&](const auto& open) { return open.first == folder; });
                if (it == folders.end() || it->second.fd < 0) {
                    // Nothing there yet, and so no part kept: all of it is to fetch.
                    space->toFetch += pair.expectedSize.value_or(0);
                    continue;
                }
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
                const uint64_t kept = pair.mayHaveKeptPart && S_ISREG(info.st_mode)
                                          ? static_cast<uint64_t>(info.st_size)
                                          : 0;
                const uint64_t size = pair.expectedSize.value_or(0);
                space->toFetch += size > kept ? size - kept : 0;
            }
            space->needed = space->toFetch;
            // The old files are gone by now, so their room counts as free.
            if (!list->empty() && freeBytes) {
                space->folder = Engine::FolderOf(list->front().strLocalPath).string();
                space->needed += margin;
                if (auto free = freeBytes(space->folder)) space->free = *free;
            }
        },
        [rewriteManifest, list, task, progress = std::move(progress), failure, space,
         failed = std::move(failed)] {
            DownLoadTask* const running = task.Get();
            if (!running || running->aborted()) return;
            RetryBackoff& backoff = running->Backoff();
            auto again = [rewriteManifest, list, task, progress, failed] {
                ReplaceArchives(rewriteManifest, *list, task, progress, Announce::No, failed);
            };
            if (*failure) {
                Engine::Log::Error("The update cannot start: " + **failure +
                                   "; nothing of the installed archives was changed, and it is "
                                   "tried again in " +
                                   SecondsText(backoff.NextDelay()) + " s");
                backoff.Failed(eFailReason::NotWritable, std::move(again));
                return;
            }
            if (space->free && *space->free < space->needed) {
                const uint64_t toFree = space->needed - *space->free;
                Engine::Log::Error(
                    "The update cannot start: " + space->folder + " has " +
                    Megabytes(*space->free) + " MB free, and the update needs " +
                    Megabytes(space->needed) + " MB (what is left to fetch and " +
                    Megabytes(DownLoadManager::Instance().Settings.spaceMarginBytes) +
                    " MB to spare); free " + Megabytes(toFree) +
                    " MB on that disk. Nothing was fetched; the check runs again in " +
                    SecondsText(backoff.NextDelay()) + " s");
                // The player must act: shown at the first failure.
                backoff.Failed(eFailReason::NoSpace, std::move(again), {}, 1, toFree);
                return;
            }
            auto start = [list, task, progress, failed] {
                DownLoadTask* const starting = task.Get();
                if (!starting || starting->aborted()) return;
                starting->DownLoadFilesAndWriteToLocal(std::move(*list), progress,
                                                       [task, failed](const std::string& reason) {
                                                           if (DownLoadTask* t = task.Get())
                                                               t->Clear();
                                                           if (failed) failed(reason);
                                                       });
            };
            // A large update waits for the player's Yes; nothing of it is fetched before.
            if (const auto& above = running->AskAbove(); above && space->toFetch > *above) {
                DownLoadManager::Instance().Ask(space->toFetch, *above, task, std::move(start));
                return;
            }
            start();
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
