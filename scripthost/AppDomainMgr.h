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
// Failures, as the boot driver expects them: without an archive "dll" the call returns and the
// boot rests; a missing text asset "Logic", an image the runtime refuses or an entry method that
// throws make the call throw, so the driver starts the step again on its next tick (each attempt
// leaves nothing behind). A logic without the entry type or method still reaches GamingLoop.
//
//   AppDomainMgr::Instance().AndroidLoadHotLogicAssembly();   // the boot step AppDomainInital
//
// Main thread only. The host lives until the process ends (DestroyInstance for tests).
#include <memory>
#include <string>

#include "engine/core/Routine.h"
#include "engine/managed/ManagedRuntime.h"
#include "scripthost/ScriptDomain.h"

namespace Downloader {

class AppDomainMgr {
public:
    static AppDomainMgr& Instance();
    // Drops the domain and the host (tests, and a process that starts its boot again).
    static void DestroyInstance();
    // How the managed runtime starts (JIT or interpreter); read at the first load of the process.
    static void SetRuntimeSettings(Engine::ManagedRuntimeSettings settings);

    // Loads the logic from the text asset "Logic" of the archive "dll".
    void AndroidLoadHotLogicAssembly();
    // Does exactly what AndroidLoadHotLogicAssembly does.
    void Initial();
    // Loads the logic from the packaged data directory, P/DLL/Logic.dll (and reads Logic.pdb).
    Engine::Routine LoadHotLogicAssembly();
    // Loads `dllBytes` into a new domain, registers, calls the entry, raises GamingLoop and sends
    // the result record. `pdbBytes` is not used: no debug symbols reach the runtime.
    void LoadLogicAssembly(std::string dllBytes, std::string pdbBytes);
    // The registrations on _appdomain: the face's hubs, timers, routines, value types and the
    // engine's types, in their order.
    void InitializeInterpreter();

    // The domain of the latest load, or nullptr.
    ScriptDomain* appdomain() const { return _appdomain.get(); }
    const std::string& dllStream() const { return _dllStream; }
    const std::string& pdbStream() const { return _pdbStream; }

private:
    AppDomainMgr() = default;
    // The digest the archive's manifest gives, checked against its file; an error text if not.
    static std::string CheckedLogicArchive(const std::string& abName);

    // Not destroyed at exit: the runtime it holds cannot be cleaned up, and the process's end
    // takes everything.
    static inline AppDomainMgr* _instance = nullptr;
    std::unique_ptr<ScriptDomain> _appdomain;
    std::string _dllStream;  // the bytes of the latest load, kept with the host
    std::string _pdbStream;  // never filled
};

}  // namespace Downloader
