/*
 * Messages addressed by object name and method name wait in the runtime's queue until a frame
 * runs, whichever thread posted them. The frame hands each text to the handler that a component
 * exposed, in posting order. A message that finds no object or no method costs one error line.
 */
#include <gtest/gtest.h>

#include <thread>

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
