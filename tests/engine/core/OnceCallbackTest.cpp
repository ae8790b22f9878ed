#include "engine/core/OnceCallback.h"

#include <gtest/gtest.h>

#include <memory>
#include <utility>

#include "engine/core/Threads.h"

namespace {

using Engine::OnceCallback;

// It runs once, is empty from that call on, and lets go of what it captured as the call
// returns, so a callback may destroy the object that held it.
TEST(OnceCallbackTest, RunsOnceAndLetsGoOfItsCapturesWithTheCall) {
    auto token = std::make_shared<int>(0);
    std::weak_ptr<int> watch = token;
    int sum = 0;
    auto holder = std::make_unique<OnceCallback<void(int)>>(
        [&sum, token = std::move(token)](int value) { sum += value + *token; });
    OnceCallback<void(int)> moved = std::move(*holder);
    EXPECT_FALSE(*holder) << "a moved-from callback is empty";
    holder.reset();
    ASSERT_TRUE(moved);
    std::move(moved)(5);
    EXPECT_EQ(sum, 5);
    EXPECT_FALSE(moved);
    EXPECT_TRUE(moved.called());
    EXPECT_TRUE(watch.expired()) << "the captures went with the call";
    OnceCallback<void()> none;
    std::move(none)();  // one never set does nothing
}

// A second call is a programming error: builds with thread checks stop at it, release builds
// ignore it (the callback has run once, and runs no more).
TEST(OnceCallbackTest, ASecondCallStopsCheckedBuildsAndDoesNothingOtherwise) {
    int calls = 0;
    OnceCallback<void()> done = [&calls] { ++calls; };
    std::move(done)();
    if constexpr (Engine::Threads::Checked) {
        EXPECT_DEATH(std::move(done)(), "once-callback was called a second time");
    } else {
        std::move(done)();
    }
    EXPECT_EQ(calls, 1);
}

}  // namespace
