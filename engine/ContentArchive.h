#pragma once
// Content archives: zip containers (read with libzip) that hold named objects of five types —
// text assets, sprites, audio clips, video clips and scene-object templates — found by name and
// type through the JSON index "index.json" inside the archive. docs/ArchiveFormat.md describes
// the format for content authors; `hotboot publish` writes it (WriteContentArchive below).
//
// Opening is asynchronous: ContentArchives::Open reads the central directory and the index on
// the engine's archive worker (engine/Threads.h) and completes the ArchiveOpen on the main thread
// (never inside the call). Nothing else of the file is read then. A missing, truncated or non-zip
// file or a bad index gives no archive and ONE error line naming the file and what is wrong.
//
// ContentArchive::Load reads an object's entry on demand, synchronously on the calling (main)
// thread, and keeps it: the same name and type give the same shared object. Objects are
// immutable and shared; they stay valid for their holders after Unload, which closes the file
// and drops the archive's own references. A ContentArchive is main-thread only.
//
//   auto open = runtime.archives().Open(w + "/AssetBundles/dll");
//   co_await open;
//   if (auto archive = open->archive())
//       if (auto logic = archive->Load<Engine::TextAsset>("Logic")) use(logic->bytes);
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "engine/AsyncOperation.h"
#include "engine/Json.h"
#include "engine/WorkerThread.h"

namespace Engine {

class Runtime;

enum class ArchiveObjectType { TextAsset, Sprite, AudioClip, VideoClip, SceneTemplate };

// "TextAsset", "Sprite", "AudioClip", "VideoClip", "SceneTemplate": the names in the index.
std::string_view ToText(ArchiveObjectType type);
std::optional<ArchiveObjectType> ParseArchiveObjectType(std::string_view text);

// Limits that keep a hostile archive from exhausting memory: no object and no index is read
// when its entry is larger than this, whatever the index says.
inline constexpr std::uint64_t MaxObjectBytes = 256ull * 1024 * 1024;
inline constexpr std::uint64_t MaxIndexBytes = 16ull * 1024 * 1024;

// The common part of every loaded object.
class ArchiveObject {
public:
    ArchiveObject(std::string objectName, ArchiveObjectType objectType)
        : name(std::move(objectName)), type(objectType) {}
    virtual ~ArchiveObject() = default;
    ArchiveObject(const ArchiveObject&) = delete;
    ArchiveObject& operator=(const ArchiveObject&) = delete;

    const std::string name;
    const ArchiveObjectType type;
};

// Raw bytes, e.g. the logic assembly "Logic" of the archive "dll".
class TextAsset final : public ArchiveObject {
public:
    static constexpr ArchiveObjectType Type = ArchiveObjectType::TextAsset;
    TextAsset(std::string objectName, std::string data)
        : ArchiveObject(std::move(objectName), Type), bytes(std::move(data)) {}
    const std::string bytes;
};

// PNG bytes and the image size read from the PNG header at publish time.
class Sprite final : public ArchiveObject {
public:
    static constexpr ArchiveObjectType Type = ArchiveObjectType::Sprite;
    Sprite(std::string objectName, std::string data, std::uint32_t w, std::uint32_t h)
        : ArchiveObject(std::move(objectName), Type), bytes(std::move(data)), width(w), height(h) {}
    const std::string bytes;
    const std::uint32_t width;
    const std::uint32_t height;
};

// WAV bytes and the values of its RIFF header.
class AudioClip final : public ArchiveObject {
public:
    static constexpr ArchiveObjectType Type = ArchiveObjectType::AudioClip;
    AudioClip(std::string objectName, std::string data, double seconds, std::uint32_t channelCount,
              std::uint32_t rate)
        : ArchiveObject(std::move(objectName), Type),
          bytes(std::move(data)),
          lengthSeconds(seconds),
          channels(channelCount),
          frequency(rate) {}
    const std::string bytes;
    const double lengthSeconds;
    const std::uint32_t channels;
    const std::uint32_t frequency;  // samples per second
};

// Encoded video (MP4 or WebM), kept as bytes.
class VideoClip final : public ArchiveObject {
public:
    static constexpr ArchiveObjectType Type = ArchiveObjectType::VideoClip;
    VideoClip(std::string objectName, std::string data)
        : ArchiveObject(std::move(objectName), Type), bytes(std::move(data)) {}
    const std::string bytes;
};

// One component of a template object: its type name and its other members as given.
struct SceneComponentTemplate {
    std::string type;
    Json::Value fields;  // an object: every member of the component except "type"
};

// One object of a template tree.
struct SceneNodeTemplate {
    std::string name;
    bool active = true;
    std::int64_t hideFlags = 0;
    std::vector<SceneComponentTemplate> components;
    std::vector<SceneNodeTemplate> children;
};

// Parses the JSON form of a scene-object template:
//   {"name":"Panel","active":true,"hideFlags":0,
//    "components":[{"type":"Image","sprite":"bg"}],"children":[{"name":"Title"}]}
// "name" is required; the others are optional (active true, hideFlags 0, no components or
// children); other members are ignored. Throws Json::DecodeError whose reason names the place,
// e.g. "children[1].components[0].type: expected a string".
SceneNodeTemplate ParseSceneTemplate(std::string_view json);

// A scene-object template: its JSON text and the tree parsed from it. The engine clones the
// tree into the scene.
class SceneTemplate final : public ArchiveObject {
public:
    static constexpr ArchiveObjectType Type = ArchiveObjectType::SceneTemplate;
    SceneTemplate(std::string objectName, std::string jsonText, SceneNodeTemplate tree)
        : ArchiveObject(std::move(objectName), Type),
          json(std::move(jsonText)),
          root(std::move(tree)) {}
    const std::string json;
    const SceneNodeTemplate root;
};

// One object as the index lists it.
struct ArchiveIndexEntry {
    std::string name;
    std::string type;                        // ToText(ArchiveObjectType)
    std::string entry;                       // path of its zip entry, relative, "/"-separated
    std::uint64_t size = 0;                  // uncompressed size of the entry in bytes
    std::optional<std::uint32_t> width;      // Sprite
    std::optional<std::uint32_t> height;     // Sprite
    std::optional<std::uint32_t> channels;   // AudioClip
    std::optional<std::uint32_t> frequency;  // AudioClip
    std::optional<double> lengthSeconds;     // AudioClip
};

// The content of "index.json".
struct ArchiveIndex {
    std::uint32_t format = 0;  // IndexFormat
    std::vector<ArchiveIndexEntry> objects;
};
inline constexpr std::uint32_t IndexFormat = 1;
inline constexpr std::string_view IndexEntryName = "index.json";

// An open archive. Created by ContentArchives::Open only.
class ContentArchive {
public:
    ~ContentArchive();
    ContentArchive(const ContentArchive&) = delete;
    ContentArchive& operator=(const ContentArchive&) = delete;

    const std::string& path() const { return _path; }
    bool IsOpen() const { return _zip != nullptr; }

    // The object of that name and type, or nullptr when the archive has none (no log line) or
    // is unloaded. An entry that cannot be read (damaged, larger or smaller than the index
    // says, a template that does not parse) logs one error line and gives nullptr. Reads the
    // entry synchronously the first time; later calls return the cached object.
    std::shared_ptr<const ArchiveObject> Load(std::string_view name, ArchiveObjectType type);
    template <class T>
    std::shared_ptr<const T> Load(std::string_view name) {
        return std::static_pointer_cast<const T>(Load(name, T::Type));
    }

    // Closes the file and drops every object this archive loaded; later Loads give nullptr.
    void Unload();

    // The objects the index lists, in index order.
    const std::vector<ArchiveIndexEntry>& Objects() const { return _index.objects; }

private:
    friend class ContentArchives;
    struct Located {
        const ArchiveIndexEntry* entry;
        std::uint64_t zipIndex;
    };
    ContentArchive(std::string path, void* zip, ArchiveIndex index,
                   std::map<std::pair<ArchiveObjectType, std::string>, Located> byKey);
    std::shared_ptr<const ArchiveObject> Read(const Located& located, ArchiveObjectType type);

    std::string _path;
    void* _zip;  // zip_t*
    ArchiveIndex _index;
    std::map<std::pair<ArchiveObjectType, std::string>, Located> _byKey;
    std::map<std::pair<ArchiveObjectType, std::string>, std::shared_ptr<const ArchiveObject>>
        _loaded;
};

// The asynchronous open of an archive file.
class ArchiveOpen final : public AsyncOperation {
public:
    explicit ArchiveOpen(std::string path) : _path(std::move(path)) {}
    const std::string& path() const { return _path; }
    // The open archive, or nullptr when the file could not be opened (see Error()).
    const std::shared_ptr<ContentArchive>& archive() const { return _archive; }
    // Empty on success; otherwise the error line that was logged.
    const std::string& Error() const { return _error; }

private:
    friend class ContentArchives;
    std::string _path;
    std::shared_ptr<ContentArchive> _archive;
    std::string _error;
};

// The runtime's archive service: one worker thread that opens archives.
class ContentArchives {
public:
    explicit ContentArchives(Runtime& runtime);
    ~ContentArchives();
    ContentArchives(const ContentArchives&) = delete;
    ContentArchives& operator=(const ContentArchives&) = delete;

    // Starts opening the archive at `path`; it never completes inside this call.
    std::shared_ptr<ArchiveOpen> Open(std::string path);

private:
    Runtime& _runtime;
    WorkerThread _worker{"hb-archives"};
};

// ---------------------------------------------------------------------------------------------
// Writing, for `hotboot publish` (and for tests that build hostile archives).

// One zip entry as written.
struct ZipEntryData {
    std::string path;
    std::string bytes;
    bool compress = true;  // deflate at level 9, or store
};

// Writes a zip holding exactly these entries in this order, each with the same fixed time
// stamp (2000-01-01 00:00) and attributes, so equal input gives a byte-identical file. An
// existing file is replaced. Returns what went wrong, or nullopt.
std::optional<std::string> WriteZipEntries(const std::filesystem::path& file,
                                           const std::vector<ZipEntryData>& entries);

// One object to publish, with the metadata its type needs.
struct ArchiveObjectData {
    std::string name;
    ArchiveObjectType type = ArchiveObjectType::TextAsset;
    std::string bytes;
    std::uint32_t width = 0, height = 0;        // Sprite
    std::uint32_t channels = 0, frequency = 0;  // AudioClip
    double lengthSeconds = 0;                   // AudioClip
};

// Writes a content archive: "index.json" first (objects sorted by name, then type), then one
// entry per object at "<type>/<name>" in the same order. PNG and video entries are stored (they
// are compressed already), everything else is deflated. Returns what went wrong, or nullopt.
std::optional<std::string> WriteContentArchive(const std::filesystem::path& file,
                                               std::vector<ArchiveObjectData> objects);

}  // namespace Engine

template <>
struct Engine::Json::Fields<Engine::ArchiveIndexEntry> {
    using R = Engine::ArchiveIndexEntry;
    static constexpr auto List = std::make_tuple(
        Field("name", &R::name), Field("type", &R::type), Field("entry", &R::entry),
        Field("size", &R::size), Field("width", &R::width), Field("height", &R::height),
        Field("channels", &R::channels), Field("frequency", &R::frequency),
        Field("lengthSeconds", &R::lengthSeconds));
};

template <>
struct Engine::Json::Fields<Engine::ArchiveIndex> {
    using R = Engine::ArchiveIndex;
    static constexpr auto List =
        std::make_tuple(Field("format", &R::format), Field("objects", &R::objects));
};
