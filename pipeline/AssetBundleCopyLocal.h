#pragma once
// The first-run copy: once per installation, copies the content shipped in the package (P) into
// the writable folder (W) — the packaged ServerConfig.json, every archive of the packaged
// manifest with its ".manifest" companion, the archive-set files, and the manifest itself — so
// that the first update downloads only what changed on the server. The preference
// "CopeFileSuccess" records a finished copy; later starts skip it and report their end after
// 0.1 s (the boot driver then raises GetServerConfig).
//
// The boot's road enters here only when HasWorkToDo says so: the package holds a manifest and
// archives (what `hotboot publish --package` writes) and no earlier start has copied them. A
// package without them, and every later start, enters at the server configuration.
//
// Nothing is left half-done under a final name: every file is written atomically (temp file,
// flush, rename), and the packaged manifest is written to W only after the archives it lists
// have been copied, so W's manifest never vouches for an archive that is not there. A source
// that is missing or empty is logged and skipped; a destination that cannot be written is logged
// and leaves the flag unset, so the copy is tried again at the next start. A packaged manifest
// that is not valid (bad JSON, an archive name that is not a plain file name, a repeated name)
// is treated as missing. Main thread only; the routines run on the timer service and end with
// the stage.
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "boot/Main.h"
#include "engine/core/Routine.h"
#include "engine/core/WeakAnchor.h"
#include "pipeline/MD5Diff.h"

namespace Downloader {

class AssetBundleCopyLocal {
public:
    // Reports its end to `done`, once the copy is finished or, when it is done already, 0.1 s on.
    void Run(StageDone done = Main::DoneOf(eGameStep::CopyStreamFile));

    // True when the package folder holds a non-empty MD5/MD5Diff.json and at least one file in
    // AssetBundles, and the preference "CopeFileSuccess" is not stored. Reads only the folders'
    // entries (a few file-system calls).
    bool HasWorkToDo() const;

    Engine::Routine CopyFile();
    Engine::Routine ReadWriteStreamServerConfig();
    Engine::Routine ReadWriteStreamMD5Config();
    Engine::Routine ReadWriteStreamAssetBundle();

    // Write `content` as the whole file `folderPath` (a file path), atomically, under the
    // write lock. Throw std::runtime_error naming the file when they cannot.
    void WriteAssetBundleFile(const std::string& folderPath, const std::string& content);
    void WriteJsonFile(const std::string& folderPath, const std::string& content);

    const std::vector<std::string>& StreamCopyFileArray() const { return _streamCopyFileArray; }

    void Destroy() {}

    // Its member routines and its timer end with it.
    Engine::OwnerId ownerTag() const { return _anchor.ownerTag(); }
    // Makes the stage inert at once (the facade replaces it): its routines and timers end and
    // its callbacks do nothing any more; its memory stays until the facade lets it go.
    void Retire() { _anchor.Retire(); }

private:
    // Writes and logs a failure instead of throwing; false when it failed.
    bool Write(const std::string& path, const std::string& content);
    void ReportDone() { _done(eStageOutcome::Done); }

    std::optional<MD5Diff> _streamMD5DiffConfig;
    std::vector<std::string> _streamCopyFileArray;
    std::mutex _writeLock;
    std::string strSaveCopyKey = "CopeFileSuccess";

    std::string _manifestText;  // written to W once the archives are in place
    bool _writeFailed = false;
    StageDone _done = Main::DoneOf(eGameStep::CopyStreamFile);
    Engine::WeakAnchor<AssetBundleCopyLocal> _anchor{this};
};

}  // namespace Downloader
