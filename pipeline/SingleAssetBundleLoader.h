#pragma once
// One content archive of the registry: opened from its local file by the engine's asynchronous
// open, then kept for the life of the process. Objects are taken out of it by name and type.
// A missing or broken file ends the load all the same (state Complete, no archive): every
// object asked of it is then null. Main thread only. Its load routine ends with it.
#include <cstdint>
#include <memory>
#include <string>

#include "engine/core/Routine.h"
#include "engine/core/WeakAnchor.h"
#include "engine/io/ContentArchive.h"

namespace Downloader {

enum class eAssetBundleState : int32_t { None = 0, Loading = 1, Complete = 2, Error = 3 };

class SingleAssetBundleLoader {
public:
    // Starts loading W/AssetBundles/<abname> (the load is under way when this returns).
    explicit SingleAssetBundleLoader(std::string abname);

    // The object of type T named strObjName once the load is complete; nullptr before, when
    // there is no archive, or when it has no such object. Synchronous, for callers that need
    // the object now (the logic's API): the first call reads the object on the main thread,
    // which is cheap for a small one but stalls the frame for the whole read of a large one
    // (ContentArchive::Load says how long); later calls are served from the archive's cache.
    template <class T>
    std::shared_ptr<const T> LoadAssetBundleObj(const std::string& strObjName) {
        if (_abState != eAssetBundleState::Complete || !_assetBundle) return nullptr;
        return _assetBundle->Load<T>(strObjName);
    }

    // The same object, read on the engine's object reader and handed over in a later frame
    // (never inside the call; see Engine::ObjectLoad): what the boot layer uses for objects it
    // loads itself. Before the archive's load is complete, or without an archive, it completes
    // with nothing. A load that ends after this loader has gone (or has been retired, or its
    // archive released) never completes.
    template <class T>
    std::shared_ptr<Engine::ObjectLoad> LoadAssetBundleObjAsync(const std::string& strObjName) {
        return LoadAsync(strObjName, T::Type);
    }

    // Closes the archive with every object loaded from it; the state stays Complete.
    void ReleaseAssetBundle();

    const std::shared_ptr<Engine::ContentArchive>& AssetBundleValue() const { return _assetBundle; }
    eAssetBundleState State() const { return _abState; }
    Engine::OwnerId ownerTag() const { return _anchor.ownerTag(); }
    // Its load ends at once and never reports (its registry is being replaced).
    void Retire() { _anchor.Retire(); }

    std::string strABName;
    std::string strABUrl;

private:
    Engine::Routine LoadBundle();
    std::shared_ptr<Engine::ObjectLoad> LoadAsync(const std::string& name,
                                                  Engine::ArchiveObjectType type);

    std::shared_ptr<Engine::ContentArchive> _assetBundle;
    eAssetBundleState _abState = eAssetBundleState::Loading;
    Engine::WeakAnchor<SingleAssetBundleLoader> _anchor{this};
};

}  // namespace Downloader
