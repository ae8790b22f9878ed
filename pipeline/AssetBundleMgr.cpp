/*
 * Holds the pipeline's stages in one main-thread singleton and gives out objects from the archives
 * its loader holds. Initial() retires the old stages, then builds the paths and the new ones.
 * Retiring moves the stages out of their fields and leaves their release to posted work. The
 * object getters share one lookup, which gives null as soon as a link is missing. The free
 * functions start a fetch and turn its outcome into a text and a fail reason.
 */
#include "pipeline/AssetBundleMgr.h"

#include "engine/core/Threads.h"
#include "engine/io/FileFetch.h"
#include "engine/runtime/Runtime.h"
#include "engine/scene/TemplateInstantiate.h"
#include "pipeline/DownLoadManager.h"

namespace Downloader {

std::shared_ptr<Engine::FileFetch> FetchFile(const std::string& url) {
    const DownLoadSettings& settings = DownLoadManager::Instance().Settings;
    return Engine::Runtime::Current().Service<Engine::FileFetcher>().Fetch(
        url, {.connect = settings.connectTimeout, .noProgress = settings.requestTimeout});
}

std::string RemoteReadProblem(const Engine::FileFetch& fetch) {
    if (fetch.isHttpError()) return "the server answered " + fetch.Error();
    // Text decides before the transfer's error does: with any text the result is empty, even if
    // Error() is not. The status test has to come first, since an error page has text too.
    if (!fetch.Text().empty()) return {};
    return fetch.Error().empty() ? "the answer was empty" : fetch.Error();
}

// Call it only for a read already refused: it cannot tell good text from bad, so any text without
// an HTTP error gives Damaged.
eFailReason RemoteReadFailure(const Engine::FileFetch& fetch) {
    if (fetch.isHttpError()) return eFailReason::ServerError;
    return fetch.Text().empty() ? eFailReason::NoConnection : eFailReason::Damaged;
}

AssetBundleMgr& AssetBundleMgr::Instance() {
    ENGINE_CHECK_MAIN_THREAD();
    if (!_instance) _instance = new AssetBundleMgr();
    return *_instance;
}

void AssetBundleMgr::DestroyInstance() {
    ENGINE_CHECK_MAIN_THREAD();
    // Moves the stages out first; the delete alone would destroy them at once through their
    // unique_ptrs.
    if (_instance) _instance->RetireStages();  // like Initial: safe from a stage's own callback
    delete _instance;
    _instance = nullptr;
}

void AssetBundleMgr::RetireStages() {
    if (_releases) _releases->Retire();
    if (_localCopy) _localCopy->Retire();
    if (_serverConfig) _serverConfig->Retire();
    if (_md5Config) _md5Config->Retire();
    if (_abLoader) _abLoader->Retire();
    if (_downLoad) _downLoad->Retire();
    // Members are destroyed in reverse order, so downLoad goes first and path last, as the
    // facade's own fields would.
    struct Retired {
        std::unique_ptr<Path> path;
        std::unique_ptr<ReleaseVerifier> releases;
        std::unique_ptr<AssetBundleCopyLocal> localCopy;
        std::unique_ptr<AssetBundleServerConfig> serverConfig;
        std::unique_ptr<AssetBundleMD5> md5Config;
        std::unique_ptr<AssetBundleLoader> abLoader;
        std::unique_ptr<AssetBundleDownLoad> downLoad;
    };
    // The moves leave the fields null. The shared_ptr keeps the lambda copyable although Retired
    // is not; without a current runtime it frees everything when this function returns.
    auto retired = std::make_shared<Retired>(Retired{
        std::move(_path), std::move(_releases), std::move(_localCopy), std::move(_serverConfig),
        std::move(_md5Config), std::move(_abLoader), std::move(_downLoad)});
    // Posted work runs at the start of the next frame's network pump, never inside the phase
    // that posts it, so whatever stage function called Initial() has returned by then.
    if (Engine::Runtime* runtime = Engine::Runtime::TryCurrent())
        runtime->PostToMainThread([retired = std::move(retired)]() mutable { retired.reset(); });
}

void AssetBundleMgr::Initial() {
    ENGINE_CHECK_MAIN_THREAD();
    // Must precede the assignments below: assigning to a field that is still filled would destroy
    // the old stage on the spot, perhaps while its function is running.
    RetireStages();
    _path = std::make_unique<Path>();
    // Reads two file paths from _path, so _path must be set by now.
    _releases = std::make_unique<ReleaseVerifier>(
        _path->strLocalReleaseKeyPath, _path->strLocalReleaseCounterPath,
        Engine::Runtime::Current().platform().PackagePath() + "/ServerConfig.json");
    _localCopy = std::make_unique<AssetBundleCopyLocal>();
    _serverConfig = std::make_unique<AssetBundleServerConfig>();
    _md5Config = std::make_unique<AssetBundleMD5>();
    _abLoader = std::make_unique<AssetBundleLoader>();
    _downLoad = std::make_unique<AssetBundleDownLoad>();
}

}  // namespace Downloader

namespace Downloader {

namespace {
template <class T>
std::shared_ptr<const T> ObjectOf(AssetBundleLoader* loader, const std::string& abname,
                                  const std::string& resname) {
    // The loader is null until Initial() has run.
    if (!loader) return nullptr;
    SingleAssetBundleLoader* archive = loader->GetSingleAssetBundleLoaderByName(abname);
    return archive ? archive->LoadAssetBundleObj<T>(resname) : nullptr;
}
}  // namespace

Engine::GameObject* AssetBundleMgr::GetInstanceGo(const std::string& abname,
                                                  const std::string& resname) {
    ENGINE_CHECK_MAIN_THREAD();
    auto sceneTemplate = ObjectOf<Engine::SceneTemplate>(_abLoader.get(), abname, resname);
    if (!sceneTemplate) return nullptr;
    // The local sceneTemplate shares ownership of the template, so root stays valid while it is
    // cloned.
    return Engine::InstantiateTemplate(Engine::Runtime::Current().scene(), sceneTemplate->root);
}

// Same lookup as GetInstanceGo without the cloning; the const pointer keeps callers from changing
// the shared asset.
std::shared_ptr<const Engine::Sprite> AssetBundleMgr::GetSprite(const std::string& abname,
                                                                const std::string& resname) {
    ENGINE_CHECK_MAIN_THREAD();
    return ObjectOf<Engine::Sprite>(_abLoader.get(), abname, resname);
}

std::shared_ptr<const Engine::VideoClip> AssetBundleMgr::GetVideoClip(const std::string& abname,
                                                                      const std::string& resname) {
    ENGINE_CHECK_MAIN_THREAD();
    return ObjectOf<Engine::VideoClip>(_abLoader.get(), abname, resname);
}

// Null has several causes, some passing and some lasting, so the result alone does not tell a
// caller whether asking again will help.
std::shared_ptr<const Engine::AudioClip> AssetBundleMgr::GetAudioClip(const std::string& abname,
                                                                      const std::string& resname) {
    ENGINE_CHECK_MAIN_THREAD();
    return ObjectOf<Engine::AudioClip>(_abLoader.get(), abname, resname);
}

}  // namespace Downloader
