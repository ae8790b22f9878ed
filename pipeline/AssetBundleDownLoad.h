#pragma once
// The archive update step: downloads every archive of the download list together with its
// ".manifest" companion into W/AssetBundles through one download task, then reports its end
// (the boot driver raises LoadAssetBundle) and makes the remote manifest the new local one.
//
// When the remote configuration sets askAboveBytes and more than that is still to fetch, the
// player is asked first (DownLoadManager::Question) and the list starts only on Yes.
//
// Nothing is fetched twice: each archive that has arrived and checked, with its companion, is
// recorded in the update journal as it ends (ArchiveJournal), and a list that starts after an
// interruption keeps, without deleting or fetching them, the files the journal proves and the
// archives already in W with the remote digest (MarkFilesInPlace, off the main thread). They
// count as done from the list's start (DownLoadTask). The journal goes once the local manifest
// has been written at the end.
//
// What is on disk always agrees with the local manifest. Before the first file is touched, the
// local manifest is rewritten without the entries of the archives about to be replaced; each
// archive is checked against its remote digest as it arrives; and the remote manifest becomes
// the local one only when every file of the list has arrived and checked. Both writes are
// atomic (temp file, flush, rename). So after a kill at any moment the next start finds every
// archive it cannot vouch for missing from the local manifest, and fetches it again.
// Building the list's pairs, the manifest writes and the deletes run on the runtime's background
// thread, in that order, so that no frame waits for them however long the list; the callbacks,
// progress and the step change are on the main thread.
//
// Lifetime: the stage owns its download task and aborts it when it goes (a facade that is
// initialised again replaces it in the middle of an update); its callbacks hold a weak ref and
// do nothing then. The background writes take their file, text and the process-wide manifest
// write lock by value and never reach the stage, so they may finish after it is gone.
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "boot/Main.h"
#include "engine/core/WeakAnchor.h"
#include "pipeline/DownLoadManager.h"
#include "pipeline/MD5Diff.h"

namespace Downloader {

class ArchiveJournal;
class DownLoadTask;

class AssetBundleDownLoad {
public:
    AssetBundleDownLoad();
    ~AssetBundleDownLoad();
    AssetBundleDownLoad(const AssetBundleDownLoad&) = delete;
    AssetBundleDownLoad& operator=(const AssetBundleDownLoad&) = delete;

    // Logs the pairs, then (off the main thread) rewrites the local manifest and deletes the old
    // files of the list, and then starts the download; reports to `done` when all has arrived.
    void Run(StageDone done = Main::DoneOf(eGameStep::DownLoadAssetBundle));

    // Fetches the archive `abName` of the remote manifest again, as the update fetches its list:
    // the local manifest stops vouching for it and its file is deleted before the download, which
    // is checked against the remote digest; then the remote manifest is the local one again.
    // `ended` hears "" once the file is in place, or why it is not: a download with the wrong
    // digest ends the repair at once (the server would only send the same bytes again), while
    // transport failures are retried as in every update. A repair again replaces the one in
    // flight; the stage's end drops it. Main thread; `ended` is called on it.
    void RepairArchive(const std::string& abName,
                       std::function<void(const std::string& failure)> ended);

    // Writes `content` as the whole file `folderPath` (a file path), atomically, under the
    // manifest write lock; any thread. Throws std::runtime_error naming the file when it cannot.
    static void WriteMD5File(const std::string& folderPath, const std::string& content);

    // While an update runs (from Run to its end): the bytes of its list so far, of its total
    // (DownLoadTask::bytes; 0 of 0 until the list has started, a frame or two after Run, its
    // total known before the first byte when the manifest gives sizes); none otherwise. For the
    // loading screen. Main thread.
    std::optional<ByteProgress> Bytes() const;

    // Makes the stage inert at once (the facade replaces it): its download task is dropped (which
    // ends it) and its callbacks do nothing any more; its memory stays until the facade lets it
    // go.
    void Retire();

private:
    void OnProgress(float f);
    void OnRepairProgress(float f);
    void OnRepairFailed(const std::string& reason);
    // A file of the list is stored: an archive whose companion is too goes into the journal.
    void OnFileStored(size_t index);

    std::unique_ptr<DownLoadTask> _task;  // the list in flight, dropped with the stage
    // The list's journal and, for its entries, the list's names and their remote values (filled
    // on the background thread before the list starts).
    std::shared_ptr<ArchiveJournal> _journal;
    std::shared_ptr<const std::vector<std::string>> _names;
    std::shared_ptr<const std::vector<std::string>> _values;
    std::shared_ptr<const MD5Diff> _remote;  // the remote manifest of the list in flight
    std::unique_ptr<DownLoadTask> _repair;   // the repair in flight, dropped with the stage
    std::shared_ptr<const MD5Diff> _repairRemote;
    std::function<void(const std::string&)> _repairEnded;
    bool _running = false;  // from Run to the end of its list
    StageDone _done = Main::DoneOf(eGameStep::DownLoadAssetBundle);
    Engine::WeakAnchor<AssetBundleDownLoad> _anchor{this};
};

}  // namespace Downloader
