// Content archives: the input is an archive file, opened as the boot opens one (on the archive
// worker: the zip's central directory and the index, every entry checked), then every object the
// index lists is loaded, both on the object reader and synchronously, as the loaders do: entries
// inflated and checked against their sizes, templates parsed. Then the archive is unloaded.
//
// Loads are bounded at 16 MiB per object, as a game sets --object-limit: deflate's ratio lets a
// 261 KB input make a 256 MiB object, which the default bound loads and which teaches the fuzzer
// nothing that a smaller one does not, at a cost close to libFuzzer's memory bound.
//
// A byte changed inside a deflated entry almost always makes a stream that does not inflate or
// fails its CRC, so the index and the objects would hardly be reached: half of the mutations
// therefore take the archive apart, change the content of one entry (the index more often than
// the others) and zip it again, checksums right; the other half change the file's bytes.
#include <zip.h>

#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/io/ContentArchive.h"
#include "engine/runtime/Runtime.h"
#include "fuzz/FuzzSupport.h"

extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t maxSize);

namespace {

struct Entry {
    std::string name;
    std::string bytes;
    std::int32_t method = ZIP_CM_DEFLATE;
};

// The entries of the zip in `data`, or nothing when it is none (or too large to take apart).
std::optional<std::vector<Entry>> Unzip(const uint8_t* data, size_t size) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_buffer_create(data, size, 0, &error);
    if (!source) return std::nullopt;
    zip_t* zip = zip_open_from_source(source, ZIP_RDONLY, &error);
    zip_error_fini(&error);
    if (!zip) {
        zip_source_free(source);
        return std::nullopt;
    }
    std::vector<Entry> entries;
    bool whole = true;
    size_t total = 0;
    const zip_int64_t count = zip_get_num_entries(zip, 0);
    for (zip_int64_t i = 0; i < count && whole; ++i) {
        zip_stat_t stat;
        zip_stat_init(&stat);
        if (zip_stat_index(zip, static_cast<zip_uint64_t>(i), 0, &stat) != 0 ||
            !(stat.valid & ZIP_STAT_SIZE) || !(stat.valid & ZIP_STAT_NAME) ||
            (total += stat.size) > (1u << 20)) {
            whole = false;
            break;
        }
        Entry entry{stat.name, std::string(stat.size, '\0'),
                    (stat.valid & ZIP_STAT_COMP_METHOD) ? stat.comp_method : ZIP_CM_DEFLATE};
        zip_file_t* file = zip_fopen_index(zip, static_cast<zip_uint64_t>(i), 0);
        whole = file && zip_fread(file, entry.bytes.data(), stat.size) ==
                            static_cast<zip_int64_t>(stat.size);
        if (file) zip_fclose(file);
        entries.push_back(std::move(entry));
    }
    zip_discard(zip);
    if (!whole) return std::nullopt;
    return entries;
}

// The zip file of `entries`, or nothing when libzip cannot write it.
std::optional<std::string> Zip(const std::vector<Entry>& entries) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* out = zip_source_buffer_create(nullptr, 0, 0, &error);
    std::optional<std::string> result;
    if (!out) return result;
    zip_source_keep(out);
    if (zip_t* zip = zip_open_from_source(out, ZIP_TRUNCATE, &error)) {
        bool added = true;
        for (const Entry& entry : entries) {
            zip_source_t* bytes = zip_source_buffer(zip, entry.bytes.data(), entry.bytes.size(), 0);
            const zip_int64_t at =
                bytes ? zip_file_add(zip, entry.name.c_str(), bytes, ZIP_FL_ENC_UTF_8) : -1;
            if (at < 0) {
                if (bytes) zip_source_free(bytes);
                added = false;
                break;
            }
            zip_set_file_compression(zip, static_cast<zip_uint64_t>(at),
                                     entry.method == ZIP_CM_STORE ? ZIP_CM_STORE : ZIP_CM_DEFLATE,
                                     0);
        }
        if (added && zip_close(zip) == 0) {
            zip_stat_t stat;
            zip_stat_init(&stat);
            if (zip_source_stat(out, &stat) == 0 && (stat.valid & ZIP_STAT_SIZE) &&
                zip_source_open(out) == 0) {
                std::string bytes(stat.size, '\0');
                if (zip_source_read(out, bytes.data(), stat.size) ==
                    static_cast<zip_int64_t>(stat.size))
                    result = std::move(bytes);
                zip_source_close(out);
            }
        } else {
            zip_discard(zip);
        }
    }
    zip_error_fini(&error);
    zip_source_free(out);
    return result;
}

}  // namespace

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t maxSize,
                                          unsigned int seed) {
    if (seed % 2 == 0) return LLVMFuzzerMutate(data, size, maxSize);
    auto entries = Unzip(data, size);
    if (!entries || entries->empty()) return LLVMFuzzerMutate(data, size, maxSize);
    size_t pick = (seed / 2) % (entries->size() + 1);
    if (pick == entries->size()) {  // the index, when there is one
        pick = 0;
        for (size_t i = 0; i < entries->size(); ++i)
            if ((*entries)[i].name == Engine::IndexEntryName) pick = i;
    }
    std::string& bytes = (*entries)[pick].bytes;
    const size_t room = bytes.size() + 512;
    bytes.resize(room);
    const size_t mutated =
        LLVMFuzzerMutate(reinterpret_cast<uint8_t*>(bytes.data()), room - 512, room);
    bytes.resize(mutated);
    auto zipped = Zip(*entries);
    if (!zipped || zipped->size() > maxSize) return LLVMFuzzerMutate(data, size, maxSize);
    std::copy(zipped->begin(), zipped->end(), data);
    return zipped->size();
}

constexpr std::uint64_t ObjectLimit = 16u << 20;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Engine::Runtime& runtime = Fuzz::SharedRuntime();
    runtime.Service<Engine::ContentArchives>().SetObjectLimit(ObjectLimit);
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
        if (object.size > ObjectLimit) Fuzz::Check(!loaded, "an object past the bound loads");
    }
    Fuzz::FramesUntil([&] {
        for (const auto& load : loads)
            if (!load->IsDone()) return false;
        return true;
    });
    archive->Unload();
    return 0;
}
