#pragma once
// The engine's log: lines of UTF-8 text at four levels (debug, info, warn, error), fanned out to
// sinks.
//
// The log is process-wide, like the platform's own log, and thread-safe: worker threads
// inside the engine may write to it. A line is handed to every sink in the order the sinks
// were added, when its level is at least the one the sink was added with (a file keeps every
// line, a person's terminal only warnings and errors). With no sink the line is dropped. Sinks
// are shared; removing one waits for nothing, since writes are serialised by the log's lock.
// AddSink returns the sink's subscription: the sink stays until it is reset or destroyed (or
// RemoveSink removes it), so a sink never outlives the scope that added it, also when that scope
// fails.
//
// The levels: error, something failed (a read, a request, a handler); warn, something is off but
// the program goes on as if it were not (a fallback was taken, a part is missing); info, what the
// program does; debug, detail for whoever chases a fault.
//
// Callers write outside text into lines as it came; the log itself makes each line safe before
// any sink sees it (Engine::LogLine in LogText.h): control characters and broken UTF-8 escaped,
// a line over 64 KiB cut with a marker that gives its length. A line never holds a line break.
//
//   Engine::LogCapture capture;          // a test sees every line written while it lives
//   Engine::Log::Error("fetch failed");
//   EXPECT_TRUE(capture.Contains("fetch failed"));
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/Subscription.h"

namespace Engine {

// In the order of their weight: a sink added with a level takes the lines at it and above.
enum class LogLevel { Debug, Info, Warn, Error };

// "debug", "info", "warn", "error": the level's name as log lines and options write it.
std::string_view ToText(LogLevel level);
// The level of one of those names (exactly as ToText writes it), else nothing.
std::optional<LogLevel> ParseLogLevel(std::string_view text);

class SafeLogLine;

class LogSink {
public:
    virtual ~LogSink() = default;
    // Called with the log's lock held, one line at a time, never concurrently.
    virtual void Write(LogLevel level, std::string_view text) = 0;
    // Puts out what the sink still holds (the log's lock held).
    virtual void Flush() {}
};

class Log {
public:
    static void Debug(std::string_view text);
    static void Info(std::string_view text);
    static void Warn(std::string_view text);
    static void Error(std::string_view text);
    static void Write(LogLevel level, std::string_view text);
    // A line made safe ahead (LogText.h), written without being checked again.
    static void Info(const SafeLogLine& line);
    static void Write(LogLevel level, const SafeLogLine& line);

    // `sink` is handed the lines of `least` and above.
    static Subscription AddSink(std::shared_ptr<LogSink> sink, LogLevel least = LogLevel::Debug);
    static void RemoveSink(const LogSink* sink);
    // Puts out every sink's held lines; the engine calls it at the end of every frame.
    static void Flush();
};

// Writes "[info] text" / "[warn] text" / ... lines (the level's name) to standard error.
class StderrLogSink final : public LogSink {
public:
    void Write(LogLevel level, std::string_view text) override;
};

// Appends lines with a wall-clock time stamp and the level's name to a file. A warning or an error
// line is put out at once, with everything before it; debug and info lines wait for the end of the
// frame (Log::Flush) or for 64 KiB, so that a frame that logs thousands of lines makes a few
// writes, not thousands. A killed process loses at most the debug and info lines of its last frame.
class FileLogSink final : public LogSink {
public:
    // Throws std::runtime_error naming the file when it cannot be opened.
    explicit FileLogSink(const std::filesystem::path& path);
    ~FileLogSink() override;
    void Write(LogLevel level, std::string_view text) override;
    void Flush() override;

private:
    std::ofstream _out;
    std::string _held;   // debug and info lines not yet put out
    std::string _stamp;  // the date and time of _stampSecond, as lines show it
    std::time_t _stampSecond = 0;
};

// Records every line written while it lives; for tests. Adds itself on construction and
// removes itself on destruction.
class LogCapture {
public:
    struct Line {
        LogLevel level;
        std::string text;
    };

    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<Line> Lines() const;
    std::vector<std::string> Infos() const;
    std::vector<std::string> Warnings() const;
    std::vector<std::string> Errors() const;
    // True when some line (of any level) contains `fragment`.
    bool Contains(std::string_view fragment) const;
    // How many lines contain `fragment`.
    size_t Count(std::string_view fragment) const;
    void Clear();

private:
    class Sink;
    std::shared_ptr<Sink> _sink;
    Subscription _added;
};

}  // namespace Engine
