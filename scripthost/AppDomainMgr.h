#pragma once
// The script host: loads the game's logic assembly once every archive is loaded, makes the
// registrations the logic needs across the boundary, calls its entry method
// Logic.LogicMain.LoginMainInitial and tells the boot driver that the game loop has begun
// (GamingLoop), then sends the "game_init_result" tracking record.
//
// Each load runs in a fresh managed domain (ScriptDomain.h); the domain of the load before is
// dropped first, with everything the logic registered through it, so nothing calls into old
// code. The logic image is loaded under a name made of its digest: new bytes never run under an
// old image's name.
//
// Downloaded code is checked before it runs: the file of the archive "dll" must have the digest
// that its manifest gives (the one the download verified). Otherwise one error line, no load.
//
// The logic is fetched ahead of its step, off the main thread (PrefetchLogic): as the archive
// "dll" opens, its text asset "Logic" is read on the engine's object reader, and the archive
// file's digest and then the digest of the logic's bytes (the image's name) are computed on the
// runtime's background thread. The boot driver starts the step only on a tick where all are at
// hand (LogicReady), so the frame that loads the logic reads, copies and hashes nothing. A
// direct call while they are still under way waits for them (and reads or hashes on the
// calling thread what was never started), so it keeps its synchronous contract. The file's
// digest is kept with the file's identity (size, time, inode): a retry of a failing attempt
// does not hash the same file again; a changed file is hashed anew. A host that is gone by the
// time the work ends receives nothing, and a read for a loader that is gone never completes.
//
// Failures, as the boot driver expects them: without an archive "dll" the call returns and the
// boot rests; a missing text asset "Logic", an image the runtime refuses or an entry method that
// throws make the call throw, so the driver starts the step again on its next tick (each attempt
// leaves nothing behind). A logic without the entry type or method still reaches GamingLoop.
//
//   AppDomainMgr::Instance().PrefetchLogic();                 // before the boot's first frame
//   AppDomainMgr::Instance().AndroidLoadHotLogicAssembly();   // the boot step AppDomainInital,
//                                                             // once LogicReady() says true
//
// Main thread only. The host lives until the process ends (DestroyInstance for tests).
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "boot/Main.h"
#include "engine/core/Routine.h"
#include "engine/core/Subscription.h"
#include "engine/core/WeakAnchor.h"
#include "engine/io/ContentArchive.h"
#include "engine/managed/ManagedRuntime.h"
#include "scripthost/ScriptDomain.h"

namespace Downloader {

class SingleAssetBundleLoader;

class AppDomainMgr {
public:
    static AppDomainMgr& Instance();
    // Drops the domain and the host (tests, and a process that starts its boot again).
    static void DestroyInstance();
    // How the managed runtime starts (JIT or interpreter); read at the first load of the process.
    static void SetRuntimeSettings(Engine::ManagedRuntimeSettings settings);

    // Fetches the logic ahead of its step: from now on, whenever the archive "dll" has opened
    // (at once if it is open already), its text asset "Logic" and its file's digest are read
    // off the main thread. Logs nothing; a second call changes nothing.
    void PrefetchLogic();
    // True when AndroidLoadHotLogicAssembly would find the logic's object and its archive's
    // digest at hand, or has nothing to wait for (no registry or no archive "dll": the call
    // reports it). Starts what is missing (an archive opened again, a changed file); false
    // while the archive "dll" is still opening. The boot driver's check for AppDomainInital.
    bool LogicReady();
    // Loads the logic from the text asset "Logic" of the archive "dll"; once its entry has run,
    // reports to `done` (the boot driver raises GamingLoop) inside this call.
    void AndroidLoadHotLogicAssembly(StageDone done = Main::DoneOf(eGameStep::AppDomainInital));
    // Does exactly what AndroidLoadHotLogicAssembly does.
    void Initial();
    // Loads the logic from the packaged data directory, P/DLL/Logic.dll (and reads Logic.pdb).
    Engine::Routine LoadHotLogicAssembly();
    // Loads `dllBytes` into a new domain, registers, calls the entry, raises GamingLoop and sends
    // the result record. `pdbBytes` is not used: no debug symbols reach the runtime.
    void LoadLogicAssembly(std::string dllBytes, std::string pdbBytes);
    // The design's registrations on _appdomain. Mono needs none of its own (the face brings the
    // hubs, timers, routines, value types and engine types, and its internal calls are registered
    // with the runtime), so despite its name it only checks that the domain reaches the face.
    void InitializeInterpreter();

    // The domain of the latest load, or nullptr.
    ScriptDomain* appdomain() const { return _appdomain.get(); }
    const std::string& dllStream() const {
        static const std::string none;
        return _dllStream ? *_dllStream : none;
    }
    const std::string& pdbStream() const { return _pdbStream; }

    // Diagnostics: how many times an archive file was hashed for the check, and how many calls
    // of AndroidLoadHotLogicAssembly found the object or the digest not at hand and read, hashed
    // or waited on the calling thread.
    int DigestsComputed() const { return _digestsComputed; }
    int CallsThatWaited() const { return _callsThatWaited; }

    Engine::OwnerId ownerTag() const { return _anchor.ownerTag(); }

private:
    struct Digest;
    // The asynchronous load of "Logic" for one opened archive "dll" (the loader's tag and the
    // archive tell whether it is still the one the registry holds), and its bytes' digest, which
    // names the image, once it has loaded.
    struct LogicPrefetch {
        Engine::OwnerId loader;
        std::weak_ptr<Engine::ContentArchive> archive;
        const Engine::ContentArchive* archiveAt;  // null when the loader had no archive
        std::shared_ptr<Engine::ObjectLoad> logic;
        std::shared_ptr<Digest> digest;
    };

    AppDomainMgr() = default;
    void OnAssetBundleComplete(const std::string& strABName);
    // Starts the object load and the digest for `loader` unless they are under way or done.
    void Prefetch(SingleAssetBundleLoader& loader);
    const LogicPrefetch* PrefetchOf(const SingleAssetBundleLoader& loader) const;
    void OnLogicLoaded(const std::shared_ptr<Engine::ObjectLoad>& load);
    // The digest job of `path`, started unless one for the file as it is now exists.
    const std::shared_ptr<Digest>& DigestOf(const std::string& path);
    // Runs `compute` (md5, or a failure) on the background thread into `digest`.
    void InBackground(const std::shared_ptr<Digest>& digest,
                      std::function<std::pair<std::string, std::string>()> compute);
    // LoadLogicAssembly with the digest of `dllBytes` known.
    void LoadLogic(std::shared_ptr<const std::string> dllBytes, const std::string& digest,
                   const StageDone& done);
    // The digest the archive's manifest gives, checked against its file; an error text if not.
    std::string CheckedLogicArchive(const std::string& abName, SingleAssetBundleLoader& loader,
                                    bool& waited);
    // The text asset "Logic", from the prefetch when it is done.
    std::shared_ptr<const Engine::TextAsset> LogicOf(SingleAssetBundleLoader& loader, bool& waited);

    // Not destroyed at exit: the runtime it holds cannot be cleaned up, and the process's end
    // takes everything.
    static inline AppDomainMgr* _instance = nullptr;
    std::unique_ptr<ScriptDomain> _appdomain;
    // The bytes of the latest load, kept with the host: the text asset's own bytes when they
    // come from the archive (a copy of a large logic would cost the frame its page faults).
    std::shared_ptr<const std::string> _dllStream;
    std::string _pdbStream;  // never filled
    std::optional<LogicPrefetch> _logicPrefetch;
    std::shared_ptr<Digest> _archiveDigest;
    int _digestsComputed = 0;
    int _callsThatWaited = 0;
    bool _prefetching = false;
    Engine::Subscription _onAssetBundleComplete;
    Engine::WeakAnchor<AppDomainMgr> _anchor{this};  // last
};

}  // namespace Downloader
