/*
 * Checks the external archive set against the server and downloads what differs. A check reads the
 * local manifest, then the remote one, and compares the two into a list and a state; a failed
 * remote read schedules another attempt instead of ending the check. DownLoadAllExternalAB acts on
 * that state and hands the list to a download task, whose progress comes back through OnProgress
 * until the state is complete. The manifests, list and state are plain members used on the main
 * thread, so background jobs are given copies of what they write.
 */
#include "pipeline/ExternalAssetBundleDownLoader.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>

#include "boot/ActionResource.h"
#include "boot/TimerMgr.h"
#include "engine/core/DurableFile.h"
#include "engine/core/Log.h"
#include "engine/core/Threads.h"
#include "engine/io/FileFetch.h"
#include "engine/runtime/Runtime.h"
#include "pipeline/AssetBundleMgr.h"
#include "pipeline/DownLoadManager.h"
#include "pipeline/DownLoadTask.h"

namespace Downloader {

using Engine::Log;

namespace {
Path& Paths() { return *AssetBundleMgr::Instance().PathConfig(); }

// Around every write of the local external manifest, by any instance.
std::mutex& ExternalManifestWriteLock() {
    // Static rather than a member, because the jobs that write the manifest hold no reference to
    // the instance and may still run after it has gone.
    static std::mutex lock;
    return lock;
}
}  // namespace

ExternalAssetBundleDownLoader& ExternalAssetBundleDownLoader::Instance() {
    ENGINE_CHECK_MAIN_THREAD();
    // No lock guards this creation; the main-thread rule is what keeps two instances from being
    // made.
    if (!_instance) _instance = new ExternalAssetBundleDownLoader();
    return *_instance;
}

void ExternalAssetBundleDownLoader::DestroyInstance() {
    ENGINE_CHECK_MAIN_THREAD();
    // Deleting a null pointer does nothing, so this may be called before the first Instance() and
    // twice in a row.
    delete _instance;
    _instance = nullptr;
}

Engine::Routine ExternalAssetBundleDownLoader::ReadExtelnalMd5(std::function<void()> onRead) {
    ENGINE_CHECK_MAIN_THREAD();
    // Not a coroutine itself: the new check's routines must take the tag that DropAll hands out.
    _check.DropAll();
    _onRead = std::move(onRead);
    return CheckExternalMd5();
}

// The local read is awaited before the remote one starts, because a successful remote read ends by
// comparing the two manifests.
Engine::Routine ExternalAssetBundleDownLoader::CheckExternalMd5() {
    _curExternalState = eExternalState::CheckConfig;
    _configurationFirst = false;
    std::error_code error;
    // With the error code this overload does not throw: a path that cannot be examined gives
    // false, and the check goes on to the remote manifest.
    if (std::filesystem::is_regular_file(Paths().strLocalExternalMD5Path, error))
        co_await TimerMgr::Run(ReadExternalLocalMD5());
    co_await TimerMgr::Run(ReadExternalRemoteMD5());
}

Engine::Routine ExternalAssetBundleDownLoader::ReadExternalLocalMD5() {
    const std::string url = Path::FileUrl(Paths().strLocalExternalMD5Path);
    Log::Info("ReadExternalLocalMD5 + " + url);
    auto fetch = FetchFile(url);
    co_await fetch;
    const std::string& text = fetch->Text();
    if (text.empty()) {
        Log::Error("Get external local md5 error.");
    } else if (auto read = ReadManifest(text); !read) {
        // Drops what an earlier check may have read, so that the comparison does not use old
        // entries in place of the unreadable file.
        _externalLocalMd5DiffConfig.reset();
        Log::Error("Get external local md5 error. " + url + ": " + read.error() +
                   "; it counts as absent, so every remote external archive is listed");
    } else {
        _externalLocalMd5DiffConfig = std::move(*read);
        Log::Info("ReadExternalLocalMD5:" + text);
    }
    fetch->Release();
}

// Makes one attempt. A failure leaves the member state as it is, apart from `_configurationFirst`,
// and books the next attempt with the backoff; success fills the list and the state before anyone
// is told.
Engine::Routine ExternalAssetBundleDownLoader::ReadExternalRemoteMD5() {
    if (_configurationFirst) {
        // The last manifest was of another release than the configuration named: the
        // configuration read is not the newest, so it is read again before the manifest.
        auto taken = std::make_shared<bool>(false);
        AssetBundleServerConfig& config = *AssetBundleMgr::Instance().ServerConfig();
        co_await TimerMgr::Run(config.ReadRemoteOnce(taken, _remoteBackoff.NextDelay()));
        if (!*taken) {
            // `_configurationFirst` is still set here, so the next attempt begins with the
            // configuration again and not with the manifest.
            _remoteBackoff.Failed(
                config.LastFailure(),
                _anchor.Bind(&ExternalAssetBundleDownLoader::RetryExternalRemoteMD5), ownerTag());
            co_return;
        }
        _configurationFirst = false;
        // The newer release may ask this package to update: the boot goes no further then.
        if (AssetBundleMgr::Instance().ServerConfig()->ForcesUpdate()) {
            // No retry is booked and `_onRead` is not called, so whoever asked for the check hears
            // nothing from this attempt.
            AssetBundleMgr::Instance().ServerConfig()->loadServerConfigEnd();
            co_return;
        }
    }
    // Asked for only after the configuration step, so that a configuration just read again is
    // already in place.
    const std::string url = Paths().strRemoteExternalMD5Path();
    Log::Info("ReadExternalRemoteMD5 + " + url);
    auto fetch = FetchFile(url);
    auto signature = AssetBundleMgr::Instance().Releases()->FetchSignature(
        url);  // beside the file, not after it
    co_await fetch;
    std::string problem = RemoteReadProblem(*fetch);
    auto check = std::make_shared<ReleaseVerifier::Check>();
    // The signature is looked at only for an answer that arrived without a problem; otherwise the
    // transport's own problem is the one passed on below.
    if (problem.empty()) {
        co_await AssetBundleMgr::Instance().Releases()->CheckAnswer(
            url, ReleaseVerifier::eReleaseFile::ExternalManifest, fetch, check,
            std::move(signature));
        problem = check->problem;
    }
    const std::string& text = fetch->Text();
    auto read = ReadManifestAnswer(
        text, problem,
        check->key.empty() ? eRepeatedMembers::FirstCounts : eRepeatedMembers::Refused);
    if (!read) {
        // Set anew by each failed manifest read, so one that failed for another reason does not
        // inherit an earlier demand to read the configuration.
        _configurationFirst = check->otherRelease;
        Log::Error("Get external remote md5 error. " + url + ": " + read.error() +
                   (_configurationFirst ? "; reading the configuration again and retrying in "
                                        : "; retrying in ") +
                   SecondsText(_remoteBackoff.NextDelay()) + " s");
        _remoteBackoff.Failed(RemoteReadFailure(*fetch),
                              _anchor.Bind(&ExternalAssetBundleDownLoader::RetryExternalRemoteMD5),
                              ownerTag());
    } else {
        _remoteBackoff.Succeeded();
        _externalRemoteMd5DiffConfig = std::move(*read);
        AssetBundleMgr::Instance().Releases()->Verified(url, *check);
        Log::Info("ReadExternalRemoteMD5:" + text);
        // Runs before the callbacks below, so a listener that calls DownLoadAllExternalAB at once
        // finds the new list and state.
        CaleDownLoadFile();
        // The one who asked first, as when it was the hub's first listener; once.
        if (auto onRead = std::exchange(_onRead, {})) onRead();
        if (ActionResource::OnMd5LoadEnd.HasSubscribers()) ActionResource::OnMd5LoadEnd.Raise();
    }
    fetch->Release();
}

// The backoff needs a plain function to call, while the read is a routine, so this starts a fresh
// one.
void ExternalAssetBundleDownLoader::RetryExternalRemoteMD5() {
    TimerMgr::Run(ReadExternalRemoteMD5());
}

// Compares by archive and digest. With a=1, b=2 locally and a=1, b=3, c=4 remotely, the list is b
// and c and the state becomes HaveABNeedDownLoad; with equal manifests the list is empty and the
// state is NoABDownLoad.
void ExternalAssetBundleDownLoader::CaleDownLoadFile() {
    ENGINE_CHECK_MAIN_THREAD();
    // Stands in for an absent manifest. Being a named constant, it lets the conditionals below
    // yield a reference instead of copying a whole manifest.
    static const MD5Diff none;
    _downLoadFileArray =
        ChangedArchives(_externalLocalMd5DiffConfig ? *_externalLocalMd5DiffConfig : none,
                        _externalRemoteMd5DiffConfig ? *_externalRemoteMd5DiffConfig : none);
    _curExternalState = _downLoadFileArray.empty() ? eExternalState::NoABDownLoad
                                                   : eExternalState::HaveABNeedDownLoad;
}

}  // namespace Downloader

namespace Downloader {

void ExternalAssetBundleDownLoader::DownLoadAllExternalAB() {
    ENGINE_CHECK_MAIN_THREAD();
    if (_curExternalState == eExternalState::NoABDownLoad) {
        if (ActionResource::OnExternalDownLoadABComplete.HasSubscribers())
            ActionResource::OnExternalDownLoadABComplete.Raise();
        return;
    }
    if (_curExternalState != eExternalState::HaveABNeedDownLoad) return;
    // Set before the work begins, so a second call returns at the test above and starts no second
    // download.
    _curExternalState = eExternalState::ABDownLoading;

    auto task = DownLoadManager::Instance().GetDownLoadTask();
    if (!task) {
        Log::Error(
            "No download task is free for the external archives; call DownLoadAllExternalAB again "
            "later");
        // Put back so that a later call passes the state test and can try again.
        _curExternalState = eExternalState::HaveABNeedDownLoad;
        return;
    }
    // The archives of the list are about to change: the local manifest stops vouching for them
    // before any of their files is touched.
    std::optional<std::string> text;
    // If the local manifest lists a and b and only b changed, a alone is written back. If the list
    // holds only archives it never named, nothing would be removed, and `text` stays empty to
    // spare the write.
    if (_externalLocalMd5DiffConfig) {
        MD5Diff remaining = WithoutArchives(*_externalLocalMd5DiffConfig, _downLoadFileArray);
        if (remaining != *_externalLocalMd5DiffConfig) text = WriteManifest(remaining);
    }
    // Captures the path and text by value and not `this`, so it can run off the main thread. The
    // folder check is made even when there is no text to write.
    std::function<void()> rewrite = [file = Paths().strLocalExternalMD5Path, text] {
        RefuseLinkedFolder(Engine::FolderOf(file).string());
        if (text) WriteExternalMD5File(file, *text);
    };
    // Stored before the download starts, because OnProgress is what lets go of it.
    _task = std::move(task);
    ReplaceArchives(rewrite,
                    PrepareArchiveDownloads(_downLoadFileArray, *_externalRemoteMd5DiffConfig),
                    _task->Ref(), _anchor.Bind(&ExternalAssetBundleDownLoader::OnProgress));
}

void ExternalAssetBundleDownLoader::OnProgress(float f) {
    ENGINE_CHECK_MAIN_THREAD();
    // At 0.5 only the progress event is raised. At 1.0 the completion event comes first, and the
    // progress event still follows with 1.0.
    if (f >= 1.0f) {
        _task.reset();
        _curExternalState = eExternalState::ABDownLoadComplete;
        if (ActionResource::OnExternalDownLoadABComplete.HasSubscribers())
            ActionResource::OnExternalDownLoadABComplete.Raise();
        // Off the main thread, like the rewrite before the list.
        Engine::Runtime::Current().RunInBackground(
            [file = Paths().strLocalExternalMD5Path,
             text = WriteManifest(*_externalRemoteMd5DiffConfig)] {
                // The text was made on the main thread when the job was created, so a later check
                // that replaces the remote manifest cannot change what is written.
                WriteExternalMD5File(file, text);
            });
    }
    if (ActionResource::OnExternalDownLoadABProgress.HasSubscribers())
        ActionResource::OnExternalDownLoadABProgress.Raise(f);
}

// A download left behind must not go on writing files: dropping the task ends it.
std::optional<std::string> ExternalAssetBundleDownLoader::ExpectedDigestOf(
    const std::string& abName) const {
    // Until a remote manifest has been read, or for an archive it does not list, the answer falls
    // through to the local one.
    if (_externalRemoteMd5DiffConfig)
        if (auto digest = DigestOf(*_externalRemoteMd5DiffConfig, abName)) return digest;
    return _externalLocalMd5DiffConfig ? DigestOf(*_externalLocalMd5DiffConfig, abName)
                                       : std::nullopt;
}

// Defined here because the header only declares DownLoadTask, and destroying the unique_ptr to it
// needs the full type.
ExternalAssetBundleDownLoader::~ExternalAssetBundleDownLoader() = default;

void ExternalAssetBundleDownLoader::WriteExternalMD5File(const std::string& folderPath,
                                                         const std::string& content) {
    // The guard frees the lock when the write throws too, so a failed write does not block the
    // next one.
    std::lock_guard lock(ExternalManifestWriteLock());
    Engine::WriteFileDurablyOrThrow(folderPath, content, "the external manifest ");
}

}  // namespace Downloader
