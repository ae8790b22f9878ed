#include "engine/core/DurableFile.h"

#include "engine/core/LogText.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <system_error>
#include <utility>

namespace Engine {
namespace {

namespace fs = std::filesystem;

bool WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

}  // namespace

fs::path WithSuffix(const fs::path& file, std::string_view suffix) {
    fs::path out = file;
    out += std::string(suffix);
    return out;
}

fs::path FolderOf(const fs::path& file) {
    return file.has_parent_path() ? file.parent_path() : fs::path(".");
}

std::string IoFailure::Describe() const {
    return error == 0 ? what : what + ": " + std::strerror(error);
}

// What the user can do about a failed write, by its OS error.
std::string WriteAdvice(int error, const fs::path& folder) {
    switch (error) {
        case ENOSPC:
        case EDQUOT:
            return "free some disk space";
        case EACCES:
        case EPERM:
        case EROFS:
            return "make " + Quoted(folder) + " writable";
        default:
            return "check that " + Quoted(folder) + " is a writable folder on a disk with space";
    }
}

FolderFd::~FolderFd() {
    if (fd >= 0) ::close(fd);
}

FolderFd::FolderFd(FolderFd&& other) noexcept
    : fd(std::exchange(other.fd, -1)), error(other.error) {}

FolderFd& FolderFd::operator=(FolderFd&& other) noexcept {
    if (this != &other) {
        if (fd >= 0) ::close(fd);
        fd = std::exchange(other.fd, -1);
        error = other.error;
    }
    return *this;
}

FolderFd OpenFolderNoFollow(const fs::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) return FolderFd(fd, 0);
    int error = errno;
    // With O_DIRECTORY a link says ENOTDIR, like a file does; it is told apart here.
    struct stat info {};
    if (error == ENOTDIR && ::lstat(folder.c_str(), &info) == 0 && S_ISLNK(info.st_mode))
        error = ELOOP;
    return FolderFd(-1, error);
}

std::optional<IoFailure> WriteFileDurably(const fs::path& file, std::string_view bytes) {
    const fs::path folder = FolderOf(file);
    std::error_code error;
    fs::create_directories(folder, error);
    if (error) return IoFailure{"creating the folder " + Quoted(folder), error.value()};
    const FolderFd dir = OpenFolderNoFollow(folder);
    if (dir.fd < 0)
        return dir.error == ELOOP
                   ? IoFailure{"the folder " + Quoted(folder) +
                                   " is a symbolic link, which is never written through; replace "
                                   "the link with a real folder",
                               0}
                   : IoFailure{"opening the folder " + Quoted(folder), dir.error};

    // A fixed temp name: a crash leaves at most one stale copy, which the next write removes.
    // Creating it exclusively after the removal means we never write through a file, link or
    // folder that something else put there.
    const fs::path temp = WithSuffix(file, ".tmp");
    const std::string tempName = temp.filename().string(), name = file.filename().string();
    if (::unlinkat(dir.fd, tempName.c_str(), 0) != 0 && errno != ENOENT)
        return IoFailure{"removing the old temp file " + Quoted(temp), errno};
    const int fd = ::openat(dir.fd, tempName.c_str(),
                            O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return IoFailure{"creating the temp file " + Quoted(temp), errno};

    std::optional<IoFailure> failure;
    if (!WriteAll(fd, bytes))
        failure = IoFailure{"writing the temp file " + Quoted(temp), errno};
    else if (::fsync(fd) != 0)
        failure = IoFailure{"flushing the temp file " + Quoted(temp) + " to disk", errno};
    if (::close(fd) != 0 && !failure)
        failure = IoFailure{"closing the temp file " + Quoted(temp), errno};
    // A link at the file's name is replaced by the file, never followed.
    if (!failure && ::renameat(dir.fd, tempName.c_str(), dir.fd, name.c_str()) != 0)
        failure = IoFailure{"renaming " + Quoted(temp) + " over the file", errno};
    if (failure) {
        ::unlinkat(dir.fd, tempName.c_str(), 0);
        return failure;
    }

    // The rename is durable only once the folder's entry is on disk.
    if (::fsync(dir.fd) != 0 && errno != EINVAL && errno != ENOTSUP)
        failure = IoFailure{"flushing the folder " + Quoted(folder) + " to disk", errno};
    return failure;
}

void WriteFileDurablyOrThrow(const fs::path& file, std::string_view bytes, std::string_view what) {
    if (auto failure = WriteFileDurably(file, bytes))
        throw std::runtime_error("cannot write " + std::string(what) + file.string() + ": " +
                                 failure->Describe() + "; " +
                                 WriteAdvice(failure->error, FolderOf(file)));
}

}  // namespace Engine
