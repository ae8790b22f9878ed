/*
 * Reads three JSON sources in a fixed order, packaged channel file, local copy, remote copy, and
 * turns the last into the stage's outcome. The channel file goes first because its cdnUrl is
 * handed to the path configuration before the remote read asks it for a URL. The readers are plain
 * functions that return a complete value or a reason, and the routines store configuration only
 * from a complete value. A remote attempt answers through a shared flag: its caller either gives
 * the failure to the backoff, which starts the read again, or goes on to the decision that calls
 * _done.
 */
#include "pipeline/AssetBundleServerConfig.h"

#include <filesystem>

#include "boot/ActionMain.h"
#include "boot/Define.h"
#include "boot/TimerMgr.h"
#include "engine/core/Json.h"
#include "engine/core/Log.h"
#include "engine/core/LogText.h"
#include "engine/core/ParseResult.h"
#include "engine/core/Threads.h"
#include "engine/core/WebUrl.h"
#include "engine/io/FileFetch.h"
#include "engine/runtime/Runtime.h"
#include "pipeline/AssetBundleMgr.h"

namespace Downloader {
namespace {

using Engine::Log;

Path& Paths() { return *AssetBundleMgr::Instance().PathConfig(); }
ReleaseVerifier& Releases() { return *AssetBundleMgr::Instance().Releases(); }

// The overload with an error code does not throw, so a path that is missing, unreadable or a
// folder simply counts as no file.
bool IsFile(const std::string& path) {
    std::error_code ignored;
    return std::filesystem::is_regular_file(path, ignored);
}

}  // namespace

Engine::ParseResult<ChannelFile> ReadChannelFile(const std::string& text) {
    try {
        Engine::Json::Value root = Engine::Json::Parse(text);
        if (!root.IsObject()) return Engine::ParseFailure{"it is not a JSON object"};
        ChannelFile file;
        // Pointers into the local `file` let one loop check and fill all three fields. The first
        // unusable member returns at once, and the partly filled local goes with it: a file
        // without cdnUrl fails even when the other two are fine.
        for (auto [name, field] :
             {std::pair{"channelId", &file.channelId}, std::pair{"cdnExtend", &file.cdnExtend},
              std::pair{"cdnUrl", &file.cdnUrl}}) {
            auto value = Engine::Json::MemberText(root, name);
            if (!value)
                return Engine::ParseFailure{"its member " + Engine::Quoted(name) +
                                            " is missing, null, or not text"};
            *field = std::move(*value);
        }
        // An empty cdnUrl is accepted without a URL check, as a channel file need not name another
        // base.
        if (!file.cdnUrl.empty())
            if (auto problem = Engine::WebUrlProblem(file.cdnUrl))
                return Engine::ParseFailure{"its cdnUrl " + Engine::Quoted(file.cdnUrl) + " " +
                                            *problem};
        return file;
    } catch (const Engine::Json::DecodeError& error) {
        return Engine::ParseFailure{error.what()};
    }
}

Engine::ParseResult<AssetBundleServer> ReadServerRecord(const std::string& text,
                                                        const std::string& fetchError) {
    // Tested before parsing, so the log gives the fetch's own error instead of a JSON complaint
    // about an empty text.
    if (text.empty())
        return Engine::ParseFailure{fetchError.empty() ? "the answer was empty" : fetchError};
    try {
        return Engine::Json::ReadRecord<AssetBundleServer>(text);
    } catch (const Engine::Json::DecodeError& error) {
        return Engine::ParseFailure{error.what()};
    }
}

// Every request of the pipeline starts from resurl, so it must be a web URL: a "file://" one or
// a bare path would have the fetch read a local file as the manifest. serverUrl and updateUrl
// are checked when given, since requests and the forced update's link are made from them.
std::optional<std::string> RemoteUrlProblem(const AssetBundleServer& config) {
    const std::pair<const char*, const std::optional<std::string>*> urls[] = {
        {"resurl", &config.resurl},
        {"serverUrl", &config.serverUrl},
        {"updateUrl", &config.updateUrl},
    };
    for (const auto& [name, value] : urls) {
        if (!*value) {
            // The address tells the required URL from the optional ones: a null resurl is a
            // problem, a null serverUrl or updateUrl is skipped.
            if (value == &config.resurl)
                return std::string("it has no resurl (the content base URL); add one");
            continue;
        }
        // Empty counts as not given only for the two optional URLs; an empty resurl still goes
        // through the check below.
        if (value != &config.resurl && (*value)->empty()) continue;
        if (auto problem = Engine::WebUrlProblem(**value))
            return "its " + std::string(name) + " " + Engine::Quoted(**value) + " " + *problem;
    }
    return std::nullopt;
}

void AssetBundleServerConfig::Run(StageDone done) {
    ENGINE_CHECK_MAIN_THREAD();
    TimerMgr::Run(ReadServerConfig(std::move(done)));
}

Engine::Routine AssetBundleServerConfig::ReadServerConfig(StageDone done) {
    // Kept in a member, not only in this routine: when the first remote attempt fails, this
    // routine ends, and a later retry still needs to find where to report.
    _done = std::move(done);
    co_await TimerMgr::Run(ReadLocalCdnConfig());
    // Looked up first because having no local copy is normal and should not log a fetch error.
    if (IsFile(Paths().strLocalServerPath)) co_await TimerMgr::Run(ReadLocalServerConfig());
    co_await TimerMgr::Run(ReadRemoteServerConfig());
}

Engine::Routine AssetBundleServerConfig::ReadLocalCdnConfig() {
    const std::string url = Paths().strLocalCdnPath;
    Log::Info("ReadLocalCdnConfig + " + url);
    auto fetch = FetchFile(url);
    co_await fetch;
    const std::string& text = fetch->Text();
    if (text.empty()) {
        Log::Error("Get local Channel error." + url);
    } else {
        Log::Info("LocalCdnConfig:" + text);
        if (auto file = ReadChannelFile(text)) {
            channelId = file->channelId;
            cdnExtend = file->cdnExtend;
            Log::Info("channelId:" + *channelId);
            // Also called with an empty cdnUrl, so the line after it logs the path that is really
            // in effect, not the file's text.
            Paths().SetStrServerConfigPath(file->cdnUrl);
            Log::Info("AssetBundleMgr.Instance.PathConfig.GetStrServerConfigPath:" +
                      Paths().GetStrServerConfigPath());
        } else {
            Log::Error("Get local Channel error." + url + ": " + file.error() +
                       "; the default configuration base " + Paths().GetStrServerConfigPath() +
                       " stays. Fix the packaged cdn_config.json.");
        }
    }
    // Comes last because `text` is taken from the fetch and is still used in the log lines above.
    fetch->Release();
}

Engine::Routine AssetBundleServerConfig::ReadLocalServerConfig() {
    // The setting is a file system path, as IsFile uses it, while FetchFile is given a URL.
    const std::string url = Path::FileUrl(Paths().strLocalServerPath);
    Log::Info("ReadLocalServerConfig + " + url);
    auto fetch = FetchFile(url);
    co_await fetch;
    const std::string& text = fetch->Text();
    if (text.empty()) {
        Log::Error("Get local server error." + url);
    } else {
        if (auto record = ReadServerRecord(text)) {
            _localServerConfig = std::move(*record);
            Log::Info("LocalServerConfig:" + text);
        } else {
            Log::Error("Get local server error." + url + ": " + record.error() +
                       "; the local copy is ignored");
        }
    }
    fetch->Release();
}

Engine::Routine AssetBundleServerConfig::ReadRemoteServerConfig() {
    // Shared between this routine and the attempt it awaits, so the flag lives as long as either
    // of them.
    auto taken = std::make_shared<bool>(false);
    // The delay is asked for before the attempt, so that the attempt's error line can name the
    // wait ahead of the retry being scheduled.
    co_await TimerMgr::Run(ReadRemoteOnce(taken, _remoteBackoff.NextDelay()));
    if (!*taken) {
        // The retry starts a new routine and this one ends, with _done not called yet. The bound
        // callback does nothing once the stage is retired.
        _remoteBackoff.Failed(_lastFailure,
                              _anchor.Bind(&AssetBundleServerConfig::RetryRemoteServerConfig),
                              ownerTag());
        co_return;
    }
    _remoteBackoff.Succeeded();
    Engine::Runtime::Current().AskForEarlyFrame();  // one frame later, at the earliest it can come
    co_await Engine::NextFrame{};
    loadServerConfigEnd();
}

// The checks form a chain: fetch, signature, decoding, URLs, then release counter. Each one runs
// only if those before it passed, so the logged reason is the first one found, and the members are
// written after the last check.
Engine::Routine AssetBundleServerConfig::ReadRemoteOnce(std::shared_ptr<bool> taken,
                                                        float retryIn) {
    const std::string url = Paths().strRemoteServerPath();
    Log::Info("ReadRemoteServerConfig + " + url);
    auto fetch = FetchFile(url);
    auto signature = Releases().FetchSignature(url);  // beside the file, not after it
    co_await fetch;
    std::string problem = RemoteReadProblem(*fetch);
    // Filled by CheckAnswer and needed again further down, when the configuration is accepted.
    auto check = std::make_shared<ReleaseVerifier::Check>();
    if (problem.empty()) {
        co_await Releases().CheckAnswer(url, ReleaseVerifier::eReleaseFile::ServerConfig, fetch,
                                        check, std::move(signature));
        problem = check->problem;
    }
    const std::string& text = fetch->Text();
    // After a known problem the body is not decoded at all, so an error page cannot replace the
    // real reason with a JSON error.
    auto record = problem.empty()
                      ? ReadServerRecord(text)
                      : Engine::ParseResult<AssetBundleServer>(Engine::ParseFailure{problem});
    if (record)
        if (auto urlProblem = RemoteUrlProblem(*record))
            record = Engine::ParseFailure{*urlProblem + "; the configuration is not used"};
    // A signed configuration is also one of a release at least as new as any accepted before.
    if (record && Releases().Verifies())
        if (auto refused = Releases().RefusesConfiguration(text))
            record = Engine::ParseFailure{*refused};
    if (!record) {
        // `*taken` stays false here, which is how the caller learns of the failure; the
        // configuration taken earlier is left as it was.
        _lastFailure = RemoteReadFailure(*fetch);
        Log::Error("Get remote server config error." + url + ": " + record.error() +
                   "; retrying in " + SecondsText(retryIn) + " s");
        fetch->Release();
        co_return;
    }
    // The copy has to come before the next line, which moves the record away.
    _remoteServerConfig = *record;
    Paths().RemoteAssetBundleConfig = std::move(*record);  // a copy of its own
    // Reached only when nothing refused the file, so a refused configuration is not recorded as an
    // accepted release.
    if (Releases().Verifies())
        Releases().AcceptConfiguration(text, *check, Paths().strRemoteMD5Path(),
                                       Paths().strRemoteExternalMD5Path());
    Releases().Verified(url, *check);
    Log::Info("RemoteServerConfig:" + text);
    *taken = true;
    fetch->Release();
}

// Starts at the remote read, not at ReadServerConfig: the channel and local files are not read
// again and _done keeps its target.
void AssetBundleServerConfig::RetryRemoteServerConfig() { TimerMgr::Run(ReadRemoteServerConfig()); }

// With the list "1.0,1.2" and the version "1.2", the first piece ends at the comma at 3 and
// differs; the second starts at 4, runs to the end and matches.
bool AssetBundleServerConfig::ForcesUpdate() const {
    // Pieces between commas, untrimmed; a missing list is an empty one.
    const std::string list = _remoteServerConfig ? TextOf(_remoteServerConfig->updateList) : "";
    bool forced = false;
    for (size_t start = 0;;) {
        const size_t comma = list.find(',', start);
        const size_t end = comma == std::string::npos ? list.size() : comma;
        // Pieces are compared whole, so "1.2" does not match "1.20" or " 1.2". After a trailing
        // comma `start` equals the list's size, which substr allows and answers with an empty
        // piece.
        if (std::string_view(list).substr(start, end - start) == Define::VersionUpdateAnd)
            forced = true;
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return forced;
}

void AssetBundleServerConfig::loadServerConfigEnd() {
    ENGINE_CHECK_MAIN_THREAD();
    // The return inside keeps Done from following ForcedUpdate, so one call reports one outcome.
    if (ForcesUpdate()) {
        if (ActionMain::OnForcedUpdating.HasSubscribers()) ActionMain::OnForcedUpdating.Raise();
        _done(eStageOutcome::ForcedUpdate);
        return;
    }
    _done(eStageOutcome::Done);
}

}  // namespace Downloader
