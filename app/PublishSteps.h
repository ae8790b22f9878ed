#pragma once
// The steps of `hotboot publish` (PublishCommand.h) and what they share; internal to app/. The
// content is scanned and checked (PublishScan.cpp), the template and the keys read
// (PublishReaders.cpp), the release counter settled and the release signed (PublishSigning.cpp),
// and the release written into a staged folder and moved into place (PublishRelease.cpp);
// PublishCommand.cpp holds the command line and runs the steps in order. A publish runs on the
// thread that calls it, and its steps throw PublishError.
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/PublishCommand.h"
#include "engine/authoring/ContentArchiveWriter.h"
#include "engine/authoring/Ed25519Signer.h"
#include "engine/core/Json.h"

namespace App::Publishing {
namespace fs = std::filesystem;
using Engine::ArchiveObjectData;
using Engine::ArchiveObjectType;

inline const std::string BaseUrlAdvice =
    "not an absolute http(s) URL; give the content base, such as http://cdn.example.com/game "
    "(no query, no \"//\" in its path; the client appends \"/V/...\" to it)";

// A content error: its text is the whole message for the user.
class PublishError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The arguments cannot be acted on as given (a folder or file they name, a --version, an
// unsigned publish over a signed release): the command exits 2 for it, as for a bad option.
class ArgumentError : public PublishError {
public:
    using PublishError::PublishError;
};

// A release counter that cannot be signed as it is: the options must settle it.
class CounterError : public ArgumentError {
public:
    using ArgumentError::ArgumentError;
};

// A stop signal ended the publish between two of its steps; what was staged goes with it.
class InterruptedError : public PublishError {
public:
    explicit InterruptedError(int signal);
    int signal() const { return _signal; }

private:
    int _signal;
};

// Throws InterruptedError when `stop` (PublishCommand.h's PublishStop) has a stop signal to
// report. Asked between the steps of a publish, between its content folders and between its
// archives, and never once the staged parts begin to move into place.
void StopIfAsked(const PublishStop& stop);

struct Archive {
    std::string name;
    bool external = false;
    std::vector<ArchiveObjectData> objects;
    std::string md5;
    std::uint64_t size = 0;
};

// --- Scanning (PublishScan.cpp) ---

// True when the path `a` is `b` or lies below it, by their components as spelled.
bool IsBelow(const fs::path& a, const fs::path& b);

// Refuses folders that overlap: publishing would pack its own output into the next release, or
// replace the content it reads; and a package folder inside the release (or around it) would be
// replaced by the other's move.
void CheckFolders(const PublishOptions& options);

// The archives of SRC and of --external, read and checked, before anything is written; files
// that go into no archive are warned about.
std::vector<Archive> ReadContent(const PublishOptions& options, std::vector<std::string>& warnings,
                                 const PublishStop& stop);

// --- Readers (PublishReaders.cpp) ---

std::string ReadFileBytes(const fs::path& file);

// ServerConfig.json: the template's members, kept in order, with version (and resurl) set.
// `signedMembers` are set last: the release counter and the manifests' digests of a signed one.
// An unsigned one drops the template's release counter and manifest digests, if it has them.
std::string ServerConfigText(
    const PublishOptions& options, std::string& resurl,
    const std::vector<std::pair<std::string, Engine::Json::Value>>& signedMembers);

// The key that signs the release, read and checked before anything is written.
std::shared_ptr<const Engine::Ed25519Signer> ReadSigner(const fs::path& file);

// The text of the package's release.pub: the signer's public key, or the --package-keys file
// when given (checked to hold the signer's key, or the package would refuse this very release).
std::string ReleaseKeysText(const PublishOptions& options, const Engine::Ed25519Signer& signer);

// --- Signing (PublishSigning.cpp) ---

// What a signed release is signed with; all empty for an unsigned one.
struct ReleaseSigning {
    std::shared_ptr<const Engine::Ed25519Signer> signer;
    std::string releaseKeys;  // the package's release.pub, with --package
    std::optional<std::int64_t> counter;
};

// The signer, the package's keys and the release counter, read and settled before anything is
// written; CounterError when the counter must be settled by the options.
ReleaseSigning PrepareSigning(const PublishOptions& options);

// The release's files as staged, in the texts that were written and are signed.
struct StagedRelease {
    std::string manifest;
    std::string externalManifest;
    std::string serverConfig;
};

// Writes the signatures of the staged manifests and configuration beside them.
void SignRelease(const fs::path& stage, const fs::path& version, const StagedRelease& staged,
                 const Engine::Ed25519Signer& signer);

// --- The release writer (PublishRelease.cpp) ---

void WriteFileBytes(const fs::path& file, const std::string& bytes);

// A folder beside `target` (on the same file system, so that its parts move into place by
// renaming) in which a publish writes everything before anything replaces what is there. It is
// removed when it goes, with whatever it still holds: on an error the new files, after a publish
// the replaced ones.
class Stage {
public:
    explicit Stage(const fs::path& target);
    ~Stage();
    Stage(const Stage&) = delete;
    Stage& operator=(const Stage&) = delete;

    const fs::path& dir() const { return _dir; }

    // A release is public, whatever the publisher's umask: everything staged becomes readable by
    // all (and its folders searchable), since hotboot serve serves only files others may read.
    // The folders around it (OUT, P) keep the modes their owner gave them.
    void OpenToAll() const;

    // Moves the staged `part` (a file or a folder) to `target`. An existing folder is exchanged
    // with the new one in one step, so a server that serves the release meanwhile sees the old
    // folder or the new one, never neither; the old one is left in the stage to go with it.
    void MoveIntoPlace(const fs::path& part, const fs::path& target) const;

private:
    // Removes the stages that killed publishes left in `folder`: the folders named `prefix` and
    // then "<pid>-<number>" that hold nothing but what a stage holds and whose lock no publish
    // holds any more. Anything else is left alone, whatever its name.
    static void RemoveAbandoned(const fs::path& folder, const std::string& prefix);

    fs::path _dir;
    // The stage's own folder, open and locked (flock) while the stage lives: the kernel lets go
    // of the lock when the process ends in any way, so a stage whose lock can be taken is one
    // that no running publish writes.
    int _lock = -1;
};

// Writes the release into `release`: the archives and their companions, the manifests, the
// configuration (`serverConfig`, or the signed one made here) and, when signed, the signatures.
StagedRelease StageRelease(const Stage& release, const PublishOptions& options,
                           std::vector<Archive>& archives, const ReleaseSigning& signing,
                           std::string& resurl, std::string serverConfig, const PublishStop& stop);

// Writes the package folder into `package`: the main archives copied from the staged release,
// the manifest, the configuration, cdn_config.json and, when signed, release.pub.
void StagePackage(const Stage& package, const Stage& release, const PublishOptions& options,
                  const std::vector<Archive>& archives, const StagedRelease& staged,
                  const std::string& cdnUrl, const ReleaseSigning& signing,
                  std::vector<std::string>& warnings, const PublishStop& stop);

// A file that cannot replace what is in its place would stop the moves half-way: refused
// before the first one.
void CheckReplaceable(const PublishOptions& options, const ReleaseSigning& signing);

// Moves the staged release into OUT, in the order a client that reads it meanwhile can follow.
void MoveRelease(const Stage& release, const PublishOptions& options, const ReleaseSigning& signing,
                 std::vector<std::string>& warnings);

// Moves the staged package into P, its keys last.
void MovePackage(const Stage& package, const PublishOptions& options,
                 const ReleaseSigning& signing);

}  // namespace App::Publishing
