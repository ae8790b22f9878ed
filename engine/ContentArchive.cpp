/*
 * Reads and writes zip archives of typed content objects, described by a JSON index stored as one
 * of the entries. Opening runs on a worker thread: it checks every index object against the zip's
 * directory, then posts the finished archive, or the error text, to the main thread, where the
 * open completes. Object bytes are read later, when Load first asks for a type and name, and the
 * resulting object is shared until Unload. Writing sorts the objects, builds the index beside them
 * and passes both to the general zip writer. Reading an object relies on the checks made at
 * opening, so those two must change together.
 */
#include "engine/ContentArchive.h"

#include <zip.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <system_error>
#include <tuple>

#include "engine/Log.h"
#include "engine/LogText.h"
#include "engine/Runtime.h"

namespace Engine {
namespace {

zip_t* AsZip(void* zip) { return static_cast<zip_t*>(zip); }

// For the codes zip_open gives when there is no handle to ask. The text is copied before
// zip_error_fini, which frees the buffer that zip_error_strerror may have returned.
std::string ZipErrorText(int code) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    return text;
}

// True when `path` names an entry without leaving the archive's own tree once extracted:
// relative, "/"-separated, no empty, "." or ".." component, no backslash or NUL.
bool IsSafeEntryPath(std::string_view path) {
    if (path.empty() || path.size() > 1024 || path.front() == '/') return false;
    if (path.find('\\') != std::string_view::npos || path.find('\0') != std::string_view::npos)
        return false;
    // Compares whole components, so "a..b" passes while "a/../b" fails. "a//b" and "a/" fail too,
    // since each yields an empty component.
    size_t start = 0;
    for (;;) {
        size_t slash = path.find('/', start);
        std::string_view part = path.substr(
            start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
        if (part.empty() || part == "." || part == "..") return false;
        if (slash == std::string_view::npos) return true;
        start = slash + 1;
    }
}

// A deflate stream expands at most about 1032:1; an entry that claims more is a bomb.
bool LooksLikeBomb(std::uint64_t size, std::uint64_t compressedSize) {
    // The 4096 is slack for tiny entries: 10 compressed bytes may claim up to 10 * 1100 + 4096 =
    // 15096 bytes, and 0 compressed bytes up to 4096.
    return size > compressedSize * 1100 + 4096;
}

// Reads exactly `size` bytes of entry `index`, refusing an entry that gives more or fewer.
// Returns what went wrong, or nullopt with `out` filled.
std::optional<std::string> ReadEntry(zip_t* zip, std::uint64_t index, std::uint64_t size,
                                     std::string& out) {
    zip_file_t* file = zip_fopen_index(zip, index, 0);
    if (!file) return std::string("cannot read the entry: ") + zip_strerror(zip);
    // The whole size is allocated before anything is read, so callers must have bounded it: the
    // index by MaxIndexBytes, an object by MaxObjectBytes.
    out.assign(static_cast<size_t>(size), '\0');
    std::uint64_t done = 0;
    std::optional<std::string> problem;
    // zip_fread may return less than asked for, hence the loop. A return of 0 is the end of the
    // data, here too early.
    while (done < size) {
        zip_int64_t n = zip_fread(file, out.data() + done, size - done);
        if (n < 0) {
            problem = std::string("the entry is damaged: ") + zip_file_strerror(file);
            break;
        }
        if (n == 0) {
            problem = "the entry is shorter than its index size (" + std::to_string(done) + " of " +
                      std::to_string(size) + " bytes)";
            break;
        }
        done += static_cast<std::uint64_t>(n);
    }
    if (!problem) {
        // One read past the expected size shows whether more data follows. libzip compares the
        // checksum when a read meets the end of the data, so this read also reports a wrong CRC,
        // as a negative count. For an entry of size 0 it is the only read.
        char extra = 0;
        zip_int64_t n = zip_fread(file, &extra, 1);
        if (n > 0) {
            problem =
                "the entry is longer than its index size of " + std::to_string(size) + " bytes";
        } else if (n < 0) {
            problem = std::string("the entry is damaged: ") + zip_file_strerror(file);
        }
    }
    zip_fclose(file);
    // No partial content reaches the caller together with a problem.
    if (problem) out.clear();
    return problem;
}

// What the worker hands back: either an open zip with its checked index, or a null zip and the
// problem. The zip pointer is set only as the last step of a successful open, so it doubles as the
// success flag.
struct OpenResult {
    zip_t* zip = nullptr;
    ArchiveIndex index;
    // Maps type and name to the position in index.objects and the entry number in the zip.
    // Positions are used because the index still moves; Open() turns them into pointers once it
    // has its final place.
    std::map<std::pair<ArchiveObjectType, std::string>, std::pair<size_t, std::uint64_t>> byKey;
    std::string problem;
};

// Returns an empty string for a good object and, as a side effect, adds it to result.byKey.
// Otherwise it returns the problem, prefixed with the object's position and name.
std::string CheckIndexEntry(zip_t* zip, const ArchiveIndexEntry& object, size_t position,
                            OpenResult& result) {
    const std::string where =
        "index object " + std::to_string(position) + " (" + Quoted(object.name) + "): ";
    auto type = ParseArchiveObjectType(object.type);
    if (!type)
        return where + "unknown type " + Quoted(object.type) +
               "; expected TextAsset, Sprite, AudioClip, VideoClip or SceneTemplate";
    if (object.name.empty()) return where + "the name is empty";
    if (!IsSafeEntryPath(object.entry))
        return where + "the entry path " + Quoted(object.entry) + " leaves the archive";
    zip_int64_t found = zip_name_locate(zip, object.entry.c_str(), 0);
    if (found < 0) return where + "no entry " + Quoted(object.entry) + " in the archive";
    zip_stat_t stat;
    zip_stat_init(&stat);
    // libzip marks each stat field as valid on its own, so both sizes are used only when their
    // bits are set.
    if (zip_stat_index(zip, static_cast<std::uint64_t>(found), 0, &stat) != 0 ||
        !(stat.valid & ZIP_STAT_SIZE) || !(stat.valid & ZIP_STAT_COMP_SIZE))
        return where + "cannot read the entry's size";
    // This equality lets later code take the index's size for the real one: the limit just below
    // and ReadEntry's allocation both use object.size.
    if (stat.size != object.size)
        return where + "the index says " + std::to_string(object.size) +
               " bytes, the entry holds " + std::to_string(stat.size);
    if (object.size > MaxObjectBytes)
        return where + "the object is larger than " + std::to_string(MaxObjectBytes) + " bytes";
    if (LooksLikeBomb(stat.size, stat.comp_size))
        return where + "the entry expands " + std::to_string(stat.comp_size) + " bytes to " +
               std::to_string(stat.size) + ", more than deflate can";
    // Each optional is tested before it is dereferenced. Having passed here, a sprite always has
    // both dimensions when Read() builds it.
    if (*type == ArchiveObjectType::Sprite &&
        (!object.width || !object.height || *object.width == 0 || *object.height == 0))
        return where + "a sprite needs a width and a height of at least 1";
    // A length of 0 seconds is accepted; a missing, negative, infinite or NaN one is not.
    if (*type == ArchiveObjectType::AudioClip &&
        (!object.channels || !object.frequency || !object.lengthSeconds || *object.channels == 0 ||
         *object.frequency == 0 || !std::isfinite(*object.lengthSeconds) ||
         *object.lengthSeconds < 0))
        return where + "an audio clip needs channels, frequency and lengthSeconds";
    // The type is part of the key, so a TextAsset and a Sprite may share a name, but two Sprites
    // may not.
    auto key = std::make_pair(*type, object.name);
    if (result.byKey.count(key))
        return where + "the name appears twice for the type " + object.type;
    result.byKey.emplace(std::move(key),
                         std::make_pair(position, static_cast<std::uint64_t>(found)));
    return {};
}

// Runs on the worker thread: opens the file, reads the central directory and the index.
OpenResult OpenOnWorker(const std::string& path) {
    OpenResult result;
    std::error_code ec;
    // The error_code overloads keep a failing file query from throwing on the worker thread; such
    // a query counts as false.
    if (!std::filesystem::exists(path, ec)) {
        result.problem = "the file does not exist; download or copy it again";
        return result;
    }
    if (!std::filesystem::is_regular_file(path, ec)) {
        result.problem = "not a regular file";
        return result;
    }
    int code = 0;
    // ZIP_CHECKCONS makes libzip compare the entries' local headers with the central directory and
    // refuse the archive when they disagree.
    zip_t* zip = zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
    if (!zip) {
        result.problem = "not a readable zip archive (" + ZipErrorText(code) +
                         "); the file is damaged or truncated, publish or download it again";
        return result;
    }
    // Every failure after zip_open must go through here, or the handle leaks. It moves `result`
    // out, so the caller has to return at once; result.zip is still null then.
    auto fail = [&](std::string problem) {
        zip_discard(zip);
        result.problem = std::move(problem) + "; publish the archive again with hotboot publish";
        return std::move(result);
    };
    const std::string indexName(IndexEntryName);
    zip_int64_t indexAt = zip_name_locate(zip, indexName.c_str(), 0);
    if (indexAt < 0) return fail("no " + indexName + " in the archive");
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(zip, static_cast<std::uint64_t>(indexAt), 0, &stat) != 0 ||
        !(stat.valid & ZIP_STAT_SIZE) || !(stat.valid & ZIP_STAT_COMP_SIZE))
        return fail("cannot read the size of " + indexName);
    // Checked before ReadEntry, which allocates the claimed size in one go.
    if (stat.size > MaxIndexBytes || LooksLikeBomb(stat.size, stat.comp_size))
        return fail(indexName + " is implausibly large (" + std::to_string(stat.size) + " bytes)");
    std::string text;
    if (auto problem = ReadEntry(zip, static_cast<std::uint64_t>(indexAt), stat.size, text))
        return fail(indexName + ": " + *problem);
    try {
        result.index = Json::ReadRecord<ArchiveIndex>(text);
    } catch (const Json::DecodeError& error) {
        return fail(indexName + " is not a valid index: " + error.what());
    }
    // Only an exact match is read; a lower format is refused just like a higher one.
    if (result.index.format != IndexFormat)
        return fail(indexName + " has format " + std::to_string(result.index.format) +
                    ", this engine reads format " + std::to_string(IndexFormat));
    // One bad object refuses the whole archive, so a fault in the index shows at opening and not
    // at some later Load.
    for (size_t i = 0; i < result.index.objects.size(); ++i) {
        std::string problem = CheckIndexEntry(zip, result.index.objects[i], i, result);
        if (!problem.empty()) return fail(indexName + ": " + problem);
    }
    result.zip = zip;
    return result;
}

// Walks a parsed template, naming the place of every fault.
class TemplateReader {
public:
    // Calls itself for each child, extending `where` on the way down. The root starts with an
    // empty place, so a bad type in the second component of its first child is reported at
    // "children[0].components[1].type". Only the name is required; the other members may be absent
    // or null, which leaves the default.
    SceneNodeTemplate Node(const Json::Value& value, const std::string& where) {
        if (!value.IsObject()) Fail(where, "expected an object");
        SceneNodeTemplate node;
        const Json::Value* name = value.Find("name");
        if (!name || !name->IsString()) Fail(Join(where, "name"), "expected a string");
        node.name = name->AsString();
        if (const Json::Value* active = value.Find("active"); active && !active->IsNull()) {
            if (!active->IsBool()) Fail(Join(where, "active"), "expected a boolean");
            node.active = active->AsBool();
        }
        if (const Json::Value* flags = value.Find("hideFlags"); flags && !flags->IsNull()) {
            if (!flags->IsNumber()) Fail(Join(where, "hideFlags"), "expected an integer");
            // A number that AsInt64 refuses raises an error without the place, so it is replaced
            // by one that names it.
            try {
                node.hideFlags = flags->AsInt64();
            } catch (const Json::DecodeError&) {
                Fail(Join(where, "hideFlags"), "expected an integer");
            }
        }
        if (const Json::Value* list = value.Find("components"); list && !list->IsNull()) {
            if (!list->IsArray()) Fail(Join(where, "components"), "expected an array");
            for (size_t i = 0; i < list->Items().size(); ++i) {
                const std::string at = Join(where, "components") + "[" + std::to_string(i) + "]";
                const Json::Value& item = list->Items()[i];
                if (!item.IsObject()) Fail(at, "expected an object");
                const Json::Value* type = item.Find("type");
                if (!type || !type->IsString() || type->AsString().empty())
                    Fail(at + ".type", "expected a non-empty string");
                // "type" becomes the component's own field; all other members are carried along as
                // raw JSON, without any check of their names or values.
                SceneComponentTemplate component{type->AsString(), Json::Value::Object()};
                for (const Json::Member& member : item.Members())
                    if (member.name != "type") component.fields.Add(member.name, member.value);
                node.components.push_back(std::move(component));
            }
        }
        if (const Json::Value* list = value.Find("children"); list && !list->IsNull()) {
            if (!list->IsArray()) Fail(Join(where, "children"), "expected an array");
            for (size_t i = 0; i < list->Items().size(); ++i)
                node.children.push_back(Node(
                    list->Items()[i], Join(where, "children") + "[" + std::to_string(i) + "]"));
        }
        return node;
    }

private:
    static std::string Join(const std::string& where, const char* member) {
        return where.empty() ? member : where + "." + member;
    }
    // Throws the same exception type that ContentArchive::Read catches, so a template of the wrong
    // shape becomes a logged load failure there.
    [[noreturn]] static void Fail(const std::string& where, const std::string& what) {
        throw Json::DecodeError((where.empty() ? std::string("the template") : where) + ": " +
                                what);
    }
};

}  // namespace

// These texts are stored in the index as the object's type, so changing one makes archives already
// written fail with "unknown type".
std::string_view ToText(ArchiveObjectType type) {
    switch (type) {
        case ArchiveObjectType::TextAsset:
            return "TextAsset";
        case ArchiveObjectType::Sprite:
            return "Sprite";
        case ArchiveObjectType::AudioClip:
            return "AudioClip";
        case ArchiveObjectType::VideoClip:
            return "VideoClip";
        case ArchiveObjectType::SceneTemplate:
            return "SceneTemplate";
    }
    return "Unknown";
}

// Searches through ToText, so the spelling lives in one place and case matters. A new type must be
// added to this list as well, or archives containing it are refused.
std::optional<ArchiveObjectType> ParseArchiveObjectType(std::string_view text) {
    for (auto type :
         {ArchiveObjectType::TextAsset, ArchiveObjectType::Sprite, ArchiveObjectType::AudioClip,
          ArchiveObjectType::VideoClip, ArchiveObjectType::SceneTemplate})
        if (ToText(type) == text) return type;
    return std::nullopt;
}

SceneNodeTemplate ParseSceneTemplate(std::string_view json) {
    Json::Value value = Json::Parse(json);
    return TemplateReader().Node(value, "");
}

// --- ContentArchive ---------------------------------------------------------------------------

ContentArchive::ContentArchive(std::string path, void* zip, ArchiveIndex index,
                               std::map<std::pair<ArchiveObjectType, std::string>, Located> byKey)
    : _path(std::move(path)), _zip(zip), _index(std::move(index)), _byKey(std::move(byKey)) {}

ContentArchive::~ContentArchive() { Unload(); }

// May be called again without harm, as the destructor does. zip_discard closes without writing
// anything. Objects already handed out stay alive through their shared pointers, but Load returns
// null from now on.
void ContentArchive::Unload() {
    if (_zip) zip_discard(AsZip(_zip));
    _zip = nullptr;
    _loaded.clear();
    _byKey.clear();
}

// Returns null after Unload, for an unknown type and name, and when reading fails; only the last
// is logged. A success is cached, so repeated calls give the same object, while a failure is not
// and the next call reads the entry again.
std::shared_ptr<const ArchiveObject> ContentArchive::Load(std::string_view name,
                                                          ArchiveObjectType type) {
    if (!_zip) return nullptr;
    auto key = std::make_pair(type, std::string(name));
    if (auto loaded = _loaded.find(key); loaded != _loaded.end()) return loaded->second;
    auto located = _byKey.find(key);
    if (located == _byKey.end()) return nullptr;
    auto object = Read(located->second, type);
    if (object) _loaded.emplace(std::move(key), object);
    return object;
}

std::shared_ptr<const ArchiveObject> ContentArchive::Read(const Located& located,
                                                          ArchiveObjectType type) {
    const ArchiveIndexEntry& entry = *located.entry;
    auto fail = [&](const std::string& problem) -> std::shared_ptr<const ArchiveObject> {
        Log::Error("content archive " + _path + ": cannot load " + std::string(ToText(type)) + " " +
                   Quoted(entry.name) + ": " + problem +
                   "; publish the archive again with hotboot publish");
        return nullptr;
    };
    std::string bytes;
    if (auto problem = ReadEntry(AsZip(_zip), located.zipIndex, entry.size, bytes))
        return fail(*problem);
    switch (type) {
        case ArchiveObjectType::TextAsset:
            return std::make_shared<const TextAsset>(entry.name, std::move(bytes));
        case ArchiveObjectType::Sprite:
            // CheckIndexEntry has made sure these optionals are set, so the fallback of 0 does not
            // come into play.
            return std::make_shared<const Sprite>(
                entry.name, std::move(bytes), entry.width.value_or(0), entry.height.value_or(0));
        case ArchiveObjectType::AudioClip:
            return std::make_shared<const AudioClip>(
                entry.name, std::move(bytes), entry.lengthSeconds.value_or(0),
                entry.channels.value_or(0), entry.frequency.value_or(0));
        case ArchiveObjectType::VideoClip:
            return std::make_shared<const VideoClip>(entry.name, std::move(bytes));
        case ArchiveObjectType::SceneTemplate:
            try {
                // Parsing must come before the move below, which empties `bytes`; the object keeps
                // both the text and the parsed tree.
                SceneNodeTemplate root = ParseSceneTemplate(bytes);
                return std::make_shared<const SceneTemplate>(entry.name, std::move(bytes),
                                                             std::move(root));
            } catch (const Json::DecodeError& error) {
                return fail(std::string("not a valid template: ") + error.what());
            }
    }
    return nullptr;
}

// --- ContentArchives --------------------------------------------------------------------------

ContentArchives::ContentArchives(Runtime& runtime) : _runtime(runtime) {}

ContentArchives::~ContentArchives() = default;

// Returns at once with an open that is still pending; its result is filled in on the main thread.
// The posted work reaches _runtime through `this`, so this object must outlive it.
std::shared_ptr<ArchiveOpen> ContentArchives::Open(std::string path) {
    auto open = std::make_shared<ArchiveOpen>(path);
    _worker.Post([this, open, path = std::move(path)] {
        auto result = std::make_shared<OpenResult>(OpenOnWorker(path));
        std::shared_ptr<ContentArchive> archive;
        if (result->zip) {
            // Owned from here on, so that the zip is closed even when the posted work is
            // dropped with the runtime.
            std::map<std::pair<ArchiveObjectType, std::string>, ContentArchive::Located> byKey;
            // Built with an empty map first, because each Located points into the archive's own
            // _index. A position of 2 becomes &_index.objects[2], so that vector must not change
            // size afterwards.
            archive.reset(new ContentArchive(path, result->zip, std::move(result->index), {}));
            for (auto& [key, where] : result->byKey)
                byKey.emplace(key, ContentArchive::Located{&archive->_index.objects[where.first],
                                                           where.second});
            archive->_byKey = std::move(byKey);
        }
        // The archive or the error is stored before Complete(), so whoever reacts to the
        // completion finds the result in place.
        _runtime.PostToMainThread([open, archive, problem = std::move(result->problem)] {
            open->_archive = archive;
            if (!archive) {
                open->_error = "cannot open content archive " + open->path() + ": " + problem;
                Log::Error(open->_error);
            }
            open->Complete();
        });
    });
    return open;
}

// --- Writing ----------------------------------------------------------------------------------

std::optional<std::string> WriteZipEntries(const std::filesystem::path& file,
                                           const std::vector<ZipEntryData>& entries) {
    int code = 0;
    // ZIP_TRUNCATE ignores what an existing file holds. libzip writes only in zip_close, so a
    // failure before that leaves the old file as it was.
    zip_t* zip = zip_open(file.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (!zip) return "cannot create " + file.string() + ": " + ZipErrorText(code);
    auto fail = [&](const std::string& what) {
        // The message is built first, since zip_strerror returns text that belongs to the handle
        // being discarded.
        std::string text = "cannot write " + file.string() + ": " + what + ": " + zip_strerror(zip);
        zip_discard(zip);
        return text;
    };
    // 2000-01-01 00:00:00 in MS-DOS form: the zip's own time stamps never vary.
    constexpr zip_uint16_t DosTime = 0;
    // The year since 1980 sits from bit 9 up, the month from bit 5 and the day in the lowest bits:
    // 20 * 512 + 32 + 1 = 10273.
    constexpr zip_uint16_t DosDate = ((2000 - 1980) << 9) | (1 << 5) | 1;
    for (const ZipEntryData& entry : entries) {
        // The last argument 0 means libzip borrows the bytes and does not free them. It reads them
        // in zip_close, so `entries` must stay unchanged until then.
        zip_source_t* source = zip_source_buffer(zip, entry.bytes.data(), entry.bytes.size(), 0);
        if (!source) return fail("entry " + entry.path);
        // Without the overwrite flag a path that is already in the zip is an error, so duplicate
        // entries make the write fail.
        zip_int64_t index = zip_file_add(zip, entry.path.c_str(), source, ZIP_FL_ENC_UTF_8);
        if (index < 0) {
            // The zip takes ownership of the source only when the add succeeds; after a failure it
            // is still ours to free.
            zip_source_free(source);
            return fail("entry " + entry.path);
        }
        auto at = static_cast<zip_uint64_t>(index);
        if (zip_set_file_compression(zip, at, entry.compress ? ZIP_CM_DEFLATE : ZIP_CM_STORE,
                                     entry.compress ? 9 : 0) != 0 ||
            zip_file_set_dostime(zip, at, DosTime, DosDate, 0) != 0 ||
            zip_file_set_external_attributes(zip, at, 0, ZIP_OPSYS_UNIX, 0100644u << 16) != 0)
            return fail("entry " + entry.path);
    }
    // Compression and writing happen here, so a full disk shows up now. A failed zip_close leaves
    // the handle open, which is why fail() can still read its error and discard it.
    if (zip_close(zip) != 0) return fail("closing");
    return std::nullopt;
}

std::optional<std::string> WriteContentArchive(const std::filesystem::path& file,
                                               std::vector<ArchiveObjectData> objects) {
    // Sorting by name, then type, makes the order of the index and the entries independent of the
    // order the caller supplied.
    std::sort(objects.begin(), objects.end(), [](const auto& a, const auto& b) {
        return std::tie(a.name, a.type) < std::tie(b.name, b.type);
    });
    ArchiveIndex index;
    index.format = IndexFormat;
    // Slot 0 is kept for the index, which can be written out only after all objects are listed but
    // is to be the first entry in the zip.
    std::vector<ZipEntryData> entries(1);
    for (ArchiveObjectData& object : objects) {
        ArchiveIndexEntry item;
        item.name = object.name;
        item.type = std::string(ToText(object.type));
        // The type serves as a folder, so equal names of different types do not collide:
        // "TextAsset/intro" and "Sprite/intro".
        item.entry = item.type + "/" + object.name;
        // Must be taken before the bytes are moved into the entry below.
        item.size = object.bytes.size();
        if (object.type == ArchiveObjectType::Sprite) {
            item.width = object.width;
            item.height = object.height;
        } else if (object.type == ArchiveObjectType::AudioClip) {
            item.channels = object.channels;
            item.frequency = object.frequency;
            item.lengthSeconds = object.lengthSeconds;
        }
        // Sprite and video bytes are stored as they are; the other types are deflated.
        const bool compressed =
            object.type == ArchiveObjectType::Sprite || object.type == ArchiveObjectType::VideoClip;
        entries.push_back({item.entry, std::move(object.bytes), !compressed});
        index.objects.push_back(std::move(item));
    }
    entries[0] = {std::string(IndexEntryName), Json::WriteRecord(index), true};
    return WriteZipEntries(file, entries);
}

}  // namespace Engine
