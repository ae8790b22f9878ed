/*
 * Checks how RepeatedLines shortens a run of the same log line. The first line of a run is written
 * at once and later ones are only counted; the count is written when another line comes, on Flush,
 * when the object is destroyed, or after a minute of repeats. Times are passed in by the caller,
 * so the tests need no clock. A LogCapture collects what comes out, and its texts are compared in
 * order.
 */
#include "engine/core/RepeatedLines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Engine::LogLevel;
using Engine::RepeatedLines;

// Keeps the order of the capture and drops the levels, which the tests check apart.
std::vector<std::string> Texts(const Engine::LogCapture& capture) {
    std::vector<std::string> texts;
    for (const auto& line : capture.Lines()) texts.push_back(line.text);
    return texts;
}

// A source writes lines at times; the log must hold each run's first line and then its count.
TEST(RepeatedLinesTest, ARunOfTheSameLineIsWrittenOnceThenCountedWhenItEnds) {
    struct Write {
        std::string line;
        double at;
    };
    struct Case {
        const char* name;
        std::vector<Write> writes;
        std::vector<std::string> expected;  // after the writes and a Flush
    };
    // Thirteen writes a third of a second apart, from 0 to 4 s: the first is written and the other
    // 12 are counted.
    std::vector<Write> thirteen;
    for (int i = 0; i <= 12; ++i) thirteen.push_back({"boom", i / 3.0});
    // The time in a summary runs from the first line of the run to its last repeat, not to the
    // line that ends it: "a" at 0 and 1 gives 1.0 s though "b" comes at 2. Two stacks count as the
    // same line when only the long code address differs; a different short offset, or other text
    // near the address, starts a new run.
    const Case cases[] = {
        {"a single line has no count", {{"boom", 0}}, {"boom"}},
        {"thirteen times in 4 s",
         thirteen,
         {"boom", "the same error 12 more times in 4.0 s: boom"}},
        {"one repeat is one time",
         {{"boom", 1.0}, {"boom", 1.25}},
         {"boom", "the same error 1 more time in 0.3 s: boom"}},
        {"another line ends the run and starts its own",
         {{"a", 0}, {"a", 1}, {"b", 2}, {"b", 3}, {"b", 5.5}, {"a", 6}},
         {"a", "the same error 1 more time in 1.0 s: a", "b",
          "the same error 2 more times in 3.5 s: b", "a"}},
        {"a line that differs by one character is another line",
         {{"boom 1", 0}, {"boom 2", 1}},
         {"boom 1", "boom 2"}},
        {"a stack whose code moved is the same line; the first one is kept",
         {{"failed | at Main () <0x55f64db35878 + 0x00076> in <9406f7>:0", 0},
          {"failed | at Main () <0x55f64dc51a18 + 0x00076> in <9406f7>:0", 1}},
         {"failed | at Main () <0x55f64db35878 + 0x00076> in <9406f7>:0",
          "the same error 1 more time in 1.0 s: failed…"}},
        {"short hex numbers, and an address beside text, still differ",
         {{"at <0x55f64db35878 + 0x00076>", 0},
          {"at <0x55f64db35878 + 0x00077>", 1},
          {"at <0x55f64db35878 + 0x00077> in a", 2},
          {"at <0x55f64db35878 + 0x00077> in b", 3}},
         {"at <0x55f64db35878 + 0x00076>", "at <0x55f64db35878 + 0x00077>",
          "at <0x55f64db35878 + 0x00077> in a", "at <0x55f64db35878 + 0x00077> in b"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Declared before the RepeatedLines object, the capture is destroyed after it and so
        // outlives its last flush.
        Engine::LogCapture capture;
        RepeatedLines lines(LogLevel::Error);
        for (const Write& write : c.writes) lines.Write(write.line, write.at);
        lines.Flush();
        EXPECT_EQ(Texts(capture), c.expected);
        EXPECT_EQ(capture.Errors().size(), c.expected.size()) << "every line at the run's level";
    }
}

TEST(RepeatedLinesTest, AfterAFlushTheSameLineIsWrittenAgainAndTheEndOfTheObjectFlushes) {
    Engine::LogCapture capture;
    {
        RepeatedLines lines(LogLevel::Warn);
        lines.Write("slow", 0);
        lines.Write("slow", 1);
        lines.Flush();
        lines.Flush();  // nothing left to tell
        // The flush ended the run, so this line is written in full and the time starts again at 2.
        lines.Write("slow", 2);
        lines.Write("slow", 4);
        lines.Write("slow", 6);
        // Only the repeats at 4 and 6 are pending, as the line at 2 is already in the log. The end
        // of the scope then reports them over 4.0 s.
        EXPECT_EQ(lines.pending(), 2u);
    }
    EXPECT_EQ(Texts(capture),
              (std::vector<std::string>{"slow", "the same warning 1 more time in 1.0 s: slow",
                                        "slow", "the same warning 2 more times in 4.0 s: slow"}));
    EXPECT_EQ(capture.Warnings().size(), 4u);
}

TEST(RepeatedLinesTest, ARunThatGoesOnIsCountedEveryMinuteSoAGrowingLogShowsIt) {
    Engine::LogCapture capture;
    RepeatedLines lines(LogLevel::Error);
    // The repeats from 5 to 60 make 12 and are told at 60; those from 65 to 120 make the next 12.
    // The ones at 125 and 130 wait for the Flush below, which reports 2 in 10.0 s.
    for (int at = 0; at <= 130; at += 5) lines.Write("down", at);
    EXPECT_EQ(Texts(capture),
              (std::vector<std::string>{"down", "the same error 12 more times in 60.0 s: down",
                                        "the same error 12 more times in 60.0 s: down"}));
    lines.Flush();
    EXPECT_EQ(Texts(capture).back(), "the same error 2 more times in 10.0 s: down");
}

TEST(RepeatedLinesTest, TheSummaryNamesTheLineUpToItsStackAndCutsALongOneAtACharacter) {
    struct Case {
        const char* name;
        std::string line;
        std::string head;
    };
    const std::string han = "\xE5\x8A\xA0";  // three bytes
    std::string manyHan;
    for (int i = 0; i < 100; ++i) manyHan += han;
    // The head stops before the first " | at ", and an ellipsis marks what was left out. In the
    // long case the prefix takes 9 bytes, and dividing by 3 and multiplying again rounds the rest
    // down to whole characters: 91 bytes left would keep 90.
    const Case cases[] = {
        {"short", "load failed: x", "load failed: x"},
        {"a managed stack", "entry failed: System.Exception: no | at Logic.Main () | at X",
         "entry failed: System.Exception: no…"},
        {"long, cut at a character's start", "failed!: " + manyHan,
         "failed!: " + manyHan.substr(0, (RepeatedLines::HeadBytes - 9) / 3 * 3) + "…"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(RepeatedLines::SummaryOf(c.line, 3, 2.04, LogLevel::Error),
                  "the same error 3 more times in 2.0 s: " + c.head);
    }
}

}  // namespace
