/*
 * Plays clips through the mixer, with the device's output captured in a file, and compares the
 * captured samples with what the clips should sound like. A test notes how many frames the file
 * already holds, starts its sources, and runs frames of the manual clock until enough sound is
 * written. It then reads the samples from that mark and searches for the first that is not silent,
 * since the start of a voice has no fixed place in the file. The last test runs on SDL's dummy
 * driver instead, where the clock alone moves a source on.
 */
#include "engine/audio/AudioOutput.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <fstream>
#include <iterator>
#include "engine/audio/AudioListener.h"
#include "engine/audio/AudioSource.h"
#include "engine/scene/GameObject.h"
#include "tests/engine/audio/DiskAudio.h"
#include "tests/engine/audio/WavBytes.h"
#include "tests/support/TestRuntime.h"

namespace {

using Engine::AudioSource;
using Testing::DiskAudio;

// The unit of the timing tolerances below: a start may be off by one buffer, a stop by two.
constexpr std::size_t Buffer = Engine::AudioOutput::BufferFrames;

// Binary mode keeps the encoded bytes as they are. A file that cannot be opened gives an empty
// string, not an error.
std::string ReadBytes(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The three numbers are the same for every clip, whatever its bytes hold: the half-second clip
// below still lasts 0.5 s, and the stereo ones are still compared channel by channel.
std::shared_ptr<const Engine::AudioClip> Clip(std::string name, std::string bytes) {
    return std::make_shared<const Engine::AudioClip>(std::move(name), std::move(bytes), 0, 1,
                                                     48000);
}

class AudioOutputTest : public Testing::RuntimeTest {
public:
    // The device opens here, before a test body makes its first source. The result is checked in
    // SetUp because a fatal assertion returns from its function, which gtest does not support in a
    // constructor.
    AudioOutputTest() : disk(runtime(), clock(), W() / "heard.f32") {}
    void SetUp() override { ASSERT_TRUE(disk.opened) << "SDL's disk audio driver did not open"; }

    // Returns with the clip out of the Decoding state, so a test's mark and its Play are not
    // separated by decoding. If the wait runs into its deadline the test is marked as failed, but
    // the pointer is still returned and the body goes on.
    AudioSource* Source(const std::string& name, std::string bytes, float volume, bool loop) {
        auto* source = scene().CreateObject(name)->AddComponent<AudioSource>();
        source->SetClip(Clip(name, std::move(bytes)));
        source->SetVolume(volume);
        source->SetLoop(loop);
        // The decoder thread's work, so that Play starts the voice at once.
        EXPECT_TRUE(disk.RunUntil([&] {
            std::shared_ptr<const Engine::DecodedClip> samples;
            // Every state but Decoding ends the wait, a failed decode included; the samples
            // themselves are not used.
            return disk.output->Decoded(source->clip(), samples) !=
                   Engine::AudioOutput::DecodeState::Decoding;
        }));
        return source;
    }
    // Frames of `samples` (from the first sound on) whose both channels are within 1e-4 of
    // `level`.
    static std::size_t FramesAt(const std::vector<float>& samples, float level) {
        std::size_t count = 0;
        // The bound asks for both samples of a frame, so an odd sample at the end is left out.
        for (std::size_t f = 0; 2 * f + 1 < samples.size(); ++f)
            if (std::abs(samples[2 * f] - level) < 1e-4f &&
                std::abs(samples[2 * f + 1] - level) < 1e-4f)
                ++count;
        return count;
    }

    DiskAudio disk;
};

TEST_F(AudioOutputTest, AClipIsHeardAtItsVolumeAndStopsOnceTheDeviceHasPlayedIt) {
    // The level heard is the clip's 0.8 times both volumes: 0.8 * 0.5 * 1.0 = 0.4, and 0.8 * 1.0 *
    // 0.25 = 0.2.
    struct {
        float source, listener, heard;
    } cases[] = {{0.5f, 1.0f, 0.4f}, {1.0f, 0.25f, 0.2f}};
    scene().CreateObject("Ear")->AddComponent<Engine::AudioListener>();
    AudioSource* source = Source("tone", Testing::LevelWav(0.1, 0.8f), 1, false);
    for (auto c : cases) {
        SCOPED_TRACE(c.heard);
        source->SetVolume(c.source);
        Engine::AudioListener::SetVolume(c.listener);
        // The file has been growing since the device opened, so the mark is taken before Play to
        // leave out earlier silence and the previous case's sound.
        const std::size_t mark = disk.Frames();
        source->Play();
        EXPECT_TRUE(source->sounding());
        double furthest = 0;
        std::size_t writtenAtStop = 0;
        ASSERT_TRUE(disk.RunUntil([&] {
            // The maximum is kept because a source that has stopped reports position 0 again. The
            // frame count is overwritten on each poll, so it ends as the count at the poll that
            // saw the stop.
            furthest = std::max(furthest, source->time());
            writtenAtStop = disk.Frames();
            return !source->isPlaying();
        }));
        ASSERT_TRUE(disk.RunFor(0.03));  // what was mixed reaches the file
        const std::vector<float> heard = disk.Samples(mark);
        const std::size_t first = DiskAudio::FirstSound(heard);
        ASSERT_NE(first, std::string::npos) << "nothing was heard";
        // 0.1 s at 48000 frames a second is 4800 frames, with no ramp at either end to blur the
        // count.
        EXPECT_EQ(FramesAt(heard, c.heard), 4800u) << "0.1 s at the source's and listener's volume";
        EXPECT_EQ(DiskAudio::FirstSound(heard, first + 4800), std::string::npos)
            << "and nothing after it";
        EXPECT_GT(furthest, 0.0) << "the position follows the device";
        // The index `first` counts from the mark, so mark + first + 4800 is the place in the file
        // just past the clip's last frame. The stop may be seen at most two buffers before the
        // file reaches it.
        EXPECT_GE(writtenAtStop + 2 * Buffer, mark + first + 4800)
            << "it stopped only once the device had played it";
    }
}

// The clips last 2400 and 3360 frames, so they wrap at different moments. As each holds one
// constant level, the sum stays at 0.5 through every wrap, and a gap at a loop's seam would show
// as 0.3 or 0.2.
TEST_F(AudioOutputTest, TwoSourcesAreSummed) {
    AudioSource* a = Source("a", Testing::LevelWav(0.05, 0.3f), 1, true);
    AudioSource* b = Source("b", Testing::LevelWav(0.07, 0.2f), 1, true);
    const std::size_t mark = disk.Frames();
    a->Play();
    b->Play();
    ASSERT_TRUE(disk.RunFor(0.25));
    a->Stop();
    b->Stop();
    const std::vector<float> heard = disk.Samples(mark);
    // 0.25 s is 12000 frames, which leaves 2000 for the delay before the voices are heard.
    EXPECT_GE(FramesAt(heard, 0.5f), 10000u) << "0.3 + 0.2 for most of 0.25 s";
    EXPECT_LE(FramesAt(heard, 0.3f) + FramesAt(heard, 0.2f), Buffer)
        << "at most the buffer in which one started before the other";
}

TEST_F(AudioOutputTest, AFadeDecreasesSmoothlyToSilence) {
    AudioSource* source = Source("music", Testing::LevelWav(0.05, 0.8f), 1, true);
    const std::size_t mark = disk.Frames();
    source->Play();
    // Eleven volumes from 1.0 down to 0, each held for about 960 frames. The first leaves the
    // level as it is, so there are ten falls of 0.08 each.
    for (int step = 10; step >= 0; --step) {
        source->SetVolume(static_cast<float>(step) / 10);
        ASSERT_TRUE(disk.RunFor(0.02));
    }
    // Gives the last ramp time to reach the file. The samples are read before Stop, so the silence
    // at the end comes from the volume and not from the stop.
    ASSERT_TRUE(disk.RunFor(0.02));
    const std::vector<float> heard = disk.Samples(mark);
    source->Stop();
    const std::size_t first = DiskAudio::FirstSound(heard);
    ASSERT_NE(first, std::string::npos);
    float largestStep = 0;
    std::size_t levels = 0;
    for (std::size_t f = first + 1; 2 * f < heard.size(); ++f) {
        const float before = heard[2 * (f - 1)], now = heard[2 * f];
        ASSERT_LE(now, before + 1e-6f) << "frame " << f - first << " rises";
        largestStep = std::max(largestStep, before - now);
        // Looks only at the last frame of each buffer's length after the first sound, so a buffer
        // counts at most once, and only if the level is still falling at its end.
        if (now < before - 1e-6f && (f - first) % Buffer == Buffer - 1) ++levels;
    }
    // At under 0.001 a frame, a fall of 0.08 has to be spread over more than 80 frames.
    EXPECT_LT(largestStep, 0.001f) << "ramped, not stepped";
    EXPECT_GE(levels, 10u) << "heard as a fade of many levels";
    EXPECT_EQ(heard[heard.size() - 2], 0.0f) << "down to silence";
}

TEST_F(AudioOutputTest, ALoopRepeatsTheClipSampleForSample) {
    std::vector<float> saw(480);
    // Each of the 480 values differs, so a skipped or repeated sample at the seam is noticed.
    // Starting from i + 1 makes the first about 0.001 instead of 0, which FirstSound would pass
    // over as silence.
    for (std::size_t i = 0; i < saw.size(); ++i) saw[i] = 0.5f * static_cast<float>(i + 1) / 480;
    AudioSource* source = Source("saw", Testing::SampleWav(saw, 1, 48000), 1, true);
    const std::size_t mark = disk.Frames();
    source->Play();
    ASSERT_TRUE(disk.RunFor(0.1));
    const std::vector<float> heard = disk.Samples(mark);
    EXPECT_TRUE(source->isPlaying()) << "a loop does not end";
    const std::size_t first = DiskAudio::FirstSound(heard);
    ASSERT_NE(first, std::string::npos);
    // Six rounds are 2880 of the roughly 4800 frames written, so a late start still leaves enough
    // to compare. Only the left channel is read.
    for (std::size_t round = 0; round < 6; ++round) {
        SCOPED_TRACE(round);
        for (std::size_t i = 0; i < saw.size(); ++i)
            ASSERT_FLOAT_EQ(heard[2 * (first + round * saw.size() + i)], saw[i]) << i;
    }
}

// A stereo tone (cosines, so the first sample sounds), encoded at test time by the codecs' own
// Debian tools, against its source as heard.
TEST_F(AudioOutputTest, CompressedClipsSoundLikeTheirWavSource) {
    std::vector<float> tone;
    for (int i = 0; i < 24000; ++i) {
        const double t = i / 48000.0;
        tone.push_back(static_cast<float>(0.5 * std::cos(2 * M_PI * 440 * t)));
        tone.push_back(static_cast<float>(0.3 * std::cos(2 * M_PI * 660 * t)));
    }
    const auto wav = W() / "tone.wav";
    Testing::WriteFile(wav, Testing::SampleWav(tone, 2, 48000, 16));
    struct {
        const char* codec;
        std::string command;
        std::string file;
        Engine::ClipCodec expected;
    } cases[] = {
        {"vorbis", "oggenc -Q -q 8 -o ", "tone.ogg", Engine::ClipCodec::Vorbis},
        {"opus", "opusenc --quiet --bitrate 256 " + wav.string() + " ", "tone.opus",
         Engine::ClipCodec::Opus},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.codec);
        const auto out = W() / c.file;
        // The tools take their files in opposite order: oggenc has the output after -o and then
        // the input, opusenc the input and then the output. The opus command therefore already
        // ends with the input.
        const std::string command = c.expected == Engine::ClipCodec::Vorbis
                                        ? c.command + out.string() + " " + wav.string()
                                        : c.command + out.string();
        ASSERT_EQ(std::system(command.c_str()), 0)
            << command << " failed; scripts/setup.sh installs vorbis-tools and opus-tools";
        std::string bytes = ReadBytes(out);
        auto info = Engine::ReadClipInfo(bytes);
        ASSERT_TRUE(info) << info.error();
        EXPECT_EQ(info->codec, c.expected);
        EXPECT_NEAR(info->lengthSeconds, 0.5, 0.001);

        AudioSource* source = Source(c.file, bytes, 1, false);
        const std::size_t mark = disk.Frames();
        source->Play();
        ASSERT_TRUE(disk.RunUntil([&] { return !source->isPlaying(); }));
        ASSERT_TRUE(disk.RunFor(0.03));
        const std::vector<float> heard = disk.Samples(mark);
        const std::size_t first = DiskAudio::FirstSound(heard);
        ASSERT_NE(first, std::string::npos);
        // The root of the error's energy over the signal's, so 0.05 is an error of 5 percent
        // whatever the level. Both arrays are interleaved stereo, and starting at 2 * first lines
        // up the first heard frame with the tone's first.
        double error = 0, signal = 0;
        for (std::size_t i = 0; i < tone.size() && 2 * first + i < heard.size(); ++i) {
            error += std::pow(heard[2 * first + i] - tone[i], 2);
            signal += std::pow(tone[i], 2);
        }
        EXPECT_LT(std::sqrt(error / signal), 0.05) << "within the codec's tolerance";
    }
}

// SDL's dummy driver plays nothing: the output says so once, and sources keep game time.
class AudioOutputWithoutDevice : public Testing::RuntimeTest {};

TEST_F(AudioOutputWithoutDevice, SaysOnceThatSoundIsOffAndKeepsGameTime) {
    // The driver has to be chosen before Open, which is where the output finds out that it cannot
    // be heard.
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    auto& output = runtime().Service<Engine::AudioOutput>();
    EXPECT_FALSE(output.Open());
    EXPECT_FALSE(output.Open()) << "asked again: the same answer";
    EXPECT_EQ(log.Count("Sound is off: SDL's audio driver is \"dummy\""), 1u);
    auto* source = scene().CreateObject("Speaker")->AddComponent<AudioSource>();
    source->SetClip(Clip("half", Testing::LevelWav(0.5, 0.5f)));
    source->Play();
    // Not sounding and yet playing: without a device the source has no voice, but its state and
    // position go on. Three frames of 0.125 s give 0.375, and the fourth reaches 0.5 and ends it.
    EXPECT_FALSE(source->sounding());
    clock().Frames(3, 0.125);
    EXPECT_TRUE(source->isPlaying());
    EXPECT_DOUBLE_EQ(source->time(), 0.375);
    clock().Frames(1, 0.125);
    EXPECT_FALSE(source->isPlaying()) << "after 0.5 s of game time";
}

}  // namespace
