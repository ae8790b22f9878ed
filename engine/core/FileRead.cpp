/*
 * Reads a regular file whole and returns either its bytes or the step that failed. The file is
 * opened first, directly or relative to its folder when links are refused, then examined through
 * the open descriptor and read to its end. Failures with an error of 0 have no OS error text to
 * add.
 */
#include "engine/core/FileRead.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace Engine {

bool FileRead::missing() const {
    return !ok() && (failure().error == ENOENT || failure().error == ENOTDIR);
}

FileRead ReadWholeFile(const std::filesystem::path& file, Links links) {
    // O_NONBLOCK keeps a FIFO planted at the path from blocking the caller; it means nothing
    // for regular files.
    int fd = -1;
    if (links == Links::Follow) {
        fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0) return FileRead(IoFailure{"opening it", errno});
    } else {
        const FolderFd folder = OpenFolderNoFollow(FolderOf(file));
        if (folder.fd < 0)
            return FileRead(IoFailure{folder.error == ELOOP
                                          ? "its folder is a symbolic link, which is not followed"
                                          : "opening its folder",
                                      folder.error == ELOOP ? 0 : folder.error});
        // Opened relative to the folder descriptor, so the folder that was checked is the one
        // used.
        fd = ::openat(folder.fd, file.filename().c_str(),
                      O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
        if (fd < 0)
            return FileRead(errno == ELOOP
                                ? IoFailure{"it is a symbolic link, which is not followed", 0}
                                : IoFailure{"opening it", errno});
    }
    struct stat info {};
    // Examines the open descriptor, not the path, so the check and the read concern the same file.
    if (::fstat(fd, &info) != 0) {
        // Saved first, because close may change errno.
        const int error = errno;
        ::close(fd);
        return FileRead(IoFailure{"examining it", error});
    }
    if (!S_ISREG(info.st_mode)) {
        ::close(fd);
        return FileRead(
            IoFailure{S_ISDIR(info.st_mode) ? "it is a folder" : "it is not a regular file", 0});
    }
    std::string bytes;
    // The size is only a hint for the allocation; the loop reads until read returns 0, even if the
    // file has grown.
    bytes.reserve(static_cast<size_t>(info.st_size));
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            bytes.append(buffer, static_cast<size_t>(n));
        } else if (n == 0) {
            break;
        } else if (errno != EINTR) {
            const int error = errno;
            ::close(fd);
            return FileRead(IoFailure{"reading it", error});
        }
    }
    ::close(fd);
    return FileRead(std::move(bytes));
}

}  // namespace Engine
