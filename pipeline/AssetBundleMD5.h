#pragma once
// The manifest stage: reads the local MD5 manifest (when present) and the remote one of the
// current resource version, waits until the external set has read its own remote manifest,
// and computes the download list — every remote archive that is new or whose digest changed,
// in remote order, plus the archive-set file "AssetBundles" when anything is listed. Then it
// reports its end, with nothing to download or not (the boot driver raises LoadAssetBundle or
// DownLoadAssetBundle).
//
// A run awaits its two remote reads, which finish in either order: its own main read, and the
// external check it asks for, which answers the callback bound to that ask (the check's
// ActionResource.OnMd5LoadEnd is for other listeners). The one that ends second computes the
// list; the end of a check that a replaced stage asked for reaches no one. A main remote
// read that fails (empty, unreachable, an HTTP
// error status, not a valid manifest, or, when the package holds release.pub, a signature that
// is missing or does not match: ReleaseVerifier) is logged with the reason and retried every 5 s;
// a manifest that is not the one the accepted signed configuration names has the retry read the
// remote configuration again first (AssetBundleServerConfig::ReadRemoteOnce), since the
// configuration read is then not the newest. A
// local manifest that is not valid counts as absent, so every remote archive is listed again and
// nothing local is trusted. Each manifest's text is read into its record (and its log line made)
// on the runtime's background thread, and used back on the main thread in a later frame, in the
// stage's order. Main thread only. Its subscription, routines and retries end with it.
#include <optional>
#include <string>
#include <vector>

#include "boot/Main.h"
#include "engine/core/Routine.h"
#include "engine/core/WeakAnchor.h"
#include "pipeline/MD5Diff.h"
#include "pipeline/RetryBackoff.h"

namespace Downloader {

class AssetBundleMD5 {
public:
    AssetBundleMD5();
    AssetBundleMD5(const AssetBundleMD5&) = delete;
    AssetBundleMD5& operator=(const AssetBundleMD5&) = delete;

    // Empties both manifests and starts ReadMD5 on the timer service; reports to `done`.
    void Run(StageDone done = Main::DoneOf(eGameStep::CompareMd5Config));

    Engine::Routine ReadMD5();
    Engine::Routine ReadLocalMD5();
    Engine::Routine ReadRemoteMD5();

    // The external check this run asked for has read its remote manifest.
    void OnMd5LoadEnd();
    void loadRemoteMd5End();
    void CaleDownLoadFile();

    const MD5Diff& LocalMd5DiffConfig() const { return _localMD5DiffConfig; }
    const MD5Diff& ServerMD5DiffConfig() const { return _serverMD5DiffConfig; }
    const std::vector<std::string>& DownLoadFileArray() const { return _downLoadFileArray; }
    // The digest this stage's manifests give the archive `abName` of the main set: the remote
    // one's (what its download was checked against and its opening followed), else the local
    // one's; none when neither lists it.
    std::optional<std::string> ExpectedDigestOf(const std::string& abName) const;

    // Its member routines end with it.
    Engine::OwnerId ownerTag() const { return _anchor.ownerTag(); }
    // Makes the stage inert at once (the facade replaces it): its routines and timers end and
    // its callbacks do nothing any more; its memory stays until the facade lets it go.
    void Retire();

private:
    void RemoteReadEnded();
    void RetryRemoteMD5();
    // Computes the list once both of the run's reads have ended.
    void WhenBothReadsEnded();

    // The two reads of this run that have ended.
    bool _remoteRead = false;
    bool _externalRead = false;
    StageDone _done = Main::DoneOf(eGameStep::CompareMd5Config);
    // The last remote manifest was not the one the accepted signed configuration names: the
    // next attempt reads the configuration again first.
    bool _configurationFirst = false;
    MD5Diff _localMD5DiffConfig;
    MD5Diff _serverMD5DiffConfig;
    std::vector<std::string> _downLoadFileArray;
    RetryBackoff _remoteBackoff{RetryDelaySeconds};  // of ReadRemoteMD5
    Engine::WeakAnchor<AssetBundleMD5> _anchor{this};
};

}  // namespace Downloader
