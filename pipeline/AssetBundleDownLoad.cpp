#include "pipeline/AssetBundleDownLoad.h"

#include <charconv>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <utility>

#include "engine/core/DurableFile.h"
#include "engine/core/Log.h"
#include "engine/core/Threads.h"
#include "engine/runtime/Runtime.h"
#include "pipeline/ArchiveJournal.h"
#include "pipeline/AssetBundleMgr.h"
#include "pipeline/AssetBundleServerConfig.h"
#include "pipeline/DownLoadManager.h"
#include "pipeline/DownLoadTask.h"
#include "pipeline/ExternalAssetBundleDownLoader.h"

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

void AssetBundleDownLoad::Run(StageDone done) {
    ENGINE_CHECK_MAIN_THREAD();
    _done = std::move(done);
    AssetBundleMgr& mgr = AssetBundleMgr::Instance();
    const Path& path = *mgr.PathConfig();
    AssetBundleMD5& md5 = *mgr.Md5Config();
    _task.reset();  // a run again replaces the list in flight
    _running = false;
    auto task = DownLoadManager::Instance().GetDownLoadTask();
    if (!task) {
        Log::Error(
            "No download task is free (too many downloads are running); the update waits for the "
            "next start");
        return;
    }
    // The archives of the list are about to change: the local manifest stops vouching for them
    // before any of their files is touched. Building the pairs and the pruned manifest takes a
    // while for a long list, so it runs on the background thread, from copies of what it needs.
    auto names = std::make_shared<const std::vector<std::string>>(md5.DownLoadFileArray());
    auto local = std::make_shared<const MD5Diff>(md5.LocalMd5DiffConfig());
    _remote = std::make_shared<const MD5Diff>(md5.ServerMD5DiffConfig());
    auto rewrite = [file = path.strLocalMD5Path, names, local] {
        RefuseLinkedFolder(Engine::FolderOf(file).string());
        MD5Diff remaining = WithoutArchives(*local, *names);
        if (remaining != *local) WriteMD5File(file, WriteManifest(remaining));
    };
    // What an interrupted update already brought in stays: the files the journal or their
    // digests prove are neither deleted nor fetched (MarkFilesInPlace, before the deletes).
    auto journal = std::make_shared<ArchiveJournal>(JournalPathOf(path.strLocalMD5Path));
    auto values = std::make_shared<std::vector<std::string>>();
    auto build = [paths = path, names, remote = _remote, local, journal, values] {
        // A fresh data folder: creating it costs a frame's worth of file-system work.
        std::error_code error;
        std::filesystem::create_directories(paths.strLocalAssetBundlePath, error);
        if (error)
            Log::Error("Cannot create the archive folder " + paths.strLocalAssetBundlePath + ": " +
                       error.message());
        std::vector<AssetBundlePath> pairs = PrepareArchiveDownloads(paths, *names, *remote);
        const FilesInPlace kept =
            MarkFilesInPlace(pairs, *names, *remote, *local, ReadJournal(journal->file()), *values);
        if (kept.byJournal + kept.byDigest > 0) {
            char size[32];
            std::snprintf(size, sizeof size, "%.1f MB", static_cast<double>(kept.bytes) / 1e6);
            Log::Info("Already in " + paths.strLocalAssetBundlePath +
                      " and not fetched again: " + std::to_string(kept.byJournal + kept.byDigest) +
                      " archives (" + std::to_string(kept.byJournal) +
                      " with their companions, by the update journal; " +
                      std::to_string(kept.byDigest) + " by their digests), " + size);
        }
        return pairs;
    };
    _task = std::move(task);
    _names = names;
    _values = values;
    _journal = journal;
    _task->SetFileStoredHandler(_anchor.Bind(&AssetBundleDownLoad::OnFileStored));
    // A release may have the player asked before a large update.
    if (const AssetBundleServerConfig* config = mgr.ServerConfig();
        config && config->RemoteServerConfig() && config->RemoteServerConfig()->askAboveBytes)
        _task->AskBeforeStartAbove(*config->RemoteServerConfig()->askAboveBytes);
    _running = true;
    ReplaceArchives(std::move(rewrite), std::move(build), _task->Ref(),
                    _anchor.Bind(&AssetBundleDownLoad::OnProgress));
}

void AssetBundleDownLoad::OnFileStored(size_t index) {
    ENGINE_CHECK_MAIN_THREAD();
    // An archive is recorded once it and its companion (the pair after it) are both stored.
    const size_t archive = index & ~size_t{1};
    if (!_task || !_journal || !_task->IsStored(archive) || !_task->IsStored(archive + 1)) return;
    const size_t k = archive / 2;
    if (k >= _names->size() || k >= _values->size()) return;
    const AssetBundlePath& pair = _task->PairAt(archive);
    _journal->Record((*_names)[k], (*_values)[k], pair.strWebPath, pair.strLocalPath,
                     _task->PairAt(archive + 1).strLocalPath);
}

void AssetBundleDownLoad::OnProgress(float f) {
    ENGINE_CHECK_MAIN_THREAD();
    if (f < 1.0f) return;
    _task.reset();  // the list is done
    _running = false;
    char text[32];
    auto end = std::to_chars(text, text + sizeof text, f).ptr;
    Log::Info("-----------------------222 DownLoadFilesAndWriteToLocal f\xEF\xBC\x9A " +
              std::string(text, end));
    _done(eStageOutcome::Done);
    // A step handler replaced the facade's stages: the local manifest is theirs now, and a new
    // update may already be rewriting it. Without this write the files just fetched are at worst
    // fetched again.
    if (_anchor.retired()) return;
    // Every file of the list has arrived and checked: the remote manifest becomes the local one.
    // The durable write runs off the main thread; until it is done the local manifest only
    // lacks entries, which at worst fetches those archives again.
    // The manifest is written as it was when the update began: the one the files were checked
    // against. Serialising it is left to the background thread too.
    if (!_remote) return;
    // Then the parts of interrupted downloads that no resume will ever need go: those of
    // archives that neither this release nor the external set lists (the external set keeps its
    // archives in the same folder and may resume its own). Without a known external manifest
    // none can be told apart, and all stay.
    std::vector<std::shared_ptr<const MD5Diff>> listed{_remote};
    const auto& external =
        ExternalAssetBundleDownLoader::Instance().GetExternalRemoteMd5DiffConfig();
    if (external) listed.push_back(std::make_shared<const MD5Diff>(*external));
    const Path& path = *AssetBundleMgr::Instance().PathConfig();
    Engine::Runtime::Current().RunInBackground(
        [file = path.strLocalMD5Path, folder = path.strLocalAssetBundlePath,
         remote = std::exchange(_remote, {}), listed = std::move(listed),
         clean = external.has_value(), journal = std::exchange(_journal, {})] {
            WriteMD5File(file, WriteManifest(*remote));
            // The manifest vouches for every file now; the journal's entries are of no more use.
            // (Its appends were queued before this job, so none comes after it.)
            if (journal) journal->Finish();
            if (!clean) return;
            if (const size_t removed = RemoveStalePartials(folder, listed))
                Log::Info("Removed " + std::to_string(removed) +
                          " parts of interrupted downloads of archives no longer listed from " +
                          folder);
        });
}

void AssetBundleDownLoad::RepairArchive(const std::string& abName,
                                        std::function<void(const std::string&)> ended) {
    ENGINE_CHECK_MAIN_THREAD();
    AssetBundleMgr& mgr = AssetBundleMgr::Instance();
    _repair.reset();  // a repair again replaces the one in flight
    _repairEnded = std::move(ended);
    auto task = DownLoadManager::Instance().GetDownLoadTask();
    if (!task) {
        if (auto told = std::exchange(_repairEnded, {}))
            told("no download task is free (too many downloads are running)");
        return;
    }
    task->EndListOnWrongDigest();
    _repairRemote = std::make_shared<const MD5Diff>(mgr.Md5Config()->ServerMD5DiffConfig());
    const std::vector<std::string> names{abName};
    // Every other archive of the remote manifest is in place (the update has ended): the remote
    // manifest without this one is what the local one may vouch for meanwhile.
    auto rewrite = [file = mgr.PathConfig()->strLocalMD5Path, names, remote = _repairRemote] {
        RefuseLinkedFolder(Engine::FolderOf(file).string());
        WriteMD5File(file, WriteManifest(WithoutArchives(*remote, names)));
    };
    _repair = std::move(task);
    ReplaceArchives(std::move(rewrite), PrepareArchiveDownloads(names, *_repairRemote),
                    _repair->Ref(), _anchor.Bind(&AssetBundleDownLoad::OnRepairProgress),
                    Announce::Yes, _anchor.Bind(&AssetBundleDownLoad::OnRepairFailed));
}

void AssetBundleDownLoad::OnRepairProgress(float f) {
    ENGINE_CHECK_MAIN_THREAD();
    if (f < 1.0f) return;
    _repair.reset();
    // The file arrived and checked: the local manifest vouches for it again. The write runs off
    // the main thread; until it is done the archive is only missing from it (fetched again at
    // the next start at worst).
    Engine::Runtime::Current().RunInBackground(
        [file = AssetBundleMgr::Instance().PathConfig()->strLocalMD5Path,
         remote = std::exchange(_repairRemote, {})] {
            WriteMD5File(file, WriteManifest(*remote));
        });
    if (auto ended = std::exchange(_repairEnded, {})) ended({});
}

void AssetBundleDownLoad::OnRepairFailed(const std::string& reason) {
    ENGINE_CHECK_MAIN_THREAD();
    _repairRemote.reset();
    if (auto ended = std::exchange(_repairEnded, {})) ended(reason);
    // Dropped last: the task is inside its own failure handler, and dropping it ends it.
    _repair.reset();
}

// A list left behind must not go on writing the files a new stage is about to fetch: dropping
// the task ends it.
AssetBundleDownLoad::AssetBundleDownLoad() = default;
AssetBundleDownLoad::~AssetBundleDownLoad() = default;

void AssetBundleDownLoad::Retire() {
    ENGINE_CHECK_MAIN_THREAD();
    _anchor.Retire();
    _task.reset();
    _repair.reset();
    _running = false;
}

std::optional<ByteProgress> AssetBundleDownLoad::Bytes() const {
    ENGINE_CHECK_MAIN_THREAD();
    if (!_running) return std::nullopt;
    return _task ? _task->bytes() : ByteProgress{};
}

void AssetBundleDownLoad::WriteMD5File(const std::string& folderPath, const std::string& content) {
    std::lock_guard lock(ManifestWriteLock());
    Engine::WriteFileDurablyOrThrow(folderPath, content, "the manifest ");
}

}  // namespace Downloader
