#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/scene/GameObject.h"
#include "tests/support/TestRuntime.h"

namespace {

using MessageQueueTest = Testing::RuntimeTest;

struct Receiver : Engine::Component {
    std::vector<std::string> got;
    uint64_t frameSeen = 0;
    Engine::Runtime* runtime = nullptr;
    Receiver() {
        ExposeMessage("OnJavaCB", [this](const std::string& text) {
            got.push_back(text);
            frameSeen = runtime->time().FrameCount();
        });
    }
};

TEST_F(MessageQueueTest, MessagesFromOtherThreadsArriveInOrderAtTheNextFrame) {
    auto* receiver = scene().CreateObject("SDKMgr")->AddComponent<Receiver>();
    // The handler reads the clock through this pointer, so it must be set before the delivering
    // frame.
    receiver->runtime = &runtime();
    std::thread sender([&] {
        for (int i = 0; i < 100; ++i)
            runtime().messages().Post("SDKMgr", "OnJavaCB", std::to_string(i));
    });
    // Joining puts all hundred posts before the frame, which makes the expected count exact.
    sender.join();
    EXPECT_TRUE(receiver->got.empty()) << "nothing is delivered outside a frame";
    clock().Frame();
    ASSERT_EQ(receiver->got.size(), 100u);
    EXPECT_EQ(receiver->got.front(), "0");
    EXPECT_EQ(receiver->got.back(), "99");
    EXPECT_EQ(receiver->frameSeen, 1u);
    EXPECT_TRUE(log.Errors().empty());
}

// A component that notes, into a shared journal, when it starts and what it receives.
struct Noting : Engine::Component {
    std::vector<std::string>* journal = nullptr;
    std::string name;
    Noting(std::vector<std::string>* j, std::string n) : journal(j), name(std::move(n)) {
        ExposeMessage(
            "Say", [this](const std::string& text) { journal->push_back(name + " got " + text); });
    }
    void Start() override { journal->push_back(name + " started"); }
    void Update() override { journal->push_back(name + " ticked"); }
};

// Messages that arrive before their receiver's first frame (an answer given at once) wait until
// every component added with it has started, the ones added after it included, and keep the
// order they were sent in across receivers; later frames deliver first thing again.
TEST_F(MessageQueueTest, AMessageForAComponentThatHasNotStartedWaitsForTheFramesStartPhase) {
    std::vector<std::string> journal;
    scene().CreateObject("A")->AddComponent<Noting>(&journal, "a");
    runtime().messages().Post("A", "Say", "1");
    runtime().messages().Post("Nobody", "Say", "2");
    scene().CreateObject("B")->AddComponent<Noting>(&journal, "b");
    runtime().messages().Post("B", "Say", "3");
    clock().Frame();
    EXPECT_EQ(journal, (std::vector<std::string>{"a started", "b started", "a got 1", "b got 3",
                                                 "a ticked", "b ticked"}));
    ASSERT_EQ(log.Errors().size(), 1u);
    EXPECT_NE(log.Errors()[0].find("no scene object is named \"Nobody\""), std::string::npos);

    // Started receivers get theirs before the frame's ticks; one added meanwhile holds back its
    // own and those after it, not those before it.
    journal.clear();
    runtime().messages().Post("A", "Say", "4");
    scene().CreateObject("C")->AddComponent<Noting>(&journal, "c");
    runtime().messages().Post("C", "Say", "5");
    runtime().messages().Post("B", "Say", "6");
    clock().Frame();
    EXPECT_EQ(journal, (std::vector<std::string>{"a got 4", "c started", "c got 5", "b got 6",
                                                 "a ticked", "b ticked", "c ticked"}));

    // A receiver whose object is hidden does not start: its message is delivered all the same,
    // after the Start phase, never held longer.
    journal.clear();
    Engine::GameObject* hidden = scene().CreateObject("D");
    hidden->SetActive(false);
    hidden->AddComponent<Noting>(&journal, "d");
    runtime().messages().Post("D", "Say", "7");
    clock().Frame();
    EXPECT_EQ(journal, (std::vector<std::string>{"d got 7", "a ticked", "b ticked", "c ticked"}));
}

TEST_F(MessageQueueTest, UnknownObjectOrMethodIsOneErrorLineAndTheMessageIsDropped) {
    scene().CreateObject("SDKMgr")->AddComponent<Receiver>()->runtime = &runtime();
    runtime().messages().Post("Nobody", "OnJavaCB", "x");
    runtime().messages().Post("SDKMgr", "NoSuchMethod", "y");
    // The second frame would log again if a failed message stayed queued.
    clock().Frames(2);
    ASSERT_EQ(log.Errors().size(), 2u);
    EXPECT_NE(log.Errors()[0].find("no scene object is named \"Nobody\""), std::string::npos);
    EXPECT_NE(log.Errors()[1].find("receives \"NoSuchMethod\""), std::string::npos);
}

}  // namespace
