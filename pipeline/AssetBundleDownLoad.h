#pragma once
// The archive update step: downloads every archive of the download list together with its
// ".manifest" companion into W/AssetBundles through one download task, then reports its end
// (the boot driver raises LoadAssetBundle) and makes the remote manifest the new local one.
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
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "boot/Main.h"
#include "engine/core/WeakAnchor.h"
#include "pipeline/DownLoadManager.h"
#include "pipeline/MD5Diff.h"

namespace Downloader {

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

    std::unique_ptr<DownLoadTask> _task;     // the list in flight, dropped with the stage
    std::shared_ptr<const MD5Diff> _remote;  // the remote manifest of the list in flight
    bool _running = false;                   // from Run to the end of its list
    StageDone _done = Main::DoneOf(eGameStep::DownLoadAssetBundle);
    Engine::WeakAnchor<AssetBundleDownLoad> _anchor{this};
};

}  // namespace Downloader
