// Content archives: the input is an archive file, opened as the boot opens one (on the archive
// worker: the zip's central directory and the index, every entry checked), then every object the
// index lists is loaded, both on the object reader and synchronously, as the loaders do: entries
// inflated and checked against their sizes, templates parsed. Then the archive is unloaded.
#include <fstream>
#include <memory>
#include <vector>

#include "engine/io/ContentArchive.h"
#include "engine/runtime/Runtime.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Engine::Runtime& runtime = Fuzz::SharedRuntime();
    const std::string path = (Fuzz::ScratchDir() / "archive").string();
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
        if (!out) Fuzz::Broken("cannot write the archive file into the scratch folder");
    }
    auto open = runtime.Service<Engine::ContentArchives>().Open(path);
    Fuzz::FramesUntil([&] { return open->IsDone(); });
    const auto archive = open->archive();
    if (!archive) {
        Fuzz::Check(!open->Error().empty(), "a refused archive names no reason");
        return 0;
    }
    std::vector<std::shared_ptr<Engine::ObjectLoad>> loads;
    for (const Engine::ArchiveIndexEntry& object : archive->Objects()) {
        auto type = Engine::ParseArchiveObjectType(object.type);
        Fuzz::Check(type.has_value(), "an opened archive lists an object of no type");
        loads.push_back(archive->LoadAsync(object.name, *type));
        auto loaded = archive->Load(object.name, *type);
        if (loaded) Fuzz::Check(loaded->name == object.name, "an object loads under another name");
    }
    Fuzz::FramesUntil([&] {
        for (const auto& load : loads)
            if (!load->IsDone()) return false;
        return true;
    });
    archive->Unload();
    return 0;
}
