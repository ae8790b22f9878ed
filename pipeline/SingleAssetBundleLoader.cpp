/*
 * Opens one archive as soon as the loader is constructed and serves objects from it. The
 * constructor builds the path and starts the load routine, which stores the archive, marks the
 * state and then announces completion by name.
 */
#include "pipeline/SingleAssetBundleLoader.h"

#include "boot/ActionResource.h"
#include "boot/TimerMgr.h"
#include "engine/core/Log.h"
#include "engine/core/Threads.h"
#include "engine/runtime/Runtime.h"
#include "pipeline/AssetBundleMgr.h"

namespace Downloader {

SingleAssetBundleLoader::SingleAssetBundleLoader(std::string abname)
    : strABName(std::move(abname)) {
    ENGINE_CHECK_MAIN_THREAD();
    strABUrl = AssetBundleMgr::Instance().PathConfig()->strLocalAssetBundlePath + "/" + strABName;
    Engine::Log::Info("Game Loading Bundle:" + strABUrl);
    TimerMgr::Run(LoadBundle());
}

Engine::Routine SingleAssetBundleLoader::LoadBundle() {
    // The open never completes inside the call, so the completion below always comes after the
    // registry has added this loader to its map.
    auto open = Engine::Runtime::Current().Service<Engine::ContentArchives>().Open(strABUrl);
    if (!open->IsDone()) co_await Engine::NextFrame{};
    co_await open;
    _assetBundle = open->archive();
    // Set before the event is raised, because AppDomainMgr's handler starts its prefetch only on a
    // loader that is already Complete.
    _abState = eAssetBundleState::Complete;
    const std::string name = strABName;  // a handler may end this loader's registry entry
    if (ActionResource::OnAssetBundleComplete.HasSubscribers())
        ActionResource::OnAssetBundleComplete.Raise(name);
}

std::shared_ptr<Engine::ObjectLoad> SingleAssetBundleLoader::LoadAsync(
    const std::string& name, Engine::ArchiveObjectType type) {
    ENGINE_CHECK_MAIN_THREAD();
    if (_abState == eAssetBundleState::Complete && _assetBundle)
        return _assetBundle->LoadAsync(name, type, ownerTag());
    auto load = std::make_shared<Engine::ObjectLoad>(name, type);
    // Posted so that the caller can attach its OnComplete handler first.
    Engine::Runtime::Current().PostToMainThread([load, ref = _anchor.Ref()] {
        if (ref) load->Complete();
    });
    return load;
}

void SingleAssetBundleLoader::ReleaseAssetBundle() {
    ENGINE_CHECK_MAIN_THREAD();
    // A release during the open does nothing, and the archive is still stored when it arrives.
    if (_abState != eAssetBundleState::Complete || !_assetBundle) return;
    _assetBundle->Unload();
    // With the pointer empty, a second release returns early and later requests yield nothing.
    _assetBundle.reset();
}

}  // namespace Downloader
