/*
 * Checks how lines given to Engine::Log reach the sinks added to it. A sink gets lines from
 * AddSink until its Subscription is reset or destroyed, so the place where a test ends that
 * subscription decides what it can read back. The file sink holds info lines until a warning, an
 * error, the end of a frame or its own removal puts them out, and the tests read the file at those
 * points. LogCapture and a small recording sink show what arrives without a file.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "engine/core/Log.h"
#include "engine/core/LogText.h"
#include "engine/runtime/ManualClock.h"
#include "engine/runtime/Runtime.h"
#include "tests/support/TestRuntime.h"

namespace {

TEST(LogTest, FileSinkWritesOneStampedLinePerCallInUtf8) {
    Testing::TempDir dir;
    auto path = dir.path() / "run.log";
    auto sink = std::make_shared<Engine::FileLogSink>(path);
    Engine::Subscription added = Engine::Log::AddSink(sink);
    Engine::Log::Info(
        "Qelvan_SDK \xEF\xBC\x9A"
        "hello");
    Engine::Log::Error("broken");
    // Takes the sink off the log, so the next line must not reach the file.
    added.Reset();
    Engine::Log::Info("not written");

    std::ifstream in(path);
    std::string first, second, third;
    std::getline(in, first);
    std::getline(in, second);
    // The failed third read shows that the file ends after two lines, with nothing from the call
    // made after Reset.
    EXPECT_FALSE(std::getline(in, third));
    EXPECT_NE(first.find("[info] Qelvan_SDK \xEF\xBC\x9A"
                         "hello"),
              std::string::npos)
        << first;
    EXPECT_NE(second.find("[error] broken"), std::string::npos) << second;
}

TEST(LogTest, FileSinkHoldsInfoLinesForTheFrameButPutsOutAnErrorAtOnce) {
    Testing::TempDir dir;
    auto path = dir.path() / "run.log";
    auto sink = std::make_shared<Engine::FileLogSink>(path);
    const Engine::Subscription added = Engine::Log::AddSink(sink);
    // Reads the file anew at each call, so a check sees what has been put out so far while the
    // sink is still added.
    auto onDisk = [&] { return Testing::ReadFile(path); };
    Engine::Log::Info("first");
    EXPECT_EQ(onDisk(), "") << "an info line waits for the end of the frame";
    Engine::Log::Error("second");
    // The error takes the held info line out with it, so one call puts both on disk.
    const std::string both = onDisk();
    EXPECT_NE(both.find("[info] first\n"), std::string::npos) << both;
    EXPECT_GT(both.find("[error] second\n"), both.find("[info] first")) << "in their order";
    // No warning or error follows this line, so the end of the frame below has to put it out.
    Engine::Log::Info("third");
    {
        Engine::Runtime runtime;
        Engine::ManualClock(runtime).Frame();  // a frame ends: the held line goes out
    }
    EXPECT_NE(onDisk().find("[info] third\n"), std::string::npos);
}

// A sink takes the lines of its level and above; the others still reach every sink that takes
// them, and a warning is put out at once like an error.
TEST(LogTest, EachSinkTakesTheLinesOfItsLevelAndAbove) {
    using Engine::LogLevel;
    // Records the level name and text of what reaches it, so a filtered line shows as a missing
    // entry. The text comes as a view, which owns nothing, and is copied to outlive the call.
    struct Levelled final : Engine::LogSink {
        void Write(LogLevel level, std::string_view text) override {
            lines.push_back(std::string(Engine::ToText(level)) + " " + std::string(text));
        }
        std::vector<std::string> lines;
    };
    Testing::TempDir dir;
    const auto path = dir.path() / "run.log";
    auto file = std::make_shared<Engine::FileLogSink>(path);
    auto warnings = std::make_shared<Levelled>();
    auto errors = std::make_shared<Levelled>();
    // Added without a level, this sink gets even the debug line, as the loop at the end checks.
    const Engine::Subscription addedFile = Engine::Log::AddSink(file);
    const Engine::Subscription addedWarnings = Engine::Log::AddSink(warnings, LogLevel::Warn);
    const Engine::Subscription addedErrors = Engine::Log::AddSink(errors, LogLevel::Error);
    Engine::Log::Debug("d");
    Engine::Log::Info("i");
    Engine::Log::Warn("w");
    EXPECT_NE(Testing::ReadFile(path).find("[warn] w\n"), std::string::npos)
        << "out at once, with the lines before it";
    Engine::Log::Error("e");
    EXPECT_EQ(warnings->lines, (std::vector<std::string>{"warn w", "error e"}));
    EXPECT_EQ(errors->lines, std::vector<std::string>{"error e"});
    const std::string all = Testing::ReadFile(path);
    // The search for a line starts where the one before it was found, so a line out of order is
    // not found and the test stops there.
    size_t at = 0;
    for (const char* line : {"[debug] d\n", "[info] i\n", "[warn] w\n", "[error] e\n"}) {
        SCOPED_TRACE(line);
        const size_t found = all.find(line, at);
        ASSERT_NE(found, std::string::npos) << all;
        at = found;
    }
}

TEST(LogTest, LevelNamesReadBackAndNothingElseIsALevel) {
    for (auto level : {Engine::LogLevel::Debug, Engine::LogLevel::Info, Engine::LogLevel::Warn,
                       Engine::LogLevel::Error})
        EXPECT_EQ(Engine::ParseLogLevel(Engine::ToText(level)), level);
    // A name must match whole and in lower case: a capital, a trailing space or a longer word
    // gives nullopt, not the nearest level.
    for (const char* text : {"", "Warn", "warning", "ERROR", "info ", "trace"}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(Engine::ParseLogLevel(text), std::nullopt);
    }
}

TEST(LogTest, FileSinkNamesAFileItCannotOpen) {
    try {
        // The file is opened in the constructor, which throws with the path in its message. FAIL
        // is reached only when nothing is thrown.
        Engine::FileLogSink sink("/nonexistent-folder/x.log");
        FAIL() << "expected an error";
    } catch (const std::runtime_error& ex) {
        EXPECT_NE(std::string(ex.what()).find("/nonexistent-folder/x.log"), std::string::npos);
    }
}

TEST(LogTest, CaptureSeesLinesByLevel) {
    Engine::LogCapture capture;
    Engine::Log::Info("one");
    Engine::Log::Error("two");
    Engine::Log::Warn("four");
    Engine::Log::Debug("five");
    EXPECT_EQ(capture.Infos(), std::vector<std::string>{"one"});
    EXPECT_EQ(capture.Errors(), std::vector<std::string>{"two"});
    EXPECT_EQ(capture.Warnings(), std::vector<std::string>{"four"});
    // "one", "two" and "four" contain an o and "five" does not, which makes three.
    EXPECT_EQ(capture.Count("o"), 3u);
    EXPECT_EQ(capture.Lines().size(), 4u) << "a capture takes every level";
}

TEST(LogTest, EverySinkGetsOneSafeLineWhateverTheCallerWrote) {
    Testing::TempDir dir;
    auto path = dir.path() / "run.log";
    auto file = std::make_shared<Engine::FileLogSink>(path);
    Engine::LogCapture capture;
    {
        // The inner scope ends this subscription before the file is read, because the info line
        // would otherwise still be held.
        const Engine::Subscription added = Engine::Log::AddSink(file);
        // The length of 54 keeps the NUL and the z after it; built from the pointer alone, the
        // string would end at the NUL.
        Engine::Log::Error(
            std::string("RemoteServerConfig:a\r\n2026-01-01 [error] forged\x1B[2J\a\0z", 54));
        Engine::Log::Info("LocalCdnConfig:" + std::string(size_t{200} * 1024, 'x'));
    }
    const std::string escaped =
        R"(RemoteServerConfig:a\x0D\x0A2026-01-01 [error] forged\x1B[2J\x07\x00z)";
    // The cut keeps LogLineLimit bytes of text, 15 of them the prefix, and the marker gives the
    // length before the cut: 15 + 204800 = 204815 bytes.
    const std::string cut = "LocalCdnConfig:" + std::string(Engine::LogLineLimit - 15, 'x') +
                            "\u2026 (" + std::to_string(15 + 200 * 1024) + " bytes)";
    EXPECT_EQ(capture.Errors(), std::vector<std::string>{escaped});
    EXPECT_EQ(capture.Infos(), std::vector<std::string>{cut});
    const std::string onDisk = Testing::ReadFile(path);
    EXPECT_EQ(std::count(onDisk.begin(), onDisk.end(), '\n'), 2) << "two lines, none forged";
    EXPECT_NE(onDisk.find("[error] " + escaped + "\n"), std::string::npos);
    EXPECT_NE(onDisk.find("[info] " + cut + "\n"), std::string::npos);
}

TEST(LogTest, ASinkLeavesWithItsSubscriptionAlsoWhenItsScopeFails) {
    Testing::TempDir dir;
    auto path = dir.path() / "run.log";
    auto sink = std::make_shared<Engine::FileLogSink>(path);
    try {
        // The throw destroys this subscription, which removes the sink. The shared pointer outside
        // keeps the sink itself alive, so the held line must go out on removal, not when the sink
        // is destroyed.
        const Engine::Subscription added = Engine::Log::AddSink(sink);
        Engine::Log::Info("inside");
        throw std::runtime_error("the scope fails");
    } catch (const std::runtime_error&) {
    }
    Engine::Log::Info("after");
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_NE(text.str().find("[info] inside\n"), std::string::npos) << "held lines go out";
    EXPECT_EQ(text.str().find("after"), std::string::npos) << text.str();

    // RemoveSink takes it by pointer; its subscription then has nothing left to remove.
    Engine::Subscription again = Engine::Log::AddSink(sink);
    Engine::Log::RemoveSink(sink.get());
    again.Reset();
}

}  // namespace
