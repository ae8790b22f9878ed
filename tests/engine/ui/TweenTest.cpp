/*
 * Runs tweens on the test clock and compares each value passed to their setters. A tween calls its
 * setter with the start value inside To, then once per frame from game time, and completes in the
 * frame that reaches the end. Killing it or dropping its owner stops it without completion.
 */
#include "engine/ui/Tween.h"

#include <gtest/gtest.h>

#include <vector>

#include "engine/core/OwnerGroup.h"
#include "tests/support/TestRuntime.h"

namespace {

using Engine::Tween;

// Frames of a quarter second: exact in binary, so the values compare exactly.
constexpr double Quarter = 0.25;

class TweenTest : public Testing::RuntimeTest {
public:
    std::vector<float> values;
    int completed = 0;
    // The completion can be attached after To because even a tween of no length does not finish
    // inside that call.
    Tween Start(float from, float to, float duration, Engine::OwnerId owner = {}) {
        return Tween::To(
                   from, to, duration, [this](float v) { values.push_back(v); }, owner)
            .OnComplete([this] { ++completed; });
    }
};

TEST_F(TweenTest, ValuesFollowGameTimeAndTheEndCompletesOnce) {
    struct Case {
        const char* name;
        Tween::Ease ease;
        std::vector<float> values;
    };
    // Ease out takes 1 - (1 - t)² of the distance 8: at t = 0.25 that is 0.4375, or 3.5, which
    // added to 2 gives 5.5.
    const Case cases[] = {
        {"linear", Tween::Ease::Linear, {2, 4, 6, 8, 10}},
        {"ease out", Tween::Ease::OutQuad, {2, 5.5f, 8, 9.5f, 10}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        values.clear();
        completed = 0;
        Tween tween = Start(2, 10, 1.0f).SetEase(c.ease);
        EXPECT_EQ(values, std::vector<float>{2}) << "from, inside the call";
        clock().Frames(3, Quarter);
        EXPECT_EQ(completed, 0) << "one frame before the end";
        EXPECT_TRUE(tween.IsActive());
        clock().Frame(Quarter);
        EXPECT_EQ(values, c.values);
        EXPECT_EQ(completed, 1);
        EXPECT_FALSE(tween.IsActive());
        clock().Frames(2, Quarter);
        // Five values are the start and four frames; the two extra frames add nothing.
        EXPECT_EQ(values.size(), 5u);
        EXPECT_EQ(completed, 1);
    }
}

TEST_F(TweenTest, AZeroDurationEndsInTheNextFrame) {
    Start(0, 1, 0);
    EXPECT_EQ(values, std::vector<float>{0});
    EXPECT_EQ(completed, 0) << "the completion can still be set after To";
    clock().Frame();
    EXPECT_EQ(values, (std::vector<float>{0, 1}));
    EXPECT_EQ(completed, 1);
}

TEST_F(TweenTest, KillStopsWithoutCompleting) {
    Tween tween = Start(0, 1, 1.0f);
    clock().Frames(2, Quarter);
    Tween::Kill(tween);
    EXPECT_FALSE(tween.IsActive());
    clock().Frames(4, Quarter);
    EXPECT_EQ(values, (std::vector<float>{0, 0.25f, 0.5f}));
    EXPECT_EQ(completed, 0);
    Tween::Kill(tween);    // ended: nothing happens
    Tween::Kill(Tween());  // names nothing

    // Killed from inside its own setter, in the frame that would have completed it.
    Tween self;
    // The first setter call happens before self is assigned, which does no harm because the kill
    // waits for the value 1. That value comes in the second frame, and killing there must still
    // suppress the completion.
    self = Tween::To(0, 1, 0.5f, [&](float v) {
               values.push_back(v);
               if (v == 1) Tween::Kill(self);
           }).OnComplete([this] { ++completed; });
    clock().Frames(4, Quarter);
    EXPECT_EQ(completed, 0);
    EXPECT_EQ(values.back(), 1.0f);
}

TEST_F(TweenTest, OwnersEndTheTweenOrSkipTheCompletion) {
    Engine::OwnerGroup screen;
    // An owner given to To controls the whole tween, so dropping it stops the values too.
    Start(0, 1, 1.0f, screen.id());
    clock().Frame(Quarter);
    screen.DropAll();
    clock().Frames(4, Quarter);
    EXPECT_EQ(values, (std::vector<float>{0, 0.25f}));
    EXPECT_EQ(completed, 0);

    values.clear();
    Engine::OwnerGroup listener;
    Tween::To(0, 1, 0.5f, [this](float v) {
        values.push_back(v);
    }).OnComplete([this] { ++completed; }, listener.id());
    // This owner was given only to OnComplete, so dropping it silences the callback and leaves the
    // values running.
    listener.DropAll();
    clock().Frames(3, Quarter);
    EXPECT_EQ(values, (std::vector<float>{0, 0.5f, 1})) << "the tween itself runs to its end";
    EXPECT_EQ(completed, 0);
}

TEST_F(TweenTest, TweensStandStillWithTheTimeScaleAndSurviveSceneLoads) {
    Start(0, 1, 0.5f);
    runtime().time().SetTimeScale(0);
    clock().Frames(3, Quarter);
    // The setter is still called while time stands still: one zero comes from To and three from
    // the frozen frames.
    EXPECT_EQ(values, (std::vector<float>{0, 0, 0, 0}));
    runtime().time().SetTimeScale(1);
    // The load takes effect at the end of the first of these two frames, so the final value and
    // the completion come after it.
    scene().Load("next", [](Engine::Scene&) {});
    clock().Frames(2, Quarter);
    EXPECT_EQ(values, (std::vector<float>{0, 0, 0, 0, 0.5f, 1}));
    EXPECT_EQ(completed, 1);
}

}  // namespace
