/*
 * Registers callbacks on lists, runs them and checks which ones were called and in what order. A
 * registration can be ended in several ways: through its Subscription, by its identity, with its
 * owner or by clearing the list, and the tests mix these with notifies, moves and each other.
 * Callbacks write a line into a shared vector, so one comparison shows both the order and anything
 * that ran too often or not at all. The later tests work with tokens, which name single
 * registrations for Replace and Call.
 */
#include "engine/core/CallbackList.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/OwnerGroup.h"
#include "engine/core/WeakAnchor.h"
#include "engine/scene/GameObject.h"
#include "tests/support/TestRuntime.h"

namespace {

using Engine::CallbackId;
using Engine::CallbackList;
using Engine::CallbackRole;
using Engine::Subscription;

using CallbackListTest = Testing::RuntimeTest;

using Lines = std::vector<std::string>;

// A plain target with neither an engine object nor an anchor behind it, so nothing ends its
// callbacks when it goes. Each test declares its listeners before the Subscriptions that refer to
// them.
struct Listener {
    std::string name;
    Lines* out;
    void OnValue(int v) { out->push_back(name + ":" + std::to_string(v)); }
    // Same target and signature as OnValue, so the two differ in nothing but the method.
    void Other(int) { out->push_back(name + ":other"); }
};

// A target that is an engine object, so that its callbacks go with it.
struct ComponentListener : Engine::Component {
    Lines* out = nullptr;
    void OnValue(int) { out->push_back("component"); }
};

// A target with a weak anchor: an owner whose callbacks go with it.
struct AnchoredListener {
    explicit AnchoredListener(Lines* lines) : out(lines) {}
    Lines* out;
    void OnValue(int) { out->push_back("anchored"); }
    Engine::OwnerId ownerTag() const { return anchor.ownerTag(); }
    // Declared last, so it is the first member to be destroyed.
    Engine::WeakAnchor<AnchoredListener> anchor{this};
};

TEST_F(CallbackListTest, NotifyRunsCallbacksInOrderAndRunsADuplicateTwice) {
    Lines out;
    Listener a{"a", &out}, b{"b", &out};
    CallbackList<int> list("Test.OnValue");
    list.Notify(0);  // nobody listens: nothing happens

    // The Subscriptions are held to the end of the test, and the registrations with them.
    const Subscription subscriptions[] = {list.Add(&a, &Listener::OnValue),
                                          list.Add(&b, &Listener::OnValue),
                                          list.Add(&a, &Listener::OnValue)};
    auto same = [&](int v) { out.push_back("f:" + std::to_string(v)); };
    // An empty CallbackId does not merge registrations: the same callable added twice is counted
    // and run twice.
    const Subscription f1 = list.Add(CallbackId{}, same);
    const Subscription f2 = list.Add(CallbackId{}, same);
    list.Notify(3);
    EXPECT_EQ(out, (Lines{"a:3", "b:3", "a:3", "f:3", "f:3"}));
    EXPECT_EQ(list.Count(), 5u);
}

TEST_F(CallbackListTest, RemoveTakesTheLastRegistrationOfExactlyThatIdentity) {
    Lines out;
    Listener a{"a", &out}, b{"b", &out};
    CallbackList<int> list("Test.OnValue");
    const Subscription subscriptions[] = {list.Add(&a, &Listener::OnValue),
                                          list.Add(&b, &Listener::OnValue),
                                          list.Add(&a, &Listener::OnValue)};
    // Had the first of the two gone instead, the notify would give b before a.
    list.Remove(&a, &Listener::OnValue);  // the last of the two
    list.Remove(&a, &Listener::Other);    // same target, other method: not registered
    list.Remove(&b, &Listener::Other);
    list.Notify(5);
    EXPECT_EQ(out, (Lines{"a:5", "b:5"}));
    EXPECT_EQ(list.Count(), 2u);

    // General identities, as a managed delegate has: its own target and method token.
    out.clear();
    // Only the address is used, as one half of the identity.
    int target = 0;
    Engine::OwnerGroup domain;
    CallbackList<int> tokens("Test.OnToken");
    const CallbackId id = CallbackId::Of(&target, 7);
    // Two different callables under one identity, so the output tells which of them Remove took:
    // the later one.
    tokens.Add(domain.id(), id, [&](int v) { out.push_back("first:" + std::to_string(v)); });
    tokens.Add(domain.id(), id, [&](int) { out.push_back("second"); });
    tokens.Remove(CallbackId::Of(&target, 8));   // another method: not registered
    tokens.Remove(CallbackId::Of(nullptr, 7));   // another target: not registered
    tokens.Remove(CallbackId::Of(&target, 7L));  // another method type: not registered
    tokens.Remove(id);
    tokens.Notify(2);
    EXPECT_EQ(out, (Lines{"first:2"}));
    tokens.Remove(id);
    EXPECT_EQ(tokens.Count(), 0u);
}

TEST_F(CallbackListTest, KeyedIdentitiesDifferByFamilyKeyAndSerial) {
    // Empty types that serve only as tags to keep equal keys apart.
    struct FamilyA {};
    struct FamilyB {};
    const CallbackId id = CallbackId::Keyed<FamilyA>(5, 1);
    struct Case {
        const char* what = nullptr;
        CallbackId other{};
        bool equal = false;
    };
    const Case cases[] = {
        {"the same key", CallbackId::Keyed<FamilyA>(5, 1), true},
        {"another key", CallbackId::Keyed<FamilyA>(6, 1), false},
        {"another serial (a later load)", CallbackId::Keyed<FamilyA>(5, 2), false},
        {"another family", CallbackId::Keyed<FamilyB>(5, 1), false},
        {"a C++ method token", CallbackId::Of(nullptr, int64_t{5}), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(id == c.other, c.equal);
    }

    CallbackList<> list("Test.OnKeyed");
    Engine::OwnerGroup domain;
    int calls = 0;
    list.Add(domain.id(), CallbackId::Keyed<FamilyA>(5, 1), [&] { ++calls; });
    // The key and serial match but the family does not, so the callback is still there for the
    // first notify. The second comes after the real removal, which leaves the count at 1.
    list.Remove(CallbackId::Keyed<FamilyB>(5, 1));
    list.Notify();
    list.Remove(CallbackId::Keyed<FamilyA>(5, 1));
    list.Notify();
    EXPECT_EQ(calls, 1);
}

TEST_F(CallbackListTest, ChangesDuringANotifyReachOnlyLaterNotifies) {
    Lines out;
    CallbackList<int> list("Test.OnValue");
    Listener late{"late", &out}, added{"added", &out}, byId{"byId", &out};
    // Declared before the first callback, which captures them by reference, and filled in after it
    // is registered. They are all set by the time a notify runs it.
    Subscription lateOne, self, addedOne;
    bool adding = true;
    const Subscription first = list.Add(CallbackId::Of(nullptr, 1), [&](int) {
        out.push_back("first");
        lateOne.Reset();
        self.Reset();                            // a callback may end its own subscription too
        list.Remove(&byId, &Listener::OnValue);  // and remove by identity
        // Adds only on the first notify, since the callback runs again on the second.
        if (std::exchange(adding, false)) addedOne = list.Add(&added, &Listener::OnValue);
    });
    self = list.Add(CallbackId::Of(nullptr, 2), [&](int) { out.push_back("self"); });
    lateOne = list.Add(&late, &Listener::OnValue);
    const Subscription byIdOne = list.Add(&byId, &Listener::OnValue);

    // The first callback ends the three after it, itself not included, yet all three still run
    // because the notify works from what was listed when it began. The listener added on the way
    // has to wait for the next one.
    list.Notify(0);
    EXPECT_EQ(out, (Lines{"first", "self", "late:0", "byId:0"}))
        << "what was removed during the notify is still in its snapshot; what was added is not";
    out.clear();
    list.Notify(1);
    EXPECT_EQ(out, (Lines{"first", "added:1"}));
}

// Dropping a group is stricter than the removals in the test above: what has not run yet is
// skipped even in the notify under way, as the code or data behind it may be gone. Callbacks
// outside the group are not affected.
TEST_F(CallbackListTest, OwnedCallbacksGoWithTheirGroupEvenDuringANotify) {
    Lines out;
    CallbackList<> list("Test.OnClick");
    Engine::OwnerGroup domain;
    list.Add(domain.id(), CallbackId::Of(nullptr, 1), [&] {
        out.push_back("dropper");
        domain.DropAll();
    });
    list.Add(domain.id(), CallbackId::Of(nullptr, 2), [&] { out.push_back("managed"); });
    const Subscription plain = list.Add(CallbackId{}, [&] { out.push_back("plain"); });

    list.Notify();
    EXPECT_EQ(out, (Lines{"dropper", "plain"}))
        << "a callback whose group dropped during the notify does not run";
    EXPECT_EQ(list.Count(), 1u);
}

TEST_F(CallbackListTest, CallbacksOfADestroyedComponentOrAGoneOwnerBecomeNoOps) {
    Lines out;
    CallbackList<int> list("Test.OnValue");
    Engine::GameObject* go = scene().CreateObject("target");
    auto* component = go->AddComponent<ComponentListener>();
    component->out = &out;
    // On the heap, so that the test can end its life while the list goes on.
    auto anchored = std::make_unique<AnchoredListener>(&out);
    Keep(list.Add(component, &ComponentListener::OnValue));
    Keep(list.Add(anchored.get(), &AnchoredListener::OnValue));
    list.Notify(0);
    EXPECT_EQ(out, (Lines{"component", "anchored"}));

    out.clear();
    // Destroy alone is not relied on to free the component; the frame after it lets the
    // destruction be carried out.
    scene().Destroy(go);
    clock().Frame();
    anchored.reset();
    // Neither callback was removed by hand: the count already leaves out those whose owner has
    // gone, before any notify or change.
    EXPECT_EQ(list.Count(), 0u);
    list.Notify(0);  // must not touch the freed targets (ASan)
    EXPECT_TRUE(out.empty());
    const Subscription fresh = list.Add(CallbackId::Of(nullptr, 1), [](int) {});
    EXPECT_EQ(list.Count(), 1u) << "the gone ones left the list at the change";
}

TEST_F(CallbackListTest, ASubscriptionRemovesItsOwnRegistrationOnce) {
    Lines out;
    Listener a{"a", &out};
    CallbackList<int> list("Test.OnValue");
    // Two registrations with equal identities, which only their Subscriptions can tell apart.
    Subscription first = list.Add(&a, &Listener::OnValue);
    Subscription second = list.Add(&a, &Listener::OnValue);
    first.Reset();  // the first registration, not the equal one after it
    list.Notify(0);
    EXPECT_EQ(out, Lines{"a:0"});

    // Remove by identity takes the remaining registration, second's; a later one of the same
    // callback is not second's to remove.
    list.Remove(&a, &Listener::OnValue);
    // Takes the same identity as the one just removed. If a Subscription went by identity and not
    // by its own registration, the Reset that follows would wrongly end this one.
    Subscription third = list.Add(&a, &Listener::OnValue);
    second.Reset();
    EXPECT_EQ(list.Count(), 1u);

    // Moving hands the registration on; assigning over a subscription ends the old one.
    Subscription moved = std::move(third);
    third.Reset();  // NOLINT(bugprone-use-after-move): a moved-from subscription ends nothing
    EXPECT_EQ(list.Count(), 1u);
    // The assignment ends the OnValue registration that `moved` had taken over from `third`, which
    // leaves only Other on the list.
    moved = list.Add(&a, &Listener::Other);
    out.clear();
    list.Notify(0);
    EXPECT_EQ(out, Lines{"a:other"});
}

TEST_F(CallbackListTest, ASubscriptionOutlivesAClearedMovedOrDestroyedListHarmlessly) {
    Lines out;
    Listener a{"a", &out};
    CallbackList<int> list("Test.OnValue");
    Subscription kept = list.Add(&a, &Listener::OnValue);
    // Ends the registrations but not the Subscription objects, which have to cope with having
    // nothing left to end.
    list.Clear();
    EXPECT_EQ(list.Count(), 0u);
    Subscription fresh = list.Add(&a, &Listener::Other);
    kept.Reset();  // its registration went with the clear; the new one stays
    list.Notify(0);
    EXPECT_EQ(out, Lines{"a:other"});

    Subscription orphan = list.Add(CallbackId{}, [](int) {});
    {
        // Takes over the registrations of `fresh` and `orphan`, hence the count of 2. The inner
        // scope then destroys the list while `orphan` still refers to it.
        CallbackList<int> moved(std::move(list));
        EXPECT_EQ(moved.Count(), 2u) << "callbacks follow a move";
        fresh.Reset();  // and so do their subscriptions
        EXPECT_EQ(moved.Count(), 1u);
    }
    orphan.Reset();  // the list is gone: nothing to touch (ASan)
}

// An exception stays inside the notify: it becomes one logged error, worded by the list's role,
// and the callbacks after it still run.
TEST_F(CallbackListTest, AThrowingCallbackIsOneErrorLineInItsRolesWordsAndTheOthersStillRun) {
    struct Case {
        CallbackRole role;
        const char* name;
        std::string broke;
        std::string unknown;
    };
    const Case cases[] = {
        {CallbackRole::Handler, "ActionMain.OnChangeGameStep",
         "A handler of ActionMain.OnChangeGameStep failed; the other handlers still ran: broke",
         "A handler of ActionMain.OnChangeGameStep failed; the other handlers still ran: unknown "
         "exception"},
        {CallbackRole::Listener, "Toggle.onValueChanged",
         "A listener of Toggle.onValueChanged failed; the other listeners still ran: broke",
         "A listener of Toggle.onValueChanged failed; the other listeners still ran: unknown "
         "exception"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log.Clear();
        Lines out;
        CallbackList<bool> list(c.name, c.role);
        const Subscription failing =
            list.Add(CallbackId{}, [](bool) { throw std::runtime_error("broke"); });
        // An int is not a std::exception and carries no message, so the line says "unknown
        // exception" instead.
        const Subscription unknown = list.Add(CallbackId{}, [](bool) { throw 42; });
        // Registered behind both failing callbacks, so it is reached only if neither of them ends
        // the notify.
        const Subscription after =
            list.Add(CallbackId{}, [&](bool on) { out.push_back(on ? "on" : "off"); });
        list.Notify(true);
        EXPECT_EQ(out, Lines{"on"});
        const auto errors = log.Errors();
        // One line for each failure, in the order in which the callbacks were registered.
        ASSERT_EQ(errors.size(), 2u);
        EXPECT_NE(errors[0].find(c.broke), std::string::npos) << errors[0];
        EXPECT_NE(errors[1].find(c.unknown), std::string::npos) << errors[1];
    }
}

}  // namespace

namespace {

// What a list of its tokens calls, by Notify.
Lines Notified(CallbackList<int>& list, Lines& out) {
    // Clears first, so that the result holds this notify's lines alone. They also stay in `out`,
    // which a later check may build on.
    out.clear();
    list.Notify(0);
    return out;
}

}  // namespace

// Replace takes a list of tokens and makes it the new order. Registrations left out fare
// differently: one with a Subscription is set aside and can still be called or put back, while one
// that belongs to a group ends for good.
TEST_F(CallbackListTest, ReplaceMakesTheListTheNamedRegistrationsAndSetsAsideTheSubscribedOnes) {
    Lines out;
    Listener a{"a", &out}, b{"b", &out};
    Engine::OwnerGroup group;
    CallbackList<int> list("Test.OnValue");
    const uint64_t empty = list.Version();
    Subscription sa = list.Add(&a, &Listener::OnValue);
    // Adding for a group returns the bare token and no Subscription; the group is what ends the
    // registration.
    const uint64_t owned = list.Add(group.id(), CallbackId{}, [&](int) { out.push_back("owned"); });
    Subscription sb = list.Add(&b, &Listener::OnValue);
    // Tokens come in list order: a's, the group's, b's.
    const std::vector<uint64_t> tokens = list.Tokens();
    ASSERT_EQ(tokens.size(), 3u);
    EXPECT_EQ(tokens[1], owned);
    EXPECT_NE(list.Version(), empty);

    // Reordered, one twice, an unknown token skipped (and said so).
    const uint64_t before = list.Version();
    // False because 999 names nothing, but the known tokens are still applied: b, a, b. The
    // group's token is not among them, so its registration ends here.
    EXPECT_FALSE(list.Replace(std::vector<uint64_t>{tokens[2], tokens[0], 999, tokens[2]}));
    EXPECT_NE(list.Version(), before);
    EXPECT_EQ(Notified(list, out), (Lines{"b:0", "a:0", "b:0"}));
    EXPECT_EQ(list.Tokens(), (std::vector<uint64_t>{tokens[2], tokens[0], tokens[2]}));

    // The owned one has ended: neither Call nor Replace brings it back.
    out.clear();
    list.Call(owned, 1);
    EXPECT_TRUE(out.empty());

    // Emptied: the subscribed ones are set aside, still callable and restorable.
    EXPECT_TRUE(list.Replace({}));
    EXPECT_EQ(list.Count(), 0u);
    // Call reaches a registration that is set aside, though the list counts none and a notify
    // would run nothing.
    list.Call(tokens[0], 1);
    EXPECT_EQ(out, Lines{"a:1"});
    // False again, as the ended token cannot come back, while a is restored from the same request.
    EXPECT_FALSE(list.Replace(std::vector<uint64_t>{tokens[1], tokens[0]}));
    EXPECT_EQ(Notified(list, out), Lines{"a:0"});

    // A set-aside registration ends with its Subscription, by its identity or with a Clear.
    struct Case {
        const char* what;
        std::function<void()> end;
    };
    const Case cases[] = {
        {"its Subscription", [&] { sb.Reset(); }},
        {"its identity", [&] { list.Remove(&a, &Listener::OnValue); }},
    };
    // Each token stands at the index of the case that ends it: b's goes with its Subscription, a's
    // by identity. The two arrays have to stay in step.
    const uint64_t aside[] = {tokens[2], tokens[0]};
    // Empties the list once more, so both registrations are set aside when the cases end them.
    EXPECT_TRUE(list.Replace({}));
    for (size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(cases[i].what);
        cases[i].end();
        out.clear();
        list.Call(aside[i], 2);
        EXPECT_TRUE(out.empty());
        // An ended token is as unknown as one that never existed: nothing is restored and the
        // answer is false.
        EXPECT_FALSE(list.Replace(std::vector<uint64_t>{aside[i]}));
        EXPECT_EQ(list.Count(), 0u);
    }
    Subscription sc = list.Add(&a, &Listener::Other);
    // The list is empty but for this registration, so its token is the first.
    const uint64_t other = list.Tokens().at(0);
    EXPECT_TRUE(list.Replace({}));
    // Clear has to reach what is set aside too, not only what is on the list.
    list.Clear();
    list.Call(other, 3);
    EXPECT_TRUE(out.empty());
    sa.Reset();  // every registration has gone: ending a subscription touches nothing (ASan)
    sc.Reset();
}

// One registration at two places is not the same as two equal registrations, of which Remove would
// take only the last. Here both places go at once, since a place left behind would call into a
// target that its owner believes is free to go.
TEST_F(CallbackListTest, RemoveEndsEveryPlaceOfTheRegistrationReplaceDoubled) {
    Lines out;
    Listener a{"a", &out}, b{"b", &out};
    CallbackList<int> list("Test.OnValue");
    Subscription sa = list.Add(&a, &Listener::OnValue);
    Subscription sb = list.Add(&b, &Listener::OnValue);
    const std::vector<uint64_t> tokens = list.Tokens();
    EXPECT_TRUE(list.Replace(std::vector<uint64_t>{tokens[0], tokens[1], tokens[0]}));
    list.Remove(&a, &Listener::OnValue);  // a's owner may go now: no copy of it is left
    EXPECT_EQ(Notified(list, out), Lines{"b:0"});
    // The token has ended, so Call adds nothing, and `out` still holds the single line from the
    // notify before.
    list.Call(tokens[0], 0);
    EXPECT_EQ(out, Lines{"b:0"});
}

TEST_F(CallbackListTest, CallRunsOneRegistrationUnlessItCanNoLongerRunAndLogsItsFailure) {
    Lines out;
    CallbackList<int> list("Test.OnValue");
    auto* component = scene().CreateObject("c")->AddComponent<ComponentListener>();
    component->out = &out;
    // Tied to the component as well as to the Subscription, so it ends with whichever goes first.
    Subscription sc = list.Add(component, &ComponentListener::OnValue);
    Subscription thrower = list.Add(CallbackId{}, [](int) { throw std::runtime_error("broke"); });
    const std::vector<uint64_t> tokens = list.Tokens();
    // Runs the one registration named by the token; the throwing one next to it is left alone.
    list.Call(tokens[0], 0);
    EXPECT_EQ(out, Lines{"component"});
    // A failure in Call is caught and logged in the same words as one in Notify.
    list.Call(tokens[1], 0);
    ASSERT_EQ(log.Errors().size(), 1u);
    EXPECT_NE(log.Errors()[0].find("Test.OnValue failed; the other handlers still ran: broke"),
              std::string::npos);

    // Gone with its component, on the list and set aside alike; Version drops it from Tokens.
    EXPECT_TRUE(list.Replace(std::vector<uint64_t>{tokens[1]}));
    const uint64_t before = list.Version();
    EXPECT_TRUE(list.Replace(std::vector<uint64_t>{tokens[0], tokens[1]}));
    // From the next frame on `component` must not be used; only its token is.
    scene().Destroy(&component->gameObject());
    clock().Frame();
    out.clear();
    list.Call(tokens[0], 0);  // must not touch the freed component (ASan)
    EXPECT_TRUE(out.empty());
    EXPECT_NE(list.Version(), before);
    // The token of the destroyed component is gone from the list without a Remove, and the
    // throwing callback keeps its place.
    EXPECT_EQ(list.Tokens(), std::vector<uint64_t>{tokens[1]});
}
