/*
 * Keeps an append-only record of the archives an update has stored, so that an interrupted update
 * can go on where it stopped. At the start, ReadJournal loads the entries and MarkFilesInPlace
 * compares them with the disk and the remote manifest to mark what need not be fetched. While
 * archives arrive, Record queues them and Flush appends them in batches; Finish ends the record
 * and removes the file. The mutex guards just the queue and its posted flag, while the descriptor
 * and the other flags rely on the background jobs running one at a time.
 */
#include "pipeline/ArchiveJournal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <utility>

#include "engine/core/DurableFile.h"
#include "engine/core/FileRead.h"
#include "engine/core/Json.h"
#include "engine/core/Log.h"
#include "engine/core/LogText.h"
#include "engine/core/Md5.h"
#include "engine/runtime/Runtime.h"
#include "pipeline/ArchiveNameIndex.h"
#include "pipeline/FileSink.h"

template <>
struct Engine::Json::Fields<Downloader::JournalEntry> {
    using R = Downloader::JournalEntry;
    // The quoted names are the keys on disk. A journal left by an earlier run is read by them, so
    // renaming one changes how that file reads.
    static constexpr auto List = std::make_tuple(
        Field("key", &R::key), Field("value", &R::value), Field("url", &R::url),
        Field("size", &R::size), Field("mtime", &R::mtime),
        Field("companionSize", &R::companionSize), Field("companionMtime", &R::companionMtime));
};

namespace Downloader {

using Engine::Log;

namespace {

// A journal larger than this is no journal of a list this client made (a line is a few hundred
// bytes, a list at most a few hundred thousand archives).
constexpr size_t JournalLimit = 64 << 20;

// What the disk says of a file: a regular file's size and modification time; none for anything
// else (missing, a link, a folder).
struct OnDisk {
    uint64_t size = 0;
    int64_t mtime = 0;
};
// Uses lstat, so a link is judged as a link and not by its target.
std::optional<OnDisk> StatFile(const std::string& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    // Seconds and nanoseconds become one number: 5 s and 20 ns give 5000000020.
    return OnDisk{static_cast<uint64_t>(info.st_size),
                  static_cast<int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec};
}

// Both numbers must be exactly equal, and a file that is not there matches nothing, not even a
// recorded size of 0.
bool Matches(const std::optional<OnDisk>& disk, uint64_t size, int64_t mtime) {
    return disk && disk->size == size && disk->mtime == mtime;
}

// The MD5 of the regular file at `path` (not followed when it is a link), or none.
std::optional<std::string> DigestOf(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    Engine::Md5 md5;
    std::string buffer(1 << 20, '\0');
    // Set only once the end of the file is reached, so a read error gives no digest rather than
    // that of a part.
    std::optional<std::string> digest;
    for (;;) {
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        if (n == 0) {
            digest = md5.HexDigest();
            break;
        }
        md5.Update(std::string_view(buffer.data(), static_cast<size_t>(n)));
    }
    ::close(fd);
    return digest;
}

std::string FolderName(const std::string& file) { return Engine::FolderOf(file).string(); }

// Removes the journal itself, relative to its folder opened without following a link.
void RemoveJournal(const std::string& file) {
    // The result of unlinkat is not looked at: a journal that was never created is no error.
    const Engine::FolderFd open = Engine::OpenFolderNoFollow(FolderName(file));
    if (open.fd >= 0) ::unlinkat(open.fd, std::filesystem::path(file).filename().c_str(), 0);
}

}  // namespace

std::string JournalPathOf(const std::string& localManifest) { return localManifest + ".journal"; }

std::vector<JournalEntry> ReadJournal(const std::string& file) {
    Engine::FileRead read = Engine::ReadWholeFile(file, Engine::Links::Refuse);
    if (read.missing()) return {};
    // Doubles as the state of the read: while it is empty all is well, and the first reason ends
    // the loop. The entries gathered before it are then dropped as well.
    std::string why;
    std::vector<JournalEntry> entries;
    if (!read) {
        why = read.failure().Describe();
    } else if (read.bytes().size() > JournalLimit) {
        why = "it is larger than " + std::to_string(JournalLimit >> 20) + " MiB";
    } else {
        std::string_view text = read.bytes();
        size_t line = 0;
        while (!text.empty() && why.empty()) {
            ++line;
            const size_t end = text.find('\n');
            if (end == std::string_view::npos) {
                why = "its line " + std::to_string(line) + " is cut off";
                break;
            }
            try {
                JournalEntry entry = Engine::Json::ReadRecord<JournalEntry>(text.substr(0, end));
                // A record may parse and still name nothing; that condemns the journal just as a
                // syntax error does.
                if (entry.key.empty()) throw std::runtime_error("it names no archive");
                entries.push_back(std::move(entry));
            } catch (const std::exception& ex) {
                why = "its line " + std::to_string(line) + " is not an entry (" + ex.what() + ")";
            }
            text.remove_prefix(end + 1);
        }
    }
    if (why.empty()) return entries;
    Log::Info("The update journal " + Engine::Quoted(file) + " is damaged (" + why +
              "): it is ignored and removed, and the archives it named are checked by their "
              "digests instead");
    RemoveJournal(file);
    return {};
}

// Tries the cheap proof first, the journal entry against size and time, and hashes a file only
// when that fails. A pair left unmarked is simply fetched, so every doubtful case ends in a
// download.
FilesInPlace MarkFilesInPlace(std::vector<AssetBundlePath>& pairs,
                              const std::vector<std::string>& names, const MD5Diff& remote,
                              const MD5Diff& local, const std::vector<JournalEntry>& journal,
                              std::vector<std::string>& values) {
    FilesInPlace found;
    values.assign(names.size(), std::string());
    // The loop below indexes two pairs per name. With any other count nothing is marked and the
    // values all stay empty.
    if (pairs.size() != names.size() * 2) return found;
    // Names come from a server: the seeded index, never the standard library's hash.
    ArchiveNameIndex remoteIndex(remote.AssetsBundleMD5List);
    remoteIndex.InsertEach();
    ArchiveNameIndex localIndex(local.AssetsBundleMD5List);
    localIndex.InsertEach();
    ArchiveNameIndex listed(names);
    listed.InsertEach();
    // The last entry of each listed name counts: a later one is of a later attempt.
    std::vector<const JournalEntry*> recorded(names.size(), nullptr);
    // Entries for archives outside the list have no position and are skipped.
    for (const JournalEntry& entry : journal)
        if (const long at = listed.Position(entry.key); at >= 0)
            recorded[static_cast<size_t>(at)] = &entry;
    for (size_t k = 0; k < names.size(); ++k) {
        // Filled before any continue, because archives still to be fetched need their value too.
        // Name 3 has its archive at pairs[6] and its companion at pairs[7].
        if (const AssetsBundleMD5* entry = remoteIndex.Find(names[k])) values[k] = entry->value;
        const std::string& value = values[k];
        AssetBundlePath& archive = pairs[2 * k];
        AssetBundlePath& companion = pairs[2 * k + 1];
        const std::optional<OnDisk> archiveOnDisk = StatFile(archive.strLocalPath);
        if (!archiveOnDisk) continue;
        const bool digest = IsMd5Digest(value);
        // A digest identifies the content wherever it came from, so the URL may differ; any other
        // value does not, so the URL must agree as well.
        if (const JournalEntry* entry = recorded[k];
            entry && entry->value == value && (digest || entry->url == archive.strWebPath) &&
            Matches(archiveOnDisk, entry->size, entry->mtime)) {
            const std::optional<OnDisk> companionOnDisk = StatFile(companion.strLocalPath);
            // If just the companion differs, control falls through to the digest check, which can
            // still keep the archive alone.
            if (Matches(companionOnDisk, entry->companionSize, entry->companionMtime)) {
                archive.alreadyStored = archiveOnDisk->size;
                companion.alreadyStored = companionOnDisk->size;
                ++found.byJournal;
                found.bytes += archiveOnDisk->size + companionOnDisk->size;
                continue;
            }
        }
        // A value that is no digest cannot be checked against the file's content, so the archive
        // is fetched again.
        if (!digest) continue;
        if (const AssetsBundleMD5* old = localIndex.Find(names[k]); old && IsMd5Digest(old->value))
            continue;  // the old file, which the local manifest still vouches for
        // The whole file is read here, hence last. The companion stays unmarked, since the digest
        // says nothing about it.
        if (const auto actual = DigestOf(archive.strLocalPath);
            actual && SameDigest(*actual, value)) {
            archive.alreadyStored = archiveOnDisk->size;
            ++found.byDigest;
            found.bytes += archiveOnDisk->size;
        }
    }
    return found;
}

// Opens nothing: the file is created by the first Flush that has a line to write.
ArchiveJournal::ArchiveJournal(std::string file) : _file(std::move(file)) {}

// Leaves the file on disk, so an update that ends without Finish can still be resumed from it.
ArchiveJournal::~ArchiveJournal() {
    if (_fd >= 0) ::close(_fd);
}

// The first call sets the flag and posts a job; later calls just queue until that job takes the
// batch. Three calls before it runs give one Flush with three entries. The job holds a shared
// pointer, so the journal must be owned by a shared_ptr and lives until the job has run.
void ArchiveJournal::Record(std::string key, std::string value, std::string url,
                            std::string archive, std::string companion) {
    {
        Engine::MutexLock lock(_mutex);
        _pending.push_back({std::move(key), std::move(value), std::move(url), std::move(archive),
                            std::move(companion)});
        if (std::exchange(_posted, true)) return;  // the queued job takes this one too
    }
    Engine::Runtime::Current().RunInBackground([self = shared_from_this()] { self->Flush(); });
}

void ArchiveJournal::Flush() {
    std::vector<Pending> pending;
    {
        // Taking the queue and clearing the flag under one lock means an entry added afterwards
        // posts a new job and is not left behind. The disk work runs unlocked, so Record never
        // waits for it.
        Engine::MutexLock lock(_mutex);
        pending.swap(_pending);
        _posted = false;
    }
    // After Finish, writing would create the removed file again. After a failed write the file may
    // end in part of a line, so nothing more is appended.
    if (_finished || _failed || pending.empty()) return;
    std::string lines;
    for (Pending& file : pending) {
        // Size and time are read with the same function that MarkFilesInPlace uses, so the later
        // comparison can be exact.
        const std::optional<OnDisk> archive = StatFile(file.archive);
        const std::optional<OnDisk> companion = StatFile(file.companion);
        if (!archive || !companion) continue;  // gone meanwhile: nothing to vouch for
        JournalEntry entry{std::move(file.key), std::move(file.value), std::move(file.url),
                           archive->size,       archive->mtime,        companion->size,
                           companion->mtime};
        lines += Engine::Json::WriteRecord(entry);
        lines += '\n';
    }
    if (lines.empty()) return;
    const std::string folder = FolderName(_file);
    int error = 0;
    // Opened once and kept for later batches. O_APPEND keeps the entries an interrupted run left,
    // and the new ones follow them.
    if (_fd < 0) {
        const Engine::FolderFd open = Engine::OpenFolderNoFollow(folder);
        const std::string name = std::filesystem::path(_file).filename();
        if (open.fd < 0) {
            error = open.error;
        } else {
            _fd = ::openat(open.fd, name.c_str(),
                           O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
            // The file's own entry in its folder reaches the disk too, once.
            if (_fd < 0)
                error = errno;
            else
                (void)::fsync(open.fd);
        }
    }
    // A write may take part of the data: 120 of 300 bytes leave 180 for the next round. A result
    // of 0 counts as a full disk, so the loop cannot spin.
    for (std::string_view rest = lines; !error && !rest.empty();) {
        const ssize_t n = ::write(_fd, rest.data(), rest.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0)
            error = n < 0 ? errno : ENOSPC;
        else
            rest.remove_prefix(static_cast<size_t>(n));
    }
    if (!error && ::fdatasync(_fd) != 0) error = errno;
    if (!error) return;
    // Stays set for the life of this object, so the error is logged once and later batches are
    // dropped.
    _failed = true;
    Log::Error("Cannot record the archives that have arrived in the update journal " +
               Engine::Quoted(_file) + ": " + std::strerror(error) + "; " +
               Engine::WriteAdvice(error, folder) +
               ". The update goes on; should it be interrupted, the next start checks these "
               "archives by their digests");
}

// Entries still queued are dropped, and a Flush that runs later finds _finished set and writes
// nothing.
void ArchiveJournal::Finish() {
    {
        Engine::MutexLock lock(_mutex);
        _pending.clear();
    }
    _finished = true;
    // The descriptor becomes -1 so that the destructor does not close it a second time.
    if (_fd >= 0) ::close(std::exchange(_fd, -1));
    RemoveJournal(_file);
}

}  // namespace Downloader
