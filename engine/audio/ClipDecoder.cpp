/*
 * Recognises a clip's codec from its first bytes and either reads its figures or decodes it whole
 * to interleaved floats. ReadClipInfo and DecodeClip branch in the same way, so a clip is decoded
 * by the codec that its info names. Vorbis goes through libvorbisfile with callbacks over the
 * caller's memory, Opus through libopusfile's own memory reader, and WAV through ReadWavHeader and
 * WavSample. The library handles live only within one call, and the bytes must stay in place for
 * that long. The decoders hold their output to MaxDecodedSamples, which counts the floats of all
 * channels together.
 */
#include "engine/audio/ClipDecoder.h"

#include <opusfile.h>
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

#include "engine/audio/WavHeader.h"

namespace Engine {

namespace {

constexpr std::uint32_t OpusRate = 48000;
// A decoded clip larger than this (about 12 minutes of 48 kHz stereo) is refused rather than
// held whole: 256 MiB of floats.
constexpr std::uint64_t MaxDecodedSamples = 64ull << 20;

std::string Number(std::uint64_t value) { return std::to_string(value); }

bool IsOgg(std::string_view bytes) { return bytes.substr(0, 4) == "OggS"; }

// The first page's first packet: an Ogg page header is 27 bytes, then one byte per segment.
std::string_view FirstPacket(std::string_view bytes) {
    if (bytes.size() < 27) return {};
    const std::size_t segments = static_cast<unsigned char>(bytes[26]);
    const std::size_t body = 27 + segments;
    if (bytes.size() < body) return {};
    // The view runs to the end of the bytes, not of the packet, which is enough for callers that
    // compare only the first 7 or 8 bytes. With one segment the packet starts at byte 28.
    return bytes.substr(body);
}

bool IsOpus(std::string_view bytes) { return FirstPacket(bytes).substr(0, 8) == "OpusHead"; }
bool IsVorbis(std::string_view bytes) {
    return FirstPacket(bytes).substr(0, 7) == std::string_view("\x01vorbis", 7);
}

// libvorbisfile reads its stream through these, from the caller's bytes.
struct MemoryStream {
    std::string_view bytes;
    std::size_t at = 0;
};

// Follows fread: only whole items are copied and their count is returned, so a short count marks
// the end. With 10 bytes left, a request for 5 items of 4 bytes copies 8 bytes and returns 2. The
// subtraction cannot wrap, because `at` never passes the size.
std::size_t ReadMemory(void* into, std::size_t size, std::size_t count, void* source) {
    auto* stream = static_cast<MemoryStream*>(source);
    if (size == 0) return 0;
    const std::size_t items = std::min(count, (stream->bytes.size() - stream->at) / size);
    std::memcpy(into, stream->bytes.data() + stream->at, items * size);
    stream->at += items * size;
    return items;
}

// Follows fseek: 0 on success, -1 on refusal with the position unchanged. A seek exactly to the
// end is allowed, as libvorbisfile goes there to find the stream's length; without seeking,
// ov_pcm_total could give no length.
int SeekMemory(void* source, ogg_int64_t offset, int whence) {
    auto* stream = static_cast<MemoryStream*>(source);
    const auto size = static_cast<ogg_int64_t>(stream->bytes.size());
    ogg_int64_t to = offset;
    if (whence == SEEK_CUR) to += static_cast<ogg_int64_t>(stream->at);
    if (whence == SEEK_END) to += size;
    if (to < 0 || to > size) return -1;
    stream->at = static_cast<std::size_t>(to);
    return 0;
}

long TellMemory(void* source) { return static_cast<long>(static_cast<MemoryStream*>(source)->at); }

// Owns an open libvorbisfile handle. The library keeps the address of _stream, so the object must
// stay where it was built, hence no copies. ov_clear runs only after a successful open. There is
// no close callback, because the bytes belong to the caller.
class VorbisFile {
public:
    explicit VorbisFile(std::string_view bytes) : _stream{bytes} {
        const ov_callbacks callbacks{ReadMemory, SeekMemory, nullptr, TellMemory};
        _status = ov_open_callbacks(&_stream, &_file, nullptr, 0, callbacks);
    }
    ~VorbisFile() {
        if (_status == 0) ov_clear(&_file);
    }
    VorbisFile(const VorbisFile&) = delete;
    VorbisFile& operator=(const VorbisFile&) = delete;

    bool open() const { return _status == 0; }
    int status() const { return _status; }
    OggVorbis_File* get() { return &_file; }

private:
    MemoryStream _stream;
    OggVorbis_File _file{};
    int _status = -1;
};

struct OpusFileFree {
    void operator()(OggOpusFile* file) const { op_free(file); }
};
using OpusFile = std::unique_ptr<OggOpusFile, OpusFileFree>;

// libopusfile reads the bytes in place without copying them, so they must outlive the returned
// handle. On failure the handle is null and `error` holds the library's code.
OpusFile OpenOpus(std::string_view bytes, int& error) {
    return OpusFile(
        op_open_memory(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), &error));
}

ParseResult<ClipInfo> VorbisInfo(std::string_view bytes) {
    VorbisFile file(bytes);
    if (!file.open())
        return ParseFailure{"an Ogg Vorbis stream whose headers cannot be read (libvorbisfile " +
                            std::to_string(file.status()) + ")"};
    const vorbis_info* info = ov_info(file.get(), -1);
    if (!info || info->channels <= 0 || info->rate <= 0)
        return ParseFailure{"an Ogg Vorbis stream without channels or rate"};
    const ogg_int64_t frames = ov_pcm_total(file.get(), -1);
    ClipInfo clip{ClipCodec::Vorbis, static_cast<std::uint32_t>(info->channels),
                  static_cast<std::uint32_t>(info->rate), 0};
    // The total is negative when the library cannot tell it; the length then stays 0. For example,
    // 66150 frames at 44100 Hz give 1.5 s.
    if (frames > 0)
        clip.lengthSeconds = static_cast<double>(frames) / static_cast<double>(info->rate);
    return clip;
}

ParseResult<ClipInfo> OpusInfo(std::string_view bytes) {
    int error = 0;
    OpusFile file = OpenOpus(bytes, error);
    if (!file)
        return ParseFailure{"an Ogg Opus stream whose headers cannot be read (libopusfile " +
                            std::to_string(error) + ")"};
    const ogg_int64_t frames = op_pcm_total(file.get(), -1);
    // Channels and rate are those DecodeOpus produces, whatever the stream was encoded from:
    // 144000 frames are 3 s.
    ClipInfo clip{ClipCodec::Opus, 2, OpusRate, 0};
    if (frames > 0) clip.lengthSeconds = static_cast<double>(frames) / OpusRate;
    return clip;
}

ParseResult<ClipInfo> WavInfo(std::string_view bytes) {
    auto wav = ReadWavHeader(bytes);
    if (!wav) return ParseFailure{wav.error()};
    return ClipInfo{ClipCodec::Wav, wav->channels, wav->sampleRate, wav->lengthSeconds};
}

// One sample of `bits` at `at`, as a float in -1..1.
float WavSample(const unsigned char* at, const WavFormat& format) {
    if (format.formatTag == 3) {
        if (format.bitsPerSample == 32) {
            float value;
            std::memcpy(&value, at, 4);
            // NaN and infinity become silence, since clamp would pass NaN on to the mixer.
            return std::isfinite(value) ? std::clamp(value, -1.0f, 1.0f) : 0.0f;
        }
        double value;
        std::memcpy(&value, at, 8);
        return std::isfinite(value) ? static_cast<float>(std::clamp(value, -1.0, 1.0)) : 0.0f;
    }
    const unsigned bytes = (format.bitsPerSample + 7u) / 8u;
    if (bytes == 1) return (static_cast<float>(at[0]) - 128.0f) / 128.0f;  // 8-bit is unsigned
    // Little-endian signed: the top bytes, widened to 32 bits.
    std::uint32_t word = 0;
    // The sample is moved to the top of the word, so that its sign bit lands in bit 31 and one
    // divisor serves every width. A 16-bit 0x4000 becomes 0x40000000, which gives 0.5; 24-bit
    // bytes are shifted by 8, 16 and 24. Of samples wider than 4 bytes only the top four are used.
    const unsigned used = std::min(bytes, 4u);
    for (unsigned i = 0; i < used; ++i)
        word |= std::uint32_t{at[bytes - used + i]} << (8 * (4 - used + i));
    return static_cast<float>(static_cast<std::int32_t>(word) / 2147483648.0);
}

ParseResult<DecodedClip> DecodeWav(std::string_view bytes) {
    auto wav = ReadWavHeader(bytes);
    if (!wav) return ParseFailure{wav.error()};
    // ReadWavHeader lets float samples of other widths pass, but WavSample reads 8 bytes for any
    // float that is not 32-bit, so they must be refused here.
    if (wav->formatTag == 3 && wav->bitsPerSample != 32 && wav->bitsPerSample != 64)
        return ParseFailure{"float samples of " + Number(wav->bitsPerSample) +
                            " bits; only 32 and 64 can be played"};
    // blockAlign is at least 1, because ReadFormat demands that it equal the channels times the
    // bytes per sample. Bytes of an incomplete last frame are dropped: 10 bytes at 4 per frame
    // give 2 frames.
    const std::uint64_t frames = wav->dataSize / wav->blockAlign;
    if (frames * wav->channels > MaxDecodedSamples)
        return ParseFailure{Number(frames * wav->channels) + " samples, more than the " +
                            Number(MaxDecodedSamples) + " a clip may decode to"};
    DecodedClip clip;
    clip.channels = wav->channels;
    clip.sampleRate = wav->sampleRate;
    clip.samples.resize(frames * wav->channels);
    // ReadWavHeader has checked that the whole data chunk lies within the bytes, so every sample
    // read below does too.
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data()) + wav->dataOffset;
    const unsigned width = (wav->bitsPerSample + 7u) / 8u;
    for (std::size_t i = 0; i < clip.samples.size(); ++i)
        clip.samples[i] = WavSample(data + i * width, *wav);
    return clip;
}

ParseResult<DecodedClip> DecodeVorbis(std::string_view bytes) {
    VorbisFile file(bytes);
    if (!file.open())
        return ParseFailure{"an Ogg Vorbis stream whose headers cannot be read (libvorbisfile " +
                            std::to_string(file.status()) + ")"};
    const vorbis_info* info = ov_info(file.get(), -1);
    if (!info || info->channels <= 0 || info->rate <= 0)
        return ParseFailure{"an Ogg Vorbis stream without channels or rate"};
    DecodedClip clip;
    clip.channels = static_cast<std::uint32_t>(info->channels);
    clip.sampleRate = static_cast<std::uint32_t>(info->rate);
    // The total only sizes the reservation; the loop decides how much is really decoded. The cap
    // keeps an overlong total from reserving more than a clip may hold.
    if (const ogg_int64_t total = ov_pcm_total(file.get(), -1); total > 0)
        clip.samples.reserve(std::min<std::uint64_t>(
            static_cast<std::uint64_t>(total) * clip.channels, MaxDecodedSamples));
    for (;;) {
        float** pcm = nullptr;
        int link = 0;
        const long frames = ov_read_float(file.get(), &pcm, 4096, &link);
        if (frames == 0) break;
        // OV_HOLE is itself negative, so it must be tested before the general error case, which
        // would end the clip there.
        if (frames == OV_HOLE) continue;  // a gap in the data: go on after it
        if (frames < 0) {
            clip.truncated = true;
            break;
        }
        const vorbis_info* now = ov_info(file.get(), link);
        // A chained stream may change its format from link to link, while DecodedClip has one rate
        // and one channel count for all its samples.
        if (!now || static_cast<std::uint32_t>(now->channels) != clip.channels ||
            static_cast<std::uint32_t>(now->rate) != clip.sampleRate)
            return ParseFailure{"a chained Ogg Vorbis stream whose links change channels or rate"};
        if (clip.samples.size() + static_cast<std::uint64_t>(frames) * clip.channels >
            MaxDecodedSamples)
            return ParseFailure{"more than the " + Number(MaxDecodedSamples) +
                                " samples a clip may decode to"};
        // The library gives one array per channel; frame by frame they are interleaved here. Lossy
        // decoding can overshoot full scale, hence the clamp.
        for (long i = 0; i < frames; ++i)
            for (std::uint32_t c = 0; c < clip.channels; ++c)
                clip.samples.push_back(std::clamp(pcm[c][i], -1.0f, 1.0f));
    }
    return clip;
}

ParseResult<DecodedClip> DecodeOpus(std::string_view bytes) {
    int error = 0;
    OpusFile file = OpenOpus(bytes, error);
    if (!file)
        return ParseFailure{"an Ogg Opus stream whose headers cannot be read (libopusfile " +
                            std::to_string(error) + ")"};
    DecodedClip clip;
    clip.channels = 2;
    clip.sampleRate = OpusRate;
    if (const ogg_int64_t total = op_pcm_total(file.get(), -1); total > 0)
        clip.samples.reserve(
            std::min<std::uint64_t>(static_cast<std::uint64_t>(total) * 2, MaxDecodedSamples));
    std::vector<float> buffer(2 * 5760);  // 120 ms at 48 kHz: Opus's longest packet
    for (;;) {
        // The size passed is in floats for both channels, but the result counts frames: a return
        // of 960 means 1920 floats were written. Streams of other channel counts are mixed to
        // stereo by the library.
        const int frames =
            op_read_float_stereo(file.get(), buffer.data(), static_cast<int>(buffer.size()));
        if (frames == 0) break;
        if (frames == OP_HOLE) continue;
        if (frames < 0) {
            clip.truncated = true;
            break;
        }
        if (clip.samples.size() + static_cast<std::uint64_t>(frames) * 2 > MaxDecodedSamples)
            return ParseFailure{"more than the " + Number(MaxDecodedSamples) +
                                " samples a clip may decode to"};
        for (int i = 0; i < frames * 2; ++i)
            clip.samples.push_back(std::clamp(buffer[static_cast<std::size_t>(i)], -1.0f, 1.0f));
    }
    return clip;
}

ParseFailure NotVorbisNorOpus() {
    return ParseFailure{"an Ogg stream that is neither Vorbis nor Opus"};
}

}  // namespace

std::string_view ToText(ClipCodec codec) {
    switch (codec) {
        case ClipCodec::Wav:
            return "WAV";
        case ClipCodec::Vorbis:
            return "Ogg Vorbis";
        case ClipCodec::Opus:
            return "Opus";
    }
    return "?";
}

ParseResult<ClipInfo> ReadClipInfo(std::string_view bytes) {
    if (IsOgg(bytes)) {
        if (IsVorbis(bytes)) return VorbisInfo(bytes);
        if (IsOpus(bytes)) return OpusInfo(bytes);
        return NotVorbisNorOpus();
    }
    // Whatever does not start with "OggS", empty bytes included, goes to the WAV reader, whose
    // error then serves for unknown formats.
    return WavInfo(bytes);
}

ParseResult<DecodedClip> DecodeClip(std::string_view bytes) {
    if (IsOgg(bytes)) {
        if (IsVorbis(bytes)) return DecodeVorbis(bytes);
        if (IsOpus(bytes)) return DecodeOpus(bytes);
        return NotVorbisNorOpus();
    }
    return DecodeWav(bytes);
}

}  // namespace Engine
