#pragma once
// Writing a whole file so that a crash at any moment leaves either the old file or the new
// one, complete, never a mix: the bytes go to a temp file next to it ("<file>.tmp"), which is
// flushed to disk, renamed over the file, and the folder flushed too. Used for every file whose
// loss would hurt: preferences, manifests. Any thread; two writers of the same file must take
// turns (the temp name is fixed).
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace Engine {

// An OS call that failed: what was tried and errno (0 when there is no OS error to show).
struct IoFailure {
    std::string what;
    int error = 0;
    std::string Describe() const;
};

// A folder opened for work relative to it (openat, renameat, unlinkat), so that what is done
// there stays there whatever is renamed or linked meanwhile. Its own name is not followed when
// it is a symbolic link: the open fails with ELOOP. Owns the descriptor (-1 when the open
// failed, `error` then its errno). Any thread.
class FolderFd {
public:
    FolderFd() = default;
    FolderFd(int descriptor, int openError) : fd(descriptor), error(openError) {}
    ~FolderFd();
    FolderFd(FolderFd&& other) noexcept;
    FolderFd& operator=(FolderFd&& other) noexcept;
    FolderFd(const FolderFd&) = delete;
    FolderFd& operator=(const FolderFd&) = delete;

    int fd = -1;
    int error = 0;
};
FolderFd OpenFolderNoFollow(const std::filesystem::path& folder);

// Replaces `file` with `bytes` durably, creating its folder when missing. A failure leaves the
// old file as it was and no temp file behind. Written for the files of the data folder: the
// folder is opened without following a symbolic link at its name (such a folder is refused, and
// where it leads is never said), and everything happens relative to it; a link at the file's
// own name is replaced, never written through.
std::optional<IoFailure> WriteFileDurably(const std::filesystem::path& file,
                                          std::string_view bytes);

// WriteFileDurably for callers whose failure is an exception: throws std::runtime_error
// "cannot write <what><file>: <why>; <advice>", where `what` names the kind of file ("the
// manifest ") or is empty.
void WriteFileDurablyOrThrow(const std::filesystem::path& file, std::string_view bytes,
                             std::string_view what = {});

// What the user can do about a failed write, by its OS error ("free some disk space", ...).
std::string WriteAdvice(int error, const std::filesystem::path& folder);

// `file` with `suffix` appended to its name ("a.json" + ".tmp").
std::filesystem::path WithSuffix(const std::filesystem::path& file, std::string_view suffix);
// The folder that holds `file` ("." for a bare name).
std::filesystem::path FolderOf(const std::filesystem::path& file);

}  // namespace Engine
