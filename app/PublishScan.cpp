// Scanning the content of a publish: walking SRC (and --external) in a fixed order, following
// links only where they may lead, and checking each file (its name, its size, its kind, a PEM
// private key, the PNG and WAV headers, a scene template) before anything is written.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <system_error>

#include "app/PublishSteps.h"
#include "engine/audio/ClipDecoder.h"
#include "engine/core/Json.h"
#include "engine/core/LogText.h"
#include "engine/core/Utf8.h"
#include "engine/io/ArchiveIndex.h"
#include "engine/scene/SceneTemplate.h"
#include "pipeline/AssetBundleServer.h"
#include "pipeline/MD5Diff.h"

namespace App::Publishing {

namespace {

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

}  // namespace

bool IsBelow(const fs::path& a, const fs::path& b) {
    auto [endB, endA] = std::mismatch(b.begin(), b.end(), a.begin(), a.end());
    return endB == b.end() || (std::next(endB) == b.end() && endB->empty());
}

namespace {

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

// Channels, sample rate and length of an audio clip (WAV, Ogg Vorbis, Opus), read as the
// client's audio sources read it: a clip that the client could not play is refused here, not
// found out on a phone. Ogg clips are compressed already, so the archive stores them as they are.
void ReadAudioClip(const fs::path& file, const std::string& bytes, ArchiveObjectData& object) {
    auto clip = Engine::ReadClipInfo(bytes);
    if (!clip)
        throw PublishError(file.string() + ": not an audio clip that can be read (" + clip.error() +
                           "); export it again as PCM WAV, Ogg Vorbis or Opus");
    object.channels = clip->channels;
    object.frequency = clip->sampleRate;
    object.lengthSeconds = clip->lengthSeconds;
    object.compressed = clip->codec != Engine::ClipCodec::Wav;
}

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
    } else if (strip(".wav") || strip(".ogg") || strip(".opus")) {
        object.type = ArchiveObjectType::AudioClip;
    } else if (strip(".mp4") || strip(".webm")) {
        object.type = ArchiveObjectType::VideoClip;
    } else if (strip(".dll.mdb") || strip(".pdb")) {
        // An assembly's debug symbols (mcs -debug writes Logic.dll.mdb, other compilers a portable
        // Logic.pdb): the text asset "Logic.symbols", beside the assembly's own "Logic", which
        // the client loads with it so that its stack traces name files and lines.
        object.type = ArchiveObjectType::TextAsset;
        object.name += ".symbols";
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
        if (object.type == ArchiveObjectType::AudioClip)
            ReadAudioClip(file, ReadFileBytes(file), object);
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
                                    ContentRules rules, std::vector<std::string>& warnings,
                                    const PublishStop& stop) {
    std::error_code ec;
    if (!fs::is_directory(root, ec))
        throw ArgumentError(std::string(what) + " folder " + root.string() +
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
        StopIfAsked(stop);
        archives.push_back(ReadArchiveFolder(folder, external, rules, warnings));
    }
    return archives;
}

}  // namespace

void CheckFolders(const PublishOptions& options) {
    std::vector<std::pair<fs::path, std::string>> content = {{options.source, "content folder"}};
    if (options.external) content.push_back({*options.external, "--external folder"});
    std::vector<std::pair<fs::path, std::string>> written = {{options.out, "output folder"}};
    if (options.package) written.push_back({*options.package, "--package folder"});
    for (const auto& [folder, what] : content) {
        for (const auto& [output, outputWhat] : written) {
            // "the <inner> is inside the <outer>", and why that cannot be.
            auto inside = [](const std::string& innerWhat, const fs::path& inner,
                             const std::string& outerWhat, const fs::path& outer) {
                std::string message = "the " + innerWhat;
                message += " " + inner.string();
                message += " is inside the " + outerWhat;
                message += " " + outer.string();
                return message;
            };
            if (IsWithin(output, folder))
                throw ArgumentError(inside(outputWhat, output, what, folder) +
                                    ", so the next publish would pack it as content; choose a "
                                    "folder outside " +
                                    folder.string());
            if (IsWithin(folder, output))
                throw ArgumentError(inside(what, folder, outputWhat, output) +
                                    ", which publishing writes and replaces; move the content out "
                                    "of it first");
        }
    }
    if (options.package &&
        (IsWithin(*options.package, options.out) || IsWithin(options.out, *options.package)))
        throw ArgumentError("the --package folder " + options.package->string() +
                            " and the output folder " + options.out.string() +
                            " overlap; give two separate folders");
}

std::vector<Archive> ReadContent(const PublishOptions& options, std::vector<std::string>& warnings,
                                 const PublishStop& stop) {
    ContentRules rules;
    rules.followLinks = options.followLinks;
    if (struct stat key{}; options.signKey && ::stat(options.signKey->c_str(), &key) == 0)
        rules.signKey = FileIdentity{key.st_dev, key.st_ino};
    std::vector<Archive> archives =
        ReadArchiveSet(options.source, false, "the content", rules, warnings, stop);
    if (options.external) {
        std::set<std::string> names;
        for (const Archive& archive : archives) names.insert(archive.name);
        for (Archive& archive :
             ReadArchiveSet(*options.external, true, "the --external", rules, warnings, stop)) {
            if (names.count(archive.name))
                throw PublishError("the archive " + Engine::Quoted(archive.name) + " is in both " +
                                   options.source.string() + " and " + options.external->string() +
                                   "; they share one archive folder, rename one");
            archives.push_back(std::move(archive));
        }
    }
    return archives;
}

}  // namespace App::Publishing
