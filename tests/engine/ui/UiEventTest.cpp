/*
 * Exercises UiEvent through its public calls: listeners are added as plain callables, as a
 * component's method and under a keyed id, and Invoke then runs them with the event's arguments.
 * Listeners append to a local vector of strings, so comparing that vector proves both who ran and
 * in what order. Failures are read from the fixture's log instead, since Invoke does not let a
 * listener's exception reach the test.
 */
#include "engine/scene/UiEvent.h"

#include <gtest/gtest.h>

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
    // Must be set before the event is invoked: OnClick dereferences it without a null check.
    std::vector<std::string>* out = nullptr;
    void OnClick() { out->push_back("component"); }
};

// The list's own rules are CallbackListTest's; this checks that each of the UI's words reaches
// the list.
TEST_F(UiEventTest, TheUisWordsReachTheirList) {
    std::vector<std::string> out;
    UiEvent<> event("Test.onClick");
    EXPECT_STREQ(event.name(), "Test.onClick");
    Engine::OwnerGroup domain;
    Engine::GameObject* go = scene().CreateObject("target");
    auto* target = go->AddComponent<Clicked>();
    target->out = &out;
    Subscription any = event.AddListener([&] { out.push_back("any"); });
    const Subscription component = event.AddListener(target, &Clicked::OnClick);
    // No Subscription is kept here; an equal id built again from the same type and numbers removes
    // this listener below.
    event.AddListener(domain.id(), ListenerId::Keyed<Clicked>(1, 1),
                      [&] { out.push_back("managed"); });
    EXPECT_EQ(event.ListenerCount(), 3u);
    event.Invoke();
    EXPECT_EQ(out, (std::vector<std::string>{"any", "component", "managed"}));

    event.RemoveListener(target, &Clicked::OnClick);
    event.RemoveListener(ListenerId::Keyed<Clicked>(1, 1));
    EXPECT_EQ(event.ListenerCount(), 1u);
    {
        // The inner scope destroys the event that now holds the listeners, so the subscription
        // outlives it.
        UiEvent<> moved(std::move(event));
        EXPECT_EQ(moved.ListenerCount(), 1u) << "listeners follow a move";
        moved.RemoveAllListeners();
        EXPECT_EQ(moved.ListenerCount(), 0u);
    }
    any.Reset();  // its event is gone: harmless
}

TEST_F(UiEventTest, AThrowingListenerIsOneErrorLineAndTheOthersStillRun) {
    std::vector<std::string> out;
    UiEvent<bool> event("Toggle.onValueChanged");
    Subscription failing =
        event.AddListener([](bool) { throw std::runtime_error("listener broke"); });
    // An int carries no what() text, so its error line can only say "unknown exception".
    Subscription unknown = event.AddListener([](bool) { throw 42; });
    // Added last, so it runs only if both earlier throws were contained.
    Subscription after = event.AddListener([&](bool on) { out.push_back(on ? "on" : "off"); });

    event.Invoke(true);
    EXPECT_EQ(out, (std::vector<std::string>{"on"}));
    const auto errors = log.Errors();
    // Stops the test here on a mismatch, because the indexing below needs both entries.
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_NE(errors[0].find("A listener of Toggle.onValueChanged failed; the other listeners "
                             "still ran: listener broke"),
              std::string::npos)
        << errors[0];
    EXPECT_NE(errors[1].find("unknown exception"), std::string::npos) << errors[1];
}

TEST_F(UiEventTest, PayloadsReachTheListeners) {
    std::vector<std::string> out;
    UiEvent<Engine::PointerEventData> event("Test.onPointer");
    const Subscription s = event.AddListener(
        [&](Engine::PointerEventData e) { out.push_back(std::to_string(e.clickCount)); });
    // The last value, 2, arrives as clickCount and is written as "2".
    event.Invoke({{1, 2}, 0, 2});
    EXPECT_EQ(out, std::vector<std::string>{"2"});
}

}  // namespace
