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
// ContentArchive::Load reads an object's entry on demand, synchronously on the calling (main)
// thread, and keeps it: the same name and type give the same shared object. Objects are
// immutable and shared; they stay valid for their holders after Unload, which closes the file
// and drops the archive's own references. A ContentArchive is main-thread only.
//
//   auto open = runtime.Service<Engine::ContentArchives>().Open(w + "/AssetBundles/dll");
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

#include "engine/core/AsyncOperation.h"
#include "engine/core/WorkerThread.h"
#include "engine/io/ArchiveIndex.h"
#include "engine/scene/AudioClip.h"
#include "engine/scene/SceneTemplate.h"
#include "engine/scene/Sprite.h"
#include "engine/scene/TextAsset.h"
#include "engine/scene/VideoClip.h"

namespace Engine {

class Runtime;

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

}  // namespace Engine
