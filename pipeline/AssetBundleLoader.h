#pragma once
// The registry of opened content archives: the main set (every archive of the remote manifest,
// opened by Run on the step LoadAssetBundle) and the external set (opened when its download
// reports completion). When every archive of the main set has finished loading — also those
// that produced no archive — the run reports its end, once (the boot driver raises
// AppDomainInital).
//
// Decisions where the behaviour is open: a name that is already in its map keeps the first
// loader and writes one error line; a remote manifest with no archive writes one error line and
// reports the end at once, so the boot reports the missing logic there instead of
// waiting silently. A long main set is opened a slice per frame, for the open budget of each frame
// and at least one archive, with at most MaxUnanswered opens under way (each open costs the frame
// a few microseconds, and again when it completes), so that no frame takes long however fast or
// slow the machine and its archive worker. Main thread only.
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "boot/Main.h"
#include "engine/core/Routine.h"
#include "engine/core/Subscription.h"
#include "engine/core/WeakAnchor.h"
#include "pipeline/SingleAssetBundleLoader.h"

namespace Downloader {

class AssetBundleLoader {
public:
    AssetBundleLoader();
    AssetBundleLoader(const AssetBundleLoader&) = delete;
    AssetBundleLoader& operator=(const AssetBundleLoader&) = delete;

    void Run(StageDone done = Main::DoneOf(eGameStep::LoadAssetBundle));
    void OnAssetBundleComplete(const std::string& strABName);
    void OnExternalDownLoadABComplete();

    // The external set first, then the main set; nullptr with an error line for a name that
    // neither holds.
    SingleAssetBundleLoader* GetSingleAssetBundleLoaderByName(const std::string& abName);
    // The same look-up without the error line, for callers that only ask whether it is there.
    SingleAssetBundleLoader* FindSingleAssetBundleLoader(const std::string& abName) const;
    // True when the external set holds `abName` (so its manifest is the external one).
    bool IsExternal(const std::string& abName) const {
        return _externalAssetBundleMap.count(abName) != 0;
    }

    // Opens the main set's archive `abName` again from its file, which a repair has replaced: the
    // loader before goes, with its archive, and `reopened` is called once the new load has
    // completed (the run's end was reported already and is not reported again). False, and
    // nothing changes, when the main set does not hold the name.
    bool Reopen(const std::string& abName, std::function<void()> reopened);

    // Removes the completion subscription (the external one stays).
    void Destroy();

    // Makes the registry inert at once (the facade replaces it): its handlers and the loads of
    // its archives end and never report; its memory, and the archives it opened, stay until the
    // facade lets it go.
    void Retire();
    Engine::OwnerId ownerTag() const { return _anchor.ownerTag(); }

    const std::vector<std::string>& LoadedAssetBundleArray() const {
        return _loadedAssetBundleArray;
    }

    // The most opens of the main set under way at once: what one frame may have to complete.
    static constexpr size_t MaxUnanswered = 128;
    // Opens of the main set cost a few microseconds each, and about as much again when they
    // complete in a later frame: a frame asks for them within its share for work that can wait
    // (Runtime::DeferrableWorkDeadline, shared with the download list's reports, which may end
    // in the same frame), at least one archive in each frame that has an open to spare (below
    // MaxUnanswered). A test may give a budget of its own instead (0 opens one a frame).
    void SetOpenBudget(std::chrono::microseconds budget) { _openBudget = budget; }

private:
    using LoaderMap = std::map<std::string, std::unique_ptr<SingleAssetBundleLoader>>;
    // The new loader, or nullptr when the set holds the name already.
    SingleAssetBundleLoader* Add(LoaderMap& map, const std::string& name, const char* set);
    void OpenSome();            // the next archives of the main set, for the open budget
    void RaiseWhenAllLoaded();  // the end, once every archive is asked for and loaded

    std::optional<std::chrono::microseconds> _openBudget;  // none: the frame's share
    std::vector<std::string> _toOpen;  // the main set's names, in manifest order, while opening
    size_t _opened = 0;                // of _toOpen, asked for
    std::vector<SingleAssetBundleLoader*> _asked;  // the loaders made for them, in that order
    size_t _answered = 0;                          // of _asked, the first ones that completed
    Engine::RoutineHandle _openingNext;
    StageDone _done = Main::DoneOf(eGameStep::LoadAssetBundle);

    LoaderMap _assetBundleMap;
    std::map<std::string, std::function<void()>> _reopening;  // by name, until its load completes
    std::vector<std::string> _loadedAssetBundleArray;
    LoaderMap _externalAssetBundleMap;
    std::vector<std::string> _externalLoadedAssetBundleArray;
    // Kept for the process in the boot; a registry that is replaced takes them along.
    Engine::Subscription _onAssetBundleComplete;
    Engine::Subscription _onExternalDownLoadABComplete;
    Engine::WeakAnchor<AssetBundleLoader> _anchor{this};
};

}  // namespace Downloader
