#pragma once
// The server configuration stage: reads the packaged channel file (channel id, and optionally
// another configuration base URL), the local ServerConfig.json when there is one, and the
// remote ServerConfig.json, which alone drives the pipeline. The remote read is retried every
// 5 s until it succeeds. Then either the package's version is listed as one that must update
// (ActionMain.OnForcedUpdating, and the stage reports a forced update: the boot goes no
// further) or the stage reports that it is done (the boot driver then raises CompareMd5Config).
//
// A file that cannot be used is never used in part: a channel file that is not a JSON object
// with the members channelId, cdnExtend and cdnUrl (strings or numbers) is logged and the
// default configuration base stays; a local configuration that does not decode is logged and
// ignored; a remote one that does not decode, or that comes with an HTTP error status (whatever
// page it brings), counts as a failed read (logged with the reason, retried as RetryBackoff
// says: 5 s, then longer). So does a
// remote one whose URLs are not web URLs (Engine::WebUrlProblem): resurl is required, serverUrl
// and updateUrl are checked when not empty; a channel file whose non-empty cdnUrl is not one is
// not used. When the package holds release.pub (ReleaseVerifier), a remote configuration also
// needs a good signature and a release counter no older than the highest this client accepted;
// it fails like a bad file otherwise. Nothing of a refused file is kept.
// Main thread only; the routines run on the timer service and end with the stage, like its
// retries.
#include <memory>
#include <optional>
#include <string>

#include "boot/Main.h"
#include "engine/core/ParseResult.h"
#include "engine/core/Routine.h"
#include "engine/core/WeakAnchor.h"
#include "pipeline/AssetBundleServer.h"
#include "pipeline/RetryBackoff.h"

namespace Downloader {

// The stage's readers, each exactly what the stage does with a file's text; pure functions, any
// thread.
//
// The three members of the channel file, or why the file cannot be used.
struct ChannelFile {
    std::string channelId, cdnExtend, cdnUrl;
};
Engine::ParseResult<ChannelFile> ReadChannelFile(const std::string& text);
// The configuration in `text` (local or remote); an empty text is a failed read, explained by
// the fetch's own error text when it has one.
Engine::ParseResult<AssetBundleServer> ReadServerRecord(const std::string& text,
                                                        const std::string& fetchError = {});
// Why the URLs of a remote configuration that was read cannot be used, or nothing.
std::optional<std::string> RemoteUrlProblem(const AssetBundleServer& config);

class AssetBundleServerConfig {
public:
    // Starts ReadServerConfig on the timer service.
    void Run(StageDone done = Main::DoneOf(eGameStep::GetServerConfig));

    // The stage: channel file, then local configuration (when present), then the first
    // remote attempt; a retry that attempt schedules is not awaited. The decision after the
    // remote read is reported to `done`.
    Engine::Routine ReadServerConfig(StageDone done = Main::DoneOf(eGameStep::GetServerConfig));
    Engine::Routine ReadLocalCdnConfig();
    Engine::Routine ReadLocalServerConfig();
    // One remote attempt, retried (RetryBackoff: 5 s, then backing off) until it is taken; then
    // loadServerConfigEnd.
    Engine::Routine ReadRemoteServerConfig();
    // Reads the remote configuration once and takes it (sets `*taken`) when it can be used;
    // otherwise logs its one error line and keeps what was taken before. Retrying is the
    // caller's: the manifest stage reads the configuration again this way when a manifest is
    // not the one the accepted signed configuration names. `retryIn`: the caller's wait before
    // it tries again, which the error line names.
    Engine::Routine ReadRemoteOnce(std::shared_ptr<bool> taken, float retryIn);
    // Why the last ReadRemoteOnce did not take the configuration, for the player.
    eFailReason LastFailure() const { return _lastFailure; }
    // The retry schedule of the remote read; the manifest stage's reads of the configuration go
    // by their own.
    RetryBackoff& RemoteBackoff() { return _remoteBackoff; }

    // The decision after a successful remote read, reported to the stage's StageDone: forced
    // update (ActionMain.OnForcedUpdating first) or done.
    void loadServerConfigEnd();
    // Whether the remote configuration taken lists the package's version as one that must
    // update.
    bool ForcesUpdate() const;

    const std::optional<std::string>& GetChannelId() const { return channelId; }
    const std::optional<std::string>& GetCdnExtend() const { return cdnExtend; }
    const std::optional<AssetBundleServer>& LocalServerConfig() const { return _localServerConfig; }
    const std::optional<AssetBundleServer>& RemoteServerConfig() const {
        return _remoteServerConfig;
    }

    // Its member routines end with it.
    Engine::OwnerId ownerTag() const { return _anchor.ownerTag(); }
    // Makes the stage inert at once (the facade replaces it): its routines and timers end and
    // its callbacks do nothing any more; its memory stays until the facade lets it go.
    void Retire() { _anchor.Retire(); }

private:
    void RetryRemoteServerConfig();

    // Where the decision goes: the StageDone of the newest ReadServerConfig.
    StageDone _done = Main::DoneOf(eGameStep::GetServerConfig);

    std::optional<std::string> channelId;
    std::optional<std::string> cdnExtend;
    std::optional<AssetBundleServer> _localServerConfig;
    std::optional<AssetBundleServer> _remoteServerConfig;
    eFailReason _lastFailure = eFailReason::NoConnection;
    RetryBackoff _remoteBackoff{RetryDelaySeconds};
    Engine::WeakAnchor<AssetBundleServerConfig> _anchor{this};
};

}  // namespace Downloader
