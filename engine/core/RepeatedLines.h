#pragma once
// The log lines of one source that may write the same line again and again (a stage that fails
// the same way on every attempt): the first of a run of identical lines is written as it is, the
// ones that follow are only counted, and one line gives their count and the time they took —
//
//   the same error 12 more times in 4.0 s: Main.Update on "Main" failed: ...
//
// — when the source writes a different line, when Flush is called (the source went through) and
// when the object goes. A run that goes on for SummaryEverySeconds has its count written then and
// counts afresh, so a log that is read while it grows (or a process that is killed) still shows
// the repeats. The summary names the start of the repeated line (up to the first " | ", where a
// managed stack starts, and at most HeadBytes), so it is found with it.
//
// Two lines are the same when they differ at most in code addresses ("0x" and eight or more hex
// digits, as in a stack of interpreted code, which a fresh domain puts elsewhere). It is not a
// filter of the whole log: only the lines given to it are compared, and lines of other
// sources in between do not end a run. Times are seconds on any clock that does not go back (the
// engine's real time since start). Main thread only, like its owner.
//
//   Engine::RepeatedLines _failures{Engine::LogLevel::Error};
//   _failures.Write(line, time.RealtimeSinceStartup());   // on every failure
//   _failures.Flush();                                     // when it went through
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/core/Log.h"

namespace Engine {

class RepeatedLines {
public:
    static constexpr double SummaryEverySeconds = 60.0;
    static constexpr size_t HeadBytes = 200;

    explicit RepeatedLines(LogLevel level) : _level(level) {}
    ~RepeatedLines() { Flush(); }
    RepeatedLines(const RepeatedLines&) = delete;
    RepeatedLines& operator=(const RepeatedLines&) = delete;

    // Writes `line` at `now`, or counts it when it is the line written last.
    void Write(std::string_view line, double now);
    // Writes the count of the repeats not yet told, if any; the next line is written whatever it
    // is.
    void Flush();

    // The repeats counted and not yet told.
    uint64_t pending() const { return _repeats; }

    // True when `a` and `b` are one line for the count: equal but for code addresses.
    static bool SameLine(std::string_view a, std::string_view b);
    // The summary line of `repeats` repeats of `line` over `seconds`.
    static std::string SummaryOf(std::string_view line, uint64_t repeats, double seconds,
                                 LogLevel level);

private:
    void WriteSummary();

    LogLevel _level;
    bool _open = false;  // a line was written and its repeats are counted
    std::string _last;
    uint64_t _repeats = 0;
    double _since = 0;   // the line's first time, or the last summary's
    double _latest = 0;  // of the last repeat counted
};

}  // namespace Engine
