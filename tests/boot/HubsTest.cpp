/*
 * Checks the event hubs from the outside: subscribing, raising, unsubscribing and clearing, and
 * the ways a handler ends, by its subscription, its owner, its component or its anchored target.
 * Listeners write into a vector, so the order of calls can be compared as well as their number.
 * Some tests use a local event and others the static ones of the program, whose subscriptions are
 * handed to Keep or held in a variable of the test.
 */
#include <gtest/gtest.h>

#include "boot/ActionMain.h"
#include "boot/NetAction.h"
#include "boot/SdkPFAction.h"
#include "engine/core/OwnerGroup.h"
#include "engine/core/WeakAnchor.h"
#include "engine/scene/GameObject.h"
#include "tests/support/TestRuntime.h"

namespace {

using Downloader::ActionMain;
using Downloader::eGameStep;
using Downloader::Event;
using Downloader::HandlerId;

using HubsTest = Testing::RuntimeTest;

// Writes its name and the number of the step, so listener a gives "a:3" for GetServerConfig. Other
// has the same signature, which lets a test tell two handlers of one object apart. The vector
// belongs to the test and must outlive the listener's use.
struct Listener {
    std::string name;
    std::vector<std::string>* out;
    void OnStep(eGameStep step) {
        out->push_back(name + ":" + std::to_string(static_cast<int>(step)));
    }
    void Other(eGameStep) { out->push_back(name + ":other"); }
};

// The list's own rules are CallbackListTest's; this checks that each of the hub's words reaches
// the list.
void FreeHandler(eGameStep) {}

TEST_F(HubsTest, TheHubsWordsReachTheirList) {
    std::vector<std::string> out;
    Listener a{"a", &out};
    Engine::OwnerGroup domain;
    Event<eGameStep> event("Test.OnStep");
    EXPECT_FALSE(event.HasSubscribers());
    EXPECT_STREQ(event.name(), "Test.OnStep");
    // The first three handlers live by the subscriptions held here. The one under the domain's id
    // has none and ends with DropAll.
    const Engine::Subscription member = event.Subscribe(&a, &Listener::OnStep);
    const Engine::Subscription free = event.Subscribe(&FreeHandler);
    // Two lambdas cannot be compared, so this form takes a HandlerId, by which Unsubscribe finds
    // the handler again below.
    const Engine::Subscription general =
        event.Subscribe(HandlerId::Of(nullptr, 1), [&](eGameStep) { out.push_back("general"); });
    event.Subscribe(domain.id(), HandlerId::Keyed<Listener>(1, 1),
                    [&](eGameStep) { out.push_back("owned"); });
    EXPECT_EQ(event.SubscriberCount(), 4u);
    event.Raise(eGameStep::GetServerConfig);
    // Four handlers but three lines, as FreeHandler writes nothing. The lines come in the order of
    // subscribing.
    EXPECT_EQ(out, (std::vector<std::string>{"a:3", "general", "owned"}));

    event.Unsubscribe(&a, &Listener::OnStep);
    event.Unsubscribe(&FreeHandler);
    event.Unsubscribe(HandlerId::Of(nullptr, 1));
    EXPECT_EQ(event.SubscriberCount(), 1u);
    domain.DropAll();
    EXPECT_FALSE(event.HasSubscribers());
}

TEST_F(HubsTest, AFailingHandlerIsLoggedAndTheRaiseGoesOn) {
    std::vector<std::string> out;
    Listener after{"after", &out};
    // Subscribed first, so the throw comes before the listener's turn and would keep it from being
    // called if it left the raise.
    Keep(ActionMain::OnChangeGameStep.Subscribe(
        HandlerId::Of(nullptr, 1), [](eGameStep) { throw std::runtime_error("logic broke"); }));
    Keep(ActionMain::OnChangeGameStep.Subscribe(&after, &Listener::OnStep));
    ActionMain::OnChangeGameStep.Raise(eGameStep::GamingLoop);
    EXPECT_EQ(out, std::vector<std::string>{"after:13"});
    ASSERT_EQ(log.Errors().size(), 1u);
    EXPECT_NE(log.Errors()[0].find("ActionMain.OnChangeGameStep"), std::string::npos);
    EXPECT_NE(log.Errors()[0].find("logic broke"), std::string::npos);
}

struct ComponentListener : Engine::Component {
    int calls = 0;
    void OnStep(eGameStep) { ++calls; }
};

TEST_F(HubsTest, AHandlerOfADestroyedComponentBecomesANoOpAndIsDropped) {
    auto* listener = scene().CreateObject("l")->AddComponent<ComponentListener>();
    // The fixture keeps the subscription past the component's end, so it is the component's
    // destruction that silences the handler.
    Keep(ActionMain::OnChangeGameStep.Subscribe(listener, &ComponentListener::OnStep));
    ActionMain::OnChangeGameStep.Raise(eGameStep::None);
    EXPECT_EQ(listener->calls, 1);
    scene().Destroy(&listener->gameObject());
    clock().Frame();
    ActionMain::OnChangeGameStep.Raise(eGameStep::None);  // must not touch freed memory (ASan)
    // The plus turns the lambda into a plain function pointer. The count of 1 is this handler
    // alone, so the dead component's entry has left the list.
    Keep(ActionMain::OnChangeGameStep.Subscribe(+[](eGameStep) {}));
    EXPECT_EQ(ActionMain::OnChangeGameStep.SubscriberCount(), 1u);
}

TEST_F(HubsTest, HubsCarryTheirPayloads) {
    std::vector<std::string> seen;
    const Engine::Subscription sdk = Platform::And::SdkPFAction::OnHandleSDK.Subscribe(
        HandlerId::Of(nullptr, 1), [&](Platform::And::eSdkHandleCode code, const std::string& msg) {
            seen.push_back(std::to_string(static_cast<int>(code)) + " " + msg);
        });
    const Engine::Subscription post = Downloader::NetAction::OnPost.Subscribe(
        HandlerId::Of(nullptr, 2),
        [&](const std::string& url, const std::string& body, const std::string& header) {
            seen.push_back(url + "|" + body + "|" + header);
        });
    Platform::And::SdkPFAction::OnHandleSDK.Raise(Platform::And::eSdkHandleCode::CODE_UserExtData,
                                                  "{}");
    Downloader::NetAction::OnPost.Raise("u", "b", "h");
    // The 7 is the number of CODE_UserExtData.
    EXPECT_EQ(seen, (std::vector<std::string>{"7 {}", "u|b|h"}));
}

TEST_F(HubsTest, ASubscriptionOutlivesAClearedOrDestroyedEventHarmlessly) {
    std::vector<std::string> out;
    Listener a{"a", &out};
    Engine::Subscription kept = ActionMain::OnChangeGameStep.Subscribe(&a, &Listener::OnStep);
    ActionMain::OnChangeGameStep.Clear();
    // The same object with another method: a Reset that went by the target would take this
    // registration away, and the output shows which of the two is left.
    Engine::Subscription fresh = ActionMain::OnChangeGameStep.Subscribe(&a, &Listener::Other);
    kept.Reset();  // its registration went with the clear; the new one stays
    ActionMain::OnChangeGameStep.Raise(eGameStep::None);
    EXPECT_EQ(out, std::vector<std::string>{"a:other"});

    Engine::Subscription orphan;
    {
        // The inner scope ends the event before the subscription that points into it.
        Event<eGameStep> local("Test.Local");
        orphan = local.Subscribe(&a, &Listener::OnStep);
    }
    orphan.Reset();  // the event is gone: nothing to touch (ASan)
}

// A plain object that is not a component but can still be tracked: Subscribe takes its ownerTag,
// and the anchor behind the tag is a member, so it ends with the object.
struct AnchoredListener {
    explicit AnchoredListener(std::vector<std::string>* lines) : out(lines) {}
    std::vector<std::string>* out;
    void OnStep(eGameStep) { out->push_back("anchored"); }
    Engine::OwnerId ownerTag() const { return anchor.ownerTag(); }
    Engine::WeakAnchor<AnchoredListener> anchor{this};
};

TEST_F(HubsTest, AHandlerOfAnAnchoredTargetGoesWithItWhereverItsSubscriptionIsKept) {
    std::vector<std::string> out;
    auto listener = std::make_unique<AnchoredListener>(&out);
    Keep(ActionMain::OnChangeGameStep.Subscribe(listener.get(), &AnchoredListener::OnStep));
    ActionMain::OnChangeGameStep.Raise(eGameStep::None);
    // The fixture still holds the subscription, so the handler can have gone only through the
    // anchor.
    listener.reset();
    EXPECT_FALSE(ActionMain::OnChangeGameStep.HasSubscribers());
    ActionMain::OnChangeGameStep.Raise(eGameStep::None);  // must not reach the freed target
    EXPECT_EQ(out, std::vector<std::string>{"anchored"});
}

}  // namespace
