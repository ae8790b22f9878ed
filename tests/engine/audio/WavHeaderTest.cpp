/*
 * Feeds ReadWavHeader byte strings put together chunk by chunk and checks what it makes of them. A
 * table holds files that must read, with their length in seconds, and files that must be refused,
 * with a fragment of the reason. A separate test checks the format fields and the position of the
 * samples in one file. The reader works on bytes alone, so no runtime or scene is set up.
 */
#include "engine/audio/WavHeader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/engine/audio/WavBytes.h"

namespace {

using namespace Testing;

struct Case {
    const char* name;
    // A std::string because WAV data is full of zero bytes, which would end a C string. Literals
    // that contain one need an explicit length, as in the row with 6 bytes.
    std::string bytes;
    double lengthSeconds;  // when it reads
    const char* error;     // a fragment of the reason when it does not; nullptr when it reads
};

std::vector<Case> Cases() {
    const std::string fmt = Chunk("fmt ", FormatBody(1, 1, 8000, 16));
    // 8000 bytes at 2 bytes a frame are 4000 frames, which last 0.5 s at 8000 Hz.
    const std::string half(8000, '\0');  // 0.5 s of 16-bit mono at 8000 Hz
    const std::string data = Chunk("data", half);
    // The 22 counts the bytes after that size field: 2 + 4 + 2 + 14. With 2 channels of 16 bits a
    // frame takes 4 bytes, so a second takes 176400 and the 17640 bytes of samples in the table
    // last 0.1 s.
    std::string extensible = FormatBody(0xFFFE, 2, 44100, 16) + LittleEndian(22, 2) +
                             LittleEndian(16, 2) + LittleEndian(3, 4) + LittleEndian(1, 2) +
                             std::string(14, 'g');  // sub-format GUID, first two bytes: PCM
    std::string truncatedData = Riff(fmt + data);
    // Cuts only the end, so the data chunk still claims 8000 bytes while 7900 are left.
    truncatedData.resize(truncatedData.size() - 100);
    std::string wrongByteRate = FormatBody(1, 1, 8000, 16);
    // The byte rate sits at offset 8, after tag, channels and rate. The matching value would be
    // 8000 * 2 = 16000.
    wrongByteRate.replace(8, 4, LittleEndian(12345, 4));
    std::string wrongBlock = FormatBody(1, 2, 8000, 16);
    // The block size sits at offset 12. Two channels of 16 bits need 4 bytes, so 2 contradicts the
    // other fields, while the byte rate still fits them.
    wrongBlock.replace(12, 2, LittleEndian(2, 2));
    // The RIFF size limits the chunks when it is smaller than the bytes at hand: 4 + fmt + 8 + 100
    // leaves 100 bytes for samples although 8000 follow. A size of 0xFFFFFFFF reaches past the
    // end, so there the real number of bytes is the limit.
    return {
        {"good PCM", PcmWav(0.5), 0.5, nullptr},
        {"good stereo 44.1 kHz", PcmWav(2.0, 2, 44100), 2.0, nullptr},
        {"float samples",
         Riff(Chunk("fmt ", FormatBody(3, 1, 8000, 32)) + Chunk("data", std::string(16000, '\0'))),
         0.5, nullptr},
        {"extensible PCM",
         Riff(Chunk("fmt ", extensible) + Chunk("data", std::string(17640, '\0'))), 0.1, nullptr},
        {"other chunks, one of odd size, are skipped",
         Riff(Chunk("LIST", "INFOabc") + fmt + Chunk("fact", "1234") + data), 0.5, nullptr},
        {"a RIFF size never filled in", Riff(fmt + data, 0xFFFFFFFF), 0.5, nullptr},
        {"an empty data chunk", Riff(fmt + Chunk("data", "")), 0.0, nullptr},

        {"empty", "", 0, "no RIFF WAVE header"},
        {"not RIFF", "OggS" + std::string(60, '\0'), 0, "no RIFF WAVE header"},
        {"RIFF but not WAVE", "RIFF" + LittleEndian(4, 4) + "AVI ", 0, "no RIFF WAVE header"},
        {"big-endian RIFX", "RIFX" + PcmWav(0.5).substr(4), 0, "no RIFF WAVE header"},
        {"truncated in the RIFF header", std::string("RIFF\x10\0", 6), 0, "truncated: 6 bytes"},
        {"truncated after the WAVE tag", Riff(""), 0, "no fmt chunk"},
        {"truncated in a chunk header", Riff(fmt + "da"), 0,
         "no data chunk (the bytes end inside a chunk header)"},
        {"truncated samples", truncatedData, 0, "claims 8000 bytes but 7900 are left"},
        {"a data size beyond the RIFF size",
         Riff(fmt + data, static_cast<std::int64_t>(4 + fmt.size() + 8 + 100)), 0,
         "claims 8000 bytes but 100 are left"},
        {"a RIFF size below its WAVE tag", Riff(fmt + data, 3), 0, "smaller than its own WAVE tag"},
        {"a fmt chunk of 14 bytes",
         Riff(Chunk("fmt ", FormatBody(1, 1, 8000, 16).substr(0, 14)) + data), 0,
         "the fmt chunk is 14 bytes, fewer than the 16"},
        {"a fmt size beyond the end",
         Riff("fmt " + LittleEndian(4000, 4) + FormatBody(1, 1, 8000, 16)), 0,
         "\"fmt \" claims 4000 bytes but 16 are left"},
        {"a short extensible fmt", Riff(Chunk("fmt ", FormatBody(0xFFFE, 1, 8000, 16)) + data), 0,
         "the extensible fmt chunk is 16 bytes"},
        {"a byte rate that does not match", Riff(Chunk("fmt ", wrongByteRate) + data), 0,
         "byte rate 12345 does not match"},
        {"a block size that does not match", Riff(Chunk("fmt ", wrongBlock) + data), 0,
         "block size 2 does not match 2 channels of 16 bits"},
        {"no channels", Riff(Chunk("fmt ", FormatBody(1, 0, 8000, 16)) + data), 0, "0 channels"},
        {"a sample rate of 0", Riff(Chunk("fmt ", FormatBody(1, 1, 0, 16)) + data), 0,
         "sample rate of 0"},
        {"ADPCM", Riff(Chunk("fmt ", FormatBody(2, 1, 8000, 4)) + data), 0,
         "format tag 2 is neither PCM nor float"},
        {"data before fmt", Riff(data + fmt), 0, "the data chunk comes before the fmt chunk"},
        {"no data chunk", Riff(fmt + Chunk("LIST", "INFO")), 0, "no data chunk"},
    };
}

TEST(WavHeaderTest, ReadsTheLengthOfGoodFilesAndSaysWhyOthersCannotBeRead) {
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.name);
        auto header = Engine::ReadWavHeader(c.bytes);
        if (c.error == nullptr) {
            ASSERT_TRUE(header) << header.error();
            EXPECT_DOUBLE_EQ(header->lengthSeconds, c.lengthSeconds);
            // The samples are found by offset and size, so their end must not lie past the end of
            // the bytes, even where the RIFF size claims more.
            EXPECT_LE(header->dataOffset + header->dataSize, c.bytes.size());
        } else {
            ASSERT_FALSE(header) << "read as " << header->lengthSeconds << " s";
            // Looks for a fragment only, so the rest of the message can be reworded without
            // touching the table.
            EXPECT_NE(header.error().find(c.error), std::string::npos) << header.error();
        }
    }
}

TEST(WavHeaderTest, GivesTheFormatAndWhereTheSamplesAre) {
    // Two channels of 24 bits take 6 bytes a frame, so 22050 * 6 = 132300 bytes are exactly one
    // second. The LIST chunk in front moves the samples away from the usual offset of 44, so a
    // reader that assumed it would fail.
    const std::string bytes =
        Riff(Chunk("LIST", "INFOabc") + Chunk("fmt ", FormatBody(1, 2, 22050, 24)) +
             Chunk("data", std::string(size_t{22050} * 6, '\0')));
    auto header = Engine::ReadWavHeader(bytes);
    ASSERT_TRUE(header) << header.error();
    EXPECT_EQ(header->formatTag, 1);
    EXPECT_EQ(header->channels, 2);
    EXPECT_EQ(header->sampleRate, 22050u);
    EXPECT_EQ(header->blockAlign, 6);
    EXPECT_EQ(header->bitsPerSample, 24);
    // The sum is 60: 12 bytes of RIFF header, 8 + 7 + 1 for LIST, 8 + 16 for fmt, and 8 for the
    // header of the data chunk.
    EXPECT_EQ(header->dataOffset, 12u + 16u + 24u + 8u);  // LIST with its pad byte, fmt
    EXPECT_EQ(header->dataSize, 22050u * 6u);
    EXPECT_DOUBLE_EQ(header->lengthSeconds, 1.0);
}

}  // namespace
