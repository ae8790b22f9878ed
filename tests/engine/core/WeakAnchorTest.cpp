/*
 * Shows how an object outside the engine's component system cuts off its weak refs, bound
 * callbacks and member routines when it is destroyed or retired. Owner holds a WeakAnchor made
 * with its own address, and the tests take a ref, a callback and a routine from it, end the owner
 * and then use all three. The trace shows which calls still reached the owner.
 */
#include <gtest/gtest.h>

#include <optional>

#include "engine/core/Routine.h"
#include "engine/core/WeakAnchor.h"
#include "engine/scene/GameObject.h"
#include "tests/support/TestRuntime.h"

namespace {

using Engine::Routine;
using Engine::RoutineHandle;

struct Host : Engine::Component {};

// An owner that is not an engine object, as a pipeline stage is.
struct Owner {
    explicit Owner(std::vector<std::string>* out) : trace(out) {}
    void OnValue(int value) { trace->push_back("value " + std::to_string(value)); }
    // A member coroutine keeps using this after each wait, so it must end with the object. The
    // third entry would show a resume after the owner had gone.
    Routine Steps() {
        trace->push_back("first");
        co_await Engine::NextFrame{};
        trace->push_back("second");
        co_await Engine::NextFrame{};
        trace->push_back("third: after its owner went");
    }
    Engine::OwnerId ownerTag() const { return anchor.ownerTag(); }

    std::vector<std::string>* trace;
    // Declared last, so it is destroyed first, and refs go quiet before any other member of the
    // owner does.
    Engine::WeakAnchor<Owner> anchor{this};
};

Routine WaitsFor(RoutineHandle h, std::vector<std::string>* trace) {
    co_await h;
    trace->push_back("waiter resumed");
}

using WeakAnchorTest = Testing::RuntimeTest;

TEST_F(WeakAnchorTest, RefsAndBoundCallbacksGoQuietWhenTheOwnerGoes) {
    std::vector<std::string> trace;
    // The optional lets the test end the owner at a chosen point and later build another at the
    // same address.
    std::optional<Owner> owner(std::in_place, &trace);
    const Engine::WeakRef<Owner> ref = owner->anchor.Ref();
    auto callback = owner->anchor.Bind(&Owner::OnValue);
    EXPECT_EQ(ref.Get(), &*owner);
    callback(1);
    EXPECT_EQ(Engine::WeakRef<Owner>().Get(), nullptr) << "an empty ref names nothing";

    owner.reset();
    EXPECT_EQ(ref.Get(), nullptr);
    EXPECT_FALSE(ref);
    callback(2);  // must not reach the freed owner (ASan)

    owner.emplace(&trace);  // a new owner in the same storage is not the old one
    EXPECT_EQ(ref.Get(), nullptr);
    EXPECT_EQ(trace, std::vector<std::string>{"value 1"});
}

// The first step runs in the start and the second in the one frame before the reset. The reset
// ends the routine at once, without waiting for a frame, and its waiter, which is not tied to the
// owner, is still resumed.
TEST_F(WeakAnchorTest, AMemberRoutineEndsWithItsObjectHoweverItIsStarted) {
    std::vector<std::string> trace;
    auto* host = scene().CreateObject("host")->AddComponent<Host>();
    std::optional<Owner> owner(std::in_place, &trace);
    // Started on a component that knows nothing of the owner, without a tag.
    RoutineHandle steps = host->StartRoutine(owner->Steps());
    host->StartRoutine(WaitsFor(steps, &trace));
    clock().Frame();
    owner.reset();
    EXPECT_FALSE(runtime().routines().IsRunning(steps));
    clock().Frames(3);
    EXPECT_EQ(trace, (std::vector<std::string>{"first", "second", "waiter resumed"}));
    EXPECT_EQ(runtime().routines().RunningCount(), 0u);
}

// Here the owner's memory stays valid throughout, so the refs, the callback and the routine must
// follow the retirement itself and not the destructor.
TEST_F(WeakAnchorTest, ARetiredOwnerIsInertAtOnceWhileItsMemoryStays) {
    std::vector<std::string> trace;
    auto* host = scene().CreateObject("host")->AddComponent<Host>();
    Owner owner(&trace);
    const Engine::WeakRef<Owner> ref = owner.anchor.Ref();
    auto callback = owner.anchor.Bind(&Owner::OnValue);
    RoutineHandle steps = host->StartRoutine(owner.Steps());

    owner.anchor.Retire();
    EXPECT_TRUE(owner.anchor.retired());
    EXPECT_EQ(ref.Get(), nullptr);
    EXPECT_FALSE(runtime().routines().IsRunning(steps));
    callback(1);
    // What is made after the retirement is dead from the start.
    EXPECT_EQ(owner.anchor.Ref().Get(), nullptr);
    owner.anchor.Bind (&Owner::OnValue)(2);
    // The trace ends with a single "first": a routine made from a retired owner does not run even
    // the step that normally runs inside StartRoutine().
    EXPECT_FALSE(runtime().routines().IsRunning(host->StartRoutine(owner.Steps())));
    EXPECT_FALSE(Engine::OwnerGroup::Alive(owner.ownerTag()));
    owner.anchor.Retire();  // twice is once
    clock().Frames(2);
    EXPECT_EQ(trace, std::vector<std::string>{"first"});
}

}  // namespace
