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
// Downloaded code is checked before it runs: the logic comes from a LogicPrefetch, which hands
// it over only when the file of the archive "dll" has the digest that its manifest gives (the one
// the download verified), and otherwise gives the error line; then nothing loads. The app's run
// hands in the one that has read the logic ahead of the step; a call without one reads and checks
// on the calling thread.
//
// A logic archive whose file no longer has its manifest's digest heals once per run: the
// pipeline fetches that one archive again (with the update's checks) and reopens it, and then the
// step reports Repaired, so the driver runs the logic's step again. A second mismatch, or a
// server that sends the wrong bytes again, is the error line and the boot rests.
//
// Failures, as the boot driver expects them: without an archive "dll" the call returns and the
// boot rests; a missing text asset "Logic", an image the runtime refuses or an entry method that
// throws make the call throw, so the driver starts the step again: on its next tick, then after
// growing pauses, with the error line written once and its repeats counted (Main.h). Each
// attempt leaves nothing behind. A logic without the entry type or method still reaches
// GamingLoop. A logic built against a newer face than the program's, or one that uses a type or
// member the face lacks, is refused with one error line and the boot rests.
//
//   logic.Start();                                                   // before the first frame
//   AppDomainMgr::Instance().AndroidLoadHotLogicAssembly(logic);     // the step AppDomainInital,
//                                                                    // once logic.Ready()
//
// Main thread only. The host lives until the process ends (DestroyInstance for tests).
#include <memory>
#include <string>
#include <string_view>

#include "boot/Main.h"
#include "engine/core/Routine.h"
#include "engine/managed/ManagedRuntime.h"
#include "scripthost/ScriptDomain.h"

namespace Downloader {

class LogicPrefetch;

class AppDomainMgr {
public:
    static AppDomainMgr& Instance();
    // Drops the domain and the host (tests, and a process that starts its boot again).
    static void DestroyInstance();
    // How the managed runtime starts (JIT or interpreter); read at the first load of the process.
    static void SetRuntimeSettings(Engine::ManagedRuntimeSettings settings);

    // Loads the logic from the text asset "Logic" of the archive "dll", as `logic` has read and
    // checked it; once its entry has run, reports to `done` (the boot driver raises GamingLoop)
    // inside this call.
    void AndroidLoadHotLogicAssembly(
        LogicPrefetch& logic, const StageDone& done = Main::DoneOf(eGameStep::AppDomainInital));
    // The same, reading and checking the logic on this call.
    void AndroidLoadHotLogicAssembly(
        const StageDone& done = Main::DoneOf(eGameStep::AppDomainInital));
    // Does exactly what AndroidLoadHotLogicAssembly does.
    void Initial();
    // Loads the logic from the packaged data directory, P/DLL/Logic.dll, with its symbols
    // P/DLL/Logic.pdb.
    Engine::Routine LoadHotLogicAssembly();
    // Loads `dllBytes` into a new domain, registers, calls the entry, raises GamingLoop and sends
    // the result record. `pdbBytes`, when not empty, are the logic's debug symbols (Mono's .mdb
    // or a portable PDB): its stack traces then name files and lines.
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
    // The symbols of the latest load; empty when it had none.
    const std::string& pdbStream() const {
        static const std::string none;
        return _pdbStream ? *_pdbStream : none;
    }

private:
    AppDomainMgr() = default;
    // Fetches the damaged archive "dll" again and reopens it, then reports Repaired to `done`.
    void RepairLogicArchive(const std::string& damage, const StageDone& done);
    // LoadLogicAssembly with the digest of `dllBytes` known. A logic built against a newer face
    // than the program's, or using a type or member the face lacks, is refused with one error
    // line, and the step rests (the same bytes would be refused on every attempt).
    void LoadLogic(std::shared_ptr<const std::string> dllBytes, const std::string& digest,
                   std::shared_ptr<const std::string> symbols, const StageDone& done);

    // Not destroyed at exit: the runtime it holds cannot be cleaned up, and the process's end
    // takes everything.
    static inline AppDomainMgr* _instance = nullptr;
    std::unique_ptr<ScriptDomain> _appdomain;
    // The bytes of the latest load, kept with the host: the text asset's own bytes when they
    // come from the archive (a copy of a large logic would cost the frame its page faults).
    std::shared_ptr<const std::string> _dllStream;
    std::shared_ptr<const std::string> _pdbStream;  // the same way; null without symbols
    bool _repairTried = false;  // the logic's archive was fetched again once in this run
};

}  // namespace Downloader
