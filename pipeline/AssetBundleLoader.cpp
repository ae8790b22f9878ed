#include "pipeline/AssetBundleLoader.h"

#include <algorithm>
#include <utility>

#include "boot/ActionResource.h"
#include "boot/PlatformDefine.h"
#include "boot/TimerMgr.h"
#include "engine/core/Log.h"
#include "engine/core/Threads.h"
#include "engine/runtime/Runtime.h"
#include "pipeline/AssetBundleMgr.h"
#include "pipeline/ExternalAssetBundleDownLoader.h"

namespace Downloader {

using Engine::Log;

AssetBundleLoader::AssetBundleLoader() {
    // In the body: the handlers take the anchor's tag, and the anchor is the last member.
    _onAssetBundleComplete = ActionResource::OnAssetBundleComplete.Subscribe(
        this, &AssetBundleLoader::OnAssetBundleComplete);
    _onExternalDownLoadABComplete = ActionResource::OnExternalDownLoadABComplete.Subscribe(
        this, &AssetBundleLoader::OnExternalDownLoadABComplete);
}

void AssetBundleLoader::Destroy() {
    ENGINE_CHECK_MAIN_THREAD();
    _onAssetBundleComplete.Reset();
}

void AssetBundleLoader::Retire() {
    ENGINE_CHECK_MAIN_THREAD();
    // The handlers carry the anchor's tag, so they are skipped also by a raise under way.
    _anchor.Retire();
    TimerMgr::Stop(std::exchange(_openingNext, {}));
    _onAssetBundleComplete.Reset();
    _onExternalDownLoadABComplete.Reset();
    for (LoaderMap* map : {&_assetBundleMap, &_externalAssetBundleMap})
        for (auto& [name, loader] : *map) loader->Retire();
}

SingleAssetBundleLoader* AssetBundleLoader::Add(LoaderMap& map, const std::string& name,
                                                const char* set) {
    if (map.contains(name)) {
        Log::Warn(Platform::And::PlatformDefine::TAG_AND + "The archive " + name +
                  " is already in the " + set + " set; the first load is kept");
        return nullptr;
    }
    // Insert first, then start: the loader's completion finds it in the map.
    auto& slot = map[name];
    slot = std::make_unique<SingleAssetBundleLoader>(name);
    return slot.get();
}

void AssetBundleLoader::Run(StageDone done) {
    ENGINE_CHECK_MAIN_THREAD();
    _done = std::move(done);
    Log::Info("\xE5\x8A\xA0\xE8\xBD\xBD\xE5\xAE\x8C\xE6\x88\x90pqlo---- AssetBundleLoader.Run ");
    const MD5Diff& manifest = AssetBundleMgr::Instance().Md5Config()->ServerMD5DiffConfig();
    if (manifest.AssetsBundleMD5List.empty()) {
        Log::Error(
            Platform::And::PlatformDefine::TAG_AND +
            "The remote manifest lists no archive, so there is nothing to load and no game logic "
            "(archive \"dll\"); check the release's MD5Diff.json");
        _done(eStageOutcome::Done);
        return;
    }
    _toOpen.clear();
    for (const auto& entry : manifest.AssetsBundleMD5List) _toOpen.push_back(entry.key);
    _opened = 0;
    _asked.clear();
    _answered = 0;
    OpenSome();
}

void AssetBundleLoader::OpenSome() {
    ENGINE_CHECK_MAIN_THREAD();
    _openingNext = {};
    // Each open costs the frame a few microseconds now and again when it completes (in a later
    // frame): a release of thousands of archives is opened a slice per frame, not in one.
    // The opens are answered in the order asked (one worker), each in the frame that gets it: at
    // most MaxUnanswered of them may be under way, so that a worker that falls behind and then
    // catches up does not hand one frame the completions of several.
    while (_answered < _asked.size() && _asked[_answered]->State() != eAssetBundleState::Loading)
        ++_answered;
    const Engine::Runtime& runtime = Engine::Runtime::Current();
    const auto deadline =
        _openBudget ? runtime.Now() + *_openBudget : runtime.DeferrableWorkDeadline();
    while (_opened < _toOpen.size() && _asked.size() - _answered < MaxUnanswered) {
        const std::string& name = _toOpen[_opened++];
        Log::Info("\xE5\x8A\xA0\xE8\xBD\xBD\xE5\xAE\x8C\xE6\x88\x90pqlo---- ServerMD5DiffConfig:" +
                  name);
        if (auto* loader = Add(_assetBundleMap, name, "main")) _asked.push_back(loader);
        if (runtime.Now() >= deadline) break;
    }
    if (_opened < _toOpen.size()) {
        _openingNext = TimerMgr::NextFrame(_anchor.Bind(&AssetBundleLoader::OpenSome));
        return;
    }
    _toOpen.clear();
    _toOpen.shrink_to_fit();
    _asked.clear();
    _asked.shrink_to_fit();
    RaiseWhenAllLoaded();
}

void AssetBundleLoader::RaiseWhenAllLoaded() {
    // Not before the last archive of the set has been asked for: those of the first slices may
    // complete while later ones wait for their frame.
    if (_opened < _toOpen.size()) return;
    if (_loadedAssetBundleArray.size() == _assetBundleMap.size()) _done(eStageOutcome::Done);
}

void AssetBundleLoader::OnAssetBundleComplete(const std::string& strABName) {
    ENGINE_CHECK_MAIN_THREAD();
    Log::Info("\xE5\x8A\xA0\xE8\xBD\xBD\xE5\xAE\x8C\xE6\x88\x90pqlo---- strABName\xEF\xBC\x9A" +
              strABName);
    if (_assetBundleMap.contains(strABName)) {
        _loadedAssetBundleArray.push_back(strABName);
        if (auto reopened = _reopening.extract(strABName)) {
            if (reopened.mapped()) reopened.mapped()();
        } else if (_loadedAssetBundleArray.size() == _assetBundleMap.size()) {
            RaiseWhenAllLoaded();
        }
    }
    if (_externalAssetBundleMap.contains(strABName))
        _externalLoadedAssetBundleArray.push_back(strABName);
}

void AssetBundleLoader::OnExternalDownLoadABComplete() {
    ENGINE_CHECK_MAIN_THREAD();
    const auto& remote = ExternalAssetBundleDownLoader::Instance().GetExternalRemoteMd5DiffConfig();
    if (!remote) return;
    for (const auto& entry : remote->AssetsBundleMD5List) {
        Log::Info(
            "\xE5\x8A\xA0\xE8\xBD\xBD\xE5\xAE\x8C\xE6\x88\x90pqlo---- "
            "GetExternalRemoteMd5DiffConfig:" +
            entry.key);
        Add(_externalAssetBundleMap, entry.key, "external");
    }
}

bool AssetBundleLoader::Reopen(const std::string& abName, std::function<void()> reopened) {
    ENGINE_CHECK_MAIN_THREAD();
    auto it = _assetBundleMap.find(abName);
    if (it == _assetBundleMap.end()) return false;
    // The old archive's file is gone: what was taken out of it stays with its takers.
    it->second->ReleaseAssetBundle();
    std::erase(_loadedAssetBundleArray, abName);
    _reopening[abName] = std::move(reopened);
    it->second = std::make_unique<SingleAssetBundleLoader>(abName);
    return true;
}

SingleAssetBundleLoader* AssetBundleLoader::FindSingleAssetBundleLoader(
    const std::string& abName) const {
    ENGINE_CHECK_MAIN_THREAD();
    if (auto it = _externalAssetBundleMap.find(abName); it != _externalAssetBundleMap.end())
        return it->second.get();
    if (auto it = _assetBundleMap.find(abName); it != _assetBundleMap.end())
        return it->second.get();
    return nullptr;
}

SingleAssetBundleLoader* AssetBundleLoader::GetSingleAssetBundleLoaderByName(
    const std::string& abName) {
    if (SingleAssetBundleLoader* loader = FindSingleAssetBundleLoader(abName)) return loader;
    Log::Error(Platform::And::PlatformDefine::TAG_AND +
               "GetSingleAssetBundleLoaderByName.abName: " + abName);
    return nullptr;
}

}  // namespace Downloader
