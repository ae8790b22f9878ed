#include "pipeline/FileSink.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <shared_mutex>
#include <thread>
#include <utility>
#include <vector>

#include "engine/core/DurableFile.h"
#include "engine/core/FileRead.h"
#include "engine/core/WorkerThread.h"
#include "engine/io/HttpService.h"
#include "pipeline/DownLoadTask.h"

namespace Downloader {
namespace {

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

// Files from this size on are resumable (when the server allows it).
constexpr uint64_t ResumableSize = 256 << 10;

}  // namespace

bool SameDigest(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    for (size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i])) return false;
    return true;
}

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

namespace {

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

struct FdCloser {
    int fd;
    ~FdCloser() { ::close(fd); }
};

}  // namespace

FileSink::FileSink(const AssetBundlePath& pair, Folder folder, uint64_t resumeFrom,
                   bool partMayExist)
    : _path(pair.strLocalPath),
      _partial(PartialPath(_path)),
      _name(NameOf(_path)),
      _partialName(NameOf(_partial)),
      _validatorName(NameOf(ValidatorPath(_path))),
      _folder(std::move(folder)),
      _expected(pair.expectedMd5),
      _resumeFrom(resumeFrom),
      _partMayExist(partMayExist) {}

std::string FileSink::LocalFailure(const char* what, const std::string& path, int code) {
    _localError = code != 0 ? code : EIO;
    return WriteFailure(what, path, code);
}

std::string FileSink::OnResponseHead(const Engine::HttpResponseHead& head) {
    if (std::string failure = FolderFailure(*_folder, _path); !failure.empty()) {
        _localError = _folder->error != 0 ? _folder->error : EACCES;
        return failure;
    }
    std::unique_lock lock(DownLoadTask::WriteLock());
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
    const bool resumable = _expected && head.acceptsRanges && !validator.empty() && head.length &&
                           *head.length >= ResumableSize;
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
    if (_fd < 0) return LocalFailure("cannot open", _partial, errno);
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

std::string FileSink::OnFragment(std::string_view fragment) {
    if (_takeKept) return {};  // the text of a 416: nothing of the file
    if (_kept) {
        if (fragment.size() > _keptLength - _kept->size())
            return "the server sent more than the " + std::to_string(_keptLength) +
                   " bytes it announced for " + _path;
        _kept->append(fragment);
        return {};
    }
    if (_fd < 0) {
        if (_localError == 0) _localError = EBADF;
        return "cannot write " + _partial + ": the file is not open";
    }
    {
        std::unique_lock lock(
            DownLoadTask::WriteLock());  // released on every path, also when a write fails
        if (const int error = WriteAll(_fd, fragment))
            return LocalFailure("cannot write", _partial, error);
    }
    if (!_background) {
        _md5->Update(fragment);
        return {};
    }
    _written += fragment.size();
    if (_written - _posted >= HashStep) HashWritten();
    return {};
}

std::string FileSink::OnEnd() {
    if (_kept) return StoreKept();
    if (_takeKept) return TakeKept();
    if (_fd < 0) {
        if (_localError == 0) _localError = EBADF;
        return "cannot write " + _partial + ": the file is not open";
    }
    if (_unnamed) return StoreUnnamed();
    const int fd = std::exchange(_fd, -1);
    if (::close(fd) != 0) return LocalFailure("cannot write", _partial, errno);
    if (std::string error = FinishDigest(); !error.empty()) return error;
    if (_expected && !SameDigest(_digest, *_expected)) {
        Discard();  // the next attempt starts from zero
        return {};  // the main thread reports the mismatch
    }
    if (::renameat(_folder->fd, _partialName.c_str(), _folder->fd, _name.c_str()) != 0)
        return LocalFailure("cannot store", _path, errno);
    _ownsPart = false;
    if (_partMayExist) RemoveAt(*_folder, _validatorName);
    return {};
}

void FileSink::RemoveUnfinished() {
    Close();
    if (std::exchange(_ownsPart, false)) RemoveAt(*_folder, _partialName);
}

std::string FileSink::OnResumeRefused(const Engine::HttpResponseHead& head) {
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

std::string FileSink::TakeKept() {
    if (std::string error = FinishDigest(); !error.empty()) return error;
    if (!SameDigest(_digest, *_expected)) {
        Discard();  // the main thread reports the mismatch; the next attempt starts from zero
        return {};
    }
    if (::renameat(_folder->fd, _partialName.c_str(), _folder->fd, _name.c_str()) != 0)
        return LocalFailure("cannot store", _path, errno);
    RemoveAt(*_folder, _validatorName);
    return {};
}

std::string FileSink::FinishDigest() {
    if (_background) {
        HashWritten();
        std::unique_lock lock(_background->mutex);
        _background->caughtUp.wait(
            lock, [&] { return _background->error || _background->hashed >= _written; });
        if (_background->error)
            return LocalFailure("cannot read back", _partial, _background->error);
        _digest = _background->md5.HexDigest();
    } else {
        _digest = _md5->HexDigest();
    }
    _md5.reset();
    return {};
}

bool FileSink::OpenUnnamed() {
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

std::string FileSink::StoreUnnamed() {
    const int fd = std::exchange(_fd, -1);
    const FdCloser closer{fd};
    if (std::string error = FinishDigest(); !error.empty()) return error;
    if (_expected && !SameDigest(_digest, *_expected)) return {};  // nothing has a name
    return NameUnnamed(fd);
}

std::string FileSink::StoreKept() {
    const std::string body = std::move(*_kept);  // freed here, on the thread that stores it
    _kept.reset();
    _md5->Update(body);
    _digest = _md5->HexDigest();
    _md5.reset();
    if (_expected && !SameDigest(_digest, *_expected)) return {};  // nothing was written
    std::unique_lock lock(DownLoadTask::WriteLock());
    if (OpenUnnamed()) {
        const int fd = std::exchange(_fd, -1);
        const FdCloser closer{fd};
        if (const int error = WriteAll(fd, body)) return LocalFailure("cannot write", _path, error);
        return NameUnnamed(fd);
    }
    return StoreThroughPart([&](int fd) { return WriteAll(fd, body); });
}

std::string FileSink::NameUnnamed(int fd) {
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
    if (!cannotName) return LocalFailure("cannot store", _path, error);
    // The process cannot give an unnamed file a name (no /proc, no right to link it
    // directly): this body is copied to the part's name, and later ones go there directly.
    unnamedFiles.store(false, std::memory_order_relaxed);
    return CopyToPart(fd);
}

int FileSink::Link(int fd, const std::string& name, bool& cannotName) const {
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

int FileSink::WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return n < 0 ? errno : ENOSPC;
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return 0;
}

std::string FileSink::CopyToPart(int from) {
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

template <class Fill>
std::string FileSink::StoreThroughPart(Fill&& fill) {
    const int fd = CreateAt(*_folder, _partialName, O_WRONLY);
    if (fd < 0) return LocalFailure("cannot open", _partial, errno);
    int error = fill(fd);
    if (::close(fd) != 0 && !error) error = errno;
    if (!error && ::renameat(_folder->fd, _partialName.c_str(), _folder->fd, _name.c_str()) != 0)
        error = errno;
    if (error) {
        RemoveAt(*_folder, _partialName);
        return LocalFailure("cannot store", _path, error);
    }
    return {};
}

std::string FileSink::Resume() {
    _fd = ::openat(_folder->fd, _partialName.c_str(),
                   O_RDWR | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (_fd < 0 && errno != ELOOP) return LocalFailure("cannot open", _partial, errno);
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

std::string FileSink::HashAsWritten() {
    const int readFd = ::fcntl(_fd, F_DUPFD_CLOEXEC, 0);
    if (readFd < 0) return LocalFailure("cannot read back", _partial, errno);
    _background = std::make_shared<BackgroundDigest>(readFd, NextHashWorker());
    return {};
}

void FileSink::HashWritten() {
    if (_written == _posted) return;
    HashInBackground(_background, _posted, _written);
    _posted = _written;
}

void FileSink::Discard() {
    Close();
    RemoveAt(*_folder, _partialName);
    RemoveAt(*_folder, _validatorName);
    _ownsPart = false;
}

FileSink::~FileSink() { Close(); }

void FileSink::Close() {
    if (_fd >= 0) ::close(std::exchange(_fd, -1));
}

}  // namespace Downloader
