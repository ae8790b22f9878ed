#include <gtest/gtest.h>

#include <stdexcept>

#include "engine/core/Routine.h"
#include "engine/runtime/BackgroundResult.h"
#include "engine/runtime/RealTimeRunner.h"
#include "engine/scene/GameObject.h"
#include "tests/support/TestRuntime.h"

namespace {

class FrameLoopTest : public Testing::RuntimeTest {
public:
    std::vector<std::string> order;
};

struct Phases : Engine::Component {
    std::vector<std::string>* out;
    explicit Phases(std::vector<std::string>* o) : out(o) {
        ExposeMessage("Ping",
                      [this](const std::string& text) { out->push_back("message " + text); });
    }
    void Start() override { out->push_back("start"); }
    void FixedUpdate() override { out->push_back("fixed"); }
    void Update() override { out->push_back("update"); }
    void OnDestroy() override { out->push_back("destroy"); }
};

struct RecordingPump : Engine::FramePump {
    std::vector<std::string>* out = nullptr;
    void Pump() override { out->push_back("pump"); }
};

Engine::Routine Resumes(std::vector<std::string>* out) {
    co_await Engine::NextFrame{};
    out->push_back("routine");
}

TEST_F(FrameLoopTest, OneFrameRunsThePhasesInTheDocumentedOrder) {
    Engine::GameObject* go = scene().CreateObject("obj");
    auto* phases = go->AddComponent<Phases>(&order);
    phases->StartRoutine(Resumes(&order));
    RecordingPump pump;
    pump.out = &order;
    runtime().AddPump(&pump);
    runtime().messages().Post("obj", "Ping", "hi");
    runtime().PostToMainThread([&] { order.push_back("posted"); });

    runtime().Frame(0.02);  // exactly one fixed step
    // The message is for a component that has not started: it waits for the Start phase.
    EXPECT_EQ(order, (std::vector<std::string>{"posted", "pump", "start", "message hi", "update",
                                               "routine"}))
        << "a new component's first fixed step comes in its second frame";

    order.clear();
    runtime().messages().Post("obj", "Ping", "again");
    runtime().Frame(0.02);
    EXPECT_EQ(order, (std::vector<std::string>{"message again", "pump", "fixed", "update"}));

    order.clear();
    scene().Destroy(go);  // takes effect at the end of the next frame
    runtime().Frame(0.02);
    runtime().RemovePump(&pump);
    EXPECT_EQ(order, (std::vector<std::string>{"pump", "destroy"}))
        << "an object being destroyed gets no more ticks in its last frame";
}

struct FixedCounter : Engine::Component {
    int steps = 0;
    double seenDelta = 0;
    Engine::Runtime* runtime = nullptr;
    void FixedUpdate() override {
        ++steps;
        seenDelta = runtime->time().DeltaTime();
    }
};

TEST_F(FrameLoopTest, FixedStepsFollowAccumulatedGameTime) {
    auto* counter = scene().CreateObject("c")->AddComponent<FixedCounter>();
    counter->runtime = &runtime();
    struct Case {
        const char* name;
        double timeScale;
        double frameSeconds;
        int frames;
        int steps;
    };
    const Case cases[] = {
        {"60 fps for 0.1 s", 1, 1.0 / 60, 6, 5},
        {"one long frame", 1, 0.1, 1, 5},
        {"a stall counts as the maximum delta", 1, 5.0, 1, 16},
        {"time scale 0", 0, 0.1, 10, 0},
        {"time scale 2", 2, 0.02, 5, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        runtime().time().SetTimeScale(c.timeScale);
        counter->steps = 0;
        clock().Frames(c.frames, c.frameSeconds);
        EXPECT_EQ(counter->steps, c.steps);
    }
    EXPECT_DOUBLE_EQ(counter->seenDelta, 0.02) << "delta time reads the step during fixed steps";
}

TEST_F(FrameLoopTest, ClockReportsScaledAndRealTime) {
    runtime().time().SetTimeScale(0.5);
    clock().Seconds(1.0);
    EXPECT_NEAR(runtime().time().RealtimeSinceStartup(), 1.0, 1e-9);
    EXPECT_NEAR(runtime().time().GameTime(), 0.5, 1e-9);
    EXPECT_EQ(runtime().time().FrameCount(), 60u);
    EXPECT_NEAR(runtime().time().DeltaTime(), 0.5 / 60, 1e-9);
    EXPECT_NEAR(runtime().time().UnscaledDeltaTime(), 1.0 / 60, 1e-9);
}

TEST_F(FrameLoopTest, ABackgroundResultCompletesInTheNextPumpWithItsValueOrItsFailure) {
    auto value = Engine::ComputeInBackground([] { return std::string("42"); });
    auto failure =
        Engine::ComputeInBackground([]() -> std::string { throw std::runtime_error("no memory"); });
    std::vector<std::string> completed;
    value->OnComplete([&] { completed.push_back("value " + value->value()); });
    failure->OnComplete([&] { completed.push_back("failed: " + failure->failure()); });
    runtime().FinishBackgroundWork();
    EXPECT_TRUE(completed.empty()) << "the work has run, but only a frame completes it";
    runtime().Frame(0.01);
    EXPECT_EQ(completed, (std::vector<std::string>{"value 42", "failed: no memory"}));
    EXPECT_FALSE(value->failed());
    EXPECT_TRUE(failure->failed()) << "a throw completes the operation all the same";
}

TEST_F(FrameLoopTest, RealTimeRunnerStopsWhenAsked) {
    Engine::RealTimeRunner runner(runtime(), 1000.0);
    int calls = 0;
    uint64_t frames = runner.Run([&] { return ++calls <= 3; });
    EXPECT_EQ(frames, 3u);
}

}  // namespace
