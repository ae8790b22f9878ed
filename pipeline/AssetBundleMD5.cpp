#include "pipeline/AssetBundleMD5.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "boot/TimerMgr.h"
#include "engine/core/Log.h"
#include "engine/core/LogText.h"
#include "engine/core/Threads.h"
#include "engine/io/FileFetch.h"
#include "engine/runtime/BackgroundResult.h"
#include "engine/runtime/Runtime.h"
#include "pipeline/AssetBundleMgr.h"
#include "pipeline/ExternalAssetBundleDownLoader.h"

namespace Downloader {

using Engine::Log;

namespace {
Path& Paths() { return *AssetBundleMgr::Instance().PathConfig(); }

// A manifest's text read into its record and checked, with its log line (`linePrefix` + the
// text) made safe: for a manifest of thousands of archives this costs milliseconds, so it runs on
// the background thread, and the outcome comes back in a later frame.
struct ManifestRead {
    Engine::ParseResult<MD5Diff> read;
    std::optional<Engine::SafeLogLine> line;  // of an accepted manifest
};

auto ReadManifestOffTheFrame(std::string text, const char* linePrefix,
                             eRepeatedMembers repeated = eRepeatedMembers::FirstCounts) {
    return Engine::ComputeInBackground([text = std::move(text), linePrefix, repeated] {
        ManifestRead result{ReadManifest(text, repeated), std::nullopt};
        if (result.read) result.line.emplace(linePrefix + text);
        return result;
    });
}

// What a read that failed outside the checks (out of memory) says.
Engine::ParseResult<MD5Diff> ReadOf(Engine::BackgroundResult<ManifestRead>& answer) {
    if (answer.failed())
        return Engine::ParseFailure{"it could not be read (" + answer.failure() + ")"};
    return std::move(answer.value().read);
}
}  // namespace

AssetBundleMD5::AssetBundleMD5() = default;

void AssetBundleMD5::Retire() {
    ENGINE_CHECK_MAIN_THREAD();
    _anchor.Retire();
}

std::optional<std::string> AssetBundleMD5::ExpectedDigestOf(const std::string& abName) const {
    if (auto digest = DigestOf(_serverMD5DiffConfig, abName)) return digest;
    return DigestOf(_localMD5DiffConfig, abName);
}

void AssetBundleMD5::Run(StageDone done) {
    ENGINE_CHECK_MAIN_THREAD();
    _done = std::move(done);
    _remoteRead = false;
    _externalRead = false;
    _configurationFirst = false;
    _localMD5DiffConfig = MD5Diff();
    _serverMD5DiffConfig = MD5Diff();
    TimerMgr::Run(ReadMD5());
}

Engine::Routine AssetBundleMD5::ReadMD5() {
    std::error_code error;
    if (std::filesystem::is_regular_file(Paths().strLocalMD5Path, error))
        co_await TimerMgr::Run(ReadLocalMD5());
    // The manifests are written on the background thread, after this job: the folder is made
    // there too (in a fresh data folder a mkdir costs the frame most of a millisecond).
    Engine::Runtime::Current().RunInBackground(
        [folder = Engine::Runtime::Current().platform().DataPath() + "/MD5"] {
            std::error_code failed;
            std::filesystem::create_directories(folder, failed);
            if (failed)
                Log::Error("Cannot create the manifest folder " + folder + ": " + failed.message());
        });
    co_await TimerMgr::Run(ReadRemoteMD5());
    // The call below ends any check still under way for a replaced stage; only this ask's end
    // reaches this stage.
    co_await TimerMgr::Run(ExternalAssetBundleDownLoader::Instance().ReadExtelnalMd5(
        _anchor.Bind(&AssetBundleMD5::OnMd5LoadEnd)));
}

Engine::Routine AssetBundleMD5::ReadLocalMD5() {
    const std::string url = Path::FileUrl(Paths().strLocalMD5Path);
    Log::Info("ReadLocalMD5 + " + url);
    auto fetch = FetchFile(url);
    co_await fetch;
    if (fetch->Text().empty()) {
        Log::Error("Get local md5 error.");
        co_return;
    }
    auto answer = ReadManifestOffTheFrame(fetch->TakeBytes(), "LocalMD5Config:");
    co_await answer;
    if (auto read = ReadOf(*answer); !read) {
        Log::Error("Get local md5 error. " + url + ": " + read.error() +
                   "; it counts as absent, so every remote archive is downloaded again");
    } else {
        _localMD5DiffConfig = std::move(*read);
        Log::Info(*answer->value().line);
    }
}

Engine::Routine AssetBundleMD5::ReadRemoteMD5() {
    if (_configurationFirst) {
        // The last manifest was of another release than the configuration named: the
        // configuration read is not the newest, so it is read again before the manifest.
        auto taken = std::make_shared<bool>(false);
        AssetBundleServerConfig& config = *AssetBundleMgr::Instance().ServerConfig();
        co_await TimerMgr::Run(config.ReadRemoteOnce(taken, _remoteBackoff.NextDelay()));
        if (!*taken) {
            _remoteBackoff.Failed(config.LastFailure(),
                                  _anchor.Bind(&AssetBundleMD5::RetryRemoteMD5), ownerTag());
            co_return;
        }
        _configurationFirst = false;
        // The newer release may ask this package to update: the boot goes no further then.
        if (AssetBundleMgr::Instance().ServerConfig()->ForcesUpdate()) {
            AssetBundleMgr::Instance().ServerConfig()->loadServerConfigEnd();
            co_return;
        }
    }
    const std::string url = Paths().strRemoteMD5Path();
    Log::Info("ReadRemoteMD5 + " + url);
    auto fetch = FetchFile(url);
    auto signature = AssetBundleMgr::Instance().Releases()->FetchSignature(
        url);  // beside the file, not after it
    co_await fetch;
    std::string problem = RemoteReadProblem(*fetch);
    auto check = std::make_shared<ReleaseVerifier::Check>();
    if (problem.empty()) {
        co_await AssetBundleMgr::Instance().Releases()->CheckAnswer(
            url, ReleaseVerifier::eReleaseFile::Manifest, fetch, check, std::move(signature));
        problem = check->problem;
    }
    // An answer refused already is not read; an accepted one is read on the background thread
    // and comes back in a later frame.
    std::shared_ptr<Engine::BackgroundResult<ManifestRead>> answer;
    if (problem.empty()) {
        answer = ReadManifestOffTheFrame(
            fetch->TakeBytes(), "RemoteMD5Config:",
            check->key.empty() ? eRepeatedMembers::FirstCounts : eRepeatedMembers::Refused);
        co_await answer;
    }
    auto read = answer ? ReadOf(*answer) : ReadManifestAnswer({}, problem);
    if (!read) {
        _configurationFirst = check->otherRelease;
        Log::Error("Get remote md5 error. " + url + ": " + read.error() +
                   (_configurationFirst ? "; reading the configuration again and retrying in "
                                        : "; retrying in ") +
                   SecondsText(_remoteBackoff.NextDelay()) + " s");
        _remoteBackoff.Failed(problem.empty() ? eFailReason::Damaged : RemoteReadFailure(*fetch),
                              _anchor.Bind(&AssetBundleMD5::RetryRemoteMD5), ownerTag());
        fetch->Release();
        co_return;
    }
    _remoteBackoff.Succeeded();
    _serverMD5DiffConfig = std::move(*read);
    AssetBundleMgr::Instance().Releases()->Verified(url, *check);
    Log::Info(*answer->value().line);
    Engine::Runtime::Current().AskForEarlyFrame();  // one frame later, at the earliest it can come
    co_await Engine::NextFrame{};
    RemoteReadEnded();
    fetch->Release();
}

void AssetBundleMD5::RetryRemoteMD5() { TimerMgr::Run(ReadRemoteMD5()); }

void AssetBundleMD5::OnMd5LoadEnd() {
    ENGINE_CHECK_MAIN_THREAD();
    _externalRead = true;
    WhenBothReadsEnded();
}

void AssetBundleMD5::RemoteReadEnded() {
    _remoteRead = true;
    WhenBothReadsEnded();
}

void AssetBundleMD5::WhenBothReadsEnded() {
    if (_remoteRead && _externalRead) loadRemoteMd5End();
}

void AssetBundleMD5::loadRemoteMd5End() {
    ENGINE_CHECK_MAIN_THREAD();
    CaleDownLoadFile();
    Log::Info("-----------------------222 _downLoadFileArray.Count\xEF\xBC\x9A " +
              std::to_string(_downLoadFileArray.size()));
    _done(_downLoadFileArray.empty() ? eStageOutcome::NothingToDownload : eStageOutcome::Done);
}

void AssetBundleMD5::CaleDownLoadFile() {
    ENGINE_CHECK_MAIN_THREAD();
    _downLoadFileArray = ChangedArchives(_localMD5DiffConfig, _serverMD5DiffConfig);
    if (!_downLoadFileArray.empty()) _downLoadFileArray.push_back("AssetBundles");
}

}  // namespace Downloader
