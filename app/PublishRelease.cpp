// The release writer of a publish: the archives with their companions and set file, the
// manifests, the configuration and the package, all written into staged folders beside OUT and
// P, and the moves that put them into place.
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>  // renameat2
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <random>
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
void WriteArchives(const fs::path& folder, std::vector<Archive>& archives) {
    fs::create_directories(folder);
    Value main = Value::Array();
    Value external = Value::Array();
    for (Archive& archive : archives) {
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
            manifest.AssetsBundleMD5List.push_back({archive.name, archive.md5});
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
    fs::create_directories(place.parent_path());
    const std::string prefix = "." + place.filename().string() + ".publishing-";
    RemoveAbandoned(place.parent_path(), prefix);
    std::random_device random;
    _dir = place.parent_path() /
           (prefix + std::to_string(::getpid()) + "-" + std::to_string(random() % 1000000));
    fs::create_directory(_dir);
}

Stage::~Stage() {
    std::error_code ignored;
    fs::remove_all(_dir, ignored);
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

void Stage::RemoveAbandoned(const fs::path& folder, const std::string& prefix) {
    std::error_code ec;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, ec)) {
        const std::string name = entry.path().filename().string();
        if (!name.starts_with(prefix)) continue;
        const long pid = std::strtol(name.c_str() + prefix.size(), nullptr, 10);
        if (pid > 0 && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH)
            fs::remove_all(entry.path(), ec);
    }
}

StagedRelease StageRelease(const Stage& release, const PublishOptions& options,
                           std::vector<Archive>& archives, const ReleaseSigning& signing,
                           std::string& resurl, std::string serverConfig) {
    const fs::path version(options.version);
    fs::create_directories(release.dir() / version / "MD5");
    WriteArchives(release.dir() / version / "AssetBundles", archives);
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
                  std::vector<std::string>& warnings) {
    const fs::path& dir = package.dir();
    fs::create_directories(dir / "AssetBundles");
    fs::create_directories(dir / "MD5");
    const fs::path stagedArchives = release.dir() / options.version / "AssetBundles";
    for (const Archive& archive : archives) {
        if (archive.external) continue;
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
    } else if (std::error_code ec; fs::exists(*options.package / "release.pub", ec)) {
        warnings.push_back((*options.package / "release.pub").string() +
                           " stays from a signed publish, so the package accepts only signed "
                           "releases; publish with --sign, or remove it");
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
    for (const char* part : {"AssetBundles", "MD5", "ServerConfig.json", "cdn_config.json"})
        package.MoveIntoPlace(part, *options.package / part);
    // The keys last: until the package's content is complete it is not a signed package.
    if (signing.signer) package.MoveIntoPlace("release.pub", *options.package / "release.pub");
}

}  // namespace App::Publishing
