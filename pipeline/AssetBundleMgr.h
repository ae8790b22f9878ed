#pragma once
// The resource pipeline's facade: the one owner of the paths and of each pipeline stage, and
// the way every stage, service and the downloaded logic reaches them. Created on the first
// Instance(); the stages exist from Initial() on (before it their accessors give nullptr) and
// live as long as the facade. Main thread only.
//
//   AssetBundleMgr::Instance().Initial();                       // by the boot driver, once
//   AssetBundleMgr::Instance().PathConfig()->strRemoteMD5Path();
#include <memory>
#include <string>

#include "engine/scene/GameObject.h"

#include "pipeline/AssetBundleCopyLocal.h"
#include "pipeline/AssetBundleDownLoad.h"
#include "pipeline/AssetBundleLoader.h"
#include "pipeline/AssetBundleMD5.h"
#include "pipeline/AssetBundleServerConfig.h"
#include "pipeline/Path.h"
#include "pipeline/ReleaseVerifier.h"

namespace Engine {
class FileFetch;
}

namespace Downloader {

// Starts the engine's fetch of `url` (a file in W or P, or a remote one) for a read of the
// pipeline: a remote one with the download settings' connect and no-progress time-outs
// (DownLoadManager::Settings), the same as the archives', so a server connection that goes
// silent fails the read like a network error and the reader's retry takes over.
std::shared_ptr<Engine::FileFetch> FetchFile(const std::string& url);

// Why the answer of a remote read is no content to decode, or empty when its text is: an HTTP
// error status ("the server answered HTTP/1.1 404 Not Found", whatever page came with it), a
// failed transfer (its error text) or an empty answer.
std::string RemoteReadProblem(const Engine::FileFetch& fetch);
// What a player is told of a remote read that was refused: an error status is the server's, no
// text at all is no connection, and a text that was read and refused (it does not decode, its
// signature or release does not hold) is a damaged update.
eFailReason RemoteReadFailure(const Engine::FileFetch& fetch);

class AssetBundleMgr {
public:
    static AssetBundleMgr& Instance();
    // Ends the facade and its stages (inert at once, freed as Initial frees replaced ones); the
    // next Instance() makes a new one. For a process that starts its boot again (tests); the
    // boot itself never calls it.
    static void DestroyInstance();

    // Creates, in this order, the paths and the stages, replacing any from an earlier call.
    // Replacing is clean at any moment, also in the middle of an update and from inside one of
    // the old stages' own callbacks (a step handler raised by a stage): the replaced stages are
    // made inert at once — their routines and retry timers end, their callbacks (download
    // progress, hub handlers, also later in a raise under way) do nothing any more, their
    // download task is aborted — while their memory stays until the start of the next frame, so
    // that a stage's member function still on the stack finishes in a live object. A background
    // write a stage started finishes on its own without reaching it.
    void Initial();

    Path* PathConfig() const { return _path.get(); }
    AssetBundleCopyLocal* LocalCopy() const { return _localCopy.get(); }
    AssetBundleServerConfig* ServerConfig() const { return _serverConfig.get(); }
    AssetBundleMD5* Md5Config() const { return _md5Config.get(); }
    AssetBundleDownLoad* DownLoad() const { return _downLoad.get(); }
    AssetBundleLoader* ABLoader() const { return _abLoader.get(); }
    // The check of the release's signatures that the configuration and manifest readers share.
    ReleaseVerifier* Releases() const { return _releases.get(); }

    // Objects out of the loaded archives; nullptr while the archive is loading, when it has no
    // such object, or for an archive the loader does not hold (the loader logs that name).
    // GetInstanceGo makes a new clone in the scene at every call; the others give the shared
    // asset.
    Engine::GameObject* GetInstanceGo(const std::string& abname, const std::string& resname);
    std::shared_ptr<const Engine::Sprite> GetSprite(const std::string& abname,
                                                    const std::string& resname);
    std::shared_ptr<const Engine::VideoClip> GetVideoClip(const std::string& abname,
                                                          const std::string& resname);
    std::shared_ptr<const Engine::AudioClip> GetAudioClip(const std::string& abname,
                                                          const std::string& resname);

    void Destroy() {}

private:
    // Makes the current stages inert and hands them, with the paths, to the next frame.
    void RetireStages();

    // Kept until the process ends and never destroyed at exit: nothing is torn down then.
    static inline AssetBundleMgr* _instance = nullptr;

    std::unique_ptr<Path> _path;
    std::unique_ptr<ReleaseVerifier> _releases;
    std::unique_ptr<AssetBundleCopyLocal> _localCopy;
    std::unique_ptr<AssetBundleServerConfig> _serverConfig;
    std::unique_ptr<AssetBundleMD5> _md5Config;
    std::unique_ptr<AssetBundleLoader> _abLoader;
    std::unique_ptr<AssetBundleDownLoad> _downLoad;
};

}  // namespace Downloader
