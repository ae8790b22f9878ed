#pragma once
// WAV files for tests, built chunk by chunk so that a test can break exactly one thing.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace Testing {

inline std::string LittleEndian(std::uint64_t value, int width) {
    std::string bytes;
    for (int i = 0; i < width; ++i) bytes += static_cast<char>((value >> (8 * i)) & 0xFF);
    return bytes;
}

inline std::string Chunk(const std::string& id, const std::string& body) {
    std::string chunk = id + LittleEndian(body.size(), 4) + body;
    if (body.size() % 2) chunk += '\0';
    return chunk;
}

// The 16 bytes of a "fmt " body: format tag, channels, rate, byte rate, block size, bits.
inline std::string FormatBody(int tag, int channels, std::uint32_t rate, int bits) {
    const int block = channels * ((bits + 7) / 8);
    return LittleEndian(tag, 2) + LittleEndian(channels, 2) + LittleEndian(rate, 4) +
           LittleEndian(std::uint64_t{rate} * block, 4) + LittleEndian(block, 2) +
           LittleEndian(bits, 2);
}

// "RIFF" + size + "WAVE" + chunks; the size is the real one unless `riffSize` is given.
inline std::string Riff(const std::string& chunks, std::int64_t riffSize = -1) {
    return "RIFF" + LittleEndian(riffSize < 0 ? chunks.size() + 4 : riffSize, 4) + "WAVE" + chunks;
}

// A silent PCM file of `seconds` (16-bit, mono, 8000 Hz unless told).
inline std::string PcmWav(double seconds, int channels = 1, std::uint32_t rate = 8000,
                          int bits = 16) {
    const auto frames = static_cast<std::uint64_t>(std::llround(seconds * rate));
    const std::string samples(frames * channels * ((bits + 7) / 8), '\0');
    return Riff(Chunk("fmt ", FormatBody(1, channels, rate, bits)) + Chunk("data", samples));
}

}  // namespace Testing

namespace Testing {

// A WAV of the given interleaved samples (-1..1): 32-bit float, or 16-bit PCM when `bits` is 16.
inline std::string SampleWav(const std::vector<float>& samples, int channels, std::uint32_t rate,
                             int bits = 32) {
    std::string data;
    for (float sample : samples) {
        if (bits == 16) {
            const auto value = static_cast<std::int16_t>(std::lround(sample * 32767.0f));
            data += LittleEndian(static_cast<std::uint16_t>(value), 2);
        } else {
            std::uint32_t word;
            std::memcpy(&word, &sample, 4);
            data += LittleEndian(word, 4);
        }
    }
    return Riff(Chunk("fmt ", FormatBody(bits == 16 ? 1 : 3, channels, rate, bits)) +
                Chunk("data", data));
}

// `seconds` of one value on every sample (mono, 48 kHz, float): a level that is easy to find.
inline std::string LevelWav(double seconds, float level) {
    return SampleWav(std::vector<float>(static_cast<std::size_t>(seconds * 48000), level), 1,
                     48000);
}

}  // namespace Testing
