#include "scripthost/AppDomainMgr.h"

#include <sys/stat.h>

#include <condition_variable>
#include <mutex>
#include <optional>

#include "boot/ActionResource.h"
#include "boot/PlatformDefine.h"
#include "boot/SdkPFAction.h"
#include "engine/core/FileRead.h"
#include "engine/core/Json.h"
#include "engine/core/Log.h"
#include "engine/core/LogText.h"
#include "engine/core/Md5.h"
#include "engine/core/Threads.h"
#include "engine/io/FileFetch.h"
#include "engine/managed/ManagedDomain.h"
#include "engine/managed/ManagedScope.h"
#include "engine/runtime/Runtime.h"
#include "pipeline/AssetBundleLoader.h"
#include "pipeline/AssetBundleMD5.h"
#include "pipeline/AssetBundleMgr.h"
#include "pipeline/ExternalAssetBundleDownLoader.h"
#include "pipeline/MD5Diff.h"
#include "pipeline/Path.h"
#include "pipeline/SingleAssetBundleLoader.h"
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

std::optional<std::string> DigestIn(const MD5Diff& manifest, const std::string& abName) {
    for (const AssetsBundleMD5& entry : manifest.AssetsBundleMD5List)
        if (entry.key == abName) return entry.value;
    return std::nullopt;
}

std::optional<std::string> DigestInFile(const std::string& manifestPath,
                                        const std::string& abName) {
    Engine::FileRead read = Engine::ReadWholeFile(manifestPath);
    if (!read) return std::nullopt;
    auto manifest = ReadManifest(read.bytes());
    return manifest ? DigestIn(*manifest, abName) : std::nullopt;
}

// The digest the archive's own manifest gives: the one its download was checked against (the
// remote manifest, which becomes the local one), else the local manifest.
std::optional<std::string> ManifestDigest(const std::string& abName, bool external) {
    AssetBundleMgr& facade = AssetBundleMgr::Instance();
    if (external) {
        const auto& remote =
            ExternalAssetBundleDownLoader::Instance().GetExternalRemoteMd5DiffConfig();
        if (remote)
            if (auto digest = DigestIn(*remote, abName)) return digest;
        return facade.PathConfig()
                   ? DigestInFile(facade.PathConfig()->strLocalExternalMD5Path, abName)
                   : std::nullopt;
    }
    if (AssetBundleMD5* md5 = facade.Md5Config()) {
        if (auto digest = DigestIn(md5->ServerMD5DiffConfig(), abName)) return digest;
        if (auto digest = DigestIn(md5->LocalMd5DiffConfig(), abName)) return digest;
    }
    return facade.PathConfig() ? DigestInFile(facade.PathConfig()->strLocalMD5Path, abName)
                               : std::nullopt;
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

const std::string LogicArchiveName = "dll";
const std::string LogicObjectName = "Logic";

// What tells one state of a file from another without reading it: a file replaced, rewritten
// or touched has another inode, size or modification time.
struct FileStamp {
    bool present = false;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    std::int64_t modifiedNs = 0;
    friend bool operator==(const FileStamp&, const FileStamp&) = default;
};

FileStamp StampOf(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return {};
    return {.present = true,
            .inode = static_cast<std::uint64_t>(info.st_ino),
            .size = static_cast<std::int64_t>(info.st_size),
            .modifiedNs = static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 +
                          info.st_mtim.tv_nsec};
}

}  // namespace

// A digest made on the background thread: of an archive file as it was when the job started
// (`path`, `stamp`), or of the logic's bytes. The job fills `md5` or `problem` under `mutex` and
// sets `done`; `delivered` is main-thread only and set once the job's hand-over has reached the
// main thread (or the main thread has waited for the job).
struct AppDomainMgr::Digest {
    Digest(std::string file, FileStamp fileStamp) : path(std::move(file)), stamp(fileStamp) {}
    const std::string path;
    const FileStamp stamp;

    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;
    std::string md5;
    std::string problem;  // the read's failure, for the error line

    bool delivered = false;

    // Any thread.
    void Finish(std::string digest, std::string failure) {
        {
            std::lock_guard lock(mutex);
            md5 = std::move(digest);
            problem = std::move(failure);
            done = true;
        }
        ended.notify_all();
    }
    // Main thread: waits for the job, if it is still under way, and takes its result.
    void Wait() {
        std::unique_lock lock(mutex);
        ended.wait(lock, [this] { return done; });
        delivered = true;
    }
};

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

std::string AppDomainMgr::CheckedLogicArchive(const std::string& abName,
                                              SingleAssetBundleLoader& loader, bool& waited) {
    const bool external = AssetBundleMgr::Instance().ABLoader()->IsExternal(abName);
    const std::optional<std::string> expected = ManifestDigest(abName, external);
    if (!expected || !IsMd5Digest(*expected))
        return "the archive " + Engine::Quoted(abName) +
               " has no MD5 digest in its manifest, so the logic in it cannot be checked and is "
               "not run; publish the release with MD5 digests";
    std::shared_ptr<Digest> digest = DigestOf(loader.strABUrl);
    if (!digest->delivered) waited = true;
    digest->Wait();
    if (!digest->problem.empty())
        return "the archive file " + Engine::Quoted(loader.strABUrl) +
               " cannot be read to check the logic (" + digest->problem + ")";
    const std::string& actual = digest->md5;
    if (!std::equal(actual.begin(), actual.end(), expected->begin(), expected->end(),
                    [](char a, char b) { return std::tolower(a) == std::tolower(b); }))
        return "the archive file " + Engine::Quoted(loader.strABUrl) + " has the digest " + actual +
               " but its manifest says " + *expected +
               ", so the logic in it is not run; the file was changed after its download: "
               "delete it and start again to fetch it anew";
    return {};
}

std::shared_ptr<const Engine::TextAsset> AppDomainMgr::LogicOf(SingleAssetBundleLoader& loader,
                                                               bool& waited) {
    if (const LogicPrefetch* prefetch = PrefetchOf(loader); prefetch && prefetch->logic->IsDone())
        return prefetch->logic->As<Engine::TextAsset>();
    // Joins the object reader's read of it when one is under way, else reads it here.
    if (loader.State() == eAssetBundleState::Complete && loader.AssetBundleValue()) waited = true;
    return loader.LoadAssetBundleObj<Engine::TextAsset>(LogicObjectName);
}

void AppDomainMgr::PrefetchLogic() {
    ENGINE_CHECK_MAIN_THREAD();
    if (!_prefetching) {
        _onAssetBundleComplete = ActionResource::OnAssetBundleComplete.Subscribe(
            this, &AppDomainMgr::OnAssetBundleComplete);
        _prefetching = true;
    }
    if (AssetBundleLoader* registry = AssetBundleMgr::Instance().ABLoader())
        if (SingleAssetBundleLoader* loader =
                registry->FindSingleAssetBundleLoader(LogicArchiveName))
            Prefetch(*loader);
}

void AppDomainMgr::OnAssetBundleComplete(const std::string& strABName) {
    ENGINE_CHECK_MAIN_THREAD();
    if (strABName != LogicArchiveName) return;
    if (AssetBundleLoader* registry = AssetBundleMgr::Instance().ABLoader())
        if (SingleAssetBundleLoader* loader =
                registry->FindSingleAssetBundleLoader(LogicArchiveName))
            Prefetch(*loader);
}

const AppDomainMgr::LogicPrefetch* AppDomainMgr::PrefetchOf(
    const SingleAssetBundleLoader& loader) const {
    if (!_logicPrefetch || _logicPrefetch->loader != loader.ownerTag() ||
        !Engine::OwnerGroup::Alive(_logicPrefetch->loader))
        return nullptr;
    // The same archive, not one opened again at the same address, nor none after a release.
    const Engine::ContentArchive* archive = loader.AssetBundleValue().get();
    if (archive != _logicPrefetch->archiveAt || (archive && _logicPrefetch->archive.expired()))
        return nullptr;
    return &*_logicPrefetch;
}

void AppDomainMgr::Prefetch(SingleAssetBundleLoader& loader) {
    // Before its open has ended there is nothing to read yet; its completion comes back here.
    if (loader.State() != eAssetBundleState::Complete) return;
    if (!PrefetchOf(loader)) {
        auto load = loader.LoadAssetBundleObjAsync<Engine::TextAsset>(LogicObjectName);
        _logicPrefetch = LogicPrefetch{.loader = loader.ownerTag(),
                                       .archive = loader.AssetBundleValue(),
                                       .archiveAt = loader.AssetBundleValue().get(),
                                       .logic = load,
                                       .digest = nullptr};
        // Weak: a load that never completes (its loader gone) must not keep itself alive.
        load->OnComplete([host = _anchor.Ref(), weakLoad = std::weak_ptr(load)] {
            AppDomainMgr* self = host.Get();
            if (auto completed = weakLoad.lock(); self && completed) self->OnLogicLoaded(completed);
        });
    }
    DigestOf(loader.strABUrl);
}

const std::shared_ptr<AppDomainMgr::Digest>& AppDomainMgr::DigestOf(const std::string& path) {
    const FileStamp stamp = StampOf(path);
    if (_archiveDigest && _archiveDigest->path == path && _archiveDigest->stamp == stamp)
        return _archiveDigest;
    _archiveDigest = std::make_shared<Digest>(path, stamp);
    ++_digestsComputed;
    InBackground(_archiveDigest, [path] {
        Engine::FileRead read = Engine::ReadWholeFile(path);
        if (!read) return std::make_pair(std::string(), read.failure().Describe());
        return std::make_pair(Engine::Md5::Of(read.bytes()), std::string());
    });
    return _archiveDigest;
}

void AppDomainMgr::InBackground(const std::shared_ptr<Digest>& digest,
                                std::function<std::pair<std::string, std::string>()> compute) {
    // The job holds the digest only; the hand-over reaches it only while this host lives.
    Engine::Runtime::Current().RunInBackground(
        [digest, compute = std::move(compute)] {
            // A job that threw would never hand over, and the step would wait for ever.
            try {
                auto [md5, problem] = compute();
                digest->Finish(std::move(md5), std::move(problem));
            } catch (const std::exception& failure) {
                digest->Finish({}, failure.what());
            }
        },
        [digest, host = _anchor.Ref()] {
            if (host) digest->delivered = true;
        });
}

void AppDomainMgr::OnLogicLoaded(const std::shared_ptr<Engine::ObjectLoad>& load) {
    if (!_logicPrefetch || _logicPrefetch->logic != load) return;  // an earlier archive's
    auto logic = load->As<Engine::TextAsset>();
    if (!logic) return;
    // The image's name is made of this digest; the object is immutable, so the job may read it.
    _logicPrefetch->digest = std::make_shared<Digest>(std::string(), FileStamp{});
    InBackground(_logicPrefetch->digest,
                 [logic] { return std::make_pair(Engine::Md5::Of(logic->bytes), std::string()); });
}

bool AppDomainMgr::LogicReady() {
    ENGINE_CHECK_MAIN_THREAD();
    AssetBundleLoader* registry = AssetBundleMgr::Instance().ABLoader();
    if (!registry) return true;
    SingleAssetBundleLoader* loader = registry->FindSingleAssetBundleLoader(LogicArchiveName);
    if (!loader) return true;
    if (loader->State() != eAssetBundleState::Complete) return false;
    Prefetch(*loader);
    const LogicPrefetch* prefetch = PrefetchOf(*loader);
    if (!prefetch) return true;  // a loader on its way out: the call itself tells what is there
    if (!prefetch->logic->IsDone() || !_archiveDigest->delivered) return false;
    return !prefetch->logic->object() || (prefetch->digest && prefetch->digest->delivered);
}

void AppDomainMgr::AndroidLoadHotLogicAssembly(StageDone done) {
    ENGINE_CHECK_MAIN_THREAD();
    const std::string& abName = LogicArchiveName;
    AssetBundleLoader* registry = AssetBundleMgr::Instance().ABLoader();
    if (!registry) {
        Engine::Log::Error(PlatformDefine::TAG_AND +
                           "AndroidLoadHotLogicAssembly: the archives have not been loaded");
        return;
    }
    SingleAssetBundleLoader* loader = registry->GetSingleAssetBundleLoaderByName(abName);
    if (!loader) return;  // the look-up has written its error line
    bool waited = false;
    std::string problem = CheckedLogicArchive(abName, *loader, waited);
    std::shared_ptr<const Engine::TextAsset> logic;
    if (problem.empty()) logic = LogicOf(*loader, waited);
    std::string digest;  // of the logic's bytes, which names its image
    if (logic) {
        if (const LogicPrefetch* prefetch = PrefetchOf(*loader);
            prefetch && prefetch->digest && prefetch->logic->object() == logic) {
            if (!prefetch->digest->delivered) waited = true;
            prefetch->digest->Wait();
            digest = prefetch->digest->md5;
        }
        if (digest.empty()) {  // not read ahead, or its job failed
            waited = true;
            digest = Engine::Md5::Of(logic->bytes);
        }
    }
    _callsThatWaited += waited;
    if (!problem.empty()) {
        Engine::Log::Error(PlatformDefine::TAG_AND + "AndroidLoadHotLogicAssembly: " + problem);
        return;
    }
    if (!logic)
        throw std::runtime_error(
            PlatformDefine::TAG_AND +
            "AndroidLoadHotLogicAssembly: the archive \"dll\" has no text asset \"Logic\"");
    LoadLogic(std::shared_ptr<const std::string>(logic, &logic->bytes), digest, done);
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
    std::string pdbBytes = pdb->Bytes();  // read, and not used
    pdb->Release();

    Instance().LoadLogicAssembly(std::move(dllBytes), std::move(pdbBytes));
}

void AppDomainMgr::LoadLogicAssembly(std::string dllBytes, std::string /*pdbBytes*/) {
    ENGINE_CHECK_MAIN_THREAD();
    const std::string digest = Engine::Md5::Of(dllBytes);
    LoadLogic(std::make_shared<const std::string>(std::move(dllBytes)), digest,
              Main::DoneOf(eGameStep::AppDomainInital));
}

void AppDomainMgr::LoadLogic(std::shared_ptr<const std::string> dllBytes, const std::string& digest,
                             const StageDone& done) {
    ManagedFace::Start(RuntimeSettings());
    // The logic's own threads reach this runtime's main thread through it, until it ends.
    Engine::Runtime::Current().Service<MainThreadPost>();
    // The domain before goes first, with everything the logic registered through it.
    _appdomain.reset();
    _appdomain = std::make_unique<ScriptDomain>("logic-" + digest);
    _dllStream = std::move(dllBytes);
    _MonoImage* image = nullptr;
    try {
        image = _appdomain->managed().Load(*_dllStream, "logic-" + digest + ".dll");
    } catch (const Engine::ManagedError& error) {
        _appdomain.reset();
        throw std::runtime_error(
            PlatformDefine::TAG_AND +
            "LoadLogicAssembly: the logic assembly was refused: " + error.what());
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
