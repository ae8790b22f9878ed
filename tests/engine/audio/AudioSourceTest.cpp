/*
 * Checks a source's state, position, volume and logged errors by running a manual clock, without
 * opening a sound output. The fixture gives each test a source with a half-second clip, and frames
 * of an eighth of a second move it on, so four frames play it through. Since all the times are
 * exact binary fractions, the tests can ask for the very frame on which something happens.
 */
#include "engine/audio/AudioSource.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>

#include "engine/audio/AudioListener.h"
#include "engine/scene/GameObject.h"
#include "tests/engine/audio/WavBytes.h"
#include "tests/support/TestRuntime.h"

namespace {

using Engine::AudioSource;
using State = Engine::AudioSource::State;

// Frames of an eighth of a second: binary fractions, so sums of them are exact.
constexpr double Eighth = 0.125;

// None of the three fixed numbers gives the 0.5 s that the first test expects; the length comes
// from the WAV bytes.
std::shared_ptr<const Engine::AudioClip> Clip(std::string name, std::string bytes) {
    return std::make_shared<const Engine::AudioClip>(std::move(name), std::move(bytes), 0, 1, 8000);
}

// One object carries both the listener and the source. The scene owns them, and a test may point
// `go` and `source` at others.
class AudioSourceTest : public Testing::RuntimeTest {
public:
    AudioSourceTest() {
        go = scene().CreateObject("Speaker");
        go->AddComponent<Engine::AudioListener>();
        source = go->AddComponent<AudioSource>();
        source->SetClip(Clip("half", Testing::PcmWav(0.5)));
    }
    void Eighths(int count) { clock().Frames(count, Eighth); }

    Engine::GameObject* go = nullptr;
    AudioSource* source = nullptr;
};

TEST_F(AudioSourceTest, PlaysForTheClipsLengthInGameTime) {
    EXPECT_DOUBLE_EQ(source->length(), 0.5) << "from the header, not from the clip's own field";
    source->Play();
    EXPECT_TRUE(source->isPlaying());
    // 3 * 0.125 = 0.375 is still short of 0.5. The next frame lands exactly on the end, which
    // already counts as finished and puts the position back to 0.
    Eighths(3);
    EXPECT_TRUE(source->isPlaying()) << "one frame before the end";
    EXPECT_DOUBLE_EQ(source->time(), 0.375);
    Eighths(1);
    EXPECT_FALSE(source->isPlaying()) << "on the end";
    EXPECT_EQ(source->state(), State::Stopped);
    EXPECT_DOUBLE_EQ(source->time(), 0.0);

    source->Play();  // again, from the start
    // The clock's frames are scaled before they reach the source: at scale 0 twenty of them add
    // nothing, at scale 2 each adds 0.25 s, so two play the whole clip.
    runtime().time().SetTimeScale(0);
    Eighths(20);
    EXPECT_TRUE(source->isPlaying()) << "game time stands still";
    EXPECT_DOUBLE_EQ(source->time(), 0.0);
    runtime().time().SetTimeScale(2);
    Eighths(1);
    EXPECT_DOUBLE_EQ(source->time(), 0.25);
    Eighths(1);
    EXPECT_FALSE(source->isPlaying());
}

// Started inside a frame, after the frame's delta was given: that frame adds nothing.
class PlayOnUpdate final : public Engine::Component {
public:
    AudioSource* target = nullptr;
    bool armed = false;
    // Fires once for each time it is armed, so later frames do not start the target again.
    void Update() override {
        if (armed) target->Play();
        armed = false;
    }
};

TEST_F(AudioSourceTest, TheFrameInWhichItStartsAddsNoTime) {
    auto* before = scene().CreateObject("First")->AddComponent<PlayOnUpdate>();
    go = scene().CreateObject("Later");
    source = go->AddComponent<AudioSource>();  // ticks after the starter
    source->SetClip(Clip("half", Testing::PcmWav(0.5)));
    before->target = source;
    // This frame gets the components' start out of the way, so the next one holds nothing but the
    // Play under test.
    Eighths(1);  // everything has started
    before->armed = true;
    Eighths(1);
    EXPECT_TRUE(source->isPlaying());
    // The source ticks after the starter in this same frame, so it would show 0.125 here if it
    // simply added the frame's delta.
    EXPECT_DOUBLE_EQ(source->time(), 0.0);
    Eighths(3);
    EXPECT_TRUE(source->isPlaying());
    Eighths(1);
    EXPECT_FALSE(source->isPlaying()) << "0.5 s of game time after the frame it started in";
}

TEST_F(AudioSourceTest, LoopsPausesAndStops) {
    source->SetLoop(true);
    source->Play();
    Eighths(5);
    EXPECT_TRUE(source->isPlaying()) << "a looping source goes round";
    // Five frames are 0.625 s; less one round of 0.5 s, that leaves 0.125.
    EXPECT_DOUBLE_EQ(source->time(), 0.125);

    source->Pause();
    EXPECT_FALSE(source->isPlaying());
    EXPECT_EQ(source->state(), State::Paused);
    Eighths(10);
    EXPECT_DOUBLE_EQ(source->time(), 0.125);
    source->Pause();  // paused twice: still paused where it was
    source->UnPause();
    EXPECT_TRUE(source->isPlaying());
    Eighths(1);
    EXPECT_DOUBLE_EQ(source->time(), 0.25);

    source->Stop();
    EXPECT_EQ(source->state(), State::Stopped);
    EXPECT_DOUBLE_EQ(source->time(), 0.0);
    source->UnPause();
    EXPECT_FALSE(source->isPlaying()) << "only a paused source resumes";
    source->Pause();
    EXPECT_EQ(source->state(), State::Stopped) << "a stopped source does not pause";

    source->Play();
    // Unlike disabling the component, making its object inactive does not stop the source: it
    // plays on from where it stood, without another Play.
    go->SetActive(false);
    Eighths(8);
    EXPECT_DOUBLE_EQ(source->time(), 0.0) << "an inactive object's source stands still";
    go->SetActive(true);
    Eighths(1);
    EXPECT_DOUBLE_EQ(source->time(), 0.125);
}

TEST_F(AudioSourceTest, VolumeStaysWithinZeroAndOneAndMuteKeepsIt) {
    // Infinities are limited like any number that is out of range; only a value that is not a
    // number is refused.
    struct {
        float asked, kept;
    } cases[] = {{0.4f, 0.4f},
                 {1.5f, 1.0f},
                 {-0.25f, 0.0f},
                 {std::numeric_limits<float>::infinity(), 1.0f},
                 {-std::numeric_limits<float>::infinity(), 0.0f}};
    for (auto c : cases) {
        SCOPED_TRACE(c.asked);
        source->SetVolume(c.asked);
        EXPECT_EQ(source->volume(), c.kept);
    }
    source->SetVolume(0.5f);
    source->SetVolume(std::nanf(""));
    EXPECT_EQ(source->volume(), 0.5f) << "not a number changes nothing";
    // The one error is for the value that is not a number, so the five limited values above logged
    // nothing.
    EXPECT_EQ(log.Errors().size(), 1u);
    source->SetMute(true);
    EXPECT_TRUE(source->mute());
    EXPECT_EQ(source->volume(), 0.5f);
}

TEST_F(AudioSourceTest, ADisabledSourceStopsAndDoesNotPlayUntilEnabled) {
    source->Play();
    Eighths(1);
    source->SetEnabled(false);
    EXPECT_EQ(source->state(), State::Stopped);
    // Play on a disabled source is refused with an error and not remembered. It takes a new Play
    // after enabling.
    source->Play();
    EXPECT_FALSE(source->isPlaying());
    ASSERT_EQ(log.Errors().size(), 1u);
    EXPECT_NE(log.Errors()[0].find("is disabled and cannot play; enable it first"),
              std::string::npos);
    source->SetEnabled(true);
    source->Play();
    EXPECT_TRUE(source->isPlaying());
}

TEST_F(AudioSourceTest, AClipThatIsNotAWavIsZeroSecondsLongWithOneLine) {
    // Looping is tried as well because a clip of length 0 never gets past its end by going round;
    // it has to count as not playing.
    for (bool loop : {false, true}) {
        SCOPED_TRACE(loop);
        log.Clear();
        source->SetLoop(loop);
        source->SetClip(Clip("broken", "ID3 an mp3 by another name"));
        // The line is logged by SetClip, before anything asks for the length or plays.
        ASSERT_EQ(log.Errors().size(), 1u);
        EXPECT_NE(log.Errors()[0].find("the audio clip \"broken\" is not a clip that can be read "
                                       "(no RIFF WAVE header); it counts as 0 s long"),
                  std::string::npos)
            << log.Errors()[0];
        EXPECT_EQ(source->length(), 0.0);
        EXPECT_FALSE(source->info());
        source->Play();
        Eighths(1);
        EXPECT_FALSE(source->isPlaying()) << "nothing to play, looping or not";
    }

    log.Clear();
    // Having no clip is an ordinary state, so unlike an unreadable one it logs nothing at all.
    source->SetClip(nullptr);
    source->Play();
    EXPECT_FALSE(source->isPlaying()) << "without a clip nothing plays";
    EXPECT_TRUE(log.Lines().empty());
}

TEST_F(AudioSourceTest, ANewClipStopsTheOldOneAndACloneStartsStopped) {
    source->SetVolume(0.25f);
    source->SetLoop(true);
    source->Play();
    // Leaves the original halfway through its clip, so that the copy is made from, and the new
    // clip given to, a source that is playing.
    Eighths(2);
    auto* copy = scene().Instantiate(*go)->GetComponent<AudioSource>();
    ASSERT_NE(copy, nullptr);
    // The same clip object, not a copy of its bytes. Volume and loop are carried over too, but the
    // playing state is not.
    EXPECT_EQ(copy->clip(), source->clip());
    EXPECT_EQ(copy->volume(), 0.25f);
    EXPECT_TRUE(copy->loop());
    EXPECT_FALSE(copy->isPlaying());

    source->SetClip(Clip("longer", Testing::PcmWav(2.0)));
    EXPECT_FALSE(source->isPlaying());
    EXPECT_DOUBLE_EQ(source->length(), 2.0);
}

}  // namespace
