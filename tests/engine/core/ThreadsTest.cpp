#include "engine/core/Threads.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>

#include "engine/io/HttpService.h"
#include "engine/io/Preferences.h"
#include "tests/support/TestRuntime.h"

namespace {

// Runs `call` on a thread of its own, named "test-worker", and waits for it to end.
void OnAnotherThread(const std::function<void()>& call) {
    std::thread([&] {
        Engine::Threads::NameThisThread("test-worker");
        call();
    }).join();
}

using ThreadsDeathTest = Testing::RuntimeTest;

TEST_F(ThreadsDeathTest, AMainThreadOnlyCallFromAnotherThreadAbortsNamingTheCallAndTheThread) {
    if (!Engine::Threads::Checked)
        GTEST_SKIP() << "the thread check is compiled into Debug, asan and tsan builds only";
    // The runtime has threads of its own: the child process starts afresh instead of forking.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const Engine::Handle<Engine::GameObject> main(scene().CreateObject("Main"));
    Engine::HttpService& http = runtime().Service<Engine::HttpService>();
    struct Case {
        const char* function;
        std::function<void()> call;
    };
    const Case cases[] = {
        {"Scene::CreateObject", [&] { scene().CreateObject("Other"); }},
        {"Object::Find", [&] { (void)main.Get(); }},  // every handle resolves through it
        {"RoutineScheduler::Stop", [&] { runtime().routines().Stop({}); }},
        {"MessageQueue::Deliver", [&] { runtime().messages().Deliver(scene()); }},
        {"Runtime::FindSlot", [&] { runtime().Service<Engine::Preferences>(); }},
        {"HttpService::Start", [&] { (void)http.Start({.url = "http://127.0.0.1:9/"}, {}); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.function);
        EXPECT_DEATH(OnAnotherThread(c.call),
                     std::string(c.function) + ".*is main-thread only.*\"test-worker\"");
    }
    // On the main thread the same calls go through.
    for (const Case& c : cases) c.call();
    EXPECT_NE(main.Get(), nullptr);
}

}  // namespace
