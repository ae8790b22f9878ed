/*
 * Shows what happens to routines and components tagged with an owner group's id when the group is
 * dropped or destroyed. The helper routines and the Journal component write into one shared trace,
 * and the tests clear it after a first frame so that it holds just what follows the drop. Work
 * without the tag on the same host or object must go on.
 */
#include <gtest/gtest.h>

#include "engine/core/OwnerGroup.h"
#include "engine/core/Routine.h"
#include "engine/scene/GameObject.h"
#include "tests/support/TestRuntime.h"

namespace {

using Engine::OwnerGroup;
using Engine::Routine;
using Engine::RoutineHandle;
using Strings = std::vector<std::string>;

struct Host : Engine::Component {};

struct Journal : Engine::Component {
    Journal(Strings* journal, std::string name) : out(journal), tag(std::move(name)) {}
    void Update() override { out->push_back(tag + ":Update"); }
    void OnDestroy() override { out->push_back(tag + ":OnDestroy"); }
    Strings* out;
    std::string tag;
};

// Has no end of its own, so its name shows up in the trace for every frame in which it still runs.
Routine Ticks(std::string name, Strings* trace) {
    for (;;) {
        trace->push_back(name);
        co_await Engine::NextFrame{};
    }
}

// The child does not end by itself, so "parent after child" could appear only if the drop ended
// the child and still resumed the parent.
Routine Parent(Strings* trace) {
    co_await Ticks("child", trace);  // started on the parent's host, with the parent's tag
    trace->push_back("parent after child");
}

Routine WaitsFor(RoutineHandle h, Strings* trace) {
    co_await h;
    trace->push_back("waiter resumed");
}

class OwnerGroupTest : public Testing::RuntimeTest {
public:
    Host* host = scene().CreateObject("host")->AddComponent<Host>();
    Strings trace;
};

TEST_F(OwnerGroupTest, DropAllEndsTheGroupsRoutinesAndChildrenAndTheGroupGoesOn) {
    OwnerGroup group;
    const Engine::OwnerId first = group.id();
    RoutineHandle owned = host->StartRoutine(Ticks("owned", &trace), group.id());
    host->StartRoutine(Parent(&trace), group.id());
    host->StartRoutine(Ticks("free", &trace));
    host->StartRoutine(WaitsFor(owned, &trace));
    clock().Frame();
    trace.clear();

    group.DropAll();
    EXPECT_FALSE(runtime().routines().IsRunning(owned));
    EXPECT_FALSE(OwnerGroup::Alive(first));
    // DropAll() gives the group a new id, so an id copied earlier is dead; read group.id() again
    // for each start.
    EXPECT_NE(group.id(), first);
    EXPECT_FALSE(host->StartRoutine(Ticks("late", &trace), first)) << "a dropped tag runs nothing";
    host->StartRoutine(Ticks("new id", &trace), group.id());
    clock().Frame();
    // The first "new id" is written inside StartRoutine(), the rest in the frame. The waiter
    // carries no tag, so it survives the drop and is woken by the end of the routine it waits for.
    EXPECT_EQ(trace, (Strings{"new id", "free", "new id", "waiter resumed"}));
}

TEST_F(OwnerGroupTest, ComponentsOfTheGroupAreDestroyedAtTheEndOfTheFrame) {
    auto group = std::make_unique<OwnerGroup>();
    Engine::GameObject* go = scene().CreateObject("go");
    auto* owned = go->AddComponentOwnedBy<Journal>(group->id(), &trace, "owned");
    go->AddComponent<Journal>(&trace, "kept");
    EXPECT_EQ(owned->ownerGroup(), group->id());
    const Engine::Handle<Journal> handle(owned);
    // The id is copied while the group exists, since the last part uses it after the group has
    // gone.
    const Engine::OwnerId gone = group->id();
    clock().Frame();
    trace.clear();

    group.reset();  // the group's end drops like DropAll
    clock().Frame();
    // The dropped component gets no further Update(), yet its OnDestroy() comes after the other's
    // Update(), at the end of the frame.
    EXPECT_EQ(trace, (Strings{"kept:Update", "owned:OnDestroy"}));
    EXPECT_FALSE(handle);
    EXPECT_NE(go->GetComponent<Journal>(), nullptr);

    trace.clear();
    go->AddComponentOwnedBy<Journal>(gone, &trace, "late");
    clock().Frame();
    EXPECT_EQ(trace, (Strings{"kept:Update", "late:OnDestroy"})) << "a dropped tag gets nothing";
}

}  // namespace
