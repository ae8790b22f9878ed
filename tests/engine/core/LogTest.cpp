/*
 * Checks that a log call reaches a file sink and an in-memory capture as one escaped line, and at
 * what moment the line reaches the disk. Each file test makes a sink on a file in a temporary
 * folder, adds it to the global log and keeps the returned subscription, which takes the sink off
 * again when it is reset or destroyed. The sink may still hold an info line in memory, so the
 * tests read the file after an error line, the end of a frame or the end of the subscription.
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
    added.Reset();
    Engine::Log::Info("not written");

    // The error line has already put out the info line held before it, so both can be read while
    // the sink object still exists.
    std::ifstream in(path);
    std::string first, second, third;
    std::getline(in, first);
    std::getline(in, second);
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
    auto onDisk = [&] { return Testing::ReadFile(path); };
    Engine::Log::Info("first");
    EXPECT_EQ(onDisk(), "") << "an info line waits for the end of the frame";
    Engine::Log::Error("second");
    const std::string both = onDisk();
    EXPECT_NE(both.find("[info] first\n"), std::string::npos) << both;
    EXPECT_GT(both.find("[error] second\n"), both.find("[info] first")) << "in their order";
    Engine::Log::Info("third");
    {
        Engine::Runtime runtime;
        Engine::ManualClock(runtime).Frame();  // a frame ends: the held line goes out
    }
    EXPECT_NE(onDisk().find("[info] third\n"), std::string::npos);
}

TEST(LogTest, FileSinkNamesAFileItCannotOpen) {
    try {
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
    EXPECT_EQ(capture.Infos(), std::vector<std::string>{"one"});
    EXPECT_EQ(capture.Errors(), std::vector<std::string>{"two"});
    EXPECT_EQ(capture.Count("o"), 2u);
}

TEST(LogTest, EverySinkGetsOneSafeLineWhateverTheCallerWrote) {
    Testing::TempDir dir;
    auto path = dir.path() / "run.log";
    auto file = std::make_shared<Engine::FileLogSink>(path);
    Engine::LogCapture capture;
    {
        // This scope ends before the file is read: the info line comes last, and without a frame
        // it stays held until the subscription goes.
        const Engine::Subscription added = Engine::Log::AddSink(file);
        // The length is passed because the text has a NUL at index 52; built from the bare
        // literal, the string would stop there and lose the final z.
        Engine::Log::Error(
            std::string("RemoteServerConfig:a\r\n2026-01-01 [error] forged\x1B[2J\a\0z", 54));
        Engine::Log::Info("LocalCdnConfig:" + std::string(200 * 1024, 'x'));
    }
    const std::string escaped =
        R"(RemoteServerConfig:a\x0D\x0A2026-01-01 [error] forged\x1B[2J\x07\x00z)";
    // The limit counts the kept text with its 15-byte prefix, and the marker comes on top. The
    // marker gives the full length, here 15 + 204800 = 204815 bytes.
    const std::string cut = "LocalCdnConfig:" + std::string(Engine::LogLineLimit - 15, 'x') +
                            "\u2026 (" + std::to_string(15 + 200 * 1024) + " bytes)";
    EXPECT_EQ(capture.Errors(), std::vector<std::string>{escaped});
    EXPECT_EQ(capture.Infos(), std::vector<std::string>{cut});
    const std::string onDisk = Testing::ReadFile(path);
    // The CR and LF inside the error text were turned into visible \x0D\x0A, so the two line ends
    // counted here are the sink's own.
    EXPECT_EQ(std::count(onDisk.begin(), onDisk.end(), '\n'), 2) << "two lines, none forged";
    EXPECT_NE(onDisk.find("[error] " + escaped + "\n"), std::string::npos);
    EXPECT_NE(onDisk.find("[info] " + cut + "\n"), std::string::npos);
}

TEST(LogTest, ASinkLeavesWithItsSubscriptionAlsoWhenItsScopeFails) {
    Testing::TempDir dir;
    auto path = dir.path() / "run.log";
    auto sink = std::make_shared<Engine::FileLogSink>(path);
    // Leaving the block by the exception destroys the subscription, which takes the sink off and
    // puts out its held line. The test's own shared_ptr keeps the sink alive, so the line reaches
    // the file without the sink's destructor.
    try {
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
