#include "engine/authoring/ContentArchiveWriter.h"

#include <zip.h>

#include <algorithm>
#include <tuple>

#include "engine/io/ArchiveIndex.h"

namespace Engine {
namespace {

std::string ZipErrorText(int code) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    return text;
}

}  // namespace

std::optional<std::string> WriteZipEntries(const std::filesystem::path& file,
                                           const std::vector<ZipEntryData>& entries) {
    int code = 0;
    zip_t* zip = zip_open(file.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (!zip) return "cannot create " + file.string() + ": " + ZipErrorText(code);
    auto fail = [&](const std::string& what) {
        std::string text = "cannot write " + file.string() + ": " + what + ": " + zip_strerror(zip);
        zip_discard(zip);
        return text;
    };
    // 2000-01-01 00:00:00 in MS-DOS form: the zip's own time stamps never vary.
    constexpr zip_uint16_t DosTime = 0;
    constexpr zip_uint16_t DosDate = ((2000 - 1980) << 9) | (1 << 5) | 1;
    for (const ZipEntryData& entry : entries) {
        zip_source_t* source =
            entry.file.empty() ? zip_source_buffer(zip, entry.bytes.data(), entry.bytes.size(), 0)
                               : zip_source_file(zip, entry.file.c_str(), 0,
                                                 static_cast<zip_int64_t>(entry.fileSize));
        if (!source) return fail("entry " + entry.path);
        zip_int64_t index = zip_file_add(zip, entry.path.c_str(), source, ZIP_FL_ENC_UTF_8);
        if (index < 0) {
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
    if (zip_close(zip) != 0) return fail("closing");
    return std::nullopt;
}

std::optional<std::string> WriteContentArchive(const std::filesystem::path& file,
                                               std::vector<ArchiveObjectData> objects) {
    std::sort(objects.begin(), objects.end(), [](const auto& a, const auto& b) {
        return std::tie(a.name, a.type) < std::tie(b.name, b.type);
    });
    ArchiveIndex index;
    index.format = IndexFormat;
    std::vector<ZipEntryData> entries(1);
    for (ArchiveObjectData& object : objects) {
        ArchiveIndexEntry item;
        item.name = object.name;
        item.type = std::string(ToText(object.type));
        item.entry = item.type + "/" + object.name;
        const bool streamed = !object.file.empty();
        item.size = streamed ? object.fileSize : object.bytes.size();
        if (object.type == ArchiveObjectType::Sprite) {
            item.width = object.width;
            item.height = object.height;
        } else if (object.type == ArchiveObjectType::AudioClip) {
            item.channels = object.channels;
            item.frequency = object.frequency;
            item.lengthSeconds = object.lengthSeconds;
        }
        const bool compressed = object.compressed || object.type == ArchiveObjectType::Sprite ||
                                object.type == ArchiveObjectType::VideoClip;
        entries.push_back(
            {item.entry, std::move(object.bytes), !compressed, object.file, object.fileSize});
        index.objects.push_back(std::move(item));
    }
    entries[0] = {std::string(IndexEntryName), Json::WriteRecord(index), true};
    return WriteZipEntries(file, entries);
}

}  // namespace Engine
