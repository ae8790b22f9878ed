/*
 * Steps TimerMgr through a test runtime whose clock moves only when a test moves it, so
 * expectations can name exact frames and deadlines. Callbacks append to a vector that belongs to
 * the test, which compares it after stepping the clock. The later tests turn to the scene object
 * that hosts the timers, and to an OwnerGroup whose single DropAll must silence the handlers,
 * timers, routines and components registered under its id.
 */
#include <gtest/gtest.h>

#include "boot/ActionMain.h"
#include "boot/TimerMgr.h"
#include "engine/scene/GameObject.h"
#include "tests/support/TestRuntime.h"

namespace {

using Downloader::TimerMgr;

class TimerMgrTest : public Testing::RuntimeTest {
protected:
    std::vector<uint64_t> calls;  // the frame of each call
    std::function<void()> Record() {
        // The frame count is read when the callback runs, not when Record is called. It is the
        // absolute count, so a test that expects {1} relies on having registered its timer in
        // frame 0.
        return [this] { calls.push_back(runtime().time().FrameCount()); };
    }
};

TEST_F(TimerMgrTest, WaitFramesCountsFramesAndRunsAtOnceForNoFrames) {
    struct Case {
        int numFrames;
        std::vector<uint64_t> expected;
    };
    const Case cases[] = {{0, {0}}, {-3, {0}}, {1, {1}}, {2, {2}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.numFrames);
        calls.clear();
        // The cases share one runtime, so the counter keeps rising: the first case starts at frame
        // 0 and the second at frame 3. Subtracting the start lets the expected values count from
        // the call.
        const uint64_t start = runtime().time().FrameCount();
        TimerMgr::WaitFrames([&] { calls.push_back(runtime().time().FrameCount() - start); },
                             c.numFrames);
        // Counts of zero and below must call back before WaitFrames returns, so they are checked
        // before any frame passes. The check after the frames then shows that there was no second
        // call.
        if (c.numFrames <= 0) {
            EXPECT_EQ(calls, c.expected) << "called before WaitFrames returned";
        }
        // Three frames are one more than the longest wait in the table, so a callback that
        // repeated would show up as an extra entry.
        clock().Frames(3);
        EXPECT_EQ(calls, c.expected);
    }
}

TEST_F(TimerMgrTest, NextFrameRunsInTheNextFrame) {
    TimerMgr::NextFrame(Record());
    EXPECT_TRUE(calls.empty());
    clock().Frames(3);
    EXPECT_EQ(calls, std::vector<uint64_t>{1});
}

TEST_F(TimerMgrTest, SetTimeoutUsesGameTimeAndNeverRunsInsideTheCall) {
    TimerMgr::SetTimeout(Record(), 0);
    EXPECT_TRUE(calls.empty());
    clock().Frame();
    EXPECT_EQ(calls, std::vector<uint64_t>{1});

    calls.clear();
    runtime().time().SetTimeScale(0);
    TimerMgr::SetTimeout(Record(), 5);
    clock().Seconds(60);
    EXPECT_TRUE(calls.empty()) << "game time stood still";
    runtime().time().SetTimeScale(1);
    // At 0.25 s a frame, 4.75 s is 19 frames and the twentieth lands on 5 s. Quarters are exact in
    // binary, so no rounding can shift the deadline by a frame.
    clock().Seconds(5 - 0.25, 0.25);
    EXPECT_TRUE(calls.empty()) << "one frame before the deadline";
    clock().Frame(0.25);
    EXPECT_EQ(calls.size(), 1u) << "on the deadline";
    clock().Seconds(10);
    EXPECT_EQ(calls.size(), 1u) << "a timer runs once";
}

TEST_F(TimerMgrTest, StopOfAPendingTimerMeansItsActionNeverRuns) {
    auto handle = TimerMgr::SetTimeout(Record(), 1);
    TimerMgr::Stop(handle);
    clock().Seconds(3);
    EXPECT_TRUE(calls.empty());
}

TEST_F(TimerMgrTest, StopIgnoresHandlesItDidNotReturn) {
    TimerMgr::Stop(Engine::RoutineHandle{3, 1});  // before any host exists
    EXPECT_EQ(scene().Find("TimerMgr"), nullptr) << "Stop creates no host";

    struct Other : Engine::Component {};
    auto* other = scene().CreateObject("other")->AddComponent<Other>();
    std::vector<uint64_t>* out = &calls;
    // The vector comes in as a parameter, not a capture. A coroutine copies its parameters into
    // its own frame, while captures stay in the lambda object and would dangle if that object went
    // away before the routine resumed.
    auto routine = [](std::vector<uint64_t>* o) -> Engine::Routine {
        co_await Engine::NextFrame{};
        o->push_back(1);
    };
    auto foreign = other->StartRoutine(routine(out));
    // This timer brings the host into being, so that Stop now has a host and must still tell that
    // the handle belongs to another one.
    TimerMgr::NextFrame([] {});
    TimerMgr::Stop(foreign);
    clock().Frame();
    EXPECT_EQ(calls, std::vector<uint64_t>{1}) << "a routine hosted elsewhere is not stopped";
}

TEST_F(TimerMgrTest, OneHiddenHostSurvivesSceneLoadsAndIsRecreatedWhenDestroyed) {
    TimerMgr::NextFrame([] {});
    TimerMgr::SetTimeout([] {}, 1);
    Engine::GameObject* host = scene().Find("TimerMgr");
    ASSERT_NE(host, nullptr);
    EXPECT_EQ(host->hideFlags(), 61);
    EXPECT_TRUE(host->survivesSceneLoad());
    ASSERT_NE(host->GetComponent<Downloader::CoreCoroutines>(), nullptr);

    scene().Load("next", [](Engine::Scene&) {});
    clock().Frame();
    TimerMgr::NextFrame([] {});
    // Find returns a single object and would hide a duplicate, so the roots with this name are
    // counted.
    size_t hosts = 0;
    for (auto& root : scene().roots()) hosts += root->name() == "TimerMgr";
    EXPECT_EQ(hosts, 1u);
    EXPECT_EQ(scene().Find("TimerMgr"), host);

    scene().Destroy(host);
    clock().Frame();
    // Registered a frame after the host was destroyed, so a pointer kept from before would now be
    // stale.
    TimerMgr::NextFrame(Record());
    ASSERT_NE(TimerMgr::Host(), nullptr);
    clock().Frame();
    EXPECT_EQ(calls.size(), 1u) << "a new host runs the new timer";
}

TEST_F(TimerMgrTest, AFailingActionIsLoggedAndEndsOnlyItsOwnTimer) {
    // The throwing action is registered first and both are due in the same frame, so an exception
    // that ended the whole step would cost the second action its call.
    TimerMgr::NextFrame([] { throw std::runtime_error("action broke"); });
    TimerMgr::NextFrame(Record());
    clock().Frame();
    EXPECT_EQ(calls.size(), 1u);
    EXPECT_EQ(log.Count("action broke"), 1u);
}

}  // namespace

namespace {

struct Owned : Engine::Component {
    explicit Owned(std::vector<std::string>* journal) : out(journal) {}
    void Update() override { out->push_back("component ticks"); }
    std::vector<std::string>* out;
};

// The routine never ends by itself, so it falls silent only when something drops it. It waits
// before its first push, so starting it leaves no trace in the current frame.
Engine::Routine Forever(std::vector<std::string>* trace) {
    for (;;) {
        co_await Engine::NextFrame{};
        trace->push_back("routine steps");
    }
}

// What the script host does when it unloads a domain: one call, and nothing of it runs again.
TEST_F(TimerMgrTest, OneCallDropsAGroupsHandlersTimersRoutinesAndComponents) {
    using Downloader::ActionMain;
    std::vector<std::string> trace;
    Engine::OwnerGroup domain;
    ActionMain::OnUpdate.Subscribe(domain.id(), Downloader::HandlerId::Of(&domain, 1),
                                   [&](float) { trace.push_back("handler runs"); });
    TimerMgr::SetTimeout([&] { trace.push_back("timer fires"); }, 1, domain.id());
    TimerMgr::NextFrame([&] { trace.push_back("next frame"); }, domain.id());
    TimerMgr::Run(Forever(&trace), domain.id());
    const Engine::Handle<Owned> component(
        scene().CreateObject("managed")->AddComponentOwnedBy<Owned>(domain.id(), &trace));
    // Registered without an owner id as the counterpart: DropAll must leave it alone, and it has
    // to fire afterwards.
    TimerMgr::NextFrame([&] { trace.push_back("free timer"); });
    ActionMain::OnUpdate.Raise(0);
    EXPECT_EQ(trace, std::vector<std::string>{"handler runs"});

    domain.DropAll();
    ActionMain::OnUpdate.Raise(0);
    EXPECT_FALSE(ActionMain::OnUpdate.HasSubscribers());
    // Two seconds reach past the one-second timeout, so a timer that had outlived the drop would
    // have fired by now.
    clock().Seconds(2);
    EXPECT_EQ(trace, (std::vector<std::string>{"handler runs", "free timer"}));
    EXPECT_FALSE(component);

    // Afterwards the group takes new registrations under its new tag.
    TimerMgr::NextFrame([&] { trace.push_back("after the drop"); }, domain.id());
    clock().Frame();
    EXPECT_EQ(trace.back(), "after the drop");
}

}  // namespace
