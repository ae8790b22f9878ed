#pragma once
// What an audio clip's bytes hold and their samples: RIFF WAVE (PCM integer or float samples,
// WavHeader.h), Ogg Vorbis (libvorbisfile) and Ogg Opus (libopusfile). The codec comes from the
// bytes themselves, not from a name: "RIFF....WAVE", or an Ogg stream ("OggS") whose first
// packet is a Vorbis identification header or "OpusHead".
//
//   auto info = Engine::ReadClipInfo(clip->bytes);     // cheap: headers, and Ogg's last page
//   if (!info) Log::Error("not a clip that can be played: " + info.error());
//   auto pcm = Engine::DecodeClip(clip->bytes);        // every sample: a worker's job
//
// Decoded samples are 32-bit floats in -1..1, interleaved, at the clip's own rate and channel
// count, except Opus, which decodes at 48 kHz (its only rate) as stereo. A stream that ends
// early (a truncated file) decodes up to the damage: the samples before it are kept, as a
// player would play them, and `truncated` says so.
//
// Pure functions on the caller's bytes; any thread.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/ParseResult.h"

namespace Engine {

enum class ClipCodec { Wav, Vorbis, Opus };

// "WAV", "Ogg Vorbis", "Opus": for lines.
std::string_view ToText(ClipCodec codec);

struct ClipInfo {
    ClipCodec codec = ClipCodec::Wav;
    std::uint32_t channels = 0;
    std::uint32_t sampleRate = 0;  // of the decoded samples
    double lengthSeconds = 0;
};

struct DecodedClip {
    std::uint32_t channels = 0;
    std::uint32_t sampleRate = 0;
    std::vector<float> samples;  // interleaved: frames() × channels
    bool truncated = false;
    std::size_t frames() const { return channels ? samples.size() / channels : 0; }
    double lengthSeconds() const { return sampleRate ? double(frames()) / sampleRate : 0.0; }
};

// The codec, the channels, the rate and the length, or why the bytes cannot be played ("no RIFF
// WAVE header", "an Ogg stream that is neither Vorbis nor Opus", ...).
ParseResult<ClipInfo> ReadClipInfo(std::string_view bytes);

// Every sample of the clip, or why it cannot be decoded.
ParseResult<DecodedClip> DecodeClip(std::string_view bytes);

}  // namespace Engine
