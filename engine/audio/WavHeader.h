#pragma once
// Reading the header of a RIFF WAVE file: its format chunk ("fmt ") and its sample data chunk
// ("data"), and the length in seconds that follows from them (the data's size divided by the
// byte rate). Only the header is read; the samples are neither decoded nor checked.
//
// What reads: a "RIFF" chunk of form "WAVE" holding a "fmt " chunk of at least 16 bytes and a
// "data" chunk whose bytes are all there, with PCM integer samples (format tag 1), IEEE float
// samples (3) or either in the extensible form (0xFFFE with a 40-byte format chunk), at least
// one channel, a sample rate above 0 and a byte rate and block size that agree with them. Other
// chunks (LIST, fact, cue ...) are skipped, odd sizes with their pad byte. The walk stays
// within the RIFF chunk's own size when the file is longer; a RIFF size beyond the end of the
// bytes (a writer that never went back to fill it in) is read up to the end. Compressed formats
// (ADPCM, MP3 in WAV) are refused: nothing here or after it could play them.
//
//   auto wav = Engine::ReadWavHeader(clip->bytes);
//   if (!wav) Log::Error("not a WAV that can be read: " + wav.error());
//   double seconds = wav->lengthSeconds;
//
// A pure function; any thread.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "engine/core/ParseResult.h"

namespace Engine {

struct WavFormat {
    std::uint16_t formatTag = 0;  // 1 PCM integer, 3 IEEE float (the extensible form's sub-format)
    std::uint16_t channels = 0;
    std::uint32_t sampleRate = 0;  // sample frames per second
    std::uint32_t byteRate = 0;    // bytes per second
    std::uint16_t blockAlign = 0;  // bytes per sample frame (all channels)
    std::uint16_t bitsPerSample = 0;
    std::size_t dataOffset = 0;  // where the samples start in the bytes
    std::uint32_t dataSize = 0;  // bytes of samples
    double lengthSeconds = 0;    // dataSize / byteRate
};

// The header of `bytes`, or a short reason why it is not a WAV that can be read ("no RIFF WAVE
// header", "the data chunk claims 4000 bytes but 96 are left", ...), for the caller's line.
ParseResult<WavFormat> ReadWavHeader(std::string_view bytes);

}  // namespace Engine
