#include "scripthost/AppDomainMgr.h"

#include <optional>
#include <stdexcept>
#include <string_view>
#include <tuple>

#include "boot/PlatformDefine.h"
#include "boot/SdkPFAction.h"
#include "engine/core/Json.h"
#include "engine/core/Log.h"
#include "engine/core/Md5.h"
#include "engine/core/Threads.h"
#include "engine/io/FileFetch.h"
#include "engine/managed/AssemblyReferences.h"
#include "engine/managed/ManagedDomain.h"
#include "engine/managed/ManagedScope.h"
#include "engine/runtime/Runtime.h"
#include "pipeline/AssetBundleDownLoad.h"
#include "pipeline/AssetBundleLoader.h"
#include "pipeline/AssetBundleMgr.h"
#include "scripthost/LogicPrefetch.h"
#include "scripthost/MainThreadPost.h"
#include "scripthost/ManagedFace.h"

namespace Downloader {
namespace {

using Platform::And::eSdkHandleCode;
using Platform::And::PlatformDefine;
using Platform::And::SdkPFAction;

Engine::ManagedRuntimeSettings& RuntimeSettings() {
    static Engine::ManagedRuntimeSettings settings;
    return settings;
}

std::string GameInitResultRecord() {
    const std::string action = "4";
    Engine::Json::Value record = Engine::Json::Value::Object();
    record.Add(PlatformDefine::PHYLUM,
               Engine::Json::Value::String(PlatformDefine::game_init_result_num));
    record.Add(PlatformDefine::EXTEND_ACTION,
               Engine::Json::Value::String(PlatformDefine::game_init_result));
    record.Add(PlatformDefine::ACTION, Engine::Json::Value::String(action));
    return Engine::Json::Write(record);
}

std::shared_ptr<Engine::FileFetch> Fetch(const std::string& url) {
    return Engine::Runtime::Current().Service<Engine::FileFetcher>().Fetch(url);
}

// The symbols' own bytes, kept with their text asset.
std::shared_ptr<const std::string> SymbolsOf(const LogicPrefetch::Checked& checked) {
    if (!checked.symbols) return nullptr;
    return std::shared_ptr<const std::string>(checked.symbols, &checked.symbols->bytes);
}

// Symbols that were handed over and not used cost the stack traces their lines: one line says so.
void ReportSymbols(Engine::ManagedDomain::Symbols outcome) {
    using Symbols = Engine::ManagedDomain::Symbols;
    if (outcome == Symbols::NotSymbols)
        Engine::Log::Error(PlatformDefine::TAG_AND +
                           "LoadLogicAssembly: the logic's symbols are neither Mono's .mdb nor a "
                           "portable PDB, so its stack traces have no lines; publish the "
                           "Logic.dll.mdb that mcs -debug writes beside Logic.dll");
    else if (outcome == Symbols::OtherBuild)
        Engine::Log::Error(PlatformDefine::TAG_AND +
                           "LoadLogicAssembly: the logic's symbols are those of another build of "
                           "it, so its stack traces have no lines; publish the Logic.dll.mdb that "
                           "was written with this Logic.dll");
}

// Empty when `logic` may run against the face in its domain; otherwise why not, as the error
// line's text. The face's major.minor moves with the project; its build and revision are a
// digest of its sources, which orders nothing, so a face of the same major.minor is checked
// member by member only.
std::string FaceRefusal(_MonoImage* logic) {
    ScriptDomain* domain = ScriptDomain::Current();
    _MonoImage* face = domain ? domain->face() : nullptr;
    if (!face) return "the domain has no managed face to check the logic against";
    const std::string faceName = ManagedFace::AssemblyName;
    const std::optional<Engine::AssemblyVersion> carried = Engine::VersionOf(face);
    const std::optional<Engine::AssemblyVersion> wanted =
        Engine::ReferencedVersion(logic, faceName);
    const std::string carriedText = carried ? carried->Text() : "?";
    if (carried && wanted &&
        std::tie(wanted->major, wanted->minor) > std::tie(carried->major, carried->minor))
        return "the logic was built against " + faceName + ".dll " + wanted->Text() +
               ", newer than the " + faceName + ".dll " + carriedText +
               " this program carries, so it is not run; build the logic against this program's " +
               faceName + ".dll, or run the hotboot it was built for";
    if (auto missing = Engine::FirstMissingReference(logic, faceName, face))
        return "the logic uses the " + *missing + ", which this program's " + faceName + ".dll " +
               carriedText + " lacks (the logic was built against " + faceName + ".dll " +
               (wanted ? wanted->Text() : std::string("?")) +
               "), so it is not run; build the logic against this program's " + faceName +
               ".dll, or run the hotboot it was built for";
    return {};
}

}  // namespace

AppDomainMgr& AppDomainMgr::Instance() {
    if (!_instance) _instance = new AppDomainMgr();
    return *_instance;
}

void AppDomainMgr::DestroyInstance() {
    delete _instance;
    _instance = nullptr;
}

void AppDomainMgr::SetRuntimeSettings(Engine::ManagedRuntimeSettings settings) {
    RuntimeSettings() = std::move(settings);
}

void AppDomainMgr::AndroidLoadHotLogicAssembly(LogicPrefetch& logic, const StageDone& done) {
    ENGINE_CHECK_MAIN_THREAD();
    if (logic.local()) {
        // The developer's own file, by their explicit choice: no archive, manifest or signature
        // stands behind it (the run said so at its start).
        LogicPrefetch::Checked local = logic.LocalLogic();
        if (!local.problem.empty()) {
            Engine::Log::Error(PlatformDefine::TAG_AND +
                               "AndroidLoadHotLogicAssembly: " + local.problem);
            return;
        }
        LoadLogic(std::shared_ptr<const std::string>(local.logic, &local.logic->bytes),
                  local.digest, SymbolsOf(local), done);
        return;
    }
    AssetBundleLoader* registry = AssetBundleMgr::Instance().ABLoader();
    if (!registry) {
        Engine::Log::Error(PlatformDefine::TAG_AND +
                           "AndroidLoadHotLogicAssembly: the archives have not been loaded");
        return;
    }
    SingleAssetBundleLoader* loader =
        registry->GetSingleAssetBundleLoaderByName(LogicPrefetch::ArchiveName);
    if (!loader) return;  // the look-up has written its error line
    LogicPrefetch::Checked checked = logic.CheckedLogic(*loader);
    if (!checked.damage.empty() && !_repairTried &&
        !registry->IsExternal(LogicPrefetch::ArchiveName)) {
        RepairLogicArchive(checked.damage, done);
        return;
    }
    if (!checked.problem.empty()) {
        Engine::Log::Error(PlatformDefine::TAG_AND +
                           "AndroidLoadHotLogicAssembly: " + checked.problem);
        return;
    }
    if (!checked.logic)
        throw std::runtime_error(
            PlatformDefine::TAG_AND +
            "AndroidLoadHotLogicAssembly: the archive \"dll\" has no text asset \"Logic\"");
    LoadLogic(std::shared_ptr<const std::string>(checked.logic, &checked.logic->bytes),
              checked.digest, SymbolsOf(checked), done);
}

void AppDomainMgr::RepairLogicArchive(const std::string& damage, const StageDone& done) {
    _repairTried = true;
    Engine::Log::Error(PlatformDefine::TAG_AND + "AndroidLoadHotLogicAssembly: " + damage +
                       ", so it is deleted and fetched again before the logic runs");
    AssetBundleDownLoad* download = AssetBundleMgr::Instance().DownLoad();
    if (!download) {
        Engine::Log::Error(PlatformDefine::TAG_AND +
                           "AndroidLoadHotLogicAssembly: the archive \"dll\" cannot be fetched "
                           "again (the resource facade has no download stage); the logic is not "
                           "run");
        return;
    }
    // Both callbacks end with the stages that hold them; `done` reaches the driver by step.
    download->RepairArchive(LogicPrefetch::ArchiveName, [done](const std::string& failure) {
        if (!failure.empty()) {
            // The repair ends early only when the server sends the wrong bytes again (or no
            // download task is free); its own line names which.
            Engine::Log::Error(PlatformDefine::TAG_AND +
                               "AndroidLoadHotLogicAssembly: the archive \"dll\" could not be "
                               "fetched again (" +
                               failure +
                               "), so the logic is not run; when the server sent the wrong bytes "
                               "again, its copy of the release is damaged: publish the release "
                               "again");
            return;
        }
        AssetBundleLoader* registry = AssetBundleMgr::Instance().ABLoader();
        if (!registry || !registry->Reopen(LogicPrefetch::ArchiveName,
                                           [done] { done(eStageOutcome::Repaired); }))
            Engine::Log::Error(PlatformDefine::TAG_AND +
                               "AndroidLoadHotLogicAssembly: the archive \"dll\" was fetched "
                               "again but its registry is gone; the logic is not run");
    });
}

void AppDomainMgr::AndroidLoadHotLogicAssembly(const StageDone& done) {
    LogicPrefetch unstarted;
    AndroidLoadHotLogicAssembly(unstarted, done);
}

void AppDomainMgr::Initial() { AndroidLoadHotLogicAssembly(); }

Engine::Routine AppDomainMgr::LoadHotLogicAssembly() {
    const std::string packaged = Engine::Runtime::Current().platform().PackagePath();
    auto dll = Fetch("file://" + packaged + "/DLL/Logic.dll");
    while (!dll->IsDone()) co_await Engine::NextFrame{};
    if (!dll->Error().empty()) Engine::Log::Error(dll->Error());
    std::string dllBytes = dll->Bytes();
    dll->Release();

    auto pdb = Fetch("file://" + packaged + "/DLL/Logic.pdb");
    while (!pdb->IsDone()) co_await Engine::NextFrame{};
    if (!pdb->Error().empty()) Engine::Log::Error(pdb->Error());
    std::string pdbBytes = pdb->Bytes();
    pdb->Release();

    Instance().LoadLogicAssembly(std::move(dllBytes), std::move(pdbBytes));
}

void AppDomainMgr::LoadLogicAssembly(std::string dllBytes, std::string pdbBytes) {
    ENGINE_CHECK_MAIN_THREAD();
    const std::string digest = Engine::Md5::Of(dllBytes);
    LoadLogic(std::make_shared<const std::string>(std::move(dllBytes)), digest,
              pdbBytes.empty() ? nullptr : std::make_shared<const std::string>(std::move(pdbBytes)),
              Main::DoneOf(eGameStep::AppDomainInital));
}

void AppDomainMgr::LoadLogic(std::shared_ptr<const std::string> dllBytes, const std::string& digest,
                             std::shared_ptr<const std::string> symbols, const StageDone& done) {
    ManagedFace::Start(RuntimeSettings());
    // The logic's own threads reach this runtime's main thread through it, until it ends.
    Engine::Runtime::Current().Service<MainThreadPost>();
    // The domain before goes first, with everything the logic registered through it.
    _appdomain.reset();
    _appdomain = std::make_unique<ScriptDomain>("logic-" + digest);
    _dllStream = std::move(dllBytes);
    _pdbStream = std::move(symbols);
    _MonoImage* image = nullptr;
    try {
        const auto loaded = _appdomain->managed().Load(
            *_dllStream, "logic-" + digest + ".dll", _pdbStream ? *_pdbStream : std::string_view());
        image = loaded.image;
        ReportSymbols(loaded.symbols);
    } catch (const Engine::ManagedError& error) {
        _appdomain.reset();
        throw std::runtime_error(
            PlatformDefine::TAG_AND +
            "LoadLogicAssembly: the logic assembly was refused: " + error.what());
    }
    // A logic built against another face than the one this program carries is refused before
    // any of it runs: Mono would only find a missing member when the code that uses it first
    // runs. It is the same bytes on every attempt, so the boot rests here with the one line.
    if (std::string refusal = FaceRefusal(image); !refusal.empty()) {
        _appdomain.reset();
        Engine::Log::Error(PlatformDefine::TAG_AND + "LoadLogicAssembly: " + refusal);
        return;
    }
    _appdomain->SetLogic(image);
    InitializeInterpreter();

    if (_MonoMethod* entry =
            Engine::ManagedDomain::FindMethod(image, "Logic", "LogicMain", "LoginMainInitial", 0)) {
        std::optional<std::string> failure;
        {
            Engine::ManagedScope scope;
            failure = Engine::ManagedDomain::Invoke(entry, nullptr, nullptr);
        }
        if (failure) {
            // The attempt ends here; the next one starts from a fresh domain.
            _appdomain.reset();
            throw std::runtime_error(
                PlatformDefine::TAG_AND +
                "LoadLogicAssembly: Logic.LogicMain.LoginMainInitial failed: " + OneLine(*failure));
        }
    } else {
        Engine::Log::Error(PlatformDefine::TAG_AND +
                           "LoadLogicAssembly: the logic has no static method "
                           "Logic.LogicMain.LoginMainInitial() without parameters, so nothing of "
                           "it runs; the boot goes on to GamingLoop");
    }

    done(eStageOutcome::Done);
    if (SdkPFAction::OnHandleSDK.HasSubscribers())
        SdkPFAction::OnHandleSDK.Raise(eSdkHandleCode::CODE_UserExtData, GameInitResultRecord());
}

void AppDomainMgr::InitializeInterpreter() {
    ENGINE_CHECK_MAIN_THREAD();
    // Mono needs no registrations of its own for delegates, value types or iterators: the face
    // (served to the domain by name) brings the hubs, the timer service, routines, the value
    // types and the engine's types, and its internal calls are registered with the runtime. What
    // is left is to make sure the domain reaches the face before the logic's first call.
    if (!_appdomain || !_appdomain->face())
        throw std::logic_error("InitializeInterpreter needs a loaded domain");
}

}  // namespace Downloader
