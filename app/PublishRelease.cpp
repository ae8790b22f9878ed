// The release writer of a publish: the archives with their companions and set file, the
// manifests, the configuration and the package, all written into staged folders beside OUT and
// P, and the moves that put them into place.
#include <fcntl.h>
#include <stdio.h>  // renameat2
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <set>
#include <string_view>
#include <system_error>

#include "app/PublishSteps.h"
#include "engine/authoring/ContentArchiveWriter.h"
#include "engine/core/Json.h"
#include "engine/core/Md5.h"
#include "engine/core/Sha256.h"
#include "pipeline/MD5Diff.h"
#include "pipeline/ReleaseVerifier.h"

namespace App::Publishing {

using Engine::Json::Value;

namespace {

// The MD5 digest and size of a file, read in pieces.
std::pair<std::string, std::uint64_t> FileDigest(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw PublishError("cannot read " + file.string() + "; check the output folder");
    Engine::Md5 md5;
    std::uint64_t size = 0;
    std::string buffer(1 << 20, '\0');
    while (in) {
        in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        const auto n = static_cast<size_t>(in.gcount());
        md5.Update(std::string_view(buffer.data(), n));
        size += n;
    }
    if (in.bad()) throw PublishError("cannot read " + file.string() + "; check the output folder");
    return {md5.HexDigest(), size};
}

Value ObjectList(const Archive& archive) {
    Value list = Value::Array();
    std::vector<const ArchiveObjectData*> sorted;
    for (const auto& object : archive.objects) sorted.push_back(&object);
    std::sort(sorted.begin(), sorted.end(), [](auto* a, auto* b) {
        return std::tie(a->name, a->type) < std::tie(b->name, b->type);
    });
    for (const ArchiveObjectData* object : sorted) {
        Value item = Value::Object();
        item.Add("name", Value::String(object->name));
        item.Add("type", Value::String(std::string(Engine::ToText(object->type))));
        list.Push(std::move(item));
    }
    return list;
}

// Writes the archives, their companions and the set file into `folder`; fills digests.
void WriteArchives(const fs::path& folder, std::vector<Archive>& archives,
                   const PublishStop& stop) {
    fs::create_directories(folder);
    Value main = Value::Array();
    Value external = Value::Array();
    for (Archive& archive : archives) {
        StopIfAsked(stop);
        const fs::path file = folder / archive.name;
        Value objects = ObjectList(archive);
        if (auto problem = Engine::WriteContentArchive(file, std::move(archive.objects)))
            throw PublishError(*problem + "; check the output folder");
        std::tie(archive.md5, archive.size) = FileDigest(file);
        Value companion = Value::Object();
        companion.Add("name", Value::String(archive.name));
        companion.Add("md5", Value::String(archive.md5));
        companion.Add("size", Value::Number(archive.size));
        companion.Add("objects", std::move(objects));
        WriteFileBytes(folder / (archive.name + ".manifest"), Engine::Json::Write(companion));
        Value item = Value::Object();
        item.Add("name", Value::String(archive.name));
        item.Add("md5", Value::String(archive.md5));
        item.Add("size", Value::Number(archive.size));
        (archive.external ? external : main).Push(std::move(item));
    }
    Value set = Value::Object();
    set.Add("archives", std::move(main));
    set.Add("external", std::move(external));
    const std::string setText = Engine::Json::Write(set);
    WriteFileBytes(folder / "AssetBundles", setText);
    Value setCompanion = Value::Object();
    setCompanion.Add("name", Value::String("AssetBundles"));
    setCompanion.Add("md5", Value::String(Engine::Md5::Of(setText)));
    setCompanion.Add("size", Value::Number(static_cast<std::uint64_t>(setText.size())));
    WriteFileBytes(folder / "AssetBundles.manifest", Engine::Json::Write(setCompanion));
}

std::string ManifestText(const std::vector<Archive>& archives, bool external) {
    Downloader::MD5Diff manifest;
    for (const Archive& archive : archives)
        if (archive.external == external)
            manifest.AssetsBundleMD5List.push_back({archive.name, archive.md5, archive.size});
    std::sort(manifest.AssetsBundleMD5List.begin(), manifest.AssetsBundleMD5List.end(),
              [](const auto& a, const auto& b) { return a.key < b.key; });
    return Downloader::WriteManifest(manifest);
}

}  // namespace

void WriteFileBytes(const fs::path& file, const std::string& bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out)
        throw PublishError("cannot write " + file.string() + "; check the folder's permissions");
}

Stage::Stage(const fs::path& target) {
    // "out/" and "out/." name the folder out, so its stage goes beside it, never inside.
    fs::path place = fs::absolute(target).lexically_normal();
    if (place.filename().empty()) place = place.parent_path();
    const fs::path parent = place.parent_path();
    fs::create_directories(parent);
    const std::string prefix = "." + place.filename().string() + ".publishing-";
    RemoveAbandoned(parent, prefix);
    std::random_device random;
    const std::string id = std::to_string(::getpid()) + "-" + std::to_string(random() % 1000000);
    // Made under a name that RemoveAbandoned never takes, locked, and only then given its name:
    // another publish never meets this stage unlocked.
    const fs::path fresh = parent / (prefix + "new-" + id);
    if (!fs::create_directory(fresh))
        throw PublishError("cannot make the staging folder " + fresh.string() +
                           ": it exists already; publish again");
    _lock = ::open(fresh.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    _dir = parent / (prefix + id);
    if (_lock < 0 || ::flock(_lock, LOCK_EX | LOCK_NB) != 0 ||
        ::renameat2(AT_FDCWD, fresh.c_str(), AT_FDCWD, _dir.c_str(), RENAME_NOREPLACE) != 0) {
        const std::string why = std::strerror(errno);
        if (_lock >= 0) ::close(_lock);
        std::error_code ignored;
        fs::remove(fresh, ignored);
        throw PublishError("cannot set up the staging folder " + _dir.string() + " (" + why +
                           "); check that the folder " + parent.string() + " is writable");
    }
}

Stage::~Stage() {
    std::error_code ignored;
    fs::remove_all(_dir, ignored);
    ::close(_lock);
}

void Stage::OpenToAll() const {
    using fs::perms;
    const perms read = perms::owner_read | perms::group_read | perms::others_read;
    const perms search = perms::owner_exec | perms::group_exec | perms::others_exec;
    fs::permissions(_dir, read | search, fs::perm_options::add);
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(_dir))
        fs::permissions(entry.path(), entry.is_directory() ? read | search : read,
                        fs::perm_options::add);
}

void Stage::MoveIntoPlace(const fs::path& part, const fs::path& target) const {
    const fs::path staged = _dir / part;
    std::error_code ec;
    fs::create_directories(target.parent_path());
    if (fs::is_directory(staged) && fs::exists(fs::symlink_status(target, ec))) {
        if (::renameat2(AT_FDCWD, staged.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE) == 0)
            return;
        // Without an exchange (a file system that has none): the old folder steps aside.
        fs::rename(target, _dir / (part.string() + ".replaced"));
    }
    fs::rename(staged, target);
}

namespace {

bool IsDigits(std::string_view text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A stage's name after its prefix: "<pid>-<number>".
bool IsStageId(std::string_view id) {
    const size_t dash = id.find('-');
    return dash != std::string_view::npos && IsDigits(id.substr(0, dash)) &&
           IsDigits(id.substr(dash + 1));
}

bool IsPlainFolder(const fs::path& path) {
    std::error_code ec;
    return fs::symlink_status(path, ec).type() == fs::file_type::directory;
}

// A folder of regular files only, as the staged archives and manifests are (and the folders of
// the release they replaced, which the stage holds after the exchange).
bool HoldsFilesOnly(const fs::path& folder) {
    std::error_code ec;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, ec))
        if (fs::symlink_status(entry.path(), ec).type() != fs::file_type::regular) return false;
    return !ec;
}

// What a stage of a release or a package holds, and nothing else: its files at the top, the
// folders of archives and manifests (also those they replaced), and the version folder around
// them. Links are never part of one.
bool HasStageShape(const fs::path& stage) {
    static const std::set<std::string> files = {"ServerConfig.json", "ServerConfig.json.sig",
                                                "cdn_config.json", "release.pub"};
    static const std::set<std::string> parts = {"AssetBundles", "MD5", "AssetBundles.replaced",
                                                "MD5.replaced"};
    std::error_code ec;
    for (const fs::directory_entry& top : fs::directory_iterator(stage, ec)) {
        const fs::path& path = top.path();
        const std::string name = path.filename().string();
        const fs::file_type type = fs::symlink_status(path, ec).type();
        if (type == fs::file_type::regular && files.count(name)) continue;
        if (type != fs::file_type::directory) return false;
        if (parts.count(name) && HoldsFilesOnly(path)) continue;
        // The version folder of a release: only the folders of its parts.
        for (const fs::directory_entry& part : fs::directory_iterator(path, ec))
            if (!parts.count(part.path().filename().string()) || !IsPlainFolder(part.path()) ||
                !HoldsFilesOnly(part.path()))
                return false;
        if (ec) return false;
    }
    return !ec;
}

}  // namespace

void Stage::RemoveAbandoned(const fs::path& folder, const std::string& prefix) {
    std::error_code ec;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, ec)) {
        const fs::path& path = entry.path();
        const std::string name = path.filename().string();
        if (!name.starts_with(prefix) || !IsStageId(std::string_view(name).substr(prefix.size())) ||
            !IsPlainFolder(path))
            continue;
        const int lock = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (lock < 0) continue;
        // A publish that runs holds its stage's lock; one that was killed let go of it.
        if (::flock(lock, LOCK_EX | LOCK_NB) == 0 && HasStageShape(path)) {
            std::error_code ignored;
            fs::remove_all(path, ignored);
        }
        ::close(lock);
    }
}

StagedRelease StageRelease(const Stage& release, const PublishOptions& options,
                           std::vector<Archive>& archives, const ReleaseSigning& signing,
                           std::string& resurl, std::string serverConfig, const PublishStop& stop) {
    const fs::path version(options.version);
    fs::create_directories(release.dir() / version / "MD5");
    WriteArchives(release.dir() / version / "AssetBundles", archives, stop);
    StopIfAsked(stop);
    const std::string manifest = ManifestText(archives, false);
    const std::string externalManifest = ManifestText(archives, true);
    WriteFileBytes(release.dir() / version / "MD5" / "MD5Diff.json", manifest);
    WriteFileBytes(release.dir() / version / "MD5" / "ExternalMD5Diff.json", externalManifest);
    if (signing.signer) {
        using Downloader::ReleaseVerifier;
        serverConfig = ServerConfigText(
            options, resurl,
            {{ReleaseVerifier::CounterMember, Value::Number(*signing.counter)},
             {ReleaseVerifier::ManifestDigestMember, Value::String(Engine::Sha256Hex(manifest))},
             {ReleaseVerifier::ExternalManifestDigestMember,
              Value::String(Engine::Sha256Hex(externalManifest))}});
    }
    WriteFileBytes(release.dir() / "ServerConfig.json", serverConfig);
    StagedRelease staged{manifest, externalManifest, std::move(serverConfig)};
    if (signing.signer) SignRelease(release.dir(), version, staged, *signing.signer);
    return staged;
}

void StagePackage(const Stage& package, const Stage& release, const PublishOptions& options,
                  const std::vector<Archive>& archives, const StagedRelease& staged,
                  const std::string& cdnUrl, const ReleaseSigning& signing,
                  std::vector<std::string>& warnings, const PublishStop& stop) {
    const fs::path& dir = package.dir();
    fs::create_directories(dir / "AssetBundles");
    fs::create_directories(dir / "MD5");
    const fs::path stagedArchives = release.dir() / options.version / "AssetBundles";
    for (const Archive& archive : archives) {
        if (archive.external) continue;
        StopIfAsked(stop);
        for (const std::string& file : {archive.name, archive.name + ".manifest"})
            fs::copy_file(stagedArchives / file, dir / "AssetBundles" / file);
    }
    for (const char* file : {"AssetBundles", "AssetBundles.manifest"})
        fs::copy_file(stagedArchives / file, dir / "AssetBundles" / file);
    WriteFileBytes(dir / "MD5" / "MD5Diff.json", staged.manifest);
    WriteFileBytes(dir / "ServerConfig.json", staged.serverConfig);
    Value cdn = Value::Object();
    cdn.Add("channelId", Value::String(options.channelId));
    cdn.Add("cdnExtend", Value::String(""));
    cdn.Add("cdnUrl", Value::String(cdnUrl));
    WriteFileBytes(dir / "cdn_config.json", Engine::Json::Write(cdn));
    if (signing.signer) {
        WriteFileBytes(dir / "release.pub", signing.releaseKeys);
    } else if (std::error_code ec;
               fs::exists(fs::symlink_status(*options.package / "release.pub", ec))) {
        // Only with --unsigned (a publish without it is refused over a package with keys): the
        // package takes unsigned releases again.
        warnings.push_back((*options.package / "release.pub").string() +
                           " of an earlier signed publish is removed (--unsigned): the package "
                           "accepts unsigned releases again");
    }
}

void CheckReplaceable(const PublishOptions& options, const ReleaseSigning& signing) {
    std::vector<fs::path> files = {options.out / "ServerConfig.json"};
    if (signing.signer) files.push_back(options.out / "ServerConfig.json.sig");
    if (options.package)
        for (const char* file : {"ServerConfig.json", "cdn_config.json", "release.pub"})
            files.push_back(*options.package / file);
    for (const fs::path& file : files)
        if (std::error_code ec; fs::is_directory(fs::symlink_status(file, ec)))
            throw PublishError(file.string() +
                               " is a folder, where publishing writes a file; "
                               "move it away");
}

void MoveRelease(const Stage& release, const PublishOptions& options, const ReleaseSigning& signing,
                 std::vector<std::string>& warnings) {
    const fs::path version(options.version);
    // Archives before the manifests that list them, and both before the configuration that
    // names the version: a client that reads the release meanwhile finds what it is told of.
    // The manifests' signatures sit in the MD5 folder, which is exchanged as a whole, so a
    // manifest and its signature change in one step. The configuration and its signature are
    // two files: the signature moves first and the configuration right after it, nothing in
    // between, so the new configuration is never there without its signature; between the two
    // renames a client may meet the old configuration with the new signature, which it refuses
    // and reads again a few seconds later.
    release.MoveIntoPlace(version / "AssetBundles", options.out / version / "AssetBundles");
    release.MoveIntoPlace(version / "MD5", options.out / version / "MD5");
    if (signing.signer)
        release.MoveIntoPlace("ServerConfig.json.sig", options.out / "ServerConfig.json.sig");
    release.MoveIntoPlace("ServerConfig.json", options.out / "ServerConfig.json");
    // An unsigned release leaves no signature of an earlier one beside its configuration.
    if (std::error_code ec;
        !signing.signer && fs::remove(options.out / "ServerConfig.json.sig", ec))
        warnings.push_back((options.out / "ServerConfig.json.sig").string() +
                           " of an earlier signed release is removed: this release is unsigned, "
                           "and packages with release.pub refuse it");
}

void MovePackage(const Stage& package, const PublishOptions& options,
                 const ReleaseSigning& signing) {
    // The keys of an earlier signed package first: an unsigned package with them would refuse
    // its own release.
    if (std::error_code ec; !signing.signer) fs::remove(*options.package / "release.pub", ec);
    for (const char* part : {"AssetBundles", "MD5", "ServerConfig.json", "cdn_config.json"})
        package.MoveIntoPlace(part, *options.package / part);
    // The keys last: until the package's content is complete it is not a signed package.
    if (signing.signer) package.MoveIntoPlace("release.pub", *options.package / "release.pub");
}

}  // namespace App::Publishing
