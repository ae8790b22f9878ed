/*
 * Exercises the events that connect parts of the boot code: who is called, in which order, and
 * when a registration ends. Subscribe returns a Subscription standing for that one registration,
 * while Unsubscribe searches by target and method; several tests mix the two ways. Handlers mostly
 * append lines to a vector, so comparing it checks calls and order together. Some tests use local
 * events, others the static hubs, whose registrations are shared by everything in the process.
 */
#include <gtest/gtest.h>

#include "boot/ActionMain.h"
#include "boot/NetAction.h"
#include "boot/SdkPFAction.h"
#include "engine/core/WeakAnchor.h"
#include "engine/scene/GameObject.h"
#include "tests/support/TestRuntime.h"

namespace {

using Downloader::ActionMain;
using Downloader::eGameStep;
using Downloader::Event;
using Downloader::HandlerId;

using HubsTest = Testing::RuntimeTest;

// Records its calls as name and step number, so GetServerConfig reaching the listener named a
// gives "a:3". The vector is borrowed and must outlive the listener.
struct Listener {
    std::string name;
    std::vector<std::string>* out;
    void OnStep(eGameStep step) {
        out->push_back(name + ":" + std::to_string(static_cast<int>(step)));
    }
    void Other(eGameStep) { out->push_back(name + ":other"); }
};

TEST_F(HubsTest, RaiseCallsHandlersInOrderAndCountsDuplicates) {
    std::vector<std::string> out;
    Listener a{"a", &out}, b{"b", &out};
    Event<eGameStep> event("Test.OnStep");
    event.Raise(eGameStep::GetServerConfig);  // no subscriber: nothing happens

    // A braced list is evaluated from left to right, so the registrations are made in the order a,
    // b, a.
    const Engine::Subscription subscriptions[] = {event.Subscribe(&a, &Listener::OnStep),
                                                  event.Subscribe(&b, &Listener::OnStep),
                                                  event.Subscribe(&a, &Listener::OnStep)};
    event.Raise(eGameStep::GetServerConfig);
    EXPECT_EQ(out, (std::vector<std::string>{"a:3", "b:3", "a:3"}));

    out.clear();
    event.Unsubscribe(&a, &Listener::OnStep);  // removes the last of the two
    event.Unsubscribe(&a, &Listener::Other);   // same target, other method: not subscribed
    event.Unsubscribe(&b, &Listener::Other);
    event.Raise(eGameStep::CompareMd5Config);
    // The order shows which duplicate went: removing the first one would have left b before a.
    EXPECT_EQ(out, (std::vector<std::string>{"a:5", "b:5"}));
    EXPECT_EQ(event.SubscriberCount(), 2u);
}

TEST_F(HubsTest, ChangesDuringARaiseReachOnlyLaterRaises) {
    std::vector<std::string> out;
    Event<eGameStep> event("Test.OnStep");
    Listener late{"late", &out}, added{"added", &out};
    // Changes the subscriber list from inside a raise: it drops a handler that is still to be
    // called and adds a new one.
    struct Remover {
        Event<eGameStep>* event;
        Listener* late;
        Listener* added;
        std::vector<std::string>* out;
        Engine::Subscription addedSubscription;
        void OnStep(eGameStep) {
            out->push_back("remover");
            event->Unsubscribe(late, &Listener::OnStep);
            addedSubscription = event->Subscribe(added, &Listener::OnStep);
        }
    } remover{&event, &late, &added, &out, {}};

    const Engine::Subscription removing = event.Subscribe(&remover, &Remover::OnStep);
    const Engine::Subscription lateOne = event.Subscribe(&late, &Listener::OnStep);
    event.Raise(eGameStep::None);
    // The raise works on the handlers present when it began: late is still called although already
    // removed, and added is not called yet.
    EXPECT_EQ(out, (std::vector<std::string>{"remover", "late:0"}));
    out.clear();
    event.Unsubscribe(&remover, &Remover::OnStep);
    event.Raise(eGameStep::None);
    EXPECT_EQ(out, (std::vector<std::string>{"added:0"}));
}

TEST_F(HubsTest, AFailingHandlerIsLoggedAndTheRaiseGoesOn) {
    std::vector<std::string> out;
    Listener after{"after", &out};
    // A lambda has no target object, so its identity is a null target and a number chosen by the
    // test.
    Keep(ActionMain::OnChangeGameStep.Subscribe(
        HandlerId::Of(nullptr, 1), [](eGameStep) { throw std::runtime_error("logic broke"); }));
    Keep(ActionMain::OnChangeGameStep.Subscribe(&after, &Listener::OnStep));
    // The exception must not leave Raise, or after would never be called and the test would end
    // here.
    ActionMain::OnChangeGameStep.Raise(eGameStep::GamingLoop);
    EXPECT_EQ(out, std::vector<std::string>{"after:13"});
    ASSERT_EQ(log.Errors().size(), 1u);
    EXPECT_NE(log.Errors()[0].find("ActionMain.OnChangeGameStep"), std::string::npos);
    EXPECT_NE(log.Errors()[0].find("logic broke"), std::string::npos);
}

TEST_F(HubsTest, GeneralIdentitiesCompareByTargetAndMethod) {
    int calls = 0;
    int target = 0;
    Event<const std::string&> event("Test.OnText");
    // As a managed delegate would: its own target object and method token.
    const Engine::Subscription delegate =
        event.Subscribe(HandlerId::Of(&target, 7), [&](const std::string&) { ++calls; });
    // Each of these two calls matches only half of the identity, the target or the number, so the
    // handler stays registered.
    event.Unsubscribe(HandlerId::Of(&target, 8));
    event.Unsubscribe(HandlerId::Of(nullptr, 7));
    event.Raise("x");
    EXPECT_EQ(calls, 1);
    event.Unsubscribe(HandlerId::Of(&target, 7));
    EXPECT_FALSE(event.HasSubscribers());
}

struct ComponentListener : Engine::Component {
    int calls = 0;
    void OnStep(eGameStep) { ++calls; }
};

TEST_F(HubsTest, AHandlerOfADestroyedComponentBecomesANoOpAndIsDropped) {
    auto* listener = scene().CreateObject("l")->AddComponent<ComponentListener>();
    Keep(ActionMain::OnChangeGameStep.Subscribe(listener, &ComponentListener::OnStep));
    ActionMain::OnChangeGameStep.Raise(eGameStep::None);
    EXPECT_EQ(listener->calls, 1);
    scene().Destroy(&listener->gameObject());
    // The component is freed by the end of this frame, so listener may not be read from here on.
    clock().Frame();
    ActionMain::OnChangeGameStep.Raise(eGameStep::None);  // must not touch freed memory (ASan)
    // The plus turns the lambda into a plain function pointer, which Subscribe takes without a
    // HandlerId.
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
            // The separators make swapped arguments visible.
            seen.push_back(url + "|" + body + "|" + header);
        });
    Platform::And::SdkPFAction::OnHandleSDK.Raise(Platform::And::eSdkHandleCode::CODE_UserExtData,
                                                  "{}");
    Downloader::NetAction::OnPost.Raise("u", "b", "h");
    EXPECT_EQ(seen, (std::vector<std::string>{"7 {}", "u|b|h"}));
}

TEST_F(HubsTest, ASubscriptionRemovesItsOwnRegistrationOnce) {
    std::vector<std::string> out;
    Listener a{"a", &out};
    Event<eGameStep> event("Test.OnStep");
    Engine::Subscription first = event.Subscribe(&a, &Listener::OnStep);
    Engine::Subscription second = event.Subscribe(&a, &Listener::OnStep);
    first.Reset();
    event.Raise(eGameStep::None);
    EXPECT_EQ(out, std::vector<std::string>{"a:0"});

    // Unsubscribe by identity takes the remaining registration, second's; a later one of the
    // same handler is not second's to remove.
    event.Unsubscribe(&a, &Listener::OnStep);
    Engine::Subscription third = event.Subscribe(&a, &Listener::OnStep);
    // Does nothing, as its registration is already gone. If Reset searched by identity, it would
    // remove third's.
    second.Reset();
    EXPECT_EQ(event.SubscriberCount(), 1u);

    // Moving hands the registration on; assigning over a subscription ends the old one.
    Engine::Subscription moved = std::move(third);
    // A moved-from subscription is empty, so resetting it leaves the registration with moved.
    third.Reset();
    EXPECT_EQ(event.SubscriberCount(), 1u);
    // The OnStep registration ends with this assignment, which is why only "a:other" is recorded
    // below.
    moved = event.Subscribe(&a, &Listener::Other);
    out.clear();
    event.Raise(eGameStep::None);
    EXPECT_EQ(out, std::vector<std::string>{"a:other"});
}

TEST_F(HubsTest, ASubscriptionEndedDuringARaiseIsStillCalledInThatRaiseOnly) {
    std::vector<std::string> out;
    Event<eGameStep> event("Test.OnStep");
    Listener late{"late", &out};
    // Declared before ender because its lambda refers to them; they are filled only after ender is
    // registered, which puts ender first in the order of calls.
    Engine::Subscription lateOne;
    Engine::Subscription self;
    const Engine::Subscription ender = event.Subscribe(HandlerId::Of(nullptr, 1), [&](eGameStep) {
        out.push_back("ender");
        lateOne.Reset();
        self.Reset();  // a handler may end its own subscription
    });
    self = event.Subscribe(HandlerId::Of(nullptr, 2), [&](eGameStep) { out.push_back("self"); });
    lateOne = event.Subscribe(&late, &Listener::OnStep);
    event.Raise(eGameStep::None);
    event.Raise(eGameStep::None);
    // The first raise calls all three, even though ender has just ended two of them; the second
    // finds only ender.
    EXPECT_EQ(out, (std::vector<std::string>{"ender", "self", "late:0", "ender"}));
}

TEST_F(HubsTest, ASubscriptionOutlivesAClearedOrDestroyedEventHarmlessly) {
    std::vector<std::string> out;
    Listener a{"a", &out};
    Engine::Subscription kept = ActionMain::OnChangeGameStep.Subscribe(&a, &Listener::OnStep);
    ActionMain::OnChangeGameStep.Clear();
    Engine::Subscription fresh = ActionMain::OnChangeGameStep.Subscribe(&a, &Listener::Other);
    kept.Reset();  // its registration went with the clear; the new one stays
    ActionMain::OnChangeGameStep.Raise(eGameStep::None);
    EXPECT_EQ(out, std::vector<std::string>{"a:other"});

    Engine::Subscription orphan;
    {
        Event<eGameStep> local("Test.Local");
        orphan = local.Subscribe(&a, &Listener::OnStep);
    }
    orphan.Reset();  // the event is gone: nothing to touch (ASan)
}

struct AnchoredListener {
    explicit AnchoredListener(std::vector<std::string>* lines) : out(lines) {}
    std::vector<std::string>* out;
    void OnStep(eGameStep) { out->push_back("anchored"); }
    Engine::OwnerId ownerTag() const { return anchor.ownerTag(); }
    // Built with the address of this object, so the listener has to stay where it was created; the
    // test holds it by unique_ptr.
    Engine::WeakAnchor<AnchoredListener> anchor{this};
};

TEST_F(HubsTest, AHandlerOfAnAnchoredTargetGoesWithItWhereverItsSubscriptionIsKept) {
    std::vector<std::string> out;
    auto listener = std::make_unique<AnchoredListener>(&out);
    // The subscription is handed to the fixture, not kept in the listener, so it does not end
    // merely because the listener's members are destroyed.
    Keep(ActionMain::OnChangeGameStep.Subscribe(listener.get(), &AnchoredListener::OnStep));
    ActionMain::OnChangeGameStep.Raise(eGameStep::None);
    listener.reset();
    // The registration is gone at once, without a raise or a frame in between.
    EXPECT_FALSE(ActionMain::OnChangeGameStep.HasSubscribers());
    ActionMain::OnChangeGameStep.Raise(eGameStep::None);  // must not reach the freed target
    EXPECT_EQ(out, std::vector<std::string>{"anchored"});
}

}  // namespace
