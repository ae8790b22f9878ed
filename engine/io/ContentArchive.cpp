#include "engine/io/ContentArchive.h"

#include <zip.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <system_error>
#include <tuple>

#include "engine/core/Log.h"
#include "engine/core/LogText.h"
#include "engine/core/Threads.h"
#include "engine/runtime/Runtime.h"

namespace Engine {

static_assert(DefaultObjectLimit == MaxObjectBytes,
              "every object hotboot publish writes loads with the default bound");

namespace {

// A lock taken in the order asked (tickets): the reader, which takes it again right after each
// read step, cannot starve a main-thread Load that waits for it, as a plain mutex can.
class FairLock {
public:
    void lock() {
        std::unique_lock guard(_mutex);
        const std::uint64_t ticket = _next++;
        _turn.wait(guard, [&] { return _serving == ticket; });
    }
    void unlock() {
        {
            std::lock_guard guard(_mutex);
            ++_serving;
        }
        _turn.notify_all();
    }

private:
    std::mutex _mutex;
    std::condition_variable _turn;
    std::uint64_t _next = 0;
    std::uint64_t _serving = 0;
};

}  // namespace

// The archive's open zip. The archive and every read running on the object reader share it, so
// the file stays open until the last of them lets go. libzip does not allow two threads in one
// zip at once: every call holds `lock`.
struct ZipHandle {
    explicit ZipHandle(zip_t* opened) : zip(opened) {}
    ~ZipHandle() { zip_discard(zip); }
    ZipHandle(const ZipHandle&) = delete;
    ZipHandle& operator=(const ZipHandle&) = delete;
    FairLock lock;
    zip_t* const zip;
};

// One read of an object on the reader, and the loads that wait for it. The reader fills the
// result under `mutex` and signals `ended`; the rest is main-thread only.
struct ContentArchive::PendingRead {
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;
    std::shared_ptr<const ArchiveObject> object;
    std::string problem;
    // Main thread only.
    bool settled = false;
    std::vector<std::pair<std::shared_ptr<ObjectLoad>, OwnerId>> waiting;
};

namespace {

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
    return size > compressedSize * 1100 + 4096;
}

// Reads exactly `size` bytes of entry `index`, refusing an entry that gives more or fewer.
// Returns what went wrong, or nullopt with `out` filled. The caller has bounded `size`; what the
// entry inflates to is counted as it comes, so an entry whose headers claim less than its stream
// holds is refused once one byte past `size` has come out, never inflated to its end. With a
// `lock`, every libzip call holds it (the archive's zip is shared by the main thread and the
// object reader), and a read step is at most ContentArchive::ReadChunkBytes, so that the other
// side waits for one step only.
std::optional<std::string> ReadEntry(zip_t* zip, std::uint64_t index, std::uint64_t size,
                                     std::string& out, FairLock* lock = nullptr) {
    auto locked = [lock](auto&& call) {
        if (!lock) return call();
        std::lock_guard guard(*lock);
        return call();
    };
    std::string problem;
    zip_file_t* file = locked([&] {
        zip_file_t* opened = zip_fopen_index(zip, index, 0);
        if (!opened) problem = std::string("cannot read the entry: ") + zip_strerror(zip);
        return opened;
    });
    if (!file) return problem;
    out.assign(static_cast<size_t>(size), '\0');
    std::uint64_t done = 0;
    while (done < size && problem.empty()) {
        const std::uint64_t step =
            std::min<std::uint64_t>(size - done, ContentArchive::ReadChunkBytes);
        zip_int64_t n = locked([&] {
            zip_int64_t got = zip_fread(file, out.data() + done, step);
            if (got < 0) problem = std::string("the entry is damaged: ") + zip_file_strerror(file);
            return got;
        });
        if (n < 0) break;
        if (n == 0) {
            problem = "the entry is shorter than its index size (" + std::to_string(done) + " of " +
                      std::to_string(size) + " bytes)";
            break;
        }
        done += static_cast<std::uint64_t>(n);
    }
    locked([&] {
        if (problem.empty()) {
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
        return 0;
    });
    if (problem.empty()) return std::nullopt;
    out.clear();
    return problem;
}

constexpr std::string_view Republish = "; publish the archive again with hotboot publish";

// Any thread: reads the entry of `entry` and makes the object of `type` out of it, or says what
// went wrong and what to do (the caller writes the error line). An object whose index size is
// past `limit` (ContentArchives::objectLimit) is refused before anything of it is read or
// allocated.
std::shared_ptr<const ArchiveObject> ReadObject(ZipHandle& zip, const ArchiveIndexEntry& entry,
                                                std::uint64_t zipIndex, ArchiveObjectType type,
                                                std::uint64_t limit, std::string& problem) {
    if (entry.size > limit) {
        problem = "it is " + std::to_string(entry.size) + " bytes, more than the bound of " +
                  std::to_string(limit) +
                  " bytes for one object; if it is meant to be that large, raise the setting "
                  "objectLimit (hotboot run --object-limit SIZE)";
        return nullptr;
    }
    std::string bytes;
    if (auto failed = ReadEntry(zip.zip, zipIndex, entry.size, bytes, &zip.lock)) {
        problem = *failed + std::string(Republish);
        return nullptr;
    }
    switch (type) {
        case ArchiveObjectType::TextAsset:
            return std::make_shared<const TextAsset>(entry.name, std::move(bytes));
        case ArchiveObjectType::Sprite:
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
                SceneNodeTemplate root = ParseSceneTemplate(bytes);
                return std::make_shared<const SceneTemplate>(entry.name, std::move(bytes),
                                                             std::move(root));
            } catch (const Json::DecodeError& error) {
                problem =
                    std::string("not a valid template: ") + error.what() + std::string(Republish);
                return nullptr;
            }
    }
    problem = "unknown object type" + std::string(Republish);
    return nullptr;
}

struct OpenResult {
    zip_t* zip = nullptr;
    ArchiveIndex index;
    std::map<std::pair<ArchiveObjectType, std::string>, std::pair<size_t, std::uint64_t>> byKey;
    std::string problem;
};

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
    if (zip_stat_index(zip, static_cast<std::uint64_t>(found), 0, &stat) != 0 ||
        !(stat.valid & ZIP_STAT_SIZE) || !(stat.valid & ZIP_STAT_COMP_SIZE))
        return where + "cannot read the entry's size";
    if (stat.size != object.size)
        return where + "the index says " + std::to_string(object.size) +
               " bytes, the entry holds " + std::to_string(stat.size);
    if (LooksLikeBomb(stat.size, stat.comp_size))
        return where + "the entry expands " + std::to_string(stat.comp_size) + " bytes to " +
               std::to_string(stat.size) + ", more than deflate can";
    if (*type == ArchiveObjectType::Sprite &&
        (!object.width || !object.height || *object.width == 0 || *object.height == 0))
        return where + "a sprite needs a width and a height of at least 1";
    if (*type == ArchiveObjectType::AudioClip &&
        (!object.channels || !object.frequency || !object.lengthSeconds || *object.channels == 0 ||
         *object.frequency == 0 || !std::isfinite(*object.lengthSeconds) ||
         *object.lengthSeconds < 0))
        return where + "an audio clip needs channels, frequency and lengthSeconds";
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
    if (!std::filesystem::exists(path, ec)) {
        result.problem = "the file does not exist; download or copy it again";
        return result;
    }
    if (!std::filesystem::is_regular_file(path, ec)) {
        result.problem = "not a regular file";
        return result;
    }
    int code = 0;
    zip_t* zip = zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
    if (!zip) {
        result.problem = "not a readable zip archive (" + ZipErrorText(code) +
                         "); the file is damaged or truncated, publish or download it again";
        return result;
    }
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
    if (result.index.format != IndexFormat)
        return fail(indexName + " has format " + std::to_string(result.index.format) +
                    ", this engine reads format " + std::to_string(IndexFormat));
    for (size_t i = 0; i < result.index.objects.size(); ++i) {
        std::string problem = CheckIndexEntry(zip, result.index.objects[i], i, result);
        if (!problem.empty()) return fail(indexName + ": " + std::move(problem));
    }
    result.zip = zip;
    return result;
}

}  // namespace

// --- ContentArchive ---------------------------------------------------------------------------

ContentArchive::ContentArchive(std::string path, std::shared_ptr<ZipHandle> zip, ArchiveIndex index,
                               std::map<Key, Located> byKey)
    : _path(std::move(path)),
      _zip(std::move(zip)),
      _index(std::move(index)),
      _byKey(std::move(byKey)) {}

// Not Unload(): the last holder may be the archive worker, when the open's completion has let go
// of the archive before the worker's own reference is dropped. The zip closes with its last
// holder.
ContentArchive::~ContentArchive() = default;

void ContentArchive::Unload() {
    ENGINE_CHECK_MAIN_THREAD();
    _zip.reset();
    _loaded.clear();
    _reading.clear();
    _byKey.clear();
}

std::shared_ptr<const ArchiveObject> ContentArchive::Load(std::string_view name,
                                                          ArchiveObjectType type) {
    ENGINE_CHECK_MAIN_THREAD();
    if (!_zip) return nullptr;
    Key key(type, std::string(name));
    if (auto loaded = _loaded.find(key); loaded != _loaded.end()) return loaded->second;
    if (auto reading = _reading.find(key); reading != _reading.end()) {
        // The reader has it under way: wait for the rest of that read rather than read it twice.
        // Its loads still complete in the frame the reader's hand-over reaches.
        PendingRead& pending = *reading->second;
        {
            std::unique_lock lock(pending.mutex);
            pending.ended.wait(lock, [&] { return pending.done; });
        }
        return Settle(key, pending);
    }
    auto located = _byKey.find(key);
    if (located == _byKey.end()) return nullptr;
    PendingRead read;
    read.object =
        ReadObject(*_zip, *located->second.entry, located->second.zipIndex, type,
                   Runtime::Current().Service<ContentArchives>().objectLimit(), read.problem);
    read.done = true;
    return Settle(key, read);
}

std::shared_ptr<const ArchiveObject> ContentArchive::Settle(const Key& key, PendingRead& pending) {
    if (pending.settled) return pending.object;
    pending.settled = true;
    if (pending.object) {
        _loaded.emplace(key, pending.object);
    } else {
        Log::Error("content archive " + _path + ": cannot load " + std::string(ToText(key.first)) +
                   " " + Quoted(key.second) + ": " + pending.problem);
    }
    return pending.object;
}

std::shared_ptr<ObjectLoad> ContentArchive::LoadAsync(std::string_view name, ArchiveObjectType type,
                                                      OwnerId owner) {
    ENGINE_CHECK_MAIN_THREAD();
    auto load = std::make_shared<ObjectLoad>(std::string(name), type);
    Runtime& runtime = Runtime::Current();
    Key key(type, std::string(name));
    // Nothing to read (no such object, an unloaded archive) or already loaded: the answer is
    // known now and is handed over in a later frame all the same.
    auto answerLater = [&](std::shared_ptr<const ArchiveObject> object) {
        runtime.PostToMainThread([load, owner, object = std::move(object)] {
            if (owner && !OwnerGroup::Alive(owner)) return;
            load->_object = object;
            load->Complete();
        });
        return load;
    };
    if (!_zip) return answerLater(nullptr);
    if (auto loaded = _loaded.find(key); loaded != _loaded.end())
        return answerLater(loaded->second);
    if (auto reading = _reading.find(key); reading != _reading.end()) {
        reading->second->waiting.emplace_back(load, owner);
        return load;
    }
    auto located = _byKey.find(key);
    if (located == _byKey.end()) return answerLater(nullptr);

    auto pending = std::make_shared<PendingRead>();
    pending->waiting.emplace_back(load, owner);
    _reading.emplace(key, pending);
    auto& service = runtime.Service<ContentArchives>();
    // The job holds the zip (so the file stays open under the read even if the archive is
    // unloaded meanwhile) and copies what it needs of the index; the main-thread half reaches
    // the archive only if it still lives.
    service._reader.Post([zip = _zip, entry = *located->second.entry,
                          zipIndex = located->second.zipIndex, key, pending,
                          archive = weak_from_this(), limit = service.objectLimit(), &runtime] {
        std::string problem;
        auto object = ReadObject(*zip, entry, zipIndex, key.first, limit, problem);
        {
            std::lock_guard lock(pending->mutex);
            pending->object = std::move(object);
            pending->problem = std::move(problem);
            pending->done = true;
        }
        pending->ended.notify_all();
        runtime.PostToMainThread([archive, key, pending] {
            if (auto alive = archive.lock()) alive->Deliver(key, pending);
        });
    });
    return load;
}

void ContentArchive::Deliver(const Key& key, const std::shared_ptr<PendingRead>& pending) {
    auto reading = _reading.find(key);
    // Unloaded since (and perhaps asked again): this read's loads deliver nothing.
    if (reading == _reading.end() || reading->second != pending) return;
    _reading.erase(reading);
    auto object = Settle(key, *pending);
    for (auto& [load, owner] : pending->waiting) {
        if (owner && !OwnerGroup::Alive(owner)) continue;
        load->_object = object;
        load->Complete();
    }
}

// --- ContentArchives --------------------------------------------------------------------------

ContentArchives::ContentArchives(Runtime& runtime)
    : _runtime(runtime), _objectLimit(runtime.objectLimit()) {}

ContentArchives::~ContentArchives() = default;

std::shared_ptr<ArchiveOpen> ContentArchives::Open(std::string path) {
    ENGINE_CHECK_MAIN_THREAD();
    auto open = std::make_shared<ArchiveOpen>(path);
    // `this` outlives the job: _worker is our member, and its destructor joins its thread.
    _worker.Post([this, open, path = std::move(path)] {
        auto result = std::make_shared<OpenResult>(OpenOnWorker(path));
        std::shared_ptr<ContentArchive> archive;
        if (result->zip) {
            // Owned from here on, so that the zip is closed even when the posted work is
            // dropped with the runtime.
            std::map<std::pair<ArchiveObjectType, std::string>, ContentArchive::Located> byKey;
            archive.reset(new ContentArchive(path, std::make_shared<ZipHandle>(result->zip),
                                             std::move(result->index), {}));
            for (auto& [key, where] : result->byKey)
                byKey.emplace(key, ContentArchive::Located{&archive->_index.objects[where.first],
                                                           where.second});
            archive->_byKey = std::move(byKey);
        }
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

}  // namespace Engine
