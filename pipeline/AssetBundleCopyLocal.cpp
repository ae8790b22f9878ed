/*
 * Copies the content shipped in the package into the data folder, one fetch and one durable write
 * at a time. Run starts CopyFile, which awaits three routines in order: server configuration,
 * manifest, archives. The manifest routine fills the list of names and keeps the manifest text;
 * the archive routine consumes both, so it must come after. A failed write on either path sets one
 * shared flag, and CopyFile stores the finished preference only when that flag is still clear.
 */
#include "pipeline/AssetBundleCopyLocal.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>

#include "boot/TimerMgr.h"
#include "engine/core/DurableFile.h"
#include "engine/core/Log.h"
#include "engine/core/LogText.h"
#include "engine/core/Threads.h"
#include "engine/io/FileFetch.h"
#include "engine/io/Preferences.h"
#include "engine/runtime/Runtime.h"

namespace Downloader {

using Engine::Log;

namespace {

const std::string& W() { return Engine::Runtime::Current().platform().DataPath(); }
const std::string& P() { return Engine::Runtime::Current().platform().PackagePath(); }

std::shared_ptr<Engine::FileFetch> Fetch(const std::string& path) {
    return Engine::Runtime::Current().Service<Engine::FileFetcher>().Fetch(path);
}

// Bytes of an archive that its log line shows: archives are binary and can be large.
constexpr size_t LoggedArchiveBytes = 64;

}  // namespace

bool AssetBundleCopyLocal::HasWorkToDo() const {
    ENGINE_CHECK_MAIN_THREAD();
    if (Engine::Runtime::Current().Service<Engine::Preferences>().HasKey(strSaveCopyKey))
        return false;
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::path manifest = fs::path(P()) / "MD5" / "MD5Diff.json";
    // file_size reports a failure as the largest value, not 0, so the size test alone would let it
    // pass; the error code catches it.
    if (!fs::is_regular_file(manifest, error) || fs::file_size(manifest, error) == 0 || error)
        return false;
    // One regular file is enough; subfolders do not count. A folder that cannot be opened gives an
    // empty range, so the answer is false.
    for (const fs::directory_entry& entry :
         fs::directory_iterator(fs::path(P()) / "AssetBundles", error))
        if (entry.is_regular_file(error)) return true;
    return false;
}

void AssetBundleCopyLocal::Run(StageDone done) {
    ENGINE_CHECK_MAIN_THREAD();
    // Stored before either path starts, since both end in ReportDone, which calls it.
    _done = std::move(done);
    // Runs on later starts too, before the preference is looked at. An existing folder is no
    // error, and a failure is only logged.
    for (const char* folder : {"/MD5", "/AssetBundles"}) {
        std::error_code error;
        std::filesystem::create_directories(W() + folder, error);
        if (error) Log::Error("Cannot create the folder " + W() + folder + ": " + error.message());
    }
    if (!Engine::Runtime::Current().Service<Engine::Preferences>().HasKey(strSaveCopyKey)) {
        TimerMgr::Run(CopyFile());
        return;
    }
    TimerMgr::SetTimeout(_anchor.Bind(&AssetBundleCopyLocal::ReportDone), 0.1f, ownerTag());
}

Engine::Routine AssetBundleCopyLocal::CopyFile() {
    co_await TimerMgr::Run(ReadWriteStreamServerConfig());
    co_await TimerMgr::Run(ReadWriteStreamMD5Config());
    co_await TimerMgr::Run(ReadWriteStreamAssetBundle());
    // The end is reported whether or not writes failed. No await follows, so the preference is
    // settled in this same step.
    ReportDone();
    if (_writeFailed) {
        Log::Error(
            "The first-run copy could not write every file; it is tried again at the next start");
        co_return;
    }
    // Only failed writes hold this back: a missing source or a refused manifest still counts as a
    // finished copy.
    Engine::Runtime::Current().Service<Engine::Preferences>().SetInt(strSaveCopyKey, 1);
}

Engine::Routine AssetBundleCopyLocal::ReadWriteStreamServerConfig() {
    const std::string source = P() + "/ServerConfig.json";
    Log::Info("ReadWrite Stream ServerConfig " + source);
    auto fetch = Fetch(source);
    co_await fetch;
    // A reference obtained from the fetch, so Release comes after its last use.
    const std::string& text = fetch->Text();
    if (text.empty()) {
        Log::Error("ReadWrite Stream ServerConfig error.");
    } else if (Write(W() + "/ServerConfig.json", text)) {
        Log::Info("ReadWrite Stream ServerConfig:" + text);
    }
    fetch->Release();
}

Engine::Routine AssetBundleCopyLocal::ReadWriteStreamMD5Config() {
    const std::string source = P() + "/MD5/MD5Diff.json";
    Log::Info("ReadWrite Stream MD5Config " + source);
    auto fetch = Fetch(source);
    co_await fetch;
    const std::string& text = fetch->Text();
    if (text.empty()) {
        Log::Error("ReadWrite Stream MD5Config error.");
    } else if (auto read = ReadManifest(text); !read) {
        Log::Error("ReadWrite Stream MD5Config error. " + source + ": " + read.error() +
                   "; no archive is copied");
    } else {
        _streamMD5DiffConfig = std::move(*read);
        // Entries "a" and "b" queue six names: a, a.manifest, b, b.manifest and the two set files
        // below. A refused manifest queues none.
        for (const auto& entry : _streamMD5DiffConfig->AssetsBundleMD5List) {
            _streamCopyFileArray.push_back(entry.key);
            _streamCopyFileArray.push_back(entry.key + ".manifest");
        }
        _streamCopyFileArray.push_back("AssetBundles");
        _streamCopyFileArray.push_back("AssetBundles.manifest");
        _manifestText = text;  // written after the archives it lists
        Log::Info("ReadWrite Stream MD5Config:" + text);
    }
    fetch->Release();
}

Engine::Routine AssetBundleCopyLocal::ReadWriteStreamAssetBundle() {
    for (size_t i = 0; i < _streamCopyFileArray.size(); ++i) {
        const std::string name = _streamCopyFileArray[i];
        const std::string source = P() + "/AssetBundles/" + name;
        Log::Info("ReadWrite Stream AssetBunle " + source);
        auto fetch = Fetch(source);
        co_await fetch;
        auto content = std::make_shared<std::string>(fetch->TakeBytes());
        fetch->Release();
        if (content->empty()) {
            Log::Error("ReadWrite Stream AssetBunle error.");
            continue;
        }
        // A packaged archive may be large: its durable write runs on the background thread, and
        // the routine waits for it frame by frame, so no frame waits for the disk.
        const std::string copied =
            "ReadWrite Stream AssetBunle:" + Engine::Quoted(*content, LoggedArchiveBytes);
        // The job shares these values and captures no `this`, so it can finish even if the stage
        // ends this routine first.
        auto failure = std::make_shared<std::optional<std::string>>();
        auto written = std::make_shared<bool>(false);
        Engine::Runtime::Current().RunInBackground(
            [path = W() + "/AssetBundles/" + name, content, failure] {
                try {
                    Engine::WriteFileDurablyOrThrow(path, *content);
                } catch (const std::exception& error) {
                    *failure = error.what();
                }
                // clear() may keep the buffer, and the routine still holds the string; the swap
                // releases it here.
                std::string().swap(*content);  // freed here, not on the main thread
            },
            [written] { *written = true; });
        while (!*written) co_await Engine::NextFrame{};
        // One failed archive does not stop the others.
        if (*failure) {
            Log::Error("First-run copy: " + **failure);
            _writeFailed = true;
        } else {
            Log::Info(copied);
        }
    }
    if (!_manifestText.empty()) Write(W() + "/MD5/MD5Diff.json", _manifestText);
    co_await Engine::NextFrame{};
}

// The flag it sets is never cleared by a later success.
bool AssetBundleCopyLocal::Write(const std::string& path, const std::string& content) {
    try {
        WriteAssetBundleFile(path, content);
        return true;
    } catch (const std::exception& error) {
        Log::Error(std::string("First-run copy: ") + error.what());
        _writeFailed = true;
        return false;
    }
}

void AssetBundleCopyLocal::WriteAssetBundleFile(const std::string& folderPath,
                                                const std::string& content) {
    ENGINE_CHECK_MAIN_THREAD();
    std::lock_guard lock(_writeLock);
    Engine::WriteFileDurablyOrThrow(folderPath, content);
}

// Takes no lock itself: WriteAssetBundleFile locks the same mutex, which is not recursive.
void AssetBundleCopyLocal::WriteJsonFile(const std::string& folderPath,
                                         const std::string& content) {
    ENGINE_CHECK_MAIN_THREAD();
    WriteAssetBundleFile(folderPath, content);  // UTF-8 text is written as its bytes, no BOM
}

}  // namespace Downloader
