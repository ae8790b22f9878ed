/*
 * Covers the calls that go from Java into C++. A JavaRunnable runs its lambda directly on the Java
 * thread that calls run(), while a message sent by object and method name is delivered later, on
 * the main thread inside a frame. Tests with messages therefore pump the runtime before they look
 * at the result. The last test calls JNI_OnLoad itself to check which VM the engine accepts.
 */
#include <gtest/gtest.h>
#include <jni.h>

#include <pthread.h>

#include <atomic>
#include <thread>

#include "engine/java/JavaError.h"
#include "engine/java/JavaMessages.h"
#include "engine/java/JavaRunnable.h"
#include "engine/java/JavaVm.h"
#include "engine/scene/GameObject.h"
#include "tests/engine/java/JavaTestVm.h"

namespace {

using JavaPlayerTest = Testing::JavaTest;

// Linux limits a thread name to 16 bytes with its NUL, so the buffer holds any name.
std::string ThisThreadsName() {
    char name[16] = "";
    pthread_getname_np(pthread_self(), name, sizeof name);
    return name;
}

TEST_F(JavaPlayerTest, ARunnablesRunReachesCppOnTheJavaThreadThatRunsIt) {
    // Plain variables are enough although another thread writes them, because the call below
    // returns only after that thread has ended.
    std::thread::id ranOn;
    std::string threadName;
    int runs = 0;
    Engine::JavaRunnable runnable([&] {
        ++runs;
        ranOn = std::this_thread::get_id();
        threadName = ThisThreadsName();
    });
    probe.CallVoid("runOnThread", runnable);  // returns once the Java thread has ended
    EXPECT_EQ(runs, 1);
    EXPECT_NE(ranOn, std::this_thread::get_id());
    EXPECT_EQ(threadName, "probe-runner");
}

// Any type that names its Java type passes as that type.
struct AsRunnable {
    // Passing a JavaObject would look for a method that takes another type. This descriptor makes
    // the lookup ask for a Runnable parameter.
    static constexpr std::string_view JavaSignature = "Ljava/lang/Runnable;";
    // Borrowed, not owned: the JavaObject it was taken from must live until the call returns.
    jobject object;
    jobject get() const { return object; }
};

TEST_F(JavaPlayerTest, ARunnableThatThrowsIsAnErrorLineAndOneWhoseOwnerIsGoneRunsNothing) {
    // A C++ exception must not unwind through Java frames, so it has to be caught at the border
    // and logged. The CallVoid below returns normally.
    Engine::JavaRunnable failing([] { throw std::runtime_error("boom"); });
    probe.CallVoid("runOnThread", failing);
    ASSERT_EQ(log.Errors().size(), 1u);
    EXPECT_NE(log.Errors()[0].find("boom"), std::string::npos) << log.Errors()[0];

    int runs = 0;
    Engine::JavaObject orphan;
    {
        Engine::JavaRunnable gone([&] { ++runs; });
        // Holds a reference of its own, so the Java object outlives the C++ runnable and can still
        // be run after its callback is gone.
        orphan = Engine::JavaObject(Engine::JavaVm::Instance().Env(), gone.get());
    }
    probe.CallVoid("runOnThread", AsRunnable{orphan.get()});
    EXPECT_EQ(runs, 0);
}

TEST_F(JavaPlayerTest, ARunnableHandedOverRunsOnceEvenAfterItsOwnerEnded) {
    int runs = 0;
    Engine::JavaObject handedOver;
    {
        Engine::JavaRunnable runnable([&] { ++runs; });
        handedOver = Engine::JavaObject(Engine::JavaVm::Instance().Env(), runnable.get());
        // Ties the callback's life to its first run instead of to this block, so whatever the
        // lambda captures must stay valid until then.
        runnable.KeepUntilRun();
    }
    probe.CallVoid("runOnThread", AsRunnable{handedOver.get()});
    // The first run used the callback up, so this one does nothing and the count stays at 1.
    probe.CallVoid("runOnThread", AsRunnable{handedOver.get()});
    EXPECT_EQ(runs, 1);

    // Handed over after it has run already: released at once, so a later run runs nothing.
    Engine::JavaObject ranEarly;
    {
        Engine::JavaRunnable runnable([&] { ++runs; });
        ranEarly = Engine::JavaObject(Engine::JavaVm::Instance().Env(), runnable.get());
        probe.CallVoid("runOnThread", runnable);
        runnable.KeepUntilRun();
    }
    probe.CallVoid("runOnThread", AsRunnable{ranEarly.get()});
    // One run from the first part and one made before KeepUntilRun. The run after it adds nothing.
    EXPECT_EQ(runs, 2);
}

// Notes the circumstances of each message as it arrives, since the thread, the frame and the
// number of updates cannot be recovered later.
struct Receiver : Engine::Component {
    struct Seen {
        std::string text;
        uint64_t frame;
        int updatesBefore;
        bool onMainThread;
    };
    std::vector<Seen> seen;
    int updates = 0;
    // Set by the test after AddComponent. The message handler dereferences it, so it must be set
    // before a message can arrive.
    Engine::Runtime* runtime = nullptr;
    Receiver() {
        ExposeMessage("OnJavaCB", [this](const std::string& text) {
            seen.push_back({text, runtime->time().FrameCount(), updates,
                            Engine::Threads::OnMainThread() && runtime->inFrame()});
        });
    }
    void Update() override { ++updates; }
};

TEST_F(JavaPlayerTest, SendMessageFromAJavaThreadArrivesOnTheMainThreadInTheMessagePhase) {
    // Asking for the service makes this runtime the receiver of Java's messages. Without it they
    // end as an error line, as the next test shows.
    runtime().Service<Engine::JavaMessages>();
    auto* receiver = scene().CreateObject("SDKMgr")->AddComponent<Receiver>();
    receiver->runtime = &runtime();
    clock().Frames(2);  // started, ticking
    // Quotes, braces and a character above U+FFFF show that the text is passed on unchanged.
    const std::string text = R"({"code":3,"msg":"ok )"
                             "\xf0\x9f\x98\x80"
                             R"("})";
    probe.CallVoid("sendFromThread", "SDKMgr", "OnJavaCB", text);
    ASSERT_TRUE(PumpUntil([&] { return !receiver->seen.empty(); }));
    const auto& seen = receiver->seen.front();
    EXPECT_EQ(seen.text, text);
    EXPECT_TRUE(seen.onMainThread);
    // Delivered first thing in its frame: that frame's Update has not run yet.
    EXPECT_EQ(seen.updatesBefore, static_cast<int>(seen.frame) - 1);
    EXPECT_TRUE(log.Errors().empty());
}

TEST_F(JavaPlayerTest, AMessageForNobodyOrWhileNoRuntimeReceivesIsOneErrorLine) {
    // The object and its handler exist, so the missing service is the only reason for the first
    // error.
    scene().CreateObject("SDKMgr")->AddComponent<Receiver>()->runtime = &runtime();
    probe.CallVoid("sendFromThread", "SDKMgr", "OnJavaCB", "early");
    ASSERT_TRUE(PumpUntil([&] { return !log.Errors().empty(); }));
    EXPECT_NE(log.Errors()[0].find("no engine runtime receives Java's messages"), std::string::npos)
        << log.Errors()[0];

    runtime().Service<Engine::JavaMessages>();
    probe.CallVoid("sendFromThread", "Nobody", "OnJavaCB", "x");
    // The first error is still in the log, so the second message brings the count to two.
    ASSERT_TRUE(PumpUntil([&] { return log.Errors().size() == 2; }));
    EXPECT_NE(log.Errors()[1].find("no scene object is named \"Nobody\""), std::string::npos);
}

// On a device the VM hands itself to the library as it loads it: the engine takes that VM (the
// same one: a second is refused) and binds the player's natives.
TEST_F(JavaPlayerTest, TheVmThatLoadsTheLibraryIsAdopted) {
    Engine::JavaVm& created = Testing::JavaTestVm::Get();
    // Called by hand as the VM would do on loading the library. The return value is the JNI
    // version the library asks for.
    EXPECT_EQ(JNI_OnLoad(created.vm(), nullptr), JNI_VERSION_1_6);
    EXPECT_EQ(&Engine::JavaVm::Instance(), &created);
    // The pointer does not lead to a real VM, so it may only be compared, never called through.
    JavaVM* other = reinterpret_cast<JavaVM*>(&created);  // not this process's VM
    // JNI_ERR makes a VM give up loading the library.
    EXPECT_EQ(JNI_OnLoad(other, nullptr), JNI_ERR);
    ASSERT_EQ(log.Errors().size(), 1u);
    EXPECT_NE(log.Errors()[0].find("could not bind to the Java VM: this process has another"),
              std::string::npos)
        << log.Errors()[0];
}

}  // namespace
