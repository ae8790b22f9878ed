#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <thread>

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
    // The component keeps only a pointer to the list, so the list must outlive it; the fixture
    // owns it for that reason.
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

// Waiting before the first write means that the word appears only once a frame resumes the
// routine.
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

// Steps are 0.02 s of scaled time: six frames of 1/60 s make 0.1 s and five steps. The stall gives
// 16 steps, or 0.32 s, where an uncapped 5 s would give 250. The first row opens with a frame
// shorter than a step, so the new component misses none while it starts.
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
    // The last row's frames have a scaled delta of 0.04, so 0.02 can only be the step length.
    EXPECT_DOUBLE_EQ(counter->seenDelta, 0.02) << "delta time reads the step during fixed steps";
}

TEST_F(FrameLoopTest, ClockReportsScaledAndRealTime) {
    runtime().time().SetTimeScale(0.5);
    clock().Seconds(1.0);
    EXPECT_NEAR(runtime().time().RealtimeSinceStartup(), 1.0, 1e-9);
    EXPECT_NEAR(runtime().time().GameTime(), 0.5, 1e-9);
    // One second is played as 60 frames of 1/60 s, and each adds half of that to game time.
    EXPECT_EQ(runtime().time().FrameCount(), 60u);
    EXPECT_NEAR(runtime().time().DeltaTime(), 0.5 / 60, 1e-9);
    EXPECT_NEAR(runtime().time().UnscaledDeltaTime(), 1.0 / 60, 1e-9);
}

// What one frame's Update saw of the engine's time: its start, its share's deadline, and the
// time once its work (`work`, on the manual clock) was done.
struct TimeWitness : Engine::Component {
    Engine::Runtime* runtime = nullptr;
    Engine::ManualClock* clock = nullptr;
    std::chrono::nanoseconds work{};
    Engine::ManualClock::TimePoint at{}, deadline{}, after{};
    void Update() override {
        at = runtime->Now();
        deadline = runtime->DeferrableWorkDeadline();
        clock->Advance(work);
        after = runtime->Now();
        EXPECT_EQ(runtime->DeferrableWorkDeadline(), deadline) << "work does not move it";
    }
};

// On the manual clock the engine's time is exact: a frame starts its delta after the one before
// it started, or when the work of the one before ended if that was later, and the share for work
// that can wait ends 700 us after the frame's start. The rows run one after the other on one
// clock, which starts at its epoch.
TEST_F(FrameLoopTest, TheShareForWorkThatCanWaitEnds700UsAfterItsFramesStart) {
    using namespace std::chrono_literals;
    auto* witness = scene().CreateObject("w")->AddComponent<TimeWitness>();
    witness->runtime = &runtime();
    witness->clock = &clock();
    EXPECT_EQ(clock().Now(), Engine::ManualClock::TimePoint{});
    EXPECT_EQ(runtime().Now(), clock().Now()) << "the runtime reads the manual clock";
    const auto epoch = Engine::ManualClock::TimePoint{};
    struct Case {
        const char* name;
        double delta;
        std::chrono::nanoseconds work;
        std::chrono::nanoseconds start;  // from the epoch
    };
    const Case cases[] = {
        {"the first frame starts at its delta", 0.010, 0us, 10ms},
        {"work inside the share", 0.010, 300us, 20ms},
        {"work past the share", 0.010, 900us, 30ms},
        {"a frame whose work outlasts its delta", 0.010, 15ms, 40ms},
        {"the next starts when that work ended", 0.010, 0us, 55ms},
        {"a delta of 1/60 s, to the nanosecond", 1.0 / 60, 0us, 55ms + 16'666'667ns},
        {"a delta of 0", 0.0, 0us, 55ms + 16'666'667ns},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        witness->work = c.work;
        clock().Frame(c.delta);
        EXPECT_EQ(witness->at, epoch + c.start);
        EXPECT_EQ(witness->deadline, epoch + c.start + 700us);
        EXPECT_EQ(witness->after, epoch + c.start + c.work);
        EXPECT_EQ(runtime().Now(), witness->after) << "between frames too";
    }
    EXPECT_NEAR(runtime().time().RealtimeSinceStartup(), 0.050 + 1.0 / 60, 1e-9)
        << "real time since start is the deltas' sum, whatever the work took";
    clock().Advance(-5ms);
    EXPECT_EQ(runtime().Now(), witness->after) << "the engine's time never runs backwards";
    EXPECT_THROW(Engine::ManualClock second(runtime()), std::logic_error)
        << "a runtime has one time of its own";
}

// A benchmark's manual clock leaves the engine's time on the steady clock, so that the share of
// a frame is what the frame's work really costs.
TEST(ManualClockTest, OnTheSteadyClockTheEngineReadsRealTime) {
    Engine::Runtime runtime;
    Engine::ManualClock clock(runtime, Engine::ManualClock::RealTime::Steady);
    const auto before = std::chrono::steady_clock::now();
    clock.Frame();
    const auto at = runtime.Now();
    EXPECT_GE(at, before);
    EXPECT_LE(at, std::chrono::steady_clock::now());
    EXPECT_GE(runtime.DeferrableWorkDeadline(), before + Engine::Runtime::DeferrableWorkPerFrame);
    EXPECT_LE(runtime.DeferrableWorkDeadline(), at + Engine::Runtime::DeferrableWorkPerFrame);
}

TEST_F(FrameLoopTest, ABackgroundResultCompletesInTheNextPumpWithItsValueOrItsFailure) {
    auto value = Engine::ComputeInBackground([] { return std::string("42"); });
    // The lambda only throws, so its return type must be spelled out for the result to hold a
    // string.
    auto failure =
        Engine::ComputeInBackground([]() -> std::string { throw std::runtime_error("no memory"); });
    std::vector<std::string> completed;
    value->OnComplete([&] { completed.push_back("value " + value->value()); });
    failure->OnComplete([&] { completed.push_back("failed: " + failure->failure()); });
    // This waits for the work itself; the callbacks stay pending until the frame below.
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
    // The condition is true three times and false on the fourth call, which runs no further frame.
    uint64_t frames = runner.Run([&] { return ++calls <= 3; });
    EXPECT_EQ(frames, 3u);
}

// The idle time between frames ends early only when asked to, only once something has been
// handed over since the frame began, and never before the earliest moment it is given.
TEST_F(FrameLoopTest, IdleTimeEndsEarlyOnlyWhenAskedOnceWorkIsThereAndNotBeforeItsStart) {
    using Clock = std::chrono::steady_clock;
    using std::chrono::milliseconds;
    struct Case {
        const char* name;
        std::function<void(Engine::Runtime&)> handOver;  // what comes in before the idle time
        bool early;                                      // wakeFrom given
        bool endsEarly;
    };
    const Case cases[] = {
        {"nothing handed over", [](Engine::Runtime&) {}, true, false},
        {"work posted, not asked", [](Engine::Runtime& r) { r.PostToMainThread([] {}); }, false,
         false},
        {"work posted", [](Engine::Runtime& r) { r.PostToMainThread([] {}); }, true, true},
        {"a message posted", [](Engine::Runtime& r) { r.messages().Post("Nobody", "M", ""); }, true,
         true},
        {"a pump's news", [](Engine::Runtime& r) { r.WakeMainThread(); }, true, true},
        {"an early frame asked for", [](Engine::Runtime& r) { r.AskForEarlyFrame(); }, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clock().Frame();  // a frame takes what came before
        c.handOver(runtime());
        const auto start = Clock::now();
        // Cases that end early have a deadline far off; the others one just ahead.
        const auto deadline = start + (c.endsEarly ? milliseconds(20'000) : milliseconds(30));
        const auto wakeFrom = start + milliseconds(10);
        const bool woken = runtime().IdleUntil(
            deadline, c.early ? std::optional<Clock::time_point>(wakeFrom) : std::nullopt);
        const auto end = Clock::now();
        EXPECT_EQ(woken, c.endsEarly);
        if (c.endsEarly) {
            EXPECT_GE(end, wakeFrom) << "never before the earliest moment";
            EXPECT_LT(end, deadline - milliseconds(10'000));
        } else {
            EXPECT_GE(end, deadline);
        }
    }
    log.Clear();  // the message to nobody
}

// A chain of hand-overs between a component's tick and another thread: at a steady rate of one
// frame a second each link would wait a second; early frames take each as it comes, and so the
// end of the run, asked for early. Each link
// still runs in the frame after the one that started it, never in that frame itself.
TEST_F(FrameLoopTest, EarlyFramesTakeAChainOfHandOversEachInTheFollowingFrame) {
    struct Chain : Engine::Component {
        Engine::Runtime* runtime = nullptr;
        int links = 0;
        std::vector<uint64_t> startedIn, arrivedIn;
        std::vector<std::thread> threads;
        bool waiting = false;
        void Update() override {
            if (waiting || links == 5) return;
            waiting = true;
            startedIn.push_back(runtime->time().FrameCount());
            threads.emplace_back([this, r = runtime] {
                r->PostToMainThread([this, r] {
                    arrivedIn.push_back(r->time().FrameCount());
                    ++links;
                    waiting = false;
                    if (links == 5) r->AskForEarlyFrame();  // the run's end need not wait either
                });
            });
        }
        ~Chain() override {
            for (auto& thread : threads) thread.join();
        }
    };
    auto* chain = scene().CreateObject("Chain")->AddComponent<Chain>();
    chain->runtime = &runtime();
    Engine::RealTimeRunner runner(runtime(), 1.0);
    runner.SetEarlyFrames(std::chrono::microseconds(500));
    const auto start = std::chrono::steady_clock::now();
    runner.Run([&] { return chain->links < 5; });
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(900))
        << "a link waited for the steady rate's next frame, a second away";
    EXPECT_GE(runner.earlyFramesRun(), 4u);
    ASSERT_EQ(chain->arrivedIn.size(), 5u);
    for (size_t i = 0; i < 5; ++i) EXPECT_GT(chain->arrivedIn[i], chain->startedIn[i]) << i;

    // Off (the default): the steady rate alone, even with work handed over before each idle.
    Engine::RealTimeRunner steady(runtime(), 50.0);
    EXPECT_FALSE(steady.earlyFrames());
    int frames = 0;
    steady.Run([&] {
        runtime().PostToMainThread([] {});
        return ++frames <= 3;
    });
    EXPECT_EQ(steady.earlyFramesRun(), 0u);
}

}  // namespace
