#pragma once
// The optional external archive set: a second manifest (ExternalMD5Diff.json) whose archives the
// downloaded logic fetches in the background once the game runs (DownLoadAllExternalAB, then the
// events OnExternalDownLoadABProgress and OnExternalDownLoadABComplete). During the boot this
// class only checks the set: it reads the local external manifest (when present) and the remote one
// (retried every 5 s until it succeeds), computes which external archives are missing or changed,
// and tells the manifest stage that asked for the check (a callback bound to the ask), then raises
// ActionResource.OnMd5LoadEnd for the downloaded logic. Manifests that are not valid are treated
// like the main ones: a bad local one counts as absent, a bad remote one (its signature too, as
// ReleaseVerifier checks it) as a failed read; one that is not the manifest the accepted signed
// configuration names has the retry read the remote configuration again first, as the main manifest
// does. The download keeps the local external manifest honest the way the main update does: the
// entries of the archives about to change are removed from it before the first file is touched,
// archives are checked against their digests, and the remote manifest becomes the local one
// (atomically) only when all have arrived. One instance per process (Instance()); main thread only.
// Its routines, retries and download end with it (DestroyInstance, in tests): its callbacks hold a
// weak ref, its routines carry the tag of its check, and its background writes never reach it.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/Routine.h"
#include "engine/core/WeakAnchor.h"
#include "pipeline/MD5Diff.h"
#include "pipeline/RetryBackoff.h"

namespace Downloader {

class DownLoadTask;

enum class eExternalState : int32_t {
    None = 0,                // the check has not started
    CheckConfig = 1,         // reading the external manifests
    NoABDownLoad = 2,        // every external archive is up to date locally
    HaveABNeedDownLoad = 3,  // at least one external archive must be downloaded
    ABDownLoading = 4,
    ABDownLoadComplete = 5,
};

class ExternalAssetBundleDownLoader {
public:
    static ExternalAssetBundleDownLoader& Instance();
    // Ends the instance; the next Instance() makes a new one (tests).
    static void DestroyInstance();
    ~ExternalAssetBundleDownLoader();

    // Starts a check of the set, which calls `onRead` once when it has read the remote manifest
    // (before it raises ActionResource.OnMd5LoadEnd); a check still under way (asked by a
    // manifest stage that has been replaced since) ends at once and never reports.
    Engine::Routine ReadExtelnalMd5(std::function<void()> onRead = {});
    Engine::Routine ReadExternalLocalMD5();
    Engine::Routine ReadExternalRemoteMD5();
    void CaleDownLoadFile();

    // Called by the downloaded logic at any time; acts by the state: with nothing to download it
    // raises OnExternalDownLoadABComplete (again at every call); with something to download it
    // starts the download once; in every other state it does nothing.
    void DownLoadAllExternalAB();

    // Writes `content` as the whole file `folderPath` (a file path), atomically, under the
    // external manifest's write lock; any thread. Throws std::runtime_error naming the file
    // when it cannot.
    static void WriteExternalMD5File(const std::string& folderPath, const std::string& content);

    const std::optional<MD5Diff>& GetExternalRemoteMd5DiffConfig() const {
        return _externalRemoteMd5DiffConfig;
    }
    // The digest this check's manifests give the external archive `abName`: the remote one's
    // (what its download was checked against and its opening followed), else the local one's;
    // none when neither lists it.
    std::optional<std::string> ExpectedDigestOf(const std::string& abName) const;
    eExternalState CurExternalState() const { return _curExternalState; }
    const std::vector<std::string>& DownLoadFileArray() const { return _downLoadFileArray; }

    // The current check's tag: its member routines and retries end with the check (when a new
    // one starts) and with the instance.
    Engine::OwnerId ownerTag() const { return _check.id(); }

private:
    void OnProgress(float f);
    void RetryExternalRemoteMD5();
    Engine::Routine CheckExternalMd5();

    // Kept until the process ends and never destroyed at exit: nothing is torn down then.
    static inline ExternalAssetBundleDownLoader* _instance = nullptr;

    std::optional<MD5Diff> _externalLocalMd5DiffConfig;
    std::optional<MD5Diff> _externalRemoteMd5DiffConfig;
    std::vector<std::string> _downLoadFileArray;
    eExternalState _curExternalState = eExternalState::None;
    // The last remote manifest was not the one the accepted signed configuration names: the
    // next attempt reads the configuration again first.
    bool _configurationFirst = false;
    std::unique_ptr<DownLoadTask> _task;  // the download in flight, dropped with the instance
    Engine::OwnerGroup _check;            // what the check under way has started
    std::function<void()> _onRead;        // the ask of the check under way, until it has read
    RetryBackoff _remoteBackoff{RetryDelaySeconds};  // of ReadExternalRemoteMD5
    Engine::WeakAnchor<ExternalAssetBundleDownLoader> _anchor{this};
};

}  // namespace Downloader
