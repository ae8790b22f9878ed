/*
 * Fixes the timing rules of routines: in which frame each kind of wait resumes, and what ends a
 * routine. The test routines write entries such as "second@1" into a trace, where the number is
 * the frame count at that moment, so the expected lists show both order and frame. The first step
 * runs inside StartRoutine(), at frame 0 when no frame has run yet, and later steps run from the
 * frames the test clock drives. Routines also end by a stop, an exception or the destruction of
 * their host, and their locals go with them.
 */
#include <gtest/gtest.h>

#include "engine/core/Routine.h"
#include "engine/scene/GameObject.h"
#include "tests/support/TestRuntime.h"

namespace {

using Engine::AsyncOperation;
using Engine::Routine;
using Engine::RoutineHandle;

struct Host : Engine::Component {};

// Counts its destructions, to see that a routine's locals are released when it ends.
struct Tracker {
    explicit Tracker(int* counter) : destroyed(counter) {}
    // Without copies, one routine accounts for exactly one count.
    Tracker(const Tracker&) = delete;
    ~Tracker() { ++*destroyed; }
    int* destroyed;
};

class RoutineTest : public Testing::RuntimeTest {
public:
    Host* host = scene().CreateObject("host")->AddComponent<Host>();
    std::vector<std::string> trace;
    // At() is const and runtime() is reached through the cast; nothing but the frame counter is
    // read.
    uint64_t Frame() const { return const_cast<RoutineTest*>(this)->runtime().time().FrameCount(); }
    std::string At(const std::string& what) const { return what + "@" + std::to_string(Frame()); }
};

// A coroutine copies its parameters into its own frame, here two pointers, so the test and the
// trace must live until the routine ends.
Routine Steps(RoutineTest* t, std::vector<std::string>* trace) {
    trace->push_back(t->At("first"));
    co_await Engine::NextFrame{};
    trace->push_back(t->At("second"));
    co_await Engine::NextFrame{};
    trace->push_back(t->At("third"));
}

TEST_F(RoutineTest, FirstStepRunsInsideTheStartAndEachNextFrameWaitsOneFrame) {
    RoutineHandle h = host->StartRoutine(Steps(this, &trace));
    EXPECT_EQ(trace, std::vector<std::string>{"first@0"});
    EXPECT_TRUE(runtime().routines().IsRunning(h));
    clock().Frames(3);
    EXPECT_EQ(trace, (std::vector<std::string>{"first@0", "second@1", "third@2"}));
    EXPECT_FALSE(runtime().routines().IsRunning(h));
}

// Starts a routine from Update: its one-frame wait must not resume in the same frame's routine
// phase, which comes after the ticks.
struct StartsInUpdate : Engine::Component {
    RoutineTest* test;
    std::vector<std::string>* trace;
    StartsInUpdate(RoutineTest* t, std::vector<std::string>* out) : test(t), trace(out) {}
    void Update() override {
        // The count equals 1 in one frame, so the component starts a single routine although
        // Update() runs in every frame.
        if (test->runtime().time().FrameCount() == 1) StartRoutine(Steps(test, trace));
    }
};

TEST_F(RoutineTest, ANextFrameWaitAskedDuringTheTicksResumesInTheNextFrame) {
    scene().CreateObject("starter")->AddComponent<StartsInUpdate>(this, &trace);
    clock().Frames(3);
    EXPECT_EQ(trace, (std::vector<std::string>{"first@1", "second@2", "third@3"}));
}

Routine WaitThen(RoutineTest* t, std::vector<std::string>* trace, double seconds) {
    co_await Engine::WaitSeconds{seconds};
    trace->push_back(t->At("done"));
}

// The expected frames follow from 0.25 s times the scale. A wait of 0.5 s is due after two frames
// (0.25, 0.5), 0.6 s after three (0.5 is too little, 0.75 enough), and at scale 2 one frame
// already gives 0.5. Zero and negative waits end in the next frame, and at scale 0 the wait does
// not end.
TEST_F(RoutineTest, TimedWaitsFollowGameTime) {
    struct Case {
        double seconds;
        double timeScale;
        int frames;
        std::vector<std::string> expected;
    };
    // Frames of 0.25 s keep the arithmetic exact.
    const Case cases[] = {
        {0.5, 1, 3, {"done@2"}},  // due exactly on the second frame, not one before
        {0.6, 1, 3, {"done@3"}}, {0, 1, 2, {"done@1"}},  // zero still waits for the next frame
        {-1, 1, 2, {"done@1"}},  {0.5, 0, 8, {}},        // game time stands still
        {0.5, 2, 2, {"done@1"}},                         // and runs faster
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("seconds " + std::to_string(c.seconds) + " scale " +
                     std::to_string(c.timeScale));
        trace.clear();
        runtime().time().SetTimeScale(c.timeScale);
        // The frame counter runs on from case to case, so entries are compared relative to this
        // start. The second case starts at frame 3 and ends at frame 6, which becomes "done@3".
        const uint64_t start = Frame();
        host->StartRoutine(WaitThen(this, &trace, c.seconds));
        clock().Frames(c.frames, 0.25);
        std::vector<std::string> relative;
        for (auto& entry : trace) {
            auto at = std::stoull(entry.substr(entry.find('@') + 1));
            relative.push_back("done@" + std::to_string(at - start));
        }
        EXPECT_EQ(relative, c.expected);
        // The case at scale 0 leaves its wait pending; without this stop it would finish in the
        // next case and add a second entry there.
        host->StopAllRoutines();
    }
}

Routine Child(RoutineTest* t, std::vector<std::string>* trace) {
    trace->push_back(t->At("child-start"));
    co_await Engine::NextFrame{};
    trace->push_back(t->At("child-end"));
}

Routine Parent(RoutineTest* t, std::vector<std::string>* trace) {
    trace->push_back(t->At("parent-start"));
    co_await Child(t, trace);
    trace->push_back(t->At("parent-end"));
}

// The child's first step runs within the parent's co_await, at frame 0, and the parent goes on in
// frame 1 right after the child ends, with no extra frame between them.
TEST_F(RoutineTest, AwaitingAChildRoutineResumesInTheFrameItEnds) {
    host->StartRoutine(Parent(this, &trace));
    clock().Frames(2);
    EXPECT_EQ(trace, (std::vector<std::string>{"parent-start@0", "child-start@0", "child-end@1",
                                               "parent-end@1"}));
}

Routine WaitOn(RoutineTest* t, std::vector<std::string>* trace, RoutineHandle other) {
    co_await other;
    trace->push_back(t->At("resumed"));
}

// Suspends before it throws, which gives the test time to attach a waiter to the running routine.
Routine Fails() {
    co_await Engine::NextFrame{};
    throw std::runtime_error("step broke");
}

// The exception does not leave Frame(): the scheduler ends the routine, writes one error line with
// the host object's name and the message, and resumes the waiter in the same frame.
TEST_F(RoutineTest, AFailingStepEndsItsRoutineLogsAndWakesItsWaiters) {
    RoutineHandle failing = host->StartRoutine(Fails());
    host->StartRoutine(WaitOn(this, &trace, failing));
    clock().Frame();
    EXPECT_FALSE(runtime().routines().IsRunning(failing));
    EXPECT_EQ(trace, std::vector<std::string>{"resumed@1"});
    ASSERT_EQ(log.Errors().size(), 1u);
    EXPECT_NE(log.Errors()[0].find("on \"host\" failed and was ended: step broke"),
              std::string::npos);
}

// Even with nothing to wait for, the routine suspends once and resumes in the next frame, at 1 and
// not at 0. A finished AsyncOperation differs, as it does not suspend.
TEST_F(RoutineTest, WaitingOnAnEndedOrEmptyHandleGoesOnWithinTheFrame) {
    host->StartRoutine(WaitOn(this, &trace, RoutineHandle{}));
    clock().Frame();
    EXPECT_EQ(trace, std::vector<std::string>{"resumed@1"});
}

// The operation is passed by value, so the routine's own shared_ptr keeps it alive across the
// suspension.
Routine AwaitOperation(RoutineTest* t, std::vector<std::string>* trace,
                       std::shared_ptr<AsyncOperation> op) {
    co_await op;
    trace->push_back(t->At("completed"));
}

// Completes an operation from the network-pump phase of a chosen frame.
struct CompleteInPump : Engine::FramePump {
    Engine::Runtime* runtime = nullptr;
    std::shared_ptr<AsyncOperation> op;
    uint64_t frame = 0;
    void Pump() override {
        if (runtime->time().FrameCount() == frame) op->Complete();
    }
};

TEST_F(RoutineTest, AnOperationCompletedByThePumpResumesItsWaiterInTheSameFrame) {
    auto op = std::make_shared<AsyncOperation>();
    host->StartRoutine(AwaitOperation(this, &trace, op));
    CompleteInPump pump;
    pump.runtime = &runtime();
    pump.op = op;
    pump.frame = 3;
    runtime().AddPump(&pump);
    clock().Frames(4);
    // The runtime was given a raw pointer to a local that dies before the fixture's runtime, so
    // the pump has to be taken off here.
    runtime().RemovePump(&pump);
    EXPECT_EQ(trace, std::vector<std::string>{"completed@3"});

    // An operation that is already done does not suspend at all.
    trace.clear();
    host->StartRoutine(AwaitOperation(this, &trace, op));
    // Four frames have run and none follows the start, so "completed@4" can come only from inside
    // StartRoutine().
    EXPECT_EQ(trace, std::vector<std::string>{"completed@4"});
}

Routine Holds(int* destroyed, std::vector<std::string>* trace) {
    Tracker tracker(destroyed);
    co_await Engine::WaitSeconds{100};
    trace->push_back("never");
}

// Stop() releases the routine's locals at once, hence the count of 1 before any frame. Destroying
// the host object has ended the second routine by the end of the next frame.
TEST_F(RoutineTest, StopAndHostDestructionEndRoutinesAndReleaseTheirState) {
    int destroyed = 0;
    RoutineHandle stopped = host->StartRoutine(Holds(&destroyed, &trace));
    host->StartRoutine(Holds(&destroyed, &trace));
    runtime().routines().Stop(stopped);
    EXPECT_EQ(destroyed, 1);
    runtime().routines().Stop(stopped);  // stale: nothing happens
    runtime().routines().Stop(RoutineHandle{});
    scene().Destroy(&host->gameObject());
    clock().Frame();
    EXPECT_EQ(destroyed, 2);
    EXPECT_EQ(runtime().routines().RunningCount(), 0u);
    // Runs well past the 100 seconds the routines were waiting for, to show that no stopped wait
    // still fires.
    clock().Seconds(200, 0.25);
    EXPECT_TRUE(trace.empty());
}

// Takes a pointer to the handle because the first step runs before StartRoutine() has returned it;
// *self is therefore read after the first wait, when the caller has stored it.
Routine StopsItself(RoutineTest* t, std::vector<std::string>* trace, RoutineHandle* self) {
    trace->push_back("before");
    co_await Engine::NextFrame{};
    t->runtime().routines().Stop(*self);
    trace->push_back("rest of the step runs");
    co_await Engine::NextFrame{};
    trace->push_back("never");
}

// A stop from inside does not cut the running step short: it goes on to its next co_await and the
// routine ends there.
TEST_F(RoutineTest, ARoutineThatStopsItselfEndsAfterItsCurrentStep) {
    RoutineHandle self;
    self = host->StartRoutine(StopsItself(this, &trace, &self));
    clock().Frames(3);
    EXPECT_EQ(trace, (std::vector<std::string>{"before", "rest of the step runs"}));
}

}  // namespace
