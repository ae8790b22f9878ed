#include "scripthost/LogicPrefetch.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "boot/ActionResource.h"
#include "engine/core/FileRead.h"
#include "engine/core/Log.h"
#include "engine/core/LogText.h"
#include "engine/core/Md5.h"
#include "engine/core/Threads.h"
#include "engine/runtime/Runtime.h"
#include "pipeline/AssetBundleLoader.h"
#include "pipeline/AssetBundleMD5.h"
#include "pipeline/AssetBundleMgr.h"
#include "pipeline/ExternalAssetBundleDownLoader.h"
#include "pipeline/MD5Diff.h"
#include "pipeline/SingleAssetBundleLoader.h"

namespace Downloader {
namespace {

// The digest the pipeline gives the archive: the manifest stage's for the main set, the
// external check's for the external set, as each parsed them.
std::optional<std::string> ExpectedDigest(const AssetBundleLoader& registry,
                                          const std::string& abName) {
    if (registry.IsExternal(abName))
        return ExternalAssetBundleDownLoader::Instance().ExpectedDigestOf(abName);
    const AssetBundleMD5* md5 = AssetBundleMgr::Instance().Md5Config();
    return md5 ? md5->ExpectedDigestOf(abName) : std::nullopt;
}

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
struct LogicPrefetch::Digest {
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

void LogicPrefetch::Start() {
    ENGINE_CHECK_MAIN_THREAD();
    if (_local) return;  // nothing of the archive is run, so nothing of it is read
    if (!_started) {
        _onAssetBundleComplete = ActionResource::OnAssetBundleComplete.Subscribe(
            this, &LogicPrefetch::OnAssetBundleComplete);
        _started = true;
    }
    if (AssetBundleLoader* registry = AssetBundleMgr::Instance().ABLoader())
        if (SingleAssetBundleLoader* loader = registry->FindSingleAssetBundleLoader(ArchiveName))
            Prefetch(*loader);
}

void LogicPrefetch::OnAssetBundleComplete(const std::string& strABName) {
    ENGINE_CHECK_MAIN_THREAD();
    if (strABName != ArchiveName) return;
    if (AssetBundleLoader* registry = AssetBundleMgr::Instance().ABLoader())
        if (SingleAssetBundleLoader* loader = registry->FindSingleAssetBundleLoader(ArchiveName))
            Prefetch(*loader);
}

const LogicPrefetch::ObjectRead* LogicPrefetch::ReadOf(
    const SingleAssetBundleLoader& loader) const {
    if (!_read || _read->loader != loader.ownerTag() || !Engine::OwnerGroup::Alive(_read->loader))
        return nullptr;
    // The same archive, not one opened again at the same address, nor none after a release.
    const Engine::ContentArchive* archive = loader.AssetBundleValue().get();
    if (archive != _read->archiveAt || (archive && _read->archive.expired())) return nullptr;
    return &*_read;
}

void LogicPrefetch::Prefetch(SingleAssetBundleLoader& loader) {
    // Before its open has ended there is nothing to read yet; its completion comes back here.
    if (loader.State() != eAssetBundleState::Complete) return;
    if (!ReadOf(loader)) {
        auto load = loader.LoadAssetBundleObjAsync<Engine::TextAsset>(ObjectName);
        _read =
            ObjectRead{.loader = loader.ownerTag(),
                       .archive = loader.AssetBundleValue(),
                       .archiveAt = loader.AssetBundleValue().get(),
                       .logic = load,
                       .symbols = loader.LoadAssetBundleObjAsync<Engine::TextAsset>(SymbolsName),
                       .digest = nullptr};
        // Weak: a load that never completes (its loader gone) must not keep itself alive.
        load->OnComplete([prefetch = _anchor.Ref(), weakLoad = std::weak_ptr(load)] {
            LogicPrefetch* self = prefetch.Get();
            if (auto completed = weakLoad.lock(); self && completed) self->OnLogicLoaded(completed);
        });
    }
    DigestOf(loader.strABUrl);
}

const std::shared_ptr<LogicPrefetch::Digest>& LogicPrefetch::DigestOf(const std::string& path) {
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

void LogicPrefetch::InBackground(const std::shared_ptr<Digest>& digest,
                                 std::function<std::pair<std::string, std::string>()> compute) {
    // The job holds the digest only; the hand-over reaches it only while this prefetch lives.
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
        [digest, prefetch = _anchor.Ref()] {
            if (prefetch) digest->delivered = true;
        });
}

void LogicPrefetch::OnLogicLoaded(const std::shared_ptr<Engine::ObjectLoad>& load) {
    if (!_read || _read->logic != load) return;  // an earlier archive's
    auto logic = load->As<Engine::TextAsset>();
    if (!logic) return;
    // The image's name is made of this digest; the object is immutable, so the job may read it.
    _read->digest = std::make_shared<Digest>(std::string(), FileStamp{});
    InBackground(_read->digest,
                 [logic] { return std::make_pair(Engine::Md5::Of(logic->bytes), std::string()); });
}

bool LogicPrefetch::Ready() {
    ENGINE_CHECK_MAIN_THREAD();
    if (_local) return true;
    AssetBundleLoader* registry = AssetBundleMgr::Instance().ABLoader();
    if (!registry) return true;
    SingleAssetBundleLoader* loader = registry->FindSingleAssetBundleLoader(ArchiveName);
    if (!loader) return true;
    if (loader->State() != eAssetBundleState::Complete) return false;
    Prefetch(*loader);
    const ObjectRead* read = ReadOf(*loader);
    if (!read) return true;  // a loader on its way out: the step itself tells what is there
    if (!read->logic->IsDone() || !read->symbols->IsDone() || !_archiveDigest->delivered)
        return false;
    return !read->logic->object() || (read->digest && read->digest->delivered);
}

std::string LogicPrefetch::CheckArchive(SingleAssetBundleLoader& loader, bool& waited,
                                        std::string& damage) {
    const std::string abName = ArchiveName;
    AssetBundleLoader* registry = AssetBundleMgr::Instance().ABLoader();
    const std::optional<std::string> expected =
        registry ? ExpectedDigest(*registry, abName) : std::nullopt;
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
                    [](char a, char b) { return std::tolower(a) == std::tolower(b); })) {
        damage = "the archive file " + Engine::Quoted(loader.strABUrl) + " has the digest " +
                 actual + " but its manifest says " + *expected;
        return damage +
               ", so the logic in it is not run; the file was changed after its download: "
               "delete it and start again to fetch it anew";
    }
    return {};
}

std::shared_ptr<const Engine::TextAsset> LogicPrefetch::LogicOf(SingleAssetBundleLoader& loader,
                                                                bool& waited) {
    if (const ObjectRead* read = ReadOf(loader); read && read->logic->IsDone())
        return read->logic->As<Engine::TextAsset>();
    // Joins the object reader's read of it when one is under way, else reads it here.
    if (loader.State() == eAssetBundleState::Complete && loader.AssetBundleValue()) waited = true;
    return loader.LoadAssetBundleObj<Engine::TextAsset>(ObjectName);
}

LogicPrefetch::Checked LogicPrefetch::CheckedLogic(SingleAssetBundleLoader& loader) {
    ENGINE_CHECK_MAIN_THREAD();
    bool waited = false;
    Checked checked;
    checked.problem = CheckArchive(loader, waited, checked.damage);
    if (checked.problem.empty()) checked.logic = LogicOf(loader, waited);
    if (checked.logic) {
        const ObjectRead* read = ReadOf(loader);
        if (read && read->symbols->IsDone()) {
            checked.symbols = read->symbols->As<Engine::TextAsset>();
        } else {
            waited = true;
            checked.symbols = loader.LoadAssetBundleObj<Engine::TextAsset>(SymbolsName);
        }
    }
    if (checked.logic) {
        if (const ObjectRead* read = ReadOf(loader);
            read && read->digest && read->logic->object() == checked.logic) {
            if (!read->digest->delivered) waited = true;
            read->digest->Wait();
            checked.digest = read->digest->md5;
        }
        if (checked.digest.empty()) {  // not read ahead, or its job failed
            waited = true;
            checked.digest = Engine::Md5::Of(checked.logic->bytes);
        }
    }
    _callsThatWaited += waited;
    return checked;
}

void LogicPrefetch::UseLocal(std::filesystem::path dll) { _local = std::move(dll); }

std::optional<std::filesystem::path> LogicPrefetch::LocalSymbols(const std::filesystem::path& dll) {
    // mcs writes Logic.dll.mdb; the compilers of portable PDBs write Logic.pdb.
    std::filesystem::path mdb = dll;
    mdb += ".mdb";
    std::filesystem::path pdb = dll;
    pdb.replace_extension(".pdb");
    std::error_code error;
    for (const std::filesystem::path& candidate : {mdb, pdb})
        if (std::filesystem::is_regular_file(candidate, error)) return candidate;
    return std::nullopt;
}

LogicPrefetch::Checked LogicPrefetch::LocalLogic() const {
    ENGINE_CHECK_MAIN_THREAD();
    Checked checked;
    if (!_local) {
        checked.problem = "no local logic was given";
        return checked;
    }
    Engine::FileRead dll = Engine::ReadWholeFile(*_local);
    if (!dll) {
        checked.problem = "the local logic " + Engine::Quoted(_local->string()) +
                          " (--logic) cannot be read (" + dll.failure().Describe() +
                          "); build it, or give the path of the Logic.dll you built";
        return checked;
    }
    checked.digest = Engine::Md5::Of(dll.bytes());
    checked.logic = std::make_shared<const Engine::TextAsset>(ObjectName, std::move(dll).bytes());
    if (auto symbols = LocalSymbols(*_local)) {
        // Symbols that cannot be read cost the stack traces their lines, not the run.
        if (Engine::FileRead read = Engine::ReadWholeFile(*symbols))
            checked.symbols =
                std::make_shared<const Engine::TextAsset>(SymbolsName, std::move(read).bytes());
        else
            Engine::Log::Error("the symbols " + Engine::Quoted(symbols->string()) +
                               " of the local logic cannot be read (" + read.failure().Describe() +
                               "); its stack traces have no lines");
    }
    return checked;
}

}  // namespace Downloader
