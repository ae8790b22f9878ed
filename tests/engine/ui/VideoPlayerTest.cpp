/*
 * A VideoPlayer on the manual clock is stepped frame by frame, and its time, playing state and
 * events are compared after known amounts of time. The fixture gives it a clip and a length of 1
 * second and records both events in one list, with the player's time added to the loop entries.
 * The tests cover looping, ending, pausing, stopping, inactive objects, and a missing clip or
 * length.
 */
#include "engine/ui/VideoPlayer.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/scene/GameObject.h"
#include "tests/support/TestRuntime.h"

namespace {

using Engine::VideoPlayer;

// A quarter is exact in binary floating point, so sums such as 0.75 can be compared with
// EXPECT_EQ. Steps of 0.3 are not, and need EXPECT_NEAR.
constexpr double Quarter = 0.25;

class VideoPlayerTest : public Testing::RuntimeTest {
public:
    VideoPlayerTest() {
        go = scene().CreateObject("Intro");
        player = go->AddComponent<VideoPlayer>();
        // The clip's content is no video at all; the length that playback runs against comes from
        // SetLength.
        player->SetClip(std::make_shared<const Engine::VideoClip>("intro", "not decoded"));
        player->SetLength(1.0);
        _watch[0] = player->started.AddListener([this](VideoPlayer* p) {
            EXPECT_EQ(p, player);
            seen.push_back("started");
        });
        // The time is read inside the event: a looping player has already wrapped to 0 by then,
        // while a finishing one stands at its length.
        _watch[1] = player->loopPointReached.AddListener(
            [this](VideoPlayer* p) { seen.push_back("loop@" + std::to_string(p->time())); });
    }

    Engine::GameObject* go = nullptr;
    VideoPlayer* player = nullptr;
    std::vector<std::string> seen;

private:
    // Kept as members, since the listeners capture this and must stay attached through the whole
    // test.
    Engine::Subscription _watch[2];
};

TEST_F(VideoPlayerTest, ALoopingPlayerReachesTheLoopPointOncePerRound) {
    player->SetLooping(true);
    player->Play();
    player->Play();  // already playing
    EXPECT_EQ(seen, std::vector<std::string>{"started"});
    clock().Frames(3, Quarter);
    EXPECT_EQ(player->time(), 0.75);
    EXPECT_EQ(seen.size(), 1u) << "one frame before the loop point";
    clock().Frame(Quarter);
    EXPECT_EQ(seen, (std::vector<std::string>{"started", "loop@0.000000"}));
    EXPECT_TRUE(player->isPlaying());
    // From 0 the four frames reach 0.3, 0.6, 0.85 and 1.1. The last one crosses the end, raises
    // the third event and leaves 0.1 for the next round.
    clock().Frames(2, 0.3);
    clock().Frames(2, Quarter);
    EXPECT_EQ(seen.size(), 3u);
    EXPECT_NEAR(player->time(), 0.1, 1e-9) << "goes on from past the end";
}

TEST_F(VideoPlayerTest, AFinishedPlayerStopsAtItsEnd) {
    player->Play();
    // Six quarters make 1.5 seconds, but the end comes with the fourth frame. The other two must
    // neither move the time past 1.0 nor raise the event again.
    clock().Frames(6, Quarter);
    EXPECT_EQ(seen, (std::vector<std::string>{"started", "loop@1.000000"}));
    EXPECT_FALSE(player->isPlaying());
    EXPECT_EQ(player->time(), 1.0);
}

TEST_F(VideoPlayerTest, PauseKeepsTheTimeStopRewindsAndInactiveObjectsStandStill) {
    player->Play();
    clock().Frame(Quarter);
    player->Pause();
    clock().Frame(Quarter);
    EXPECT_EQ(player->time(), 0.25);
    player->Play();  // resumes, and starts again
    go->SetActive(false);
    clock().Frame(Quarter);
    EXPECT_EQ(player->time(), 0.25);
    // Reactivating the object continues the playback without another started event; the two in the
    // list come from the two Play calls.
    go->SetActive(true);
    clock().Frame(Quarter);
    EXPECT_EQ(player->time(), 0.5);
    player->Stop();
    EXPECT_EQ(player->time(), 0.0);
    EXPECT_FALSE(player->isPlaying());
    EXPECT_EQ(seen, (std::vector<std::string>{"started", "started"}));
}

TEST_F(VideoPlayerTest, NothingPlaysWithoutAClipOrALength) {
    player->SetClip(nullptr);
    player->Play();
    EXPECT_FALSE(player->isPlaying());
    EXPECT_TRUE(seen.empty());
    EXPECT_TRUE(log.Contains("has no clip")) << "one error line";

    player->SetClip(std::make_shared<const Engine::VideoClip>("empty", ""));
    player->SetLength(0);
    player->SetLooping(true);
    player->Play();
    // A looping player of length 0 would reach its loop point in every frame. Three frames with a
    // single event show that it ends instead.
    clock().Frames(3);
    EXPECT_EQ(seen, (std::vector<std::string>{"started", "loop@0.000000"}))
        << "nothing to loop: it ends once";
    EXPECT_FALSE(player->isPlaying());
}

}  // namespace
