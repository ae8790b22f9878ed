#pragma once
// What an update has already brought in, kept so that a start after a kill fetches none of it
// again: the update journal, a file beside the local manifest ("<local manifest>.journal").
// Each archive of the download list whose file has arrived whole and checked, and its companion
// stored, is appended to it as the pair ends; the journal is read when the next list starts and
// removed once the local manifest has been written at the end of the list (from then on the
// manifest vouches for the files).
//
// The local manifest is rewritten only at the list's start and end: rewriting it per file would
// write the whole manifest (thousands of entries) for each of thousands of files. An entry is
// one short line instead, and the entries that end while the background thread is busy are
// written together, with one flush to disk.
//
// Format: one compact JSON object per line, ended by a newline:
//   {"key":"a","value":"<the remote manifest's value>","url":"<the archive's URL>",
//    "size":N,"mtime":NS,"companionSize":N,"companionMtime":NS}
// A journal is never trusted beyond what the disk proves: an entry counts only while its value
// is the one the remote manifest gives now (for a value that is no MD5 digest, also its URL),
// and both files are regular files of the recorded size and modification time (nanoseconds). A
// journal that is not whole lines of such objects (cut off by a kill, damaged) is ignored as a
// whole with one line and removed; the files it named are then checked by their digests.
//
// Threads: the journal is read, appended to and removed on the runtime's background thread
// (Runtime::RunInBackground, one job after the other); ArchiveJournal::Record is the main
// thread's way in.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/ThreadAnnotations.h"
#include "pipeline/AssetBundlePath.h"
#include "pipeline/MD5Diff.h"

namespace Downloader {

// The journal of the local manifest `localManifest`.
std::string JournalPathOf(const std::string& localManifest);

struct JournalEntry {
    std::string key;
    std::string value;
    std::string url;
    uint64_t size = 0;
    int64_t mtime = 0;
    uint64_t companionSize = 0;
    int64_t companionMtime = 0;
};

// Background thread. The entries of the journal `file`, in the order written; none when it is
// missing. A damaged one is logged in one line, removed and read as none.
std::vector<JournalEntry> ReadJournal(const std::string& file);

// What MarkFilesInPlace found.
struct FilesInPlace {
    size_t byJournal = 0;  // archives (with their companions) the journal vouched for
    size_t byDigest = 0;   // archives whose file already had the remote digest
    uint64_t bytes = 0;    // the size of the files kept
};

// Background thread, before anything of the list is deleted. Marks the pairs of `pairs` (as
// PrepareArchiveDownloads builds them for `names`: archive, companion, ...) whose files are
// already in place (AssetBundlePath::alreadyStored), so that they are neither deleted nor
// fetched: an archive and its companion that `journal` vouches for (see above), and an archive
// whose file in W has the MD5 digest `remote` gives it — hashed once, and only when `local`
// does not list the archive with a digest of its own (a file the local manifest vouches for is
// the old one, which cannot have the new digest). `values` gets the remote value of each name
// ("" for a name `remote` does not list), for the journal entries the list will write.
FilesInPlace MarkFilesInPlace(std::vector<AssetBundlePath>& pairs,
                              const std::vector<std::string>& names, const MD5Diff& remote,
                              const MD5Diff& local, const std::vector<JournalEntry>& journal,
                              std::vector<std::string>& values);

// The writer of one list's journal. Record (main thread) queues an archive whose files have
// arrived; the entries queued until the background thread takes them are appended together, and
// flushed to disk (fdatasync, and the folder's entry when the file is new) before the job ends.
// A failure to write costs only the record: it is logged once, and the update goes on. Finish
// (background thread, after the local manifest has been written) closes and removes the file;
// nothing is written after it. Owned by the update stage and by the jobs it posts.
class ArchiveJournal : public std::enable_shared_from_this<ArchiveJournal> {
public:
    explicit ArchiveJournal(std::string file);
    ~ArchiveJournal();
    ArchiveJournal(const ArchiveJournal&) = delete;
    ArchiveJournal& operator=(const ArchiveJournal&) = delete;

    // Main thread. The archive `key` (remote value `value`) is stored at `archive`, its companion
    // at `companion`; `url` is the archive's.
    void Record(std::string key, std::string value, std::string url, std::string archive,
                std::string companion);

    // Background thread. Writes what is queued (Record's job).
    void Flush();
    // Background thread. Closes and removes the journal.
    void Finish();

    const std::string& file() const { return _file; }

private:
    struct Pending {
        std::string key, value, url, archive, companion;
    };

    const std::string _file;
    Engine::Mutex _mutex;
    std::vector<Pending> _pending GUARDED_BY(_mutex);
    bool _posted GUARDED_BY(_mutex) = false;  // a Flush job is queued
    // The background thread's own (its jobs run one after the other).
    int _fd = -1;
    bool _finished = false;
    bool _failed = false;  // a write failed, and said so
};

}  // namespace Downloader
