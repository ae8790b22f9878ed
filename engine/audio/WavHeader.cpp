/*
 * Walks the chunks of a RIFF WAVE file up to the first data chunk and returns its format, place
 * and length without reading a sample. ReadWavHeader bounds each chunk before ReadFormat looks
 * into it, and the fmt chunk must come before the data. ReadFormat accepts only figures that agree
 * with each other, which is what lets callers divide by the block size and the byte rate and step
 * through the samples without further checks.
 */
#include "engine/audio/WavHeader.h"

#include <algorithm>
#include <optional>
#include <string>

#include "engine/core/LogText.h"

namespace Engine {

namespace {

constexpr std::uint16_t FormatPcm = 1;
constexpr std::uint16_t FormatFloat = 3;
constexpr std::uint16_t FormatExtensible = 0xFFFE;

// Builds the value from the highest byte down: 44 AC 00 00 gives 0xAC44, or 44100. The caller
// makes sure that the bytes are there; a width above 4 would not fit.
std::uint32_t Little(std::string_view bytes, std::size_t at, std::size_t width) {
    std::uint32_t value = 0;
    for (std::size_t i = width; i-- > 0;)
        value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

std::uint16_t Little16(std::string_view bytes, std::size_t at) {
    return static_cast<std::uint16_t>(Little(bytes, at, 2));
}

std::string Number(std::uint64_t value) { return std::to_string(value); }

// The fields of a "fmt " chunk whose body starts at `body` and holds `size` bytes.
ParseResult<WavFormat> ReadFormat(std::string_view bytes, std::size_t body, std::uint32_t size) {
    if (size < 16)
        return ParseFailure{"the fmt chunk is " + Number(size) +
                            " bytes, fewer than the 16 it needs"};
    WavFormat format;
    format.formatTag = Little16(bytes, body);
    format.channels = Little16(bytes, body + 2);
    format.sampleRate = Little(bytes, body + 4, 4);
    format.byteRate = Little(bytes, body + 8, 4);
    format.blockAlign = Little16(bytes, body + 12);
    format.bitsPerSample = Little16(bytes, body + 14);
    if (format.formatTag == FormatExtensible) {
        if (size < 40)
            return ParseFailure{"the extensible fmt chunk is " + Number(size) +
                                " bytes, fewer than the 40 it needs"};
        format.formatTag = Little16(bytes, body + 24);  // the sub-format's first two bytes
    }
    if (format.formatTag != FormatPcm && format.formatTag != FormatFloat)
        return ParseFailure{"format tag " + Number(format.formatTag) +
                            " is neither PCM nor float samples"};
    if (format.channels == 0) return ParseFailure{"the fmt chunk gives 0 channels"};
    if (format.sampleRate == 0) return ParseFailure{"the fmt chunk gives a sample rate of 0"};
    if (format.bitsPerSample == 0 || format.bitsPerSample > 64)
        return ParseFailure{"the fmt chunk gives " + Number(format.bitsPerSample) +
                            " bits per sample"};
    // Samples take whole bytes, so 12 bits count as 2: stereo at 24 bits needs a block size of 6,
    // at 12 bits one of 4.
    const std::uint64_t frameBytes =
        std::uint64_t{format.channels} * ((format.bitsPerSample + 7u) / 8u);
    if (format.blockAlign != frameBytes)
        return ParseFailure{"the fmt chunk's block size " + Number(format.blockAlign) +
                            " does not match " + Number(format.channels) + " channels of " +
                            Number(format.bitsPerSample) + " bits"};
    // The product is taken in 64 bits so that it cannot wrap into a false match. As both factors
    // are above 0 here, an accepted byte rate is never 0.
    if (std::uint64_t{format.byteRate} != std::uint64_t{format.sampleRate} * format.blockAlign)
        return ParseFailure{"the fmt chunk's byte rate " + Number(format.byteRate) +
                            " does not match its sample rate " + Number(format.sampleRate) +
                            " times its block size " + Number(format.blockAlign)};
    return format;
}

}  // namespace

ParseResult<WavFormat> ReadWavHeader(std::string_view bytes) {
    if (bytes.size() < 12 || bytes.substr(0, 4) != "RIFF" || bytes.substr(8, 4) != "WAVE") {
        // A short beginning of a real file is told apart from other data: "RIF" alone is
        // truncated, while "hello" has no header. Empty input also counts as no header.
        if (!bytes.empty() && bytes.size() < 12 &&
            std::string_view("RIFF").starts_with(bytes.substr(0, 4)))
            return ParseFailure{"truncated: " + Number(bytes.size()) +
                                " bytes, fewer than the 12 of a RIFF WAVE header"};
        return ParseFailure{"no RIFF WAVE header"};
    }
    const std::uint32_t riffSize = Little(bytes, 4, 4);
    if (riffSize < 4)
        return ParseFailure{"the RIFF chunk size " + Number(riffSize) +
                            " is smaller than its own WAVE tag"};
    // The RIFF size leaves out its own 8 bytes, so 36 means an end at 44. Bytes past that end are
    // ignored, and a size larger than the file is cut to what is there. The sum is 64-bit, so a
    // size near 4 GiB cannot wrap.
    const std::size_t end = static_cast<std::size_t>(
        std::min<std::uint64_t>(bytes.size(), 8 + std::uint64_t{riffSize}));

    std::optional<WavFormat> format;
    std::size_t at = 12;
    // The pad byte can carry `at` one past the end, so it is compared first; the unsigned
    // subtraction would otherwise wrap.
    while (at < end && end - at >= 8) {
        const std::string_view id = bytes.substr(at, 4);
        const std::uint32_t size = Little(bytes, at + 4, 4);
        const std::size_t body = at + 8;
        if (size > end - body)
            return ParseFailure{"the chunk " + Quoted(id) + " claims " + Number(size) +
                                " bytes but " + Number(end - body) + " are left"};
        // Only the first fmt chunk counts; a later one is stepped over like an unknown chunk.
        if (id == "fmt " && !format) {
            auto read = ReadFormat(bytes, body, size);
            if (!read) return read;
            format = *read;
        } else if (id == "data") {
            if (!format) return ParseFailure{"the data chunk comes before the fmt chunk"};
            format->dataOffset = body;
            format->dataSize = size;
            format->lengthSeconds = static_cast<double>(size) / format->byteRate;
            return *format;
        }
        at = body + size + (size & 1u);  // chunks of odd size carry a pad byte
    }
    std::string missing = format ? "no data chunk" : "no fmt chunk";
    // Fewer than 8 bytes are left here, too few for a chunk's id and size.
    if (at < end) missing += " (the bytes end inside a chunk header)";
    return ParseFailure{missing};
}

}  // namespace Engine
