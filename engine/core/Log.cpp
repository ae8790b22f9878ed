/*
 * Fans log lines out to a process-wide list of sinks, guarded by one lock. A plain text line is
 * checked, escaped or cut if needed, and then handed to the sinks whose least level it reaches; a
 * SafeLogLine skips the check. Adding a sink yields a token, by which its entry can later be
 * cancelled. The file sink gathers lines in memory and puts them out on a warning, an error, a
 * full buffer or a flush, while the capture sink keeps copies under a lock of its own for tests to
 * query.
 */
#include "engine/core/Log.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <stdexcept>

#include "engine/core/LogText.h"
#include "engine/core/ThreadAnnotations.h"

namespace Engine {
namespace {

// One sink as it was added: the token of its subscription and the least level it takes.
struct AddedSink {
    uint64_t token;
    LogLevel least;
    std::shared_ptr<LogSink> sink;
};

struct Sinks final : SubscriptionSource {
    Mutex mutex;
    std::vector<AddedSink> list GUARDED_BY(mutex);
    uint64_t lastToken GUARDED_BY(mutex) = 0;

    // Removes the single entry with this token. If RemoveSink has already taken it, nothing
    // matches and the call does nothing.
    void Cancel(uint64_t token) override {
        MutexLock lock(mutex);
        for (auto it = list.begin(); it != list.end(); ++it) {
            if (it->token == token) {
                // Flushed before the erase: afterwards Log::Flush no longer reaches this sink, and
                // the list may have held the last reference to it.
                it->sink->Flush();
                list.erase(it);
                return;
            }
        }
    }
};

// Never destroyed: threads and static destructors may still write while the process exits.
const std::shared_ptr<Sinks>& TheSinks() {
    static auto* sinks = new std::shared_ptr<Sinks>(std::make_shared<Sinks>());
    return *sinks;
}

constexpr LogLevel Levels[] = {LogLevel::Debug, LogLevel::Info, LogLevel::Warn, LogLevel::Error};

// The lock is held during each sink's Write, which keeps lines whole and in the same order for all
// sinks. A sink must therefore not call back into Log from Write, as the lock is taken and the
// list is being walked.
void WriteToSinks(LogLevel level, std::string_view text) {
    Sinks& sinks = *TheSinks();
    MutexLock lock(sinks.mutex);
    for (const auto& entry : sinks.list)
        if (level >= entry.least) entry.sink->Write(level, text);
}

}  // namespace

std::string_view ToText(LogLevel level) {
    switch (level) {
        case LogLevel::Debug:
            return "debug";
        case LogLevel::Info:
            return "info";
        case LogLevel::Warn:
            return "warn";
        case LogLevel::Error:
            return "error";
    }
    // Reached only by a value outside the enumerators, such as one cast from an integer.
    return "error";
}

std::optional<LogLevel> ParseLogLevel(std::string_view text) {
    for (LogLevel level : Levels)
        if (text == ToText(level)) return level;
    return std::nullopt;
}

void Log::Debug(std::string_view text) { Write(LogLevel::Debug, text); }
void Log::Info(std::string_view text) { Write(LogLevel::Info, text); }
void Log::Warn(std::string_view text) { Write(LogLevel::Warn, text); }
void Log::Error(std::string_view text) { Write(LogLevel::Error, text); }

void Log::Write(LogLevel level, std::string_view text) {
    // Every line is made safe here, once for every sink: callers log outside text (names, URLs,
    // whole manifests) as it came, and no sink ever sees a control character or a line longer
    // than the limit.
    std::string safe;
    if (!IsLogLine(text)) {
        safe = LogLine(text);
        // The view now points into safe, which is declared outside this block so that it lives
        // until WriteToSinks returns.
        text = safe;
    }
    WriteToSinks(level, text);
}

void Log::Info(const SafeLogLine& line) { Write(LogLevel::Info, line); }
void Log::Write(LogLevel level, const SafeLogLine& line) { WriteToSinks(level, line.text()); }

Subscription Log::AddSink(std::shared_ptr<LogSink> sink, LogLevel least) {
    const auto& sinks = TheSinks();
    MutexLock lock(sinks->mutex);
    // Counts up from 1 and is never reused, so an old token cannot remove a newer entry. A sink
    // added twice gets two tokens and receives each line twice.
    const uint64_t token = ++sinks->lastToken;
    sinks->list.push_back({token, least, std::move(sink)});
    return Subscription(sinks, token);
}

void Log::Flush() {
    Sinks& sinks = *TheSinks();
    MutexLock lock(sinks.mutex);
    for (const auto& entry : sinks.list) entry.sink->Flush();
}

// Matches by address and removes all entries of that sink, whereas Cancel removes one.
void Log::RemoveSink(const LogSink* sink) {
    Sinks& sinks = *TheSinks();
    MutexLock lock(sinks.mutex);
    for (const auto& entry : sinks.list)
        if (entry.sink.get() == sink) entry.sink->Flush();
    std::erase_if(sinks.list, [sink](const auto& entry) { return entry.sink.get() == sink; });
}

void StderrLogSink::Write(LogLevel level, std::string_view text) {
    const std::string_view name = ToText(level);
    // A string_view need not end in a null character, so the precision gives printf its length.
    std::fprintf(stderr, "[%.*s] %.*s\n", static_cast<int>(name.size()), name.data(),
                 static_cast<int>(text.size()), text.data());
}

FileLogSink::FileLogSink(const std::filesystem::path& path) : _out(path, std::ios::app) {
    if (!_out)
        throw std::runtime_error("cannot open the log file " + path.string() +
                                 " for writing; check that its folder exists and is writable");
}

void FileLogSink::Write(LogLevel level, std::string_view text) {
    using namespace std::chrono;
    const auto now = system_clock::now();
    const std::time_t seconds = system_clock::to_time_t(now);
    const auto millis = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
    // The date and time change once a second; a burst of lines (a long download list) formats
    // them once.
    if (seconds != _stampSecond || _stamp.empty()) {
        std::tm local{};
        localtime_r(&seconds, &local);
        char stamp[32];
        std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
        _stamp = stamp;
        _stampSecond = seconds;
    }
    // Milliseconds padded to three digits: 47 gives 0, 4 and 7, shown as ".047".
    const char frac[] = {'.', static_cast<char>('0' + millis / 100),
                         static_cast<char>('0' + millis / 10 % 10),
                         static_cast<char>('0' + millis % 10)};
    _held.append(_stamp).append(frac, sizeof frac).append(" [").append(ToText(level)).append("] ");
    _held.append(text).append(1, '\n');
    // Checked after the line is appended, so a warning goes out behind the held lines that led up
    // to it, in order.
    if (level >= LogLevel::Warn || _held.size() >= size_t{64} * 1024) Flush();
}

void FileLogSink::Flush() {
    // With nothing held, a flush at every frame costs no file access.
    if (_held.empty()) return;
    _out.write(_held.data(), static_cast<std::streamsize>(_held.size()));
    _out.flush();
    _held.clear();
}

// The body runs before the members are destroyed, so _out is still open for the last lines.
FileLogSink::~FileLogSink() { Flush(); }

// Has its own mutex because Lines and Clear reach the records without the log's lock. Write takes
// it inside the log's lock; the readers take only this one.
class LogCapture::Sink final : public LogSink {
public:
    void Write(LogLevel level, std::string_view text) override {
        MutexLock lock(mutex);
        // Copied, since the view is only good for the duration of the call.
        lines.push_back({level, std::string(text)});
    }
    Mutex mutex;
    std::vector<Line> lines GUARDED_BY(mutex);
};

// _sink is declared before _added, so it exists when AddSink receives it. On destruction _added
// goes first. The default least level, Debug, lets lines of all levels in.
LogCapture::LogCapture() : _sink(std::make_shared<Sink>()), _added(Log::AddSink(_sink)) {}
LogCapture::~LogCapture() = default;

// Returns a copy made under the lock, so the filters below can walk it while other threads go on
// logging.
std::vector<LogCapture::Line> LogCapture::Lines() const {
    MutexLock lock(_sink->mutex);
    return _sink->lines;
}

std::vector<std::string> LogCapture::Infos() const {
    std::vector<std::string> out;
    for (auto& line : Lines())
        if (line.level == LogLevel::Info) out.push_back(line.text);
    return out;
}

std::vector<std::string> LogCapture::Warnings() const {
    std::vector<std::string> out;
    for (auto& line : Lines())
        if (line.level == LogLevel::Warn) out.push_back(line.text);
    return out;
}

std::vector<std::string> LogCapture::Errors() const {
    std::vector<std::string> out;
    for (auto& line : Lines())
        if (line.level == LogLevel::Error) out.push_back(line.text);
    return out;
}

bool LogCapture::Contains(std::string_view fragment) const { return Count(fragment) > 0; }

// Counts lines, not occurrences: a line holding the fragment twice adds one. An empty fragment
// matches every line.
size_t LogCapture::Count(std::string_view fragment) const {
    size_t n = 0;
    for (auto& line : Lines())
        if (line.text.find(fragment) != std::string::npos) ++n;
    return n;
}

// Drops only what has been recorded; the sink stays added and later lines are captured.
void LogCapture::Clear() {
    MutexLock lock(_sink->mutex);
    _sink->lines.clear();
}

}  // namespace Engine
