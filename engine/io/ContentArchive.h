#pragma once
// Content archives: zip containers (read with libzip) that hold named objects of five types —
// text assets, sprites, audio clips, video clips and scene-object templates — found by name and
// type through the JSON index "index.json" inside the archive. docs/ArchiveFormat.md describes
// the format for content authors; `hotboot publish` writes it (ContentArchiveWriter.h).
//
// Opening is asynchronous: ContentArchives::Open reads the central directory and the index on
// the engine's archive worker (engine/core/Threads.h) and completes the ArchiveOpen on the main
// thread (never inside the call). Nothing else of the file is read then. A missing, truncated or
// non-zip file or a bad index gives no archive and ONE error line naming the file and what is
// wrong.
//
// ContentArchive::LoadAsync reads and inflates an object's entry on the engine's object reader
// (engine/core/Threads.h) and hands the object to the main thread in a later frame, never inside
// the call: the way to take a large object out without stalling a frame. ContentArchive::Load
// reads it synchronously on the calling (main) thread — cheap for a small object, a stall of
// the whole read for a large one. Both keep what they loaded: the same name and type give the
// same shared object, read once, also when a synchronous and an asynchronous load of it meet.
// Objects are immutable and shared; they stay valid for their holders after Unload, which drops
// the archive's own references and closes the file (once a read still running on the reader
// has ended). A ContentArchive is main-thread only.
//
// One load takes out at most the runtime's object bound (RuntimeSettings::objectLimit, `hotboot
// run --object-limit`), inflated: an object whose index size is past it loads as nothing with
// one error line that names the setting, before any of it is read, and no entry is inflated
// past the size its index gives (a stream that holds more is refused as damaged).
//
//   auto open = runtime.Service<Engine::ContentArchives>().Open(w + "/AssetBundles/dll");
//   co_await open;
//   if (auto archive = open->archive())
//       if (auto logic = archive->Load<Engine::TextAsset>("Logic")) use(logic->bytes);
//
//   auto load = archive->LoadAsync<Engine::VideoClip>("intro", ownerTag());  // inside a routine
//   co_await load;
//   if (auto clip = load->As<Engine::VideoClip>()) play(clip);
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

#include "engine/core/AsyncOperation.h"
#include "engine/core/OwnerGroup.h"
#include "engine/core/WorkerThread.h"
#include "engine/io/ArchiveIndex.h"
#include "engine/scene/AudioClip.h"
#include "engine/scene/SceneTemplate.h"
#include "engine/scene/Sprite.h"
#include "engine/scene/TextAsset.h"
#include "engine/scene/VideoClip.h"

namespace Engine {

class Runtime;
struct ZipHandle;

// The asynchronous load of one object out of an open archive (ContentArchive::LoadAsync). It
// completes on the main thread in a later frame than the call that started it, with the object
// or with nothing (no such object, or an entry that cannot be read: then one error line, the
// same as a synchronous Load writes). A load whose owner (the tag given to LoadAsync) has gone,
// or whose archive has been unloaded or destroyed, by the time its read ends never completes:
// its completion callbacks are dropped without running, so they never reach a dead owner.
class ObjectLoad final : public AsyncOperation {
public:
    ObjectLoad(std::string name, ArchiveObjectType type) : _name(std::move(name)), _type(type) {}
    const std::string& name() const { return _name; }
    ArchiveObjectType type() const { return _type; }
    // The loaded object once done, or nullptr.
    const std::shared_ptr<const ArchiveObject>& object() const { return _object; }
    template <class T>
    std::shared_ptr<const T> As() const {
        if (!_object || _object->type != T::Type) return nullptr;
        return std::static_pointer_cast<const T>(_object);
    }

private:
    friend class ContentArchive;
    std::string _name;
    ArchiveObjectType _type;
    std::shared_ptr<const ArchiveObject> _object;
};

// An open archive. Created by ContentArchives::Open only.
class ContentArchive : public std::enable_shared_from_this<ContentArchive> {
public:
    ~ContentArchive();
    ContentArchive(const ContentArchive&) = delete;
    ContentArchive& operator=(const ContentArchive&) = delete;

    const std::string& path() const { return _path; }
    bool IsOpen() const { return _zip != nullptr; }

    // The object of that name and type, or nullptr when the archive has none (no log line) or
    // is unloaded. An object past the object bound, or an entry that cannot be read (damaged,
    // larger or smaller than the index says, a template that does not parse) logs one error
    // line and gives nullptr (and again at the next call: nothing is cached for it). Reads the
    // entry synchronously the first time; later calls return the cached object. The first
    // call costs the whole read and inflate on the calling thread: for a 30 MB object on a
    // desktop about 20 ms stored and 220 ms deflated (bench/ObjectLoadBench.cpp), more on a
    // phone. Use LoadAsync for large objects. While LoadAsync has the same object under way,
    // this waits for that read to end (and for the reads queued on the reader before it)
    // instead of reading it again; while the reader reads another object, this waits for about
    // one read step of it (ReadChunkBytes: under 2 ms deflated on a desktop).
    std::shared_ptr<const ArchiveObject> Load(std::string_view name, ArchiveObjectType type);
    template <class T>
    std::shared_ptr<const T> Load(std::string_view name) {
        return std::static_pointer_cast<const T>(Load(name, T::Type));
    }

    // Starts loading the object of that name and type on the object reader; see ObjectLoad.
    // An object already loaded is served from the cache (still completing in a later frame);
    // one being read is not read again. `owner`: the tag of whoever waits (its WeakAnchor's);
    // an empty tag is always alive.
    std::shared_ptr<ObjectLoad> LoadAsync(std::string_view name, ArchiveObjectType type,
                                          OwnerId owner = {});
    template <class T>
    std::shared_ptr<ObjectLoad> LoadAsync(std::string_view name, OwnerId owner = {}) {
        return LoadAsync(name, T::Type, owner);
    }

    // Closes the file and drops every object this archive loaded; later Loads give nullptr and
    // loads still reading never complete.
    void Unload();

    // How much of an entry a read takes out of the file in one step; the lock on the file is
    // held for one step only, so that a synchronous Load is not held up by a long read.
    static constexpr std::size_t ReadChunkBytes = std::size_t{64} * 1024;

    // The objects the index lists, in index order.
    const std::vector<ArchiveIndexEntry>& Objects() const { return _index.objects; }

private:
    friend class ContentArchives;
    struct Located {
        const ArchiveIndexEntry* entry;
        std::uint64_t zipIndex;
    };
    using Key = std::pair<ArchiveObjectType, std::string>;
    struct PendingRead;
    ContentArchive(std::string path, std::shared_ptr<ZipHandle> zip, ArchiveIndex index,
                   std::map<Key, Located> byKey);
    // Main thread: takes the end of a read on the reader, caches its object and completes the
    // loads that wait for it.
    void Deliver(const Key& key, const std::shared_ptr<PendingRead>& pending);
    // Main thread: the object a finished read gave, cached; its error line written once.
    std::shared_ptr<const ArchiveObject> Settle(const Key& key, PendingRead& pending);

    std::string _path;
    std::shared_ptr<ZipHandle> _zip;  // shared with the reads running on the reader
    ArchiveIndex _index;
    std::map<Key, Located> _byKey;
    std::map<Key, std::shared_ptr<const ArchiveObject>> _loaded;
    std::map<Key, std::shared_ptr<PendingRead>> _reading;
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

// The runtime's archive service: one worker thread that opens archives, one that reads
// objects for ContentArchive::LoadAsync (so that a large read does not hold up the opens).
class ContentArchives {
public:
    explicit ContentArchives(Runtime& runtime);
    ~ContentArchives();
    ContentArchives(const ContentArchives&) = delete;
    ContentArchives& operator=(const ContentArchives&) = delete;

    // Starts opening the archive at `path`; it never completes inside this call.
    std::shared_ptr<ArchiveOpen> Open(std::string path);

    // The object bound for loads started from now on (the runtime's setting unless set). Main
    // thread only.
    void SetObjectLimit(std::uint64_t bytes) { _objectLimit = bytes; }
    std::uint64_t objectLimit() const { return _objectLimit; }

private:
    friend class ContentArchive;
    Runtime& _runtime;
    std::uint64_t _objectLimit;
    WorkerThread _worker{"hb-archives"};
    WorkerThread _reader{"hb-objects", WorkerKind::Batch};
};

}  // namespace Engine
