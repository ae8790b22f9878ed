#include "app/PublishCommand.h"

#include <fcntl.h>
#include <signal.h>
#include <stdio.h>  // renameat2
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <set>
#include <stdexcept>
#include <system_error>

#include "engine/audio/WavHeader.h"
#include "engine/authoring/ContentArchiveWriter.h"
#include "engine/authoring/Ed25519Signer.h"
#include "engine/core/Base64.h"
#include "engine/core/Ed25519Keys.h"
#include "engine/core/FileRead.h"
#include "engine/core/Json.h"
#include "engine/core/LogText.h"
#include "engine/core/Md5.h"
#include "engine/core/Sha256.h"
#include "engine/core/Utf8.h"
#include "engine/core/WebUrl.h"
#include "engine/io/ContentArchive.h"
#include "pipeline/AssetBundleServer.h"
#include "pipeline/MD5Diff.h"
#include "pipeline/ReleaseVerifier.h"

namespace App {
namespace fs = std::filesystem;
using Engine::ArchiveObjectData;
using Engine::ArchiveObjectType;
using Engine::Json::Value;

namespace {

const std::string BaseUrlAdvice =
    "not an absolute http(s) URL; give the content base, such as http://cdn.example.com/game "
    "(no query, no \"//\" in its path; the client appends \"/V/...\" to it)";

// A content error: its text is the whole message for the user.
class PublishError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A release counter that cannot be signed as it is: the options must settle it.
class CounterError : public PublishError {
public:
    using PublishError::PublishError;
};

std::string ReadFileBytes(const fs::path& file) {
    Engine::FileRead read = Engine::ReadWholeFile(file);
    if (!read)
        throw PublishError("cannot read " + file.string() + " (" + read.failure().Describe() +
                           "); check that it is readable");
    return std::move(read).bytes();
}

void WriteFileBytes(const fs::path& file, const std::string& bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out)
        throw PublishError("cannot write " + file.string() + "; check the folder's permissions");
}

// Names become archive and object names, which reach the client as UTF-8 text: a name that is
// not UTF-8 would be published under another one (or two under the same one), so it is refused
// with its bytes shown, like one with a control character.
void CheckName(const fs::path& path) {
    const std::string name = path.filename().native();
    if (!Engine::IsValidUtf8(name))
        throw PublishError(path.parent_path().string() + ": the name " + Engine::Quoted(name) +
                           " is not valid UTF-8; rename it with UTF-8 characters");
    // A control character (a line break, an escape sequence) or a format character (a
    // bidirectional override, a zero-width one) would make every line that shows the name lie
    // about it.
    if (!Engine::IsLogLine(name))
        throw PublishError(path.parent_path().string() + ": the name " + Engine::Quoted(name) +
                           " holds a control or format character; rename it");
}

// True when the path `a` is `b` or lies below it, by their components as spelled.
bool IsBelow(const fs::path& a, const fs::path& b) {
    auto [endB, endA] = std::mismatch(b.begin(), b.end(), a.begin(), a.end());
    return endB == b.end() || (std::next(endB) == b.end() && endB->empty());
}

// True when `inner` is `outer` or lies somewhere below it, links resolved (neither needs to
// exist).
bool IsWithin(const fs::path& inner, const fs::path& outer) {
    return IsBelow(fs::weakly_canonical(fs::absolute(inner)),
                   fs::weakly_canonical(fs::absolute(outer)));
}

// A file by what it is rather than by its name: a link, a hard link or another spelling of the
// path to it has the same identity.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const FileIdentity&) const = default;
};

// What may become content. Links are resolved before anything is read: what a link leads to
// must lie in the content folder unless `followLinks`, and never in the kernel's folders; the
// signing key is never content, by whatever name it is reached.
struct ContentRules {
    fs::path root;  // the content folder, canonical
    bool followLinks = false;
    std::optional<FileIdentity> signKey;
};

// What an entry of a content folder is, links followed.
struct ContentEntry {
    fs::path path;
    bool folder = false;
    std::uint64_t size = 0;  // of a file
};

const char* KindOf(mode_t mode) {
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISSOCK(mode)) return "a socket";
    if (S_ISBLK(mode) || S_ISCHR(mode)) return "a device";
    return "not a regular file";
}

// /proc, /sys and /dev hold the live state of the machine (a process's environment, memory and
// keys among it) in files that look like content: nothing under them is ever published.
bool IsSystemPath(const fs::path& canonical) {
    for (const char* folder : {"/proc", "/sys", "/dev"})
        if (IsWithin(canonical, folder)) return true;
    return false;
}

// The entry at `path` as content, or nothing when it is skipped (with a warning): only regular
// files and folders are content. A link is followed when it leads to a place inside the content
// folder (or anywhere with --follow-links but the kernel's folders), and the warning says where
// it leads, so what is published is never a surprise; a link that leads nowhere is an error.
std::optional<ContentEntry> Examine(const fs::path& path, const ContentRules& rules,
                                    std::vector<std::string>& warnings) {
    CheckName(path);
    std::error_code ec;
    const bool link = fs::is_symlink(fs::symlink_status(path, ec));
    if (ec) throw PublishError("cannot examine " + path.string() + " (" + ec.message() + ")");
    const fs::path resolved = fs::canonical(path, ec);
    if (ec && link)
        throw PublishError(path.string() + " is a link to " +
                           Engine::Quoted(fs::read_symlink(path, ec)) +
                           ", which does not lead to a file; fix the link or remove it");
    if (ec) throw PublishError("cannot examine " + path.string() + " (" + ec.message() + ")");
    const std::string leads = link ? " is a link to " : " leads to ";
    if (IsSystemPath(resolved))
        throw PublishError(path.string() + leads + resolved.string() +
                           ", in the system's /proc, /sys or /dev, which are never published; "
                           "remove the link and copy what the archive needs into the folder");
    if (!rules.followLinks && !IsWithin(resolved, rules.root))
        throw PublishError(path.string() + leads + resolved.string() +
                           ", outside the content folder " + rules.root.string() +
                           "; copy the file into it, or give --follow-links to publish what "
                           "links lead to");
    struct stat info {};
    if (::stat(resolved.c_str(), &info) != 0)
        throw PublishError("cannot examine " + path.string() + " (" + std::strerror(errno) + ")");
    const FileIdentity identity{info.st_dev, info.st_ino};
    if (S_ISREG(info.st_mode) && rules.signKey && identity == *rules.signKey)
        throw PublishError(path.string() +
                           " is the --sign key file; a private key is never published, so "
                           "keep it outside the content folder");
    if (link)
        warnings.push_back(path.string() + " is a link to " + resolved.string() +
                           "; that is what is published");
    if (S_ISDIR(info.st_mode)) return ContentEntry{path, true, 0};
    if (!S_ISREG(info.st_mode)) {
        warnings.push_back(path.string() + " is " + KindOf(info.st_mode) +
                           ", not a regular file; it is skipped");
        return std::nullopt;
    }
    return ContentEntry{path, false, static_cast<std::uint64_t>(info.st_size)};
}

// True when the file holds a PEM private key block: "-----BEGIN", a label that names a private
// key ("PRIVATE KEY", "RSA PRIVATE KEY", "OPENSSH PRIVATE KEY", "PGP PRIVATE KEY BLOCK"...),
// "-----". Read in pieces, so a large file is never held whole.
bool HoldsPrivateKey(const fs::path& file) {
    static constexpr std::string_view Begin = "-----BEGIN";
    static constexpr std::string_view Dashes = "-----";
    static constexpr size_t LabelLimit = 80;  // longer than any label a PEM writer uses
    // The bytes kept from one piece for the next: a block that starts in one piece and ends in
    // the next is seen whole there.
    static constexpr size_t Carry = Begin.size() + LabelLimit + Dashes.size();
    std::ifstream in(file, std::ios::binary);
    if (!in) throw PublishError("cannot read " + file.string() + "; check that it is readable");
    std::string window;
    std::string piece(1 << 20, '\0');
    while (in) {
        in.read(piece.data(), static_cast<std::streamsize>(piece.size()));
        window.append(piece.data(), static_cast<size_t>(in.gcount()));
        for (size_t at = window.find(Begin); at != std::string::npos;
             at = window.find(Begin, at + 1)) {
            const size_t label = at + Begin.size();
            size_t end = label;
            while (end < window.size() && end - label <= LabelLimit && window[end] != '-' &&
                   window[end] >= ' ' && window[end] <= '~')
                ++end;
            if (window.compare(end, Dashes.size(), Dashes) == 0 &&
                std::string_view(window).substr(label, end - label).find("PRIVATE KEY") !=
                    std::string_view::npos)
                return true;
        }
        if (window.size() > Carry) window.erase(0, window.size() - Carry);
    }
    if (in.bad())
        throw PublishError("cannot read " + file.string() + "; check that it is readable");
    return false;
}

// The entries of `folder` but hidden ones (".DS_Store", editor files), sorted, so that what is
// read and warned about comes in the same order on every machine.
std::vector<fs::path> SortedEntries(const fs::path& folder) {
    std::vector<fs::path> paths;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder))
        if (!entry.path().filename().string().starts_with(".")) paths.push_back(entry.path());
    std::sort(paths.begin(), paths.end());
    return paths;
}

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

std::uint32_t BigEndian32(const std::string& bytes, size_t at) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at])) << 24 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 1])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 2])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 3]));
}

// The width and height of a PNG from its signature and IHDR chunk.
void ReadPng(const fs::path& file, const std::string& bytes, ArchiveObjectData& object) {
    static const std::string Signature("\x89PNG\r\n\x1a\n", 8);
    if (bytes.size() < 24 || bytes.compare(0, 8, Signature) != 0)
        throw PublishError(file.string() +
                           ": not a PNG image; sprites must be PNG files, convert it to PNG");
    if (bytes.compare(12, 4, "IHDR") != 0 || BigEndian32(bytes, 8) != 13)
        throw PublishError(file.string() + ": the PNG has no valid IHDR header; save it again");
    object.width = BigEndian32(bytes, 16);
    object.height = BigEndian32(bytes, 20);
    if (object.width == 0 || object.height == 0)
        throw PublishError(file.string() + ": the PNG has a size of zero; save it again");
}

// Channels, sample rate and length of a RIFF WAVE file, read as the client's audio sources read
// it: a clip that the client could not play is refused here, not found out on a phone.
void ReadWav(const fs::path& file, const std::string& bytes, ArchiveObjectData& object) {
    auto wav = Engine::ReadWavHeader(bytes);
    if (!wav)
        throw PublishError(file.string() + ": not a WAV file that can be read (" + wav.error() +
                           "); export it again as PCM WAV");
    object.channels = wav->channels;
    object.frequency = wav->sampleRate;
    object.lengthSeconds = wav->lengthSeconds;
}

struct Archive {
    std::string name;
    bool external = false;
    std::vector<ArchiveObjectData> objects;
    std::string md5;
    std::uint64_t size = 0;
};

// The object a file becomes: its type by extension and its name without the extension.
ArchiveObjectData ObjectFor(const fs::path& file) {
    std::string fileName = file.filename().string();
    ArchiveObjectData object;
    auto strip = [&](std::string_view ext) {
        if (fileName.size() > ext.size() &&
            fileName.compare(fileName.size() - ext.size(), ext.size(), ext) == 0) {
            object.name = fileName.substr(0, fileName.size() - ext.size());
            return true;
        }
        return false;
    };
    if (strip(".prefab.json")) {
        object.type = ArchiveObjectType::SceneTemplate;
    } else if (strip(".png")) {
        object.type = ArchiveObjectType::Sprite;
    } else if (strip(".wav")) {
        object.type = ArchiveObjectType::AudioClip;
    } else if (strip(".mp4") || strip(".webm")) {
        object.type = ArchiveObjectType::VideoClip;
    } else {
        object.type = ArchiveObjectType::TextAsset;
        size_t dot = fileName.rfind('.');
        object.name = dot == std::string::npos || dot == 0 ? fileName : fileName.substr(0, dot);
    }
    return object;
}

// The objects of one archive folder: their names, types and metadata, checked; their bytes stay
// in the files and are streamed into the archive when it is written.
Archive ReadArchiveFolder(const fs::path& folder, bool external, const ContentRules& rules,
                          std::vector<std::string>& warnings) {
    Archive archive{folder.filename().string(), external, {}, {}, 0};
    std::vector<ContentEntry> files;
    for (const fs::path& path : SortedEntries(folder)) {
        auto examined = Examine(path, rules, warnings);
        if (!examined) continue;
        if (examined->folder)
            throw PublishError(path.string() +
                               ": archive folders hold files only; move it into a folder of "
                               "its own next to " +
                               folder.filename().string());
        files.push_back(*examined);
    }
    std::set<std::pair<ArchiveObjectType, std::string>> seen;
    for (const ContentEntry& content : files) {
        const fs::path& file = content.path;
        ArchiveObjectData object = ObjectFor(file);
        if (!Downloader::IsSafeArchiveName(object.name))
            throw PublishError(file.string() + ": the object name " + Engine::Quoted(object.name) +
                               " is not usable; rename the file");
        if (!seen.insert({object.type, object.name}).second)
            throw PublishError(file.string() + ": another file of " + folder.string() +
                               " is also the " + std::string(Engine::ToText(object.type)) + " " +
                               Engine::Quoted(object.name) + "; rename one of them");
        // The size is checked before anything is read: a huge file is refused, never loaded.
        if (content.size > Engine::MaxObjectBytes)
            throw PublishError(file.string() + ": " + std::to_string(content.size) +
                               " bytes, larger than the " + std::to_string(Engine::MaxObjectBytes) +
                               " bytes an archive object may hold; make it smaller");
        // A private key in a public archive is out for good: whatever its name or type, a file
        // that holds one is refused (the --sign key's copies among them).
        if (HoldsPrivateKey(file))
            throw PublishError(file.string() +
                               " holds a PEM private key (\"-----BEGIN ... PRIVATE KEY-----\"); "
                               "archives are public, so remove it from the content folder");
        object.file = file;
        object.fileSize = content.size;
        if (object.type == ArchiveObjectType::Sprite) ReadPng(file, ReadFileBytes(file), object);
        if (object.type == ArchiveObjectType::AudioClip) ReadWav(file, ReadFileBytes(file), object);
        if (object.type == ArchiveObjectType::SceneTemplate) {
            try {
                Engine::ParseSceneTemplate(ReadFileBytes(file));
            } catch (const Engine::Json::DecodeError& error) {
                throw PublishError(file.string() + ": not a valid scene template: " + error.what() +
                                   "; see docs/ArchiveFormat.md");
            }
        }
        archive.objects.push_back(std::move(object));
    }
    return archive;
}

// Every sub-folder of `root` as an archive, sorted by name. Files beside the sub-folders go into
// no archive, and a folder without sub-folders gives none: both are warned about.
std::vector<Archive> ReadArchiveSet(const fs::path& root, bool external, const char* what,
                                    ContentRules rules, std::vector<std::string>& warnings) {
    std::error_code ec;
    if (!fs::is_directory(root, ec))
        throw PublishError(std::string(what) + " folder " + root.string() +
                           " does not exist or is not a folder; give the folder of archive "
                           "sub-folders");
    rules.root = fs::canonical(root);
    std::vector<fs::path> folders;
    std::vector<fs::path> loose;
    for (const fs::path& path : SortedEntries(root))
        if (auto examined = Examine(path, rules, warnings))
            (examined->folder ? folders : loose).push_back(path);
    for (const fs::path& file : loose)
        warnings.push_back(file.string() +
                           " is not in a sub-folder, so it goes into no archive; move it into "
                           "the folder of the archive it belongs to");
    if (folders.empty())
        warnings.push_back(std::string(what) + " folder " + root.string() +
                           " has no sub-folders, so the release holds no archives from it; put "
                           "each archive's files in a sub-folder named after the archive");
    std::vector<Archive> archives;
    for (const fs::path& folder : folders) {
        const std::string name = folder.filename().string();
        if (!Downloader::IsSafeArchiveName(name) || name == "AssetBundles" ||
            name.ends_with(".manifest"))
            throw PublishError(folder.string() + ": " + Engine::Quoted(name) +
                               " cannot be an archive name (it must be a plain file name, "
                               "not \"AssetBundles\" and not ending in \".manifest\"); rename "
                               "the folder");
        archives.push_back(ReadArchiveFolder(folder, external, rules, warnings));
    }
    return archives;
}

// ServerConfig.json: the template's members, kept in order, with version (and resurl) set.
// `signedMembers` are set last: the release counter and the manifests' digests of a signed one.
// An unsigned one drops the template's release counter and manifest digests, if it has them.
std::string ServerConfigText(const PublishOptions& options, std::string& resurl,
                             const std::vector<std::pair<std::string, Value>>& signedMembers) {
    Value config = Value::Object();
    if (options.config) {
        const std::string text = ReadFileBytes(*options.config);
        try {
            config = Engine::Json::Parse(text);
            if (!config.IsObject()) throw Engine::Json::DecodeError("expected a JSON object");
            Engine::Json::ReadRecord<Downloader::AssetBundleServer>(config);
        } catch (const Engine::Json::DecodeError& error) {
            throw PublishError(options.config->string() +
                               ": not a server configuration template (" + error.what() +
                               "); give a JSON object of string members");
        }
        // Readers of one name twice disagree on which counts (the client takes the first, most
        // others the last), so a signed configuration would say two things at once.
        if (auto duplicate = config.FirstDuplicateMember())
            throw PublishError(options.config->string() + ": the member " +
                               Engine::Quoted(*duplicate) +
                               " appears twice in one object, and readers differ on which one "
                               "counts; keep only one");
    }
    if (!options.signKey) {
        // A template copied from a signed release must not make an unsigned one look signed:
        // its counter and manifest digests belong to that release.
        using Downloader::ReleaseVerifier;
        auto& members = config.Members();
        std::erase_if(members, [](const Engine::Json::Member& member) {
            return member.name == ReleaseVerifier::CounterMember ||
                   member.name == ReleaseVerifier::ManifestDigestMember ||
                   member.name == ReleaseVerifier::ExternalManifestDigestMember;
        });
    }
    config.Set("version", Value::String(options.version));
    if (options.resurl) config.Set("resurl", Value::String(*options.resurl));
    auto value = Engine::Json::MemberText(config, "resurl");
    if (!value || value->empty())
        throw PublishError(
            "the server configuration has no resurl; give --resurl URL or a "
            "\"resurl\" member in the --config template");
    auto base = BaseUrl(*value);
    if (!base)
        throw PublishError((options.resurl
                                ? "--resurl \"" + *value + "\""
                                : "the resurl \"" + *value + "\" of " + options.config->string()) +
                           ": " + BaseUrlAdvice);
    resurl = *base;
    config.Set("resurl", Value::String(resurl));
    for (const auto& [name, member] : signedMembers) config.Set(name, member);
    return Engine::Json::Write(config);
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

// Refuses folders that overlap: publishing would pack its own output into the next release, or
// replace the content it reads; and a package folder inside the release (or around it) would be
// replaced by the other's move.
void CheckFolders(const PublishOptions& options) {
    std::vector<std::pair<fs::path, std::string>> content = {{options.source, "content folder"}};
    if (options.external) content.push_back({*options.external, "--external folder"});
    std::vector<std::pair<fs::path, std::string>> written = {{options.out, "output folder"}};
    if (options.package) written.push_back({*options.package, "--package folder"});
    for (const auto& [folder, what] : content) {
        for (const auto& [output, outputWhat] : written) {
            if (IsWithin(output, folder))
                throw PublishError("the " + outputWhat + " " + output.string() + " is inside the " +
                                   what + " " + folder.string() +
                                   ", so the next publish would pack it as content; choose a "
                                   "folder outside " +
                                   folder.string());
            if (IsWithin(folder, output))
                throw PublishError("the " + what + " " + folder.string() + " is inside the " +
                                   outputWhat + " " + output.string() +
                                   ", which publishing writes and replaces; move the content out "
                                   "of it first");
        }
    }
    if (options.package &&
        (IsWithin(*options.package, options.out) || IsWithin(options.out, *options.package)))
        throw PublishError("the --package folder " + options.package->string() +
                           " and the output folder " + options.out.string() +
                           " overlap; give two separate folders");
}

// A folder beside `target` (on the same file system, so that its parts move into place by
// renaming) in which a publish writes everything before anything replaces what is there. It is
// removed when it goes, with whatever it still holds: on an error the new files, after a publish
// the replaced ones.
class Stage {
public:
    explicit Stage(const fs::path& target) {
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
    ~Stage() {
        std::error_code ignored;
        fs::remove_all(_dir, ignored);
    }
    Stage(const Stage&) = delete;
    Stage& operator=(const Stage&) = delete;

    const fs::path& dir() const { return _dir; }

    // A release is public, whatever the publisher's umask: everything staged becomes readable by
    // all (and its folders searchable), since hotboot serve serves only files others may read.
    // The folders around it (OUT, P) keep the modes their owner gave them.
    void OpenToAll() const {
        using fs::perms;
        const perms read = perms::owner_read | perms::group_read | perms::others_read;
        const perms search = perms::owner_exec | perms::group_exec | perms::others_exec;
        fs::permissions(_dir, read | search, fs::perm_options::add);
        for (const fs::directory_entry& entry : fs::recursive_directory_iterator(_dir))
            fs::permissions(entry.path(), entry.is_directory() ? read | search : read,
                            fs::perm_options::add);
    }

    // Moves the staged `part` (a file or a folder) to `target`. An existing folder is exchanged
    // with the new one in one step, so a server that serves the release meanwhile sees the old
    // folder or the new one, never neither; the old one is left in the stage to go with it.
    void MoveIntoPlace(const fs::path& part, const fs::path& target) const {
        const fs::path staged = _dir / part;
        std::error_code ec;
        fs::create_directories(target.parent_path());
        if (fs::is_directory(staged) && fs::exists(fs::symlink_status(target, ec))) {
            if (::renameat2(AT_FDCWD, staged.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE) ==
                0)
                return;
            // Without an exchange (a file system that has none): the old folder steps aside.
            fs::rename(target, _dir / (part.string() + ".replaced"));
        }
        fs::rename(staged, target);
    }

private:
    // Stages that a publish killed on the way left behind: their process is gone.
    static void RemoveAbandoned(const fs::path& folder, const std::string& prefix) {
        std::error_code ec;
        for (const fs::directory_entry& entry : fs::directory_iterator(folder, ec)) {
            const std::string name = entry.path().filename().string();
            if (!name.starts_with(prefix)) continue;
            const long pid = std::strtol(name.c_str() + prefix.size(), nullptr, 10);
            if (pid > 0 && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH)
                fs::remove_all(entry.path(), ec);
        }
    }

    fs::path _dir;
};

// The key that signs the release, read and checked before anything is written.
std::shared_ptr<const Engine::Ed25519Signer> ReadSigner(const fs::path& file) {
    auto signer = Engine::Ed25519Signer::FromPem(ReadFileBytes(file));
    if (!signer)
        throw PublishError("--sign " + file.string() + ": " + signer.error() +
                           "; nothing was published");
    return *signer;
}

// The text of the package's release.pub: the signer's public key, or the --package-keys file
// when given (checked to hold the signer's key, or the package would refuse this very release).
std::string ReleaseKeysText(const PublishOptions& options, const Engine::Ed25519Signer& signer) {
    if (!options.packageKeys) return signer.PublicKeyPem();
    const std::string text = ReadFileBytes(*options.packageKeys);
    auto keys = Engine::Ed25519Keys::FromPem(text);
    if (!keys)
        throw PublishError("--package-keys " + options.packageKeys->string() + ": " + keys.error() +
                           "; give the public keys in PEM (openssl pkey -pubout)");
    if (!keys->Verifies("probe", signer.Sign("probe")))
        throw PublishError("--package-keys " + options.packageKeys->string() +
                           " does not hold the public key of --sign " + options.signKey->string() +
                           ", so the package would refuse this release; add it (openssl pkey -in "
                           "KEY -pubout >> FILE)");
    return text;
}

std::int64_t NowSeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// What OUT's configuration gives the next release counter: the counter of a configuration that
// the signing key verifies, none for a first signed publish, or why its counter is not taken.
struct ReplacedCounter {
    std::optional<std::int64_t> counter;
    std::string unverified;
};

ReplacedCounter CounterOfReplaced(const fs::path& config, const Engine::Ed25519Signer& signer) {
    using Downloader::ReleaseVerifier;
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(config, ec))) return {};
    const std::string bytes = ReadFileBytes(config);
    const auto counter = ReleaseVerifier::ReleaseCounterOf(bytes);
    const fs::path signatureFile = Engine::WithSuffix(config, ".sig");
    if (!fs::exists(fs::symlink_status(signatureFile, ec))) {
        // An unsigned release (it has no counter either): this is the first signed one.
        if (counter && *counter == 0) return {};
        return {std::nullopt, "it has a releaseCounter but no signature " + signatureFile.string() +
                                  " beside it"};
    }
    const auto signature = ReleaseVerifier::SignatureOf(ReadFileBytes(signatureFile));
    auto keys = Engine::Ed25519Keys::FromPem(signer.PublicKeyPem());
    if (!keys)
        throw PublishError("the public half of the --sign key does not read back (" + keys.error() +
                           "); make the key again with openssl genpkey");
    if (!signature || !keys->Verifies(ReleaseVerifier::SignedMessage(
                                          ReleaseVerifier::eReleaseFile::ServerConfig, bytes),
                                      *signature))
        return {std::nullopt,
                "its signature " + signatureFile.string() +
                    " does not verify under the --sign key (the file was changed after it was "
                    "signed, it was signed with another key, or in the form from before " +
                    std::string(ReleaseVerifier::SignatureForm) + ")"};
    if (!counter) return {std::nullopt, counter.error()};
    return {*counter, ""};
}

// The release counter to sign: --release-counter, or one more than the counter of the verified
// configuration it replaces, or the current time for a first signed publish; never more than
// MaxCounterLeadSeconds ahead of the time.
std::int64_t ReleaseCounterToSign(const PublishOptions& options,
                                  const Engine::Ed25519Signer& signer) {
    const fs::path config = options.out / "ServerConfig.json";
    const std::int64_t now = NowSeconds();
    const std::int64_t highest = now + MaxCounterLeadSeconds;
    const std::string limit = "at most " + std::to_string(highest) +
                              ", the current Unix time in seconds plus a day (counters count "
                              "from the time)";
    const ReplacedCounter replaced = CounterOfReplaced(config, signer);
    if (options.releaseCounter) {
        const std::int64_t wanted = *options.releaseCounter;
        if (wanted > highest)
            throw CounterError("--release-counter " + std::to_string(wanted) +
                               " is too high: a client that accepted it would refuse every "
                               "later release under this key; give " +
                               limit);
        if (replaced.counter && wanted <= *replaced.counter)
            throw CounterError("--release-counter " + std::to_string(wanted) +
                               " is not above the releaseCounter " +
                               std::to_string(*replaced.counter) + " of " + config.string() +
                               ", which this key signed: clients that accepted it refuse this "
                               "release; give a higher one, " +
                               limit);
        return wanted;
    }
    if (!replaced.unverified.empty())
        throw CounterError(config.string() + ": " + replaced.unverified +
                           ", so its releaseCounter is not taken (an unsigned edit would be "
                           "signed); give --release-counter N, N above the counter of the "
                           "last release you published with this key and " +
                           limit + "; see docs/SignedReleases.md");
    if (!replaced.counter || *replaced.counter == 0) return now;
    if (*replaced.counter >= highest)
        throw CounterError(
            "the releaseCounter " + std::to_string(*replaced.counter) + " of " + config.string() +
            " is more than a day ahead of the time, and one more would lock clients out of "
            "every later release under this key; give --release-counter N, " +
            limit +
            " (clients that accepted that counter take releases of this key no more: ship a "
            "package with a new key, docs/SignedReleases.md \"Changing the key\")");
    return *replaced.counter + 1;
}

// Writes "<file>.sig" beside `file`: the base64 text of the signature over `file`'s role in the
// release and its exact bytes (ReleaseVerifier::SignedMessage).
void WriteSignature(const fs::path& file, Downloader::ReleaseVerifier::eReleaseFile role,
                    const std::string& bytes, const Engine::Ed25519Signer& signer) {
    WriteFileBytes(
        Engine::WithSuffix(file, ".sig"),
        Engine::Base64Encode(signer.Sign(Downloader::ReleaseVerifier::SignedMessage(role, bytes))) +
            "\n");
}

void PublishOrThrow(const PublishOptions& options, PublishReport& report) {
    if (auto problem = SignKeyPlaceProblem(options)) throw PublishError(*problem);
    std::vector<std::string>& warnings = report.warnings;
    if (!Downloader::IsSafeArchiveName(options.version) || !Engine::IsValidUtf8(options.version))
        throw PublishError("--version " + Engine::Quoted(options.version) +
                           " cannot be a folder name; give a plain name such as 1.0.3");
    CheckFolders(options);
    std::optional<std::string> cdnUrl;
    if (options.cdnUrl) {
        cdnUrl = BaseUrl(*options.cdnUrl);
        if (!cdnUrl)
            throw PublishError("--cdn-url " + Engine::Quoted(*options.cdnUrl) + ": " +
                               BaseUrlAdvice);
    }
    // Read and check the content before writing anything.
    ContentRules rules;
    rules.followLinks = options.followLinks;
    if (struct stat key{}; options.signKey && ::stat(options.signKey->c_str(), &key) == 0)
        rules.signKey = FileIdentity{key.st_dev, key.st_ino};
    std::vector<Archive> archives =
        ReadArchiveSet(options.source, false, "the content", rules, warnings);
    if (options.external) {
        std::set<std::string> names;
        for (const Archive& archive : archives) names.insert(archive.name);
        for (Archive& archive :
             ReadArchiveSet(*options.external, true, "the --external", rules, warnings)) {
            if (names.count(archive.name))
                throw PublishError("the archive " + Engine::Quoted(archive.name) + " is in both " +
                                   options.source.string() + " and " + options.external->string() +
                                   "; they share one archive folder, rename one");
            archives.push_back(std::move(archive));
        }
    }
    std::shared_ptr<const Engine::Ed25519Signer> signer;
    std::string releaseKeys;
    std::optional<std::int64_t> releaseCounter;
    if (options.signKey) {
        signer = ReadSigner(*options.signKey);
        if (options.package) releaseKeys = ReleaseKeysText(options, *signer);
        releaseCounter = ReleaseCounterToSign(options, *signer);
    }
    std::string resurl;
    // Checked here, before anything is written; a signed one gets its members once the
    // manifests are known.
    std::string serverConfig = ServerConfigText(options, resurl, {});

    // The whole release is written beside OUT (and the package beside P) first; only when every
    // file is complete do the parts move into place. A failure on the way leaves OUT and P as
    // they were.
    const Stage release(options.out);
    const fs::path version(options.version);
    fs::create_directories(release.dir() / version / "MD5");
    WriteArchives(release.dir() / version / "AssetBundles", archives);
    const std::string manifest = ManifestText(archives, false);
    const std::string externalManifest = ManifestText(archives, true);
    WriteFileBytes(release.dir() / version / "MD5" / "MD5Diff.json", manifest);
    WriteFileBytes(release.dir() / version / "MD5" / "ExternalMD5Diff.json", externalManifest);
    if (signer) {
        using Downloader::ReleaseVerifier;
        serverConfig = ServerConfigText(
            options, resurl,
            {{ReleaseVerifier::CounterMember, Value::Number(*releaseCounter)},
             {ReleaseVerifier::ManifestDigestMember, Value::String(Engine::Sha256Hex(manifest))},
             {ReleaseVerifier::ExternalManifestDigestMember,
              Value::String(Engine::Sha256Hex(externalManifest))}});
    }
    WriteFileBytes(release.dir() / "ServerConfig.json", serverConfig);
    if (signer) {
        using File = Downloader::ReleaseVerifier::eReleaseFile;
        WriteSignature(release.dir() / version / "MD5" / "MD5Diff.json", File::Manifest, manifest,
                       *signer);
        WriteSignature(release.dir() / version / "MD5" / "ExternalMD5Diff.json",
                       File::ExternalManifest, externalManifest, *signer);
        WriteSignature(release.dir() / "ServerConfig.json", File::ServerConfig, serverConfig,
                       *signer);
    }

    std::optional<Stage> package;
    if (options.package) {
        package.emplace(*options.package);
        const fs::path& dir = package->dir();
        fs::create_directories(dir / "AssetBundles");
        fs::create_directories(dir / "MD5");
        const fs::path staged = release.dir() / version / "AssetBundles";
        for (const Archive& archive : archives) {
            if (archive.external) continue;
            for (const std::string& file : {archive.name, archive.name + ".manifest"})
                fs::copy_file(staged / file, dir / "AssetBundles" / file);
        }
        for (const char* file : {"AssetBundles", "AssetBundles.manifest"})
            fs::copy_file(staged / file, dir / "AssetBundles" / file);
        WriteFileBytes(dir / "MD5" / "MD5Diff.json", manifest);
        WriteFileBytes(dir / "ServerConfig.json", serverConfig);
        Value cdn = Value::Object();
        cdn.Add("channelId", Value::String(options.channelId));
        cdn.Add("cdnExtend", Value::String(""));
        cdn.Add("cdnUrl", Value::String(cdnUrl.value_or(resurl)));
        WriteFileBytes(dir / "cdn_config.json", Engine::Json::Write(cdn));
        if (signer) {
            WriteFileBytes(dir / "release.pub", releaseKeys);
        } else if (std::error_code ec; fs::exists(*options.package / "release.pub", ec)) {
            warnings.push_back((*options.package / "release.pub").string() +
                               " stays from a signed publish, so the package accepts only signed "
                               "releases; publish with --sign, or remove it");
        }
    }

    release.OpenToAll();
    if (package) package->OpenToAll();

    // A file that cannot replace what is in its place would stop the moves half-way: refused
    // before the first one.
    std::vector<fs::path> files = {options.out / "ServerConfig.json"};
    if (signer) files.push_back(options.out / "ServerConfig.json.sig");
    if (options.package)
        for (const char* file : {"ServerConfig.json", "cdn_config.json", "release.pub"})
            files.push_back(*options.package / file);
    for (const fs::path& file : files)
        if (std::error_code ec; fs::is_directory(fs::symlink_status(file, ec)))
            throw PublishError(file.string() +
                               " is a folder, where publishing writes a file; "
                               "move it away");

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
    if (signer)
        release.MoveIntoPlace("ServerConfig.json.sig", options.out / "ServerConfig.json.sig");
    release.MoveIntoPlace("ServerConfig.json", options.out / "ServerConfig.json");
    // An unsigned release leaves no signature of an earlier one beside its configuration.
    if (std::error_code ec; !signer && fs::remove(options.out / "ServerConfig.json.sig", ec))
        warnings.push_back((options.out / "ServerConfig.json.sig").string() +
                           " of an earlier signed release is removed: this release is unsigned, "
                           "and packages with release.pub refuse it");
    if (package) {
        for (const char* part : {"AssetBundles", "MD5", "ServerConfig.json", "cdn_config.json"})
            package->MoveIntoPlace(part, *options.package / part);
        // The keys last: until the package's content is complete it is not a signed package.
        if (signer) package->MoveIntoPlace("release.pub", *options.package / "release.pub");
    }
    report.releaseCounter = releaseCounter;
}

}  // namespace

std::string PublishHelpText() {
    return "usage: hotboot publish SRC OUT --version V [--resurl URL] [--config FILE]\n"
           "                       [--external DIR] [--package DIR] [--channel ID] [--cdn-url "
           "URL]\n"
           "                       [--sign KEY [--package-keys FILE] [--release-counter N]]\n"
           "                       [--follow-links]\n"
           "\n"
           "Packs every sub-folder of SRC into one content archive named after the folder, and\n"
           "writes the release folder OUT that hotboot serve serves:\n"
           "  OUT/ServerConfig.json\n"
           "  OUT/V/AssetBundles/<name>, <name>.manifest, AssetBundles, AssetBundles.manifest\n"
           "  OUT/V/MD5/MD5Diff.json, OUT/V/MD5/ExternalMD5Diff.json\n"
           "OUT/V/AssetBundles and OUT/V/MD5 are replaced as a whole: everything is written\n"
           "beside OUT (and --package) first and moved into place only when complete. SRC (and\n"
           "--external), OUT and --package must not overlap.\n"
           "\n"
           "Files become objects by extension, named after the file without its extension:\n"
           "  .png sprite, .wav audio clip, .mp4/.webm video clip, .prefab.json scene template,\n"
           "  anything else a text asset (so dll/Logic.dll is the text asset \"Logic\" of "
           "\"dll\").\n"
           "Hidden files (starting with \".\") are skipped; archive folders hold no sub-folders.\n"
           "Names must be UTF-8. A link is followed when it leads to a place inside its content\n"
           "folder (publish says where); one that leads out of it is a content error unless\n"
           "--follow-links is given, and nothing under /proc, /sys or /dev is ever published.\n"
           "A file that holds a PEM private key (\"-----BEGIN ... PRIVATE KEY-----\") and the\n"
           "--sign key file, by whatever name, are always refused as content; the key file\n"
           "itself must lie outside OUT and --package, which are served (else exit 2).\n"
           "FIFOs, sockets and devices are skipped with a warning.\n"
           "Files directly in SRC go into no archive: publish warns about them, and about an\n"
           "SRC without sub-folders.\n"
           "The same input always gives byte-identical archives. See docs/ArchiveFormat.md.\n"
           "\n"
           "  --version V     the resource version: the folder under OUT (required)\n"
           "  --resurl URL    the content base URL written into ServerConfig.json: an absolute\n"
           "                  http(s) URL; a trailing \"/\" is dropped, as the client appends\n"
           "                  \"/V/...\" to it\n"
           "  --config FILE   a ServerConfig.json template (a JSON object); its members are kept,\n"
           "                  version is set to V and resurl to --resurl when given\n"
           "                  (one of --resurl and --config is needed)\n"
           "  --external DIR  also pack DIR's sub-folders as the external set (their archives go\n"
           "                  under OUT/V/AssetBundles, their digests into ExternalMD5Diff.json)\n"
           "  --package DIR   also write the package folder for the first-run copy:\n"
           "                  cdn_config.json, ServerConfig.json, MD5/MD5Diff.json, AssetBundles/\n"
           "  --channel ID    the channelId of cdn_config.json (default: desktop)\n"
           "  --cdn-url URL   the cdnUrl of cdn_config.json, where ServerConfig.json is fetched\n"
           "                  (default: the resurl); an absolute http(s) URL like --resurl\n"
           "  --sign KEY      sign the release with the Ed25519 private key KEY (PEM, as openssl\n"
           "                  genpkey -algorithm ed25519 -out KEY writes it): ServerConfig.json,\n"
           "                  MD5Diff.json and ExternalMD5Diff.json get \"<file>.sig\" beside "
           "them,\n"
           "                  ServerConfig.json a releaseCounter (one more than the one it\n"
           "                  replaces, once that verifies under KEY; the current time for\n"
           "                  the first) and the manifests' SHA-256, and --package DIR the\n"
           "                  public key as release.pub; a\n"
           "                  package with release.pub accepts only releases signed so. See\n"
           "                  docs/SignedReleases.md\n"
           "  --package-keys FILE  the public keys (PEM) for release.pub instead of KEY's own,\n"
           "                  such as the old and the new key while the signing key changes\n"
           "  --follow-links  also publish what links lead to outside SRC (and --external)\n"
           "  --release-counter N  the releaseCounter to sign, for an OUT whose ServerConfig.json\n"
           "                  does not verify under KEY: above the last one published with KEY,\n"
           "                  and at most the current Unix time in seconds plus a day\n"
           "\n"
           "Exit status: 0 published, 1 a content error (nothing of the content is written),\n"
           "2 bad arguments, or a release counter that --release-counter must settle.\n";
}

Engine::ParseResult<PublishOptions> ParsePublishArguments(const std::vector<std::string>& args) {
    auto bad = [](const std::string& why) {
        return Engine::ParseFailure{"hotboot publish: " + why + "; see hotboot publish --help"};
    };
    PublishOptions options;
    std::vector<std::string> positional;
    std::optional<std::string> version;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--follow-links") {
            options.followLinks = true;
            continue;
        }
        static const char* const valued[] = {
            "--version", "--external", "--package", "--config",       "--resurl",
            "--channel", "--cdn-url",  "--sign",    "--package-keys", "--release-counter"};
        bool known = false;
        for (const char* name : valued) known = known || arg == name;
        if (known) {
            if (i + 1 >= args.size()) return bad(arg + " needs a value");
            const std::string& value = args[++i];
            if (value.empty()) return bad(arg + " needs a non-empty value");
            if (arg == "--version") version = value;
            if (arg == "--external") options.external = value;
            if (arg == "--package") options.package = value;
            if (arg == "--config") options.config = value;
            if (arg == "--resurl") options.resurl = value;
            if (arg == "--channel") options.channelId = value;
            if (arg == "--cdn-url") options.cdnUrl = value;
            if (arg == "--sign") options.signKey = value;
            if (arg == "--package-keys") options.packageKeys = value;
            if (arg == "--release-counter") {
                std::int64_t counter = 0;
                const auto [end, error] =
                    std::from_chars(value.data(), value.data() + value.size(), counter);
                if (error != std::errc() || end != value.data() + value.size() || counter < 1)
                    return bad("--release-counter " + Engine::Quoted(value) +
                               " is not a whole number from 1 to 9223372036854775807");
                options.releaseCounter = counter;
            }
            continue;
        }
        if (arg.size() > 1 && arg[0] == '-') return bad("unknown option " + Engine::Quoted(arg));
        positional.push_back(arg);
    }
    if (positional.size() != 2)
        return bad("expected the folders SRC and OUT, got " + std::to_string(positional.size()) +
                   " folder(s)");
    if (!version) return bad("--version V is required");
    if (!options.resurl && !options.config) return bad("give --resurl URL or --config FILE");
    if (options.packageKeys && (!options.signKey || !options.package))
        return bad("--package-keys goes with --sign KEY and --package DIR");
    if (options.releaseCounter && !options.signKey)
        return bad("--release-counter goes with --sign KEY");
    for (auto* url : {&options.resurl, &options.cdnUrl}) {
        if (!*url) continue;
        auto base = BaseUrl(**url);
        if (!base)
            return bad((url == &options.resurl ? "--resurl \"" : "--cdn-url \"") + **url +
                       "\": " + BaseUrlAdvice);
        *url = base;
    }
    options.source = positional[0];
    options.out = positional[1];
    options.version = *version;
    return options;
}

std::optional<std::string> SignKeyPlaceProblem(const PublishOptions& options) {
    if (!options.signKey) return std::nullopt;
    // Where the key's name is (a link in OUT would be served as what it leads to), and where its
    // bytes are; OUT and P need not exist yet.
    const fs::path key = fs::absolute(*options.signKey);
    const fs::path named = fs::weakly_canonical(key.parent_path()) / key.filename();
    const fs::path stored = fs::weakly_canonical(key);
    std::vector<std::pair<fs::path, std::string>> published = {{options.out, "output folder"}};
    if (options.package) published.push_back({*options.package, "--package folder"});
    for (const auto& [folder, what] : published)
        for (const fs::path& place : {named, stored})
            if (IsBelow(place, fs::weakly_canonical(fs::absolute(folder))))
                return "--sign " + options.signKey->string() +
                       (place == named ? std::string() : " (the file " + place.string() + ")") +
                       " lies inside the " + what + " " + folder.string() +
                       ", which is published and served; keep the private key outside it";
    return std::nullopt;
}

std::optional<std::string> BaseUrl(const std::string& url) {
    std::string base = url;
    while (base.ends_with('/')) base.pop_back();
    if (Engine::WebUrlProblem(base)) return std::nullopt;
    const size_t hostStart = base.find("://") + 3;
    for (unsigned char c : base)
        if (c <= ' ' || c == '?' || c == '#' || c == 0x7f) return std::nullopt;
    if (base.find("//", hostStart) != std::string::npos) return std::nullopt;
    return base;
}

std::optional<std::string> Publish(const PublishOptions& options) {
    std::vector<std::string> warnings;
    return Publish(options, warnings);
}

std::optional<std::string> Publish(const PublishOptions& options,
                                   std::vector<std::string>& warnings) {
    PublishReport report;
    auto error = Publish(options, report);
    warnings = std::move(report.warnings);
    return error;
}

std::optional<std::string> Publish(const PublishOptions& options, PublishReport& report) {
    try {
        PublishOrThrow(options, report);
    } catch (const CounterError& error) {
        report.counterRefused = true;
        return std::string(error.what());
    } catch (const PublishError& error) {
        return std::string(error.what());
    } catch (const fs::filesystem_error& error) {
        return std::string(error.what()) + "; check the folders and their permissions";
    }
    return std::nullopt;
}

int RunPublish(const PublishOptions& options) {
    if (auto problem = SignKeyPlaceProblem(options)) {
        std::fprintf(stderr, "hotboot publish: %s; see hotboot publish --help\n",
                     Engine::LogLine(*problem).c_str());
        return 2;
    }
    PublishReport report;
    auto error = Publish(options, report);
    // Messages hold file names, which may hold anything: they reach the terminal as log lines.
    for (const std::string& warning : report.warnings)
        std::fprintf(stderr, "hotboot publish: warning: %s\n", Engine::LogLine(warning).c_str());
    if (error) {
        std::fprintf(stderr, "hotboot publish: %s\n", Engine::LogLine(*error).c_str());
        return report.counterRefused ? 2 : 1;
    }
    const std::string counted = report.releaseCounter ? ", signed with release counter " +
                                                            std::to_string(*report.releaseCounter)
                                                      : "";
    std::fprintf(stdout, "published %s to %s%s\n", options.version.c_str(),
                 (options.out / options.version).c_str(), counted.c_str());
    return 0;
}

}  // namespace App
