#pragma once
// The file sink of one attempt of a download list's file (DownLoadTask): where the body goes as
// it arrives, how it is checked and how it gets its final name. The pipeline's internal: only
// DownLoadTask makes them.
//
// Threads: the transport calls the sink on its network thread (the head, the fragments) and on
// its store thread (the end), never on two at once; the main thread makes the sink and reads
// its outcome once the request has ended. Each member says where it runs; the threads
// themselves: engine/core/Threads.h.
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "engine/core/Md5.h"
#include "engine/io/HTTPRequest.h"
#include "pipeline/AssetBundlePath.h"

namespace Engine {
class FolderFd;
}  // namespace Engine

namespace Downloader {

// The part of W a list writes into, opened once for the list without following a link at its
// name (Engine::FolderFd); every file of the folder is made, named and removed relative to it.
using Folder = std::shared_ptr<const Engine::FolderFd>;

// Hex digests, compared without regard to case (ASCII only: no locale look-up per character).
// Any thread.
bool SameDigest(std::string_view a, std::string_view b);

// An interrupted download of `path` that can be resumed: the bytes so far and the validator
// the server gave them. Only files with an expected digest resume, so that whatever a resume
// puts together is checked whole before it is used. A part or a validator that is not a regular
// file of its own (a link, a name another file shares) is none. Main thread (a look at the
// folder before the attempt starts).
struct ResumePoint {
    uint64_t offset = 0;
    std::string validator;
};
std::optional<ResumePoint> FindResumePoint(const Engine::FolderFd& folder, const std::string& path);

// The digest of a large body, computed on a hash worker as it is written (FileSink.cpp).
struct BackgroundDigest;

// One attempt's file. The body goes to a temporary file beside the final one (the part's name,
// or an unnamed file), each fragment appended under the write lock and added to the digest as it
// arrives, or — a small body that will not resume — to memory; only a whole body whose digest
// matches (when one is expected) gets the final name, so the final name never holds a partial or
// wrong file. An HTTP error status fails the request at once, so its body is never written. A
// resumed attempt (Range + If-Range) appends to the bytes kept from before, whose digest it
// computes first; a server that answers with the whole file instead (the file changed, or it
// ignores ranges) starts the file from zero. A client error (4xx) to a resume drops the kept
// bytes, and the file starts again from zero at once — except a 416 that says the whole file is
// exactly the bytes kept (a kill came between the last byte and the rename): those are hashed
// and, when they are the file, taken without fetching anything. A large body is hashed on the
// hash worker while it arrives (BackgroundDigest), the end waiting only for the last step. The
// head and the fragments come on the transport's network thread, the end on its store thread;
// the main thread reads the outcome after the request has finished.
//
// Everything happens relative to the folder's descriptor, without following links: a link
// planted where a part or the file belongs is removed itself (never what it leads to), and a
// file is only ever written once it has been created anew by this sink, or — to resume — when
// it is a regular file that no other name shares.
class FileSink final : public Engine::HTTPFragmentSink {
public:
    // Main thread (DownLoadTask::StartFile), one per attempt. `partMayExist`: an earlier attempt
    // (in this run or before) may have left a part or a validator beside the file; when not, the
    // sink does not look for them.
    FileSink(const AssetBundlePath& pair, Folder folder, uint64_t resumeFrom, bool partMayExist);
    // On the thread that lets go of the last reference: the main thread (DownLoadTask::DropSink)
    // or the network thread (the transport's, after an abort).
    ~FileSink() override;

    // Network thread: each response's head (again for each redirect followed; the body belongs
    // to the last). Chooses where the body goes.
    std::string OnResponseHead(const Engine::HttpResponseHead& head) override;

    // Network thread: each piece of the body, in order.
    std::string OnFragment(std::string_view fragment) override;

    // Store thread (EndsOnStoreThread), once the whole body has arrived: stores, checks and
    // names the file.
    std::string OnEnd() override;

    // Network thread, right before the end. Every end (a body kept in memory written, a large
    // one's hash waited for, the file checked and named) runs on the store thread: the network
    // thread goes on with the other files.
    bool EndsOnStoreThread() const override { return true; }

    // Main thread, once the attempt has failed or been aborted (the transport calls the sink no
    // more): a part that no resume will use goes (only where the file system has no unnamed
    // files does such a body have a name at all).
    void RemoveUnfinished();

    // Main thread, once the request has finished. The body's MD5 (lower-case hex).
    const std::string& digest() const { return _digest; }
    // Main thread, once the request has ended. The attempt went on from bytes kept from before
    // (or took them as the whole file).
    bool resumed() const { return _resumed; }
    // The server refused the resume with a client error: the kept bytes are gone, and the file
    // is to be fetched again from the start at once. Main thread, after the request has failed.
    bool droppedKept() const { return _droppedKept; }
    // The errno of the local write or open that failed the attempt (ENOSPC, EACCES, ...), or 0
    // when the attempt did not fail here. Main thread, after the request has failed.
    int localError() const { return _localError; }

private:
    // Network thread (from OnResponseHead) and, where said, the store thread (from OnEnd): the
    // transport never calls the sink on two threads at once, and hands it from one to the other
    // under its own locks, so the fields below need no lock of their own. The write lock is the
    // one of all tasks' fragment writes (DownLoadTask::WriteLock).

    // A client error to a request for the rest. Network thread, under the write lock.
    std::string OnResumeRefused(const Engine::HttpResponseHead& head);

    // Store thread. The end of a 416 for the whole file: the kept bytes, checked, become the
    // file.
    std::string TakeKept();

    // Store thread. The digest of what was written, once the hash worker (when it has the body)
    // has caught up.
    std::string FinishDigest();

    // Network or store thread. Opens an unnamed file in the final name's folder for the body;
    // false where the file system has none (the body then goes to the part's name).
    bool OpenUnnamed();

    // Store thread. The end of a body in an unnamed file: checked, then given its final name. A
    // name already there (an installed file the update did not remove) is replaced in one step,
    // through the part's name.
    std::string StoreUnnamed();

    // Store thread. The end of a body kept in memory: checked, then written whole to an unnamed
    // file that is given its name (or, where there are none, to the part's name, renamed).
    std::string StoreKept();

    // Store thread. Gives the checked body in the unnamed file `fd` its final name.
    std::string NameUnnamed(int fd);

    // Store thread. Gives the unnamed file `fd` the name `name` in the folder, through /proc (any
    // process may) or, without /proc, directly (a process with the right to). 0, or the errno of
    // the failure; `cannotName` when neither way is open to this process. A name already there
    // (also a link) is never replaced or followed: that is EEXIST.
    int Link(int fd, const std::string& name, bool& cannotName) const;

    // Writes all of `bytes`; 0, or the errno of the write that failed.
    static int WriteAll(int fd, std::string_view bytes);

    // Store thread. Copies the unnamed file `from` to the part's name, then names it.
    std::string CopyToPart(int from);

    // Store thread. Writes the body to the part's name through `fill` (0, or the errno of what
    // failed), then gives it the final name; on a failure nothing is left under either.
    template <class Fill>
    std::string StoreThroughPart(Fill&& fill);

    // Network thread. Appends to the kept bytes, whose digest the hash worker computes meanwhile.
    // Only a regular file that no other name shares is appended to: anything else there is dropped
    // (a link itself, never what it leads to) and the file starts again from zero.
    std::string Resume();

    // Network thread. From now on the digest is computed on the hash worker, which reads the file
    // back through a descriptor of its own for the same file (never through its name).
    std::string HashAsWritten();

    // Network or store thread. Hands what is written and not yet hashed to the hash worker.
    void HashWritten();

    // Network or store thread. Records `code` as the attempt's local failure and describes it.
    std::string LocalFailure(const char* what, const std::string& path, int code);

    // Network or store thread. Forgets the kept bytes: the next attempt starts from zero.
    void Discard();

    // Any of the three (the main thread's RemoveUnfinished, the destructor).
    void Close();

    // Set by the constructor, then read only. Full paths for the lines a failure writes; names
    // within the folder for the work.
    std::string _path, _partial;
    std::string _name, _partialName, _validatorName;
    Folder _folder;
    std::optional<std::string> _expected;
    uint64_t _resumeFrom;

    // The attempt's state: the network thread's, then the store thread's, then (once the request
    // has ended) the main thread's.
    int _fd = -1;
    bool _resumed = false;
    // A part or a validator may lie beside the file. Saves a file-system call or two for each
    // file of a fresh list.
    bool _partMayExist;
    bool _unnamed = false;      // the body is in an unnamed file (OpenUnnamed)
    bool _ownsPart = false;     // a part made by this attempt that no resume will use
    bool _takeKept = false;     // a 416 for the whole file: the kept bytes are checked and named
    bool _droppedKept = false;  // a client error to the resume dropped the kept bytes
    int _localError = 0;        // the errno of a local failure (LocalFailure)
    // A small body, kept in memory until its end (network thread, then the store thread), and
    // its announced length.
    std::optional<std::string> _kept;
    uint64_t _keptLength = 0;
    // Whether this process can store bodies in unnamed files; off after the first sign that it
    // cannot. Any thread (all sinks share it).
    static inline std::atomic<bool> unnamedFiles{true};
    std::optional<Engine::Md5> _md5;                // a small body's, hashed where it arrives
    std::shared_ptr<BackgroundDigest> _background;  // a large body's
    uint64_t _written = 0, _posted = 0;             // bytes in the file; handed to the worker
    std::string _digest;
};

}  // namespace Downloader
