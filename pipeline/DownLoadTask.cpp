#include "pipeline/DownLoadTask.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "boot/TimerMgr.h"
#include "engine/core/DurableFile.h"
#include "engine/core/FileRead.h"
#include "engine/core/Log.h"
#include "engine/core/Md5.h"
#include "engine/core/Threads.h"
#include "engine/core/WorkerThread.h"
#include "engine/io/HttpService.h"
#include "engine/runtime/Runtime.h"
#include "pipeline/DownLoadManager.h"

namespace Downloader {

using Engine::HTTPRequest;
using Engine::HTTPRequestStates;
using Engine::HTTPResponse;
using Engine::Log;

namespace {

// Hex digests, compared without regard to case (ASCII only: no locale look-up per character).
bool SameDigest(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    for (size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i])) return false;
    return true;
}

// The part of W a list writes into, opened once for the list without following a link at its
// name (Engine::FolderFd); every file of the folder is made, named and removed relative to it.
using Folder = std::shared_ptr<const Engine::FolderFd>;

// The name of `path` within its folder.
std::string NameOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Removes the entry `name` itself: a link there goes, never what it leads to.
void RemoveAt(const Engine::FolderFd& folder, const std::string& name) {
    ::unlinkat(folder.fd, name.c_str(), 0);
}

std::string WriteFailure(const char* what, const std::string& path, int code) {
    return std::string(what) + " " + path + ": " + std::strerror(code) + "; " +
           Engine::WriteAdvice(code, std::filesystem::path(path).parent_path());
}

// Makes `name` a new file of its own in `folder`: whatever was there (a stale part, a link
// planted there) is removed first, and the file is created exclusively, so nothing is ever
// written through a link or into a file that another name shares. -1 with errno on a failure.
int CreateAt(const Engine::FolderFd& folder, const std::string& name, int access) {
    const int flags = access | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    int fd = ::openat(folder.fd, name.c_str(), flags, 0644);
    if (fd < 0 && errno == EEXIST) {
        if (::unlinkat(folder.fd, name.c_str(), 0) != 0 && errno != ENOENT) return -1;
        fd = ::openat(folder.fd, name.c_str(), flags, 0644);
    }
    return fd;
}

// Why nothing can be stored in the folder of `path` (empty when it is open).
std::string FolderFailure(const Engine::FolderFd& folder, const std::string& path) {
    if (folder.fd >= 0) return {};
    if (folder.error == ELOOP)
        return "cannot store " + path +
               ": its folder is a symbolic link, and downloads are "
               "written only into real folders of the data folder, never through a link; replace "
               "the link with a folder (what it leads to is left alone)";
    return WriteFailure("cannot open the folder of", path, folder.error);
}

// Where a resumable download keeps what it has so far, and the server's word for the version
// those bytes are of.
std::string PartialPath(const std::string& path) { return DownLoadTask::PartialPathOf(path); }
std::string ValidatorPath(const std::string& path) { return path + ".partial.validator"; }

// An interrupted download of `path` that can be resumed: the bytes so far and the validator
// the server gave them. Only files with an expected digest resume, so that whatever a resume
// puts together is checked whole before it is used. A part or a validator that is not a regular
// file of its own (a link, a name another file shares) is none.
constexpr uint64_t ResumableSize = 256 << 10;

struct ResumePoint {
    uint64_t offset = 0;
    std::string validator;
};
std::optional<ResumePoint> FindResumePoint(const Engine::FolderFd& folder,
                                           const std::string& path) {
    if (folder.fd < 0) return std::nullopt;
    struct stat info {};
    if (::fstatat(folder.fd, NameOf(PartialPath(path)).c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(info.st_mode) || info.st_nlink != 1 || info.st_size <= 0)
        return std::nullopt;
    Engine::FileRead validator = Engine::ReadWholeFile(ValidatorPath(path), Engine::Links::Refuse);
    if (!validator || validator.bytes().empty() || validator.bytes().size() > 512 ||
        validator.bytes().find_first_of("\r\n") != std::string::npos)
        return std::nullopt;
    return ResumePoint{static_cast<uint64_t>(info.st_size), std::move(validator).bytes()};
}

// The digest of a file being written, computed on the hash worker from the bytes already on disk
// (read back from the page cache), so that hashing a large body runs beside receiving and
// writing it instead of after each write. The network thread says how far the file is written;
// the worker hashes those bytes in order. Jobs hold the state, so it outlives the sink.
struct BackgroundDigest {
    BackgroundDigest(int readFd, Engine::WorkerThread& hashWorker)
        : fd(readFd), worker(hashWorker) {}
    ~BackgroundDigest() {
        if (fd >= 0) ::close(fd);
    }
    BackgroundDigest(const BackgroundDigest&) = delete;
    BackgroundDigest& operator=(const BackgroundDigest&) = delete;

    const int fd;
    Engine::WorkerThread& worker;  // all of a file's steps go to one worker, in order
    Engine::Md5 md5;               // the worker's until `hashed` has caught up with what was posted
    std::mutex mutex;
    std::condition_variable caughtUp;
    uint64_t hashed = 0;  // under `mutex`
    int error = 0;        // under `mutex`: a read back failed
};

// The process-wide hash workers ("hb-hash"; see Threads.h), a few so that the large files of a
// list in flight are hashed side by side; each file goes to the next one in turn. Network thread.
Engine::WorkerThread& NextHashWorker() {
    static const size_t count = std::clamp<size_t>(std::thread::hardware_concurrency() / 2, 1, 4);
    static std::vector<std::unique_ptr<Engine::WorkerThread>> workers = [] {
        std::vector<std::unique_ptr<Engine::WorkerThread>> made;
        for (size_t i = 0; i < count; ++i)
            made.push_back(std::make_unique<Engine::WorkerThread>("hb-hash"));
        return made;
    }();
    static size_t next = 0;
    return *workers[next++ % workers.size()];
}

// Network thread: bytes [from, to) of the file are written; the worker hashes them.
void HashInBackground(const std::shared_ptr<BackgroundDigest>& state, uint64_t from, uint64_t to) {
    state->worker.Post([state, from, to] {
        thread_local std::string buffer(1 << 20, '\0');
        {
            std::lock_guard lock(state->mutex);
            if (state->error) return;
        }
        uint64_t at = from;
        int error = 0;
        while (at < to) {
            const size_t want = static_cast<size_t>(std::min<uint64_t>(buffer.size(), to - at));
            const ssize_t n = ::pread(state->fd, buffer.data(), want, static_cast<off_t>(at));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                error = n < 0 ? errno : EIO;
                break;
            }
            state->md5.Update(std::string_view(buffer.data(), static_cast<size_t>(n)));
            at += static_cast<uint64_t>(n);
        }
        std::lock_guard lock(state->mutex);
        if (error) state->error = error;
        state->hashed = at;
        state->caughtUp.notify_all();
    });
}

// Bodies up to this size that will not be resumed are kept in memory until they are whole (at
// most one per file in flight).
constexpr uint64_t KeptInMemorySize = 256 << 10;
// Bodies from this size on are hashed on the hash worker; smaller ones where they arrive.
constexpr uint64_t BackgroundHashSize = 1 << 20;
// How much written body is handed to the hash worker at a time.
constexpr uint64_t HashStep = 1 << 20;

}  // namespace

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
class DownLoadTask::FileSink final : public Engine::HTTPFragmentSink {
public:
    // `partMayExist`: an earlier attempt (in this run or before) may have left a part or a
    // validator beside the file; when not, the sink does not look for them.
    FileSink(const AssetBundlePath& pair, Folder folder, uint64_t resumeFrom, bool partMayExist)
        : _path(pair.strLocalPath),
          _partial(PartialPath(_path)),
          _name(NameOf(_path)),
          _partialName(NameOf(_partial)),
          _validatorName(NameOf(ValidatorPath(_path))),
          _folder(std::move(folder)),
          _expected(pair.expectedMd5),
          _resumeFrom(resumeFrom),
          _partMayExist(partMayExist) {}
    ~FileSink() override { Close(); }

    std::string OnResponseHead(const Engine::HttpResponseHead& head) override {
        if (std::string failure = FolderFailure(*_folder, _path); !failure.empty()) return failure;
        std::unique_lock lock(writeLock);
        Close();  // a followed redirect's body is not this one
        _unnamed = false;
        _ownsPart = false;
        _takeKept = false;
        _kept.reset();
        _md5.emplace();  // made here, not on the main thread: a digest's set-up is not free
        _background.reset();
        _written = _posted = 0;
        _resumed = false;
        if (head.status >= 400) {
            if (_resumeFrom > 0 && head.status < 500) return OnResumeRefused(head);
            return "the server answered HTTP " + std::to_string(head.status);
        }
        if (head.status == 206) {
            if (_resumeFrom == 0 || head.rangeStart != _resumeFrom) {
                Discard();
                return "the server answered with a part of the file that was not asked for; it is "
                       "fetched again from the start";
            }
            return Resume();
        }
        // The whole body: what was kept from before is of no use any more.
        if (std::exchange(_partMayExist, false)) {
            RemoveAt(*_folder, _validatorName);
            RemoveAt(*_folder, _partialName);
        }
        // Resumable when the server names the version (a strong ETag, else the date) and accepts
        // ranges, and the file is large enough for a resume to matter.
        const std::string& validator =
            !head.etag.empty() && !head.etag.starts_with("W/") ? head.etag : head.lastModified;
        const bool resumable = _expected && head.acceptsRanges && !validator.empty() &&
                               head.length && *head.length >= ResumableSize;
        // A body that will not be resumed needs no name until it is whole: it goes to an unnamed
        // file in the folder, linked in under its final name at the end, so that a failure or a
        // kill leaves nothing of it behind. For a small file that is also one directory entry
        // made instead of a part's entry made, renamed and removed, which is most of what storing
        // it costs. The smallest are kept in memory as they arrive and stored whole on the
        // transport's store thread, so that the network thread is not the one that waits for the
        // file system: a list of small files then moves at the pace of the slower of the two, not
        // of both one after the other.
        if (!resumable && head.length && *head.length <= KeptInMemorySize) {
            _kept.emplace();
            _kept->reserve(*head.length);
            _keptLength = *head.length;
            return {};
        }
        const bool hashAside = head.length && *head.length >= BackgroundHashSize;
        if (!resumable && OpenUnnamed()) return hashAside ? HashAsWritten() : std::string();
        _fd = CreateAt(*_folder, _partialName, O_RDWR);
        if (_fd < 0) return WriteFailure("cannot open", _partial, errno);
        _partMayExist = true;
        // A part that no resume will use is removed when the attempt fails (RemoveUnfinished).
        _ownsPart = !resumable;
        if (hashAside)
            if (std::string error = HashAsWritten(); !error.empty()) return error;
        // A validator that cannot be written only costs the resume; one cut short by a kill
        // names no version, and the resume then gets the whole file.
        if (resumable) {
            const int fd = CreateAt(*_folder, _validatorName, O_WRONLY);
            if (fd >= 0) {
                (void)WriteAll(fd, validator);
                ::close(fd);
            }
        }
        return {};
    }

    std::string OnFragment(std::string_view fragment) override {
        if (_takeKept) return {};  // the text of a 416: nothing of the file
        if (_kept) {
            if (fragment.size() > _keptLength - _kept->size())
                return "the server sent more than the " + std::to_string(_keptLength) +
                       " bytes it announced for " + _path;
            _kept->append(fragment);
            return {};
        }
        if (_fd < 0) return "cannot write " + _partial + ": the file is not open";
        {
            std::unique_lock lock(writeLock);  // released on every path, also when a write fails
            if (const int error = WriteAll(_fd, fragment))
                return WriteFailure("cannot write", _partial, error);
        }
        if (!_background) {
            _md5->Update(fragment);
            return {};
        }
        _written += fragment.size();
        if (_written - _posted >= HashStep) HashWritten();
        return {};
    }

    std::string OnEnd() override {
        if (_kept) return StoreKept();
        if (_takeKept) return TakeKept();
        if (_fd < 0) return "cannot write " + _partial + ": the file is not open";
        if (_unnamed) return StoreUnnamed();
        const int fd = std::exchange(_fd, -1);
        if (::close(fd) != 0) return WriteFailure("cannot write", _partial, errno);
        if (std::string error = FinishDigest(); !error.empty()) return error;
        if (_expected && !SameDigest(_digest, *_expected)) {
            Discard();  // the next attempt starts from zero
            return {};  // the main thread reports the mismatch
        }
        if (::renameat(_folder->fd, _partialName.c_str(), _folder->fd, _name.c_str()) != 0)
            return WriteFailure("cannot store", _path, errno);
        _ownsPart = false;
        if (_partMayExist) RemoveAt(*_folder, _validatorName);
        return {};
    }

    // Every end (a body kept in memory written, a large one's hash waited for, the file checked
    // and named) runs on the store thread: the network thread goes on with the other files.
    bool EndsOnStoreThread() const override { return true; }

    // Main thread, once the attempt has failed or been aborted (the transport calls the sink no
    // more): a part that no resume will use goes (only where the file system has no unnamed
    // files does such a body have a name at all).
    void RemoveUnfinished() {
        Close();
        if (std::exchange(_ownsPart, false)) RemoveAt(*_folder, _partialName);
    }

    // The body's MD5 (lower-case hex), once the request has finished.
    const std::string& digest() const { return _digest; }
    // The attempt went on from bytes kept from before (or took them as the whole file).
    bool resumed() const { return _resumed; }
    // The server refused the resume with a client error: the kept bytes are gone, and the file
    // is to be fetched again from the start at once. Main thread, after the request has failed.
    bool droppedKept() const { return _droppedKept; }

private:
    // A client error to a request for the rest. Network thread, under the write lock.
    std::string OnResumeRefused(const Engine::HttpResponseHead& head) {
        if (head.status == 416 && head.rangeTotal == _resumeFrom) {
            // Nothing is left to send: the kept bytes are as long as the whole file. They are
            // hashed (on the hash worker) and, when they are the file, named at the end.
            const int fd =
                ::openat(_folder->fd, _partialName.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
            struct stat info {};
            if (fd >= 0 && ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_nlink == 1 &&
                static_cast<uint64_t>(info.st_size) == _resumeFrom) {
                _background = std::make_shared<BackgroundDigest>(fd, NextHashWorker());
                _written = _resumeFrom;
                HashWritten();
                _takeKept = true;
                _resumed = true;
                return {};
            }
            if (fd >= 0) ::close(fd);
        }
        Discard();
        _droppedKept = true;
        return "the server answered HTTP " + std::to_string(head.status) +
               " to the request for the rest from byte " + std::to_string(_resumeFrom) +
               "; the kept part and its validator are dropped";
    }

    // The end of a 416 for the whole file: the kept bytes, checked, become the file.
    std::string TakeKept() {
        if (std::string error = FinishDigest(); !error.empty()) return error;
        if (!SameDigest(_digest, *_expected)) {
            Discard();  // the main thread reports the mismatch; the next attempt starts from zero
            return {};
        }
        if (::renameat(_folder->fd, _partialName.c_str(), _folder->fd, _name.c_str()) != 0)
            return WriteFailure("cannot store", _path, errno);
        RemoveAt(*_folder, _validatorName);
        return {};
    }

    // The digest of what was written, once the hash worker (when it has the body) has caught up.
    std::string FinishDigest() {
        if (_background) {
            HashWritten();
            std::unique_lock lock(_background->mutex);
            _background->caughtUp.wait(
                lock, [&] { return _background->error || _background->hashed >= _written; });
            if (_background->error)
                return WriteFailure("cannot read back", _partial, _background->error);
            _digest = _background->md5.HexDigest();
        } else {
            _digest = _md5->HexDigest();
        }
        _md5.reset();
        return {};
    }

    // Opens an unnamed file in the final name's folder for the body; false where the file
    // system has none (the body then goes to the part's name).
    bool OpenUnnamed() {
        if (!unnamedFiles.load(std::memory_order_relaxed)) return false;
        // Readable too: where it cannot be given a name, it is copied (CopyToPart).
        _fd = ::openat(_folder->fd, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0644);
        if (_fd < 0) {
            // Not offered here (an old kernel, a file system without it): never asked again.
            if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)
                unnamedFiles.store(false, std::memory_order_relaxed);
            return false;
        }
        _unnamed = true;
        return true;
    }

    // The end of a body in an unnamed file: checked, then given its final name. A name already
    // there (an installed file the update did not remove) is replaced in one step, through the
    // part's name.
    std::string StoreUnnamed() {
        const int fd = std::exchange(_fd, -1);
        const FdCloser closer{fd};
        if (std::string error = FinishDigest(); !error.empty()) return error;
        if (_expected && !SameDigest(_digest, *_expected)) return {};  // nothing has a name
        return NameUnnamed(fd);
    }

    // The end of a body kept in memory: checked, then written whole to an unnamed file that is
    // given its name (or, where there are none, to the part's name, renamed).
    std::string StoreKept() {
        const std::string body = std::move(*_kept);  // freed here, on the thread that stores it
        _kept.reset();
        _md5->Update(body);
        _digest = _md5->HexDigest();
        _md5.reset();
        if (_expected && !SameDigest(_digest, *_expected)) return {};  // nothing was written
        std::unique_lock lock(writeLock);
        if (OpenUnnamed()) {
            const int fd = std::exchange(_fd, -1);
            const FdCloser closer{fd};
            if (const int error = WriteAll(fd, body))
                return WriteFailure("cannot write", _path, error);
            return NameUnnamed(fd);
        }
        return StoreThroughPart([&](int fd) { return WriteAll(fd, body); });
    }

    // Gives the checked body in the unnamed file `fd` its final name.
    std::string NameUnnamed(int fd) {
        bool cannotName = false;
        int error = Link(fd, _name, cannotName);
        if (error == EEXIST) {
            RemoveAt(*_folder, _partialName);
            error = Link(fd, _partialName, cannotName);
            if (!error &&
                ::renameat(_folder->fd, _partialName.c_str(), _folder->fd, _name.c_str()) != 0) {
                error = errno;
                RemoveAt(*_folder, _partialName);
            }
        }
        if (!error) return {};
        if (!cannotName) return WriteFailure("cannot store", _path, error);
        // The process cannot give an unnamed file a name (no /proc, no right to link it
        // directly): this body is copied to the part's name, and later ones go there directly.
        unnamedFiles.store(false, std::memory_order_relaxed);
        return CopyToPart(fd);
    }

    // Gives the unnamed file `fd` the name `name` in the folder, through /proc (any process may)
    // or, without /proc, directly (a process with the right to). 0, or the errno of the failure;
    // `cannotName` when neither way is open to this process. A name already there (also a link)
    // is never replaced or followed: that is EEXIST.
    int Link(int fd, const std::string& name, bool& cannotName) const {
        char self[40];
        std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
        if (::linkat(AT_FDCWD, self, _folder->fd, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return 0;
        const int error = errno;
        if (error != ENOENT || ::access("/proc/self/fd", F_OK) == 0) return error;
        if (::linkat(fd, "", _folder->fd, name.c_str(), AT_EMPTY_PATH) == 0) return 0;
        const int direct = errno;
        cannotName = direct == ENOENT || direct == EPERM || direct == EACCES;
        return direct;
    }

    // Writes all of `bytes`; 0, or the errno of the write that failed.
    static int WriteAll(int fd, std::string_view bytes) {
        while (!bytes.empty()) {
            const ssize_t n = ::write(fd, bytes.data(), bytes.size());
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return n < 0 ? errno : ENOSPC;
            bytes.remove_prefix(static_cast<size_t>(n));
        }
        return 0;
    }

    struct FdCloser {
        int fd;
        ~FdCloser() { ::close(fd); }
    };

    std::string CopyToPart(int from) {
        return StoreThroughPart([from](int to) {
            std::string buffer(64 << 10, '\0');
            for (off_t at = 0;;) {
                const ssize_t n = ::pread(from, buffer.data(), buffer.size(), at);
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) return n < 0 ? errno : 0;
                if (const int error =
                        WriteAll(to, std::string_view(buffer.data(), static_cast<size_t>(n))))
                    return error;
                at += n;
            }
        });
    }

    // Writes the body to the part's name through `fill` (0, or the errno of what failed), then
    // gives it the final name; on a failure nothing is left under either.
    template <class Fill>
    std::string StoreThroughPart(Fill&& fill) {
        const int fd = CreateAt(*_folder, _partialName, O_WRONLY);
        if (fd < 0) return WriteFailure("cannot open", _partial, errno);
        int error = fill(fd);
        if (::close(fd) != 0 && !error) error = errno;
        if (!error &&
            ::renameat(_folder->fd, _partialName.c_str(), _folder->fd, _name.c_str()) != 0)
            error = errno;
        if (error) {
            RemoveAt(*_folder, _partialName);
            return WriteFailure("cannot store", _path, error);
        }
        return {};
    }

    // Appends to the kept bytes, whose digest the hash worker computes meanwhile. Only a regular
    // file that no other name shares is appended to: anything else there is dropped (a link
    // itself, never what it leads to) and the file starts again from zero.
    std::string Resume() {
        _fd = ::openat(_folder->fd, _partialName.c_str(),
                       O_RDWR | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (_fd < 0 && errno != ELOOP) return WriteFailure("cannot open", _partial, errno);
        struct stat info {};
        if (_fd < 0 || ::fstat(_fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_nlink != 1 ||
            static_cast<uint64_t>(info.st_size) != _resumeFrom) {
            Discard();
            return "the kept part of " + _path + " changed; it is fetched again from the start";
        }
        if (std::string error = HashAsWritten(); !error.empty()) return error;
        _written = _resumeFrom;
        HashWritten();
        _resumed = true;
        return {};
    }

    // From now on the digest is computed on the hash worker, which reads the file back through a
    // descriptor of its own for the same file (never through its name).
    std::string HashAsWritten() {
        const int readFd = ::fcntl(_fd, F_DUPFD_CLOEXEC, 0);
        if (readFd < 0) return WriteFailure("cannot read back", _partial, errno);
        _background = std::make_shared<BackgroundDigest>(readFd, NextHashWorker());
        return {};
    }

    // Hands what is written and not yet hashed to the hash worker.
    void HashWritten() {
        if (_written == _posted) return;
        HashInBackground(_background, _posted, _written);
        _posted = _written;
    }

    // Forgets the kept bytes: the next attempt starts from zero.
    void Discard() {
        Close();
        RemoveAt(*_folder, _partialName);
        RemoveAt(*_folder, _validatorName);
        _ownsPart = false;
    }

    void Close() {
        if (_fd >= 0) ::close(std::exchange(_fd, -1));
    }

    // Full paths for the lines a failure writes; names within the folder for the work.
    std::string _path, _partial;
    std::string _name, _partialName, _validatorName;
    Folder _folder;
    std::optional<std::string> _expected;
    uint64_t _resumeFrom;
    int _fd = -1;
    bool _resumed = false;
    // A part or a validator may lie beside the file. Saves a file-system call or two for each
    // file of a fresh list.
    bool _partMayExist;
    bool _unnamed = false;      // the body is in an unnamed file (OpenUnnamed)
    bool _ownsPart = false;     // a part made by this attempt that no resume will use
    bool _takeKept = false;     // a 416 for the whole file: the kept bytes are checked and named
    bool _droppedKept = false;  // a client error to the resume dropped the kept bytes
    // A small body, kept in memory until its end (network thread, then the store thread), and
    // its announced length.
    std::optional<std::string> _kept;
    uint64_t _keptLength = 0;
    // Whether this process can store bodies in unnamed files; off after the first sign that it
    // cannot.
    static inline std::atomic<bool> unnamedFiles{true};
    std::optional<Engine::Md5> _md5;                // a small body's, hashed where it arrives
    std::shared_ptr<BackgroundDigest> _background;  // a large body's
    uint64_t _written = 0, _posted = 0;             // bytes in the file; handed to the worker
    std::string _digest;
};

void DownLoadTask::DownLoadFilesAndWriteToLocal(std::vector<AssetBundlePath> allTaskPath,
                                                std::function<void(float)> progress,
                                                std::function<void(const std::string&)> fail) {
    ENGINE_CHECK_MAIN_THREAD();
    if (_aborted) return;
    if (allTaskPath.empty()) {
        // Nothing to fetch: the list is complete at once.
        if (progress) progress(1.0f);
        return;
    }
    ++DownLoadManager::Instance().currentDownLoadCount;
    _counted = true;
    _nCurrentTaskIndex = 0;
    _allTaskPath = std::move(allTaskPath);
    OnTaskProgress = std::move(progress);
    OnTaskFail = std::move(fail);
    _nTaskCount = static_cast<int>(_allTaskPath.size());
    _slots = std::vector<Slot>(_allTaskPath.size());
    _firstWaiting = 0;
    _startedAt = std::chrono::steady_clock::now();
    DownLoadManager::Instance()._figures.filesTotal += _nTaskCount;
    const DownLoadSettings& settings = DownLoadManager::Instance().Settings;
    if (settings.maxInFlight > 1) {
        _lane = std::make_shared<Engine::HttpLane>(settings.maxInFlight);
        _ahead = std::max(settings.queuedAhead, settings.maxInFlight);
    } else {
        // One file after the other: the next request is sent from the end of the previous one.
        _lane.reset();
        _ahead = 1;
    }
    DownLoadFile(_allTaskPath[0]);
}

void DownLoadTask::DownLoadFile(const AssetBundlePath& path) {
    ENGINE_CHECK_MAIN_THREAD();
    (void)path;  // the pair at the current index, which the slots are of
    _strCurrentTaskName = "Task" + std::to_string(_nCurrentTaskIndex);
    // The same for every file of the list: made once, not once a file.
    if (!OnTaskFinish)
        OnTaskFinish = [ref = Ref()](const std::string& name) {
            if (DownLoadTask* task = ref.Get()) task->OnFileFinished(name);
        };
    Slot& current = _slots[static_cast<size_t>(_nCurrentTaskIndex)];
    if (current.state == Slot::State::FailedAhead) {
        current.state = Slot::State::Waiting;
        _firstWaiting = std::min(_firstWaiting, static_cast<size_t>(_nCurrentTaskIndex));
    }
    _httpRequest = current.state == Slot::State::InFlight ? current.request.get() : nullptr;
    FillWindow();
}

void DownLoadTask::FillWindow() {
    // A few at a time: the window fills over the first completions instead of in one frame.
    constexpr size_t StartsAtOnce = 16;
    const size_t end = std::min(_slots.size(), static_cast<size_t>(_nCurrentTaskIndex) + _ahead);
    size_t started = 0;
    // The slots before _firstWaiting are all on their way: a long window is not walked again
    // for every file.
    size_t i = std::max(static_cast<size_t>(_nCurrentTaskIndex), _firstWaiting);
    for (; i < end && !_aborted && started < StartsAtOnce; ++i)
        if (_slots[i].state == Slot::State::Waiting) {
            StartFile(i);
            ++started;
        }
    _firstWaiting = i;
}

void DownLoadTask::StartFile(size_t index) {
    Slot& slot = _slots[index];
    const AssetBundlePath& pair = _allTaskPath[index];
    // An earlier attempt (in this run or before a kill) may have left a part to go on from.
    // Looking costs a file-system call on the main thread, so a first attempt looks only when the
    // caller found a part beforehand.
    const bool partMayExist = pair.mayHaveKeptPart || slot.attempt > 0;
    Folder folder = FolderOf(pair.strLocalPath);
    const std::optional<ResumePoint> resume = pair.expectedMd5 && partMayExist
                                                  ? FindResumePoint(*folder, pair.strLocalPath)
                                                  : std::nullopt;
    slot.sink = std::make_shared<FileSink>(pair, std::move(folder), resume ? resume->offset : 0,
                                           partMayExist);
    slot.state = Slot::State::InFlight;
    slot.received = 0;
    const uint64_t attempt = ++slot.attempt;

    const DownLoadSettings& settings = DownLoadManager::Instance().Settings;
    // The slot owns the request (dropping it cancels the file); its callbacks reach the task
    // weakly.
    auto request = std::make_unique<HTTPRequest>(
        pair.strWebPath, [ref = Ref(), index, attempt](HTTPRequest& r, HTTPResponse* response) {
            if (DownLoadTask* task = ref.Get()) task->OnFileRequest(index, attempt, r, response);
        });
    request->OnDownloadProgress = [ref = Ref(), index, attempt](HTTPRequest& r, int64_t received,
                                                                int64_t length) {
        if (DownLoadTask* task = ref.Get())
            task->OnFileProgress(index, attempt, r, received, length);
    };
    request->Timeout = settings.requestTimeout;
    request->ConnectTimeout = settings.connectTimeout;
    request->UseStreaming = true;
    request->StreamFragmentSize = settings.fragmentSize;
    request->DisableCache = true;
    if (pair.textFile) request->Bound = HTTPRequest::BodyBound::TextFile;
    request->FragmentSink = slot.sink;
    request->Lane = _lane;
    request->LaneOrder = index;  // a retried file goes before the files after it
    if (resume)
        request->Headers = {{"Range", "bytes=" + std::to_string(resume->offset) + "-"},
                            {"If-Range", resume->validator}};
    HTTPRequest& sent = *request;
    slot.request = std::move(request);
    if (IsCurrent(index)) _httpRequest = &sent;
    sent.Send();
}

void DownLoadTask::OnRequest(HTTPRequest& request, HTTPResponse* response) {
    ENGINE_CHECK_MAIN_THREAD();
    const size_t end = std::min(_slots.size(), static_cast<size_t>(_nCurrentTaskIndex) + _ahead);
    for (size_t i = static_cast<size_t>(_nCurrentTaskIndex); i < end; ++i)
        if (_slots[i].request.get() == &request)
            return OnFileRequest(i, _slots[i].attempt, request, response);
}

void DownLoadTask::OnFileRequest(size_t index, uint64_t attempt, HTTPRequest& request,
                                 HTTPResponse* response) {
    ENGINE_CHECK_MAIN_THREAD();
    if (index >= _slots.size()) return;  // the list has ended
    Slot& slot = _slots[index];
    if (_aborted || slot.attempt != attempt || slot.state != Slot::State::InFlight ||
        &request != slot.request.get())
        return;
    // The fragments went to the file sink as they arrived; what is left is the end.
    if (response && response->IsStreamingFinished()) {
        const AssetBundlePath& pair = _allTaskPath[index];
        if (pair.expectedMd5) {
            const std::string& actual = slot.sink->digest();
            if (!SameDigest(actual, *pair.expectedMd5)) {
                // One error line for the failure, with both digests to compare.
                FailFile(index, "its MD5 is " + actual + " where the manifest names " +
                                    *pair.expectedMd5 +
                                    (slot.sink->resumed()
                                         ? " after a resume, so it is fetched again from the start"
                                         : ", so it is deleted"));
                return;
            }
        }
        DropRequest(slot);
        slot.sink.reset();
        slot.state = Slot::State::Stored;
        ++DownLoadManager::Instance()._figures.filesDone;
        if (!IsCurrent(index)) {
            FillWindow();  // the transport has room for the next one
            return;        // this one is reported in its turn
        }
        // Called directly, not through a copy of the handler (a copy allocates).
        if (OnTaskFinish) OnFileFinished(_strCurrentTaskName);
        return;
    }
    if (request.State() < HTTPRequestStates::Error) return;
    if (request.State() == HTTPRequestStates::Error && slot.sink && slot.sink->droppedKept()) {
        // The server will not send the rest of what was kept (a 416: the file is shorter now, or
        // another one): the kept bytes are gone, and the file starts again from zero at once.
        // No wait: a request without a range cannot meet this again.
        Log::Info("Download of " + _allTaskPath[index].strWebPath + ": " + request.Exception() +
                  ", and it is fetched again from the start");
        DropRequest(slot);
        DropSink(slot);
        StartFile(index);
        return;
    }
    FailFile(index, std::string(Engine::NameOf(request.State())) +
                        (request.Exception().empty() ? "" : " (" + request.Exception() + ")"));
}

void DownLoadTask::FailFile(size_t index, const std::string& reason) {
    Slot& slot = _slots[index];
    DropRequest(slot);
    DropSink(slot);
    const AssetBundlePath& pair = _allTaskPath[index];
    // Nothing partial or wrong is ever under the final name; the part kept beside it (when the
    // server allows a resume) is where the next attempt goes on from.
    if (!IsCurrent(index)) {
        // A file after the current one failed early: it is fetched again in its turn (or with
        // the next retry of the current file), and a failure then is the one that counts. So an
        // unreachable server costs one error line per retry, as with one file at a time.
        slot.state = Slot::State::FailedAhead;
        return;
    }
    if (index < _slots.size()) {
        const float delay = DownLoadManager::Instance().Settings.retryDelaySeconds;
        char seconds[16];
        auto end = std::to_chars(seconds, seconds + sizeof seconds, delay).ptr;
        Log::Error("Download of " + pair.strWebPath + " failed: " + reason + "; retrying in " +
                   std::string(seconds, end) + " s");
        slot.state = Slot::State::RetryPending;
        ++_retries;
        ++DownLoadManager::Instance()._figures.retries;
        const uint64_t attempt = slot.attempt;
        slot.retry = TimerMgr::SetTimeout(
            [ref = Ref(), index, attempt] {
                DownLoadTask* const self = ref.Get();
                if (!self || index >= self->_slots.size()) return;
                Slot& again = self->_slots[index];
                if (self->_aborted || again.attempt != attempt ||
                    again.state != Slot::State::RetryPending)
                    return;
                again.retry = {};
                self->StartFile(index);
                // The files after it that failed meanwhile (the server was away) and those a
                // Clear() stopped come back with it.
                for (Slot& other : self->_slots)
                    if (other.state == Slot::State::FailedAhead) other.state = Slot::State::Waiting;
                self->_firstWaiting = 0;
                self->FillWindow();
            },
            delay);
        return;
    }
    StopCounting();
    // From a local: the handler may destroy the task.
    if (const auto fail = std::exchange(OnTaskFail, nullptr)) fail(reason);
}

void DownLoadTask::OnFileFinished(const std::string&) {
    // A handler may let go of the task (ReportProgress says so): nothing of it is touched then.
    _catchUp = {};
    // Files that arrived before their turn are reported one after the other here, within the
    // frame's share for work that can wait (shared with the transport's hand-over of the files'
    // ends, however often the current file ends within the frame); a long run of them goes on
    // in the next frame, at least one a frame.
    const auto deadline = Engine::Runtime::Current().DeferrableWorkDeadline();
    for (;;) {
        _httpRequest = nullptr;
        if (_nCurrentTaskIndex < _nTaskCount - 1) {
            if (!ReportProgress(static_cast<float>(_nCurrentTaskIndex + 1) /
                                static_cast<float>(_nTaskCount)))
                return;
            ++_nCurrentTaskIndex;
            DownLoadFile(_allTaskPath[static_cast<size_t>(_nCurrentTaskIndex)]);
            if (_aborted) return;
            // A file that arrived before its turn ends now, right after the one before it.
            if (_slots[static_cast<size_t>(_nCurrentTaskIndex)].state != Slot::State::Stored)
                return;
            if (std::chrono::steady_clock::now() < deadline) continue;
            _catchUp = TimerMgr::NextFrame([ref = Ref()] {
                DownLoadTask* const self = ref.Get();
                if (self && !self->_aborted) self->OnFileFinished(self->_strCurrentTaskName);
            });
            return;
        }
        LogSummary();
        StopCounting();
        // The list's tables (thousands of paths) are freed on the background thread: freeing
        // them here cost the list's last frame over a millisecond. Nothing of the transport goes
        // with them: every file is stored, and its request and sink are let go here.
        for (Slot& slot : _slots) {
            DropRequest(slot);
            slot.sink.reset();
        }
        Engine::Runtime::Current().RunInBackground(
            [paths = std::move(_allTaskPath),
             slots = std::make_shared<std::vector<Slot>>(std::move(_slots))] {});
        _allTaskPath.clear();
        _slots.clear();
        ReportProgress(1.0f);
        return;
    }
}

void DownLoadTask::LogSummary() {
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - _startedAt).count();
    char text[160];
    std::snprintf(text, sizeof text, "%d files, %.1f MB in %.2f s (%.1f MB/s), retries: %d",
                  _nTaskCount, static_cast<double>(_bytes) / 1e6, seconds,
                  seconds > 0 ? static_cast<double>(_bytes) / 1e6 / seconds : 0.0, _retries);
    Log::Info(std::string("Downloads done: ") + text);
}

void DownLoadTask::OnFileProgress(size_t index, uint64_t attempt, HTTPRequest& request,
                                  int64_t received, int64_t length) {
    if (index >= _slots.size()) return;  // the list has ended
    Slot& slot = _slots[index];
    if (_aborted || slot.attempt != attempt) return;
    DownLoadManager& manager = DownLoadManager::Instance();
    if (received > 0 && static_cast<uint64_t>(received) > slot.received) {
        const uint64_t more = static_cast<uint64_t>(received) - slot.received;
        slot.received = static_cast<uint64_t>(received);
        _bytes += more;
        manager.CountBytes(more);
    }
    if (length > 0 && !slot.lengthCounted) {
        slot.lengthCounted = true;
        manager._figures.bytesKnown += static_cast<uint64_t>(length);
    }
    // Bytes of a file after the current one are no progress yet: the list is reported in order.
    if (!IsCurrent(index)) return;
    OnUploadProgress(request, received, length);
}

void DownLoadTask::OnUploadProgress(HTTPRequest& request, int64_t uploaded, int64_t uploadLeng) {
    ENGINE_CHECK_MAIN_THREAD();
    if (_aborted || &request != _httpRequest || !OnTaskProgress) return;
    const float i = static_cast<float>(_nCurrentTaskIndex), n = static_cast<float>(_nTaskCount);
    // Without a length there is nothing to say within the file; never claim its end early.
    const float part =
        uploadLeng > 0 ? static_cast<float>(uploaded) / static_cast<float>(uploadLeng) : 0.0f;
    const float value = i / n + part / n;
    // (i + 1) / n belongs to the end of the file, once it is stored and checked (and 1.0 to the
    // end of the list); bytes alone never report it, also not when the last ones arrive.
    if (value >= (i + 1.0f) / n) return;
    ReportProgress(value);
}

bool DownLoadTask::ReportProgress(float value) {
    if (!OnTaskProgress) return !_aborted;
    const Engine::WeakRef<DownLoadTask> ref = Ref();
    // Runs from a local (moved, not copied: a copy allocates): the handler may destroy the task,
    // and the handler with it. It goes back unless the handler aborted the task or set another.
    std::function<void(float)> progress = std::exchange(OnTaskProgress, nullptr);
    progress(value);
    if (!ref.Get()) return false;
    if (!_aborted && !OnTaskProgress) OnTaskProgress = std::move(progress);
    return !_aborted;
}

DownLoadTask::~DownLoadTask() {
    ENGINE_CHECK_MAIN_THREAD();
    Abort();
}

void DownLoadTask::Abort() {
    ENGINE_CHECK_MAIN_THREAD();
    if (_aborted) return;
    _aborted = true;
    _httpRequest = nullptr;
    for (Slot& slot : _slots) {
        ++slot.attempt;  // whatever an attempt in flight still delivers is ignored
        DropRequest(slot);
        DropSink(slot);
        TimerMgr::Stop(std::exchange(slot.retry, {}));
    }
    TimerMgr::Stop(std::exchange(_catchUp, {}));
    OnTaskProgress = nullptr;
    OnTaskFinish = nullptr;
    OnTaskFail = nullptr;
    StopCounting();
}

void DownLoadTask::StopCounting() {
    if (!std::exchange(_counted, false)) return;
    DownLoadManager& manager = DownLoadManager::Instance();
    if (--manager.currentDownLoadCount == 0) manager._figures.bytesPerSecond = 0;
}

void DownLoadTask::DropRequest(Slot& slot) {
    if (!slot.request) return;
    if (slot.request.get() == _httpRequest) _httpRequest = nullptr;
    // Destroying the request cancels it: its callbacks never run again, and the transport calls
    // its file sink no more. It may be the request whose callback runs now.
    slot.request.reset();
}

void DownLoadTask::DropSink(Slot& slot) {
    if (!slot.sink) return;
    // Its request has ended or been aborted: the transport calls the sink no more.
    if (slot.state == Slot::State::InFlight) slot.sink->RemoveUnfinished();
    slot.sink.reset();
}

Folder DownLoadTask::FolderOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    const std::string_view folder = slash == std::string::npos
                                        ? std::string_view(".")
                                        : std::string_view(path).substr(0, slash);
    for (auto& [name, open] : _folders)
        if (name == folder) {
            // A folder that could not be opened (missing, a link) is tried again by each attempt.
            if (open->fd < 0)
                open = std::make_shared<const Engine::FolderFd>(
                    Engine::OpenFolderNoFollow(std::string(folder)));
            return open;
        }
    _folders.emplace_back(
        std::string(folder),
        std::make_shared<const Engine::FolderFd>(Engine::OpenFolderNoFollow(std::string(folder))));
    return _folders.back().second;
}

void DownLoadTask::Clear() {
    ENGINE_CHECK_MAIN_THREAD();
    for (Slot& slot : _slots) {
        if (slot.state != Slot::State::InFlight) continue;
        DropRequest(slot);
        DropSink(slot);
        slot.state = Slot::State::Waiting;
    }
    _firstWaiting = 0;
    _httpRequest = nullptr;
}

}  // namespace Downloader
