#pragma once
// One download: where to fetch a file and where to store it, and — for archives that the
// manifest lists with an MD5 digest — the digest the stored file must have.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/WeakAnchor.h"
#include "pipeline/MD5Diff.h"
#include "pipeline/Path.h"

namespace Downloader {

// The archive-set file, last of every download list; nothing in the client reads it.
inline constexpr const char* SetFileName = "AssetBundles";

struct AssetBundlePath {
    std::string strWebPath;    // absolute URL
    std::string strLocalPath;  // absolute path; its folder must exist
    // The MD5 digest from the remote manifest. Companions, the archive-set file and archives whose
    // manifest value is no MD5 digest have none and rely on the HTTP status alone.
    std::optional<std::string> expectedMd5{};
    // The archive's length from the remote manifest, when it gives one: counted in the list's
    // total before its answer arrives (DownLoadTask::bytes) and in the bytes still to fetch that
    // the free-space check and the size question count (ReplaceArchives). Advisory: the digest
    // checks the file.
    std::optional<uint64_t> expectedSize{};
    // Set by a caller that looked off the main thread (ReplaceArchives): a part of this file kept
    // from an earlier run lies beside it, so its first attempt looks for a resume (a file with a
    // digest) or removes it. Retries within a run always look. Left false, the first attempt
    // takes it that there is none.
    bool mayHaveKeptPart = false;
    // A companion or the set file: small text, held to the text limit rather than an archive's.
    bool textFile = false;
    // The file is already in place and proven (MarkFilesInPlace), with this size: it is neither
    // deleted nor fetched, and the list counts it as done from its start.
    std::optional<uint64_t> alreadyStored{};
};

// The downloads of a list of archive names, as the update and the external set fetch them:
// archive, companion (name + ".manifest", a text file), archive, companion ..., from the remote
// "<resurl>/<version>/AssetBundles/" to W/AssetBundles/, each archive with the digest `remote`
// gives it. Writes one error line for each archive that `remote` lists with a value that is no
// MD5 digest (it is then stored unchecked); ReplaceArchives announces the pairs. Any thread:
// `path` is the caller's copy of the paths (main thread: the facade's, in the overload below).
std::vector<AssetBundlePath> PrepareArchiveDownloads(const Path& path,
                                                     const std::vector<std::string>& names,
                                                     const MD5Diff& remote);
std::vector<AssetBundlePath> PrepareArchiveDownloads(const std::vector<std::string>& names,
                                                     const MD5Diff& remote);

class DownLoadTask;

// Replaces the archives of `pairs` without a moment in which a local manifest vouches for a file
// in flux. Off the main thread, in this order: builds the pairs (`buildPairs`, for a list too
// long to build within a frame: it must touch nothing of the main thread's), writes one
// "Down load Bundle Path:" line per pair
// (unless told not to: a retry of the replacement), refuses archive folders that are links
// (RefuseLinkedFolder), runs `rewriteManifest` (when given: the local
// manifest without the entries of the list) and deletes the old local file of every pair (but
// those already in place, which are not announced either); then,
// on the main thread in a later frame, starts `task` on the pairs with `progress` as its
// progress handler (its failure handler clears the task). A rewrite that fails (throws) deletes
// nothing and starts nothing: it is logged and the whole replacement is tried again on the task's
// retry schedule (RetryBackoff), without limit, like every other failure of an update. Before
// the start, the free space of the archives' file system (DownLoadSettings::freeBytes) must hold
// the bytes still to fetch (the pairs' expected sizes less the parts kept) and the settings'
// margin: when it does not, nothing is fetched, the player is shown at once how much to free,
// and the check runs again on the schedule or on the player's Retry. Then, when the task was told
// to ask above a size (DownLoadTask::AskBeforeStartAbove) and more is still to fetch, the player
// is asked (DownLoadManager::Ask) and the list starts only on Yes.
// Once `task` is gone or aborted (its stage was replaced), nothing more of this happens: no retry,
// no start, and no further rewrite. `failed`, when given, hears the reason of a list that ends
// without its files (only a task told to end on a wrong digest does), on the main thread.
enum class Announce { Yes, No };
using PairsBuilder = std::function<std::vector<AssetBundlePath>()>;
using ListFailed = std::function<void(const std::string& reason)>;
void ReplaceArchives(const std::function<void()>& rewriteManifest, PairsBuilder buildPairs,
                     Engine::WeakRef<DownLoadTask> task, std::function<void(float)> progress,
                     Announce announcePairs = Announce::Yes, ListFailed failed = {});
void ReplaceArchives(const std::function<void()>& rewriteManifest,
                     std::vector<AssetBundlePath> pairs, Engine::WeakRef<DownLoadTask> task,
                     std::function<void(float)> progress, Announce announcePairs = Announce::Yes,
                     ListFailed failed = {});

// Throws std::runtime_error (a line that says what to do) when `folder` (W/AssetBundles, W/MD5)
// or the folder that holds it (W) is a symbolic link: W is written only into real folders, and
// where a link leads is never said. ReplaceArchives checks the archives' folders itself; the
// callers check the manifest's in their rewrite. Any thread.
void RefuseLinkedFolder(const std::string& folder);

// `manifest` without the entries of `names`: what a local manifest may still vouch for while
// those archives are being replaced.
MD5Diff WithoutArchives(const MD5Diff& manifest, const std::vector<std::string>& names);

// Deletes the parts of interrupted downloads in `folder` ("<name>.partial" and its
// "<name>.partial.validator") whose archive is in none of `manifests` (neither the archive nor its
// ".manifest" companion, nor the set file "AssetBundles"): a part of an archive still listed may
// be resumed, one of an archive no longer listed never will. Returns how many parts went. Any
// thread; file-system work, so the callers run it on the background thread.
size_t RemoveStalePartials(const std::string& folder,
                           const std::vector<std::shared_ptr<const MD5Diff>>& manifests);

}  // namespace Downloader
