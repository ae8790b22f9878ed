#pragma once
// The game logic read and checked ahead of its step, off the main thread. Once started, as the
// archive "dll" opens, its text asset "Logic" is read on the engine's object reader, and the
// archive file's digest and then the digest of the logic's bytes (the name of its image) are
// computed on the runtime's background thread. The boot driver starts the step AppDomainInital
// only on a tick where Ready() answers true, so the frame that loads the logic reads, copies and
// hashes nothing.
//
// Downloaded code is checked before it runs: CheckedLogic hands the logic over only when the
// archive file has the digest that the pipeline's manifest gives the archive (the one its
// download was checked against, AssetBundleMD5 or ExternalAssetBundleDownLoader by the set that
// holds it), and otherwise the error line that says why. Called while the work is still under
// way, it waits for it, and reads or hashes on the calling thread what was never started: a
// prefetch never started is the plain synchronous read and check. The file's digest is kept with
// the file's identity (size, time, inode): a retry of a failing attempt does not hash the same
// file again; a changed file is hashed anew. A prefetch that is gone by the time the work ends
// receives nothing, and a read for a loader that is gone never completes.
//
// The archive may also hold the logic's debug symbols as the text asset "Logic.symbols" (hotboot
// publish packs dll/Logic.dll.mdb or dll/Logic.pdb under that name); they are read ahead with the
// logic and handed over with it, and a logic without them loads all the same.
//
// A developer's run may name a local logic instead (UseLocal, `hotboot run --logic`): then
// nothing of the archive is read ahead or checked (Start does nothing, Ready is true), and each
// load reads the file (and its symbols beside it) anew on the main thread, so a rebuilt logic is
// what the next load runs.
//
// Not a singleton: the app's run owns one, declared so that it outlives the boot driver whose
// services reach it:
//   services.initialisers.push_back([&logic] { logic.Start(); });
//   services.ready[eGameStep::AppDomainInital] = [&logic] { return logic.Ready(); };
//   services.stages[eGameStep::AppDomainInital] = [&logic](StageDone done) {
//       AppDomainMgr::Instance().AndroidLoadHotLogicAssembly(logic, std::move(done)); };
//
// Main thread only (its background work hands over on the main thread).
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "engine/core/Subscription.h"
#include "engine/core/WeakAnchor.h"
#include "engine/io/ContentArchive.h"

namespace Downloader {

class SingleAssetBundleLoader;

class LogicPrefetch {
public:
    // The archive that holds the logic, and the name of its text asset.
    static constexpr const char* ArchiveName = "dll";
    static constexpr const char* ObjectName = "Logic";
    static constexpr const char* SymbolsName = "Logic.symbols";

    // What the logic's step loads.
    struct Checked {
        // Why the logic must not run, as its error line's text; empty when the check passed.
        std::string problem;
        // Set with `problem` when the archive file's digest differs from its manifest's: what the
        // file has and should have, as a clause. Fetching the file again may heal it.
        std::string damage;
        // The text asset "Logic"; nullptr when the archive has none, or when `problem` is set.
        std::shared_ptr<const Engine::TextAsset> logic;
        // The digest of the logic's bytes, which names its image; set with `logic`.
        std::string digest;
        // The logic's debug symbols (the text asset "Logic.symbols"), or nullptr.
        std::shared_ptr<const Engine::TextAsset> symbols;
    };

    LogicPrefetch() = default;
    LogicPrefetch(const LogicPrefetch&) = delete;
    LogicPrefetch& operator=(const LogicPrefetch&) = delete;

    // From now on, whenever the archive "dll" has opened (at once if it is open already), reads
    // its text asset "Logic" and its file's digest off the main thread. Logs nothing; a second
    // call changes nothing.
    void Start();
    // True when CheckedLogic would find the logic's object and its archive's digest at hand, or
    // has nothing to wait for (no registry or no archive "dll": the step reports it). Starts
    // what is missing (an archive opened again, a changed file); false while the archive "dll"
    // is still opening. The boot driver's check for AppDomainInital.
    bool Ready();
    // The logic of `loader` (the archive "dll"), checked against the digest the pipeline gives
    // the archive, with the digest of its bytes and its symbols.
    Checked CheckedLogic(SingleAssetBundleLoader& loader);

    // Runs the logic at `dll` in place of the archive's (before Start). Its symbols are the file
    // beside it that mcs or a portable-PDB compiler writes: Logic.dll.mdb or Logic.pdb.
    void UseLocal(std::filesystem::path dll);
    const std::optional<std::filesystem::path>& local() const { return _local; }
    // The symbol file beside a local logic `dll` that exists, or nullopt.
    static std::optional<std::filesystem::path> LocalSymbols(const std::filesystem::path& dll);
    // The local logic, read now: its bytes as the logic, their digest and its symbols; `problem`
    // says why it cannot be read.
    Checked LocalLogic() const;

    // Diagnostics: how many times an archive file was hashed for the check, and how many calls of
    // CheckedLogic found the object or a digest not at hand and read, hashed or waited on the
    // calling thread.
    int DigestsComputed() const { return _digestsComputed; }
    int CallsThatWaited() const { return _callsThatWaited; }

    // Its hub handler ends with it.
    Engine::OwnerId ownerTag() const { return _anchor.ownerTag(); }

private:
    struct Digest;
    // The asynchronous load of "Logic" for one opened archive "dll" (the loader's tag and the
    // archive tell whether it is still the one the registry holds), and its bytes' digest, which
    // names the image, once it has loaded.
    struct ObjectRead {
        Engine::OwnerId loader;
        std::weak_ptr<Engine::ContentArchive> archive;
        const Engine::ContentArchive* archiveAt;  // null when the loader had no archive
        std::shared_ptr<Engine::ObjectLoad> logic;
        std::shared_ptr<Engine::ObjectLoad> symbols;
        std::shared_ptr<Digest> digest;
    };

    void OnAssetBundleComplete(const std::string& strABName);
    // Starts the object load and the digest for `loader` unless they are under way or done.
    void Prefetch(SingleAssetBundleLoader& loader);
    const ObjectRead* ReadOf(const SingleAssetBundleLoader& loader) const;
    void OnLogicLoaded(const std::shared_ptr<Engine::ObjectLoad>& load);
    // The digest job of `path`, started unless one for the file as it is now exists.
    const std::shared_ptr<Digest>& DigestOf(const std::string& path);
    // Runs `compute` (md5, or a failure) on the background thread into `digest`.
    void InBackground(const std::shared_ptr<Digest>& digest,
                      std::function<std::pair<std::string, std::string>()> compute);
    // Empty when the archive file has the digest the pipeline gives it; the error text if not,
    // with `damage` set when the digests differ.
    std::string CheckArchive(SingleAssetBundleLoader& loader, bool& waited, std::string& damage);
    // The text asset "Logic", from the read ahead when it is done.
    std::shared_ptr<const Engine::TextAsset> LogicOf(SingleAssetBundleLoader& loader, bool& waited);

    std::optional<std::filesystem::path> _local;
    std::optional<ObjectRead> _read;
    std::shared_ptr<Digest> _archiveDigest;
    int _digestsComputed = 0;
    int _callsThatWaited = 0;
    bool _started = false;
    Engine::Subscription _onAssetBundleComplete;
    Engine::WeakAnchor<LogicPrefetch> _anchor{this};  // last
};

}  // namespace Downloader
