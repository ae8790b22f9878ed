/*
 * Listeners are attached to UiEvent objects in three ways: a callable that yields a Subscription,
 * an owner group's id with a ListenerId, and a component with a member function. The tests then
 * invoke the event and compare what the listeners wrote into a shared vector, which shows order,
 * removal and lifetime together. Much of the attention goes to changes made while an invoke is
 * running, where resetting a Subscription and dropping a group behave differently. Failures inside
 * listeners are read back from the fixture's log.
 */
#include "engine/scene/UiEvent.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/OwnerGroup.h"
#include "engine/scene/GameObject.h"
#include "engine/ui/PointerEventData.h"
#include "tests/support/TestRuntime.h"

namespace {

using Engine::ListenerId;
using Engine::Subscription;
using Engine::UiEvent;

using UiEventTest = Testing::RuntimeTest;

// A listener that is an engine object, so that its listeners go with it.
struct Clicked : Engine::Component {
    // OnClick writes through this pointer without a check, so a test must set it before an Invoke
    // can reach the component.
    std::vector<std::string>* out = nullptr;
    void OnClick() { out->push_back("component"); }
};

TEST_F(UiEventTest, ListenersRunInOrderAndEachSubscriptionRemovesItsOwn) {
    std::vector<std::string> out;
    UiEvent<const std::string&> event("Test.onEdit");
    event.Invoke("nobody listens");

    Subscription a = event.AddListener([&](const std::string& s) { out.push_back("a:" + s); });
    Subscription b = event.AddListener([&](const std::string& s) { out.push_back("b:" + s); });
    // A separate lambda that writes the same text as the first one. Its output can't be told from
    // a's, so only its position after b identifies it.
    auto same = [&](const std::string& s) { out.push_back("a:" + s); };
    Subscription again = event.AddListener(same);
    event.Invoke("x");
    EXPECT_EQ(out, (std::vector<std::string>{"a:x", "b:x", "a:x"}));
    EXPECT_EQ(event.ListenerCount(), 3u);

    out.clear();
    a.Reset();  // the first registration, not the equal one after b
    event.Invoke("y");
    // The order tells which one went: had the registration after b been removed instead, this
    // would read a:y, b:y.
    EXPECT_EQ(out, (std::vector<std::string>{"b:y", "a:y"}));

    event.RemoveAllListeners();
    EXPECT_EQ(event.ListenerCount(), 0u);
    b.Reset();  // already gone: nothing happens
    // Added after RemoveAllListeners, so it is the single listener that the moved event must hold.
    Subscription outliving = event.AddListener([](const std::string&) {});
    {
        // The event moved into this block dies at its closing brace while the Subscription from
        // outside still refers to it. That sets up the Reset below.
        UiEvent<const std::string&> moved(std::move(event));
        EXPECT_EQ(moved.ListenerCount(), 1u) << "listeners follow a move";
    }
    outliving.Reset();  // its event is gone: harmless
}

TEST_F(UiEventTest, ChangesDuringAnInvokeReachOnlyLaterInvokes) {
    std::vector<std::string> out;
    UiEvent<float> event("Test.onValue");
    // Both are declared before the first listener because its lambda captures them by reference,
    // while they receive their registrations later.
    Subscription late, added;
    bool adding = true;
    Subscription first = event.AddListener([&](float) {
        out.push_back("first");
        late.Reset();
        // std::exchange yields true on the first run and false afterwards, so a single listener is
        // added however often this one runs.
        if (std::exchange(adding, false))
            added = event.AddListener([&](float) { out.push_back("added"); });
    });
    late = event.AddListener([&](float) { out.push_back("late"); });

    event.Invoke(1);
    EXPECT_EQ(out, (std::vector<std::string>{"first", "late"})) << "the snapshot still has late";
    out.clear();
    // With first gone and late reset during the previous invoke, the listener added in the middle
    // of that invoke is the one left to run.
    first.Reset();
    event.Invoke(2);
    EXPECT_EQ(out, (std::vector<std::string>{"added"}));
}

TEST_F(UiEventTest, OwnedListenersGoWithTheirGroupAndComponentTargetsWithTheirObject) {
    std::vector<std::string> out;
    UiEvent<> event("Test.onClick");
    Engine::OwnerGroup domain;
    const ListenerId dropper = ListenerId::Of(nullptr, 1);
    const ListenerId managed = ListenerId::Of(nullptr, 2);
    // This listener belongs to the group that it drops, so it takes away its own registration as
    // well as the one behind it while the invoke is still going on.
    event.AddListener(domain.id(), dropper, [&] {
        out.push_back("dropper");
        // Dropping a group acts at once, unlike Subscription::Reset in the test above: there the
        // removed listener still ran from the snapshot, here the managed one is skipped.
        domain.DropAll();
    });
    event.AddListener(domain.id(), managed, [&] { out.push_back("managed"); });
    Engine::GameObject* go = scene().CreateObject("target");
    auto* target = go->AddComponent<Clicked>();
    target->out = &out;
    Subscription component = event.AddListener(target, &Clicked::OnClick);

    event.Invoke();
    EXPECT_EQ(out, (std::vector<std::string>{"dropper", "component"}))
        << "a listener whose group dropped during the invoke does not run";
    EXPECT_EQ(event.ListenerCount(), 1u);

    out.clear();
    scene().Destroy(go);
    // Destroy takes full effect at the end of a frame, so a frame has to pass before the listener
    // count is checked.
    clock().Frame();
    event.Invoke();
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(event.ListenerCount(), 0u);
}

TEST_F(UiEventTest, RemoveListenerRemovesTheLastRegistrationOfAnIdentity) {
    std::vector<std::string> out;
    UiEvent<Engine::PointerEventData> event("Test.onPointer");
    Engine::OwnerGroup domain;
    // An identity is a target together with a method number. The two near misses below differ in
    // one half each, and neither may remove anything.
    const ListenerId id = ListenerId::Of(&out, 7);
    event.AddListener(domain.id(), id, [&](Engine::PointerEventData e) {
        out.push_back("first:" + std::to_string(e.clickCount));
    });
    event.AddListener(domain.id(), id, [&](Engine::PointerEventData) { out.push_back("second"); });
    event.RemoveListener(ListenerId::Of(&out, 8));     // another method: not registered
    event.RemoveListener(ListenerId::Of(nullptr, 7));  // another target: not registered
    event.RemoveListener(id);
    // The last member is the click count, which gives first:2. The absence of "second" shows that
    // the later of the two registrations was removed.
    event.Invoke({{1, 2}, 0, 2});
    EXPECT_EQ(out, (std::vector<std::string>{"first:2"}));

    Engine::GameObject* go = scene().CreateObject("target");
    auto* target = go->AddComponent<Clicked>();
    UiEvent<> click("Test.onClick");
    Subscription kept = click.AddListener(target, &Clicked::OnClick);
    // The target and member function are enough to find the registration, even while the
    // Subscription for it is still held.
    click.RemoveListener(target, &Clicked::OnClick);
    EXPECT_EQ(click.ListenerCount(), 0u);
}

TEST_F(UiEventTest, AThrowingListenerIsOneErrorLineAndTheOthersStillRun) {
    std::vector<std::string> out;
    UiEvent<bool> event("Toggle.onValueChanged");
    Subscription failing =
        event.AddListener([](bool) { throw std::runtime_error("listener broke"); });
    // An int is not a std::exception and has no message, so it must be caught separately and is
    // logged as an unknown exception.
    Subscription unknown = event.AddListener([](bool) { throw 42; });
    Subscription after = event.AddListener([&](bool on) { out.push_back(on ? "on" : "off"); });

    event.Invoke(true);
    EXPECT_EQ(out, (std::vector<std::string>{"on"}));
    const auto errors = log.Errors();
    // The lines come in listener order, the runtime_error before the int. The listener added last
    // still ran, as the vector above shows.
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_NE(errors[0].find("Toggle.onValueChanged"), std::string::npos) << errors[0];
    EXPECT_NE(errors[0].find("listener broke"), std::string::npos) << errors[0];
    EXPECT_NE(errors[1].find("unknown exception"), std::string::npos) << errors[1];
}

}  // namespace
