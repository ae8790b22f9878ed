#pragma once
// Outside text (a name, a path, a URL, a value read from a file or the network) in a log line or
// an error message: the one place that makes it safe. Two forms:
//   - Quoted(text) puts a value into a message: in double quotes, with '"' and '\' escaped, so
//     that a reader sees where the value ends;
//   - LogLine(text) is what the log does to every line it is given (Log::Write), so that no
//     caller can forget it: the line stays as it is but for the escapes below.
// Both come out on one line and as valid UTF-8 whatever the text holds, so a hostile or broken
// value can neither forge a log line nor reach a terminal as a control sequence:
//   - control characters (C0 with tab, CR and LF among them, DEL, C1) and every byte that is not
//     part of well-formed UTF-8 become \xNN per byte (upper-case hex);
//   - the line and paragraph separators (U+2028, U+2029), which some readers split lines at,
//     and the format characters (bidirectional controls that reverse the text after them,
//     zero-width characters, the byte-order mark, tags) become \u{XXXX} (the code point in
//     upper-case hex, at least four digits: "\u{2028}", "\u{E0041}"); the zero-width joiner and
//     non-joiner, which words and emoji are written with, stay;
//   - every other character, letters of any script and emoji among them, stays as it is;
//   - text longer than the limit (in bytes) is cut at a character boundary and a marker gives the
//     whole text's length: "abc"… (1234 bytes). Only what is shown is cut, never the text itself.
// A backslash in a log line is kept as it is (JSON and paths stay readable), so "\x0A" or
// "\u{2028}" in a line may be a literal text; it can never be a line break. Pure functions, any
// thread.
//
//   Log::Error("no scene object is named " + Engine::Quoted(name));
//   throw std::runtime_error("cannot read " + Engine::Quoted(file) + ": ...");
#include <concepts>
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace Engine {

// Bytes of outside text shown in one message by default; a path or URL of ordinary length is
// never cut, a megabyte of garbage is.
constexpr size_t QuotedLimit = 1024;

// Bytes of one log line. A manifest of a few thousand entries is logged whole; one of a hundred
// thousand (megabytes) is cut in the log, while the file on disk stays whole.
constexpr size_t LogLineLimit = size_t{64} * 1024;

std::string Quoted(std::string_view text, size_t limit = QuotedLimit);

// A path, as the bytes the system stores for it. A template so that a std::string or a string
// literal never has to choose between this and the text overload.
template <std::same_as<std::filesystem::path> Path>
std::string Quoted(const Path& path, size_t limit = QuotedLimit) {
    return Quoted(std::string_view(path.native()), limit);
}

// `text` as one safe log line (see above), unquoted.
std::string LogLine(std::string_view text, size_t limit = LogLineLimit);

// A log line made safe ahead of its writing (LogLine): for a long outside text (a whole manifest)
// whose escaping belongs on a background thread, not in the frame that logs it. Log::Write takes
// it as it is. A plain value; made on any thread.
//
//   SafeLogLine line("RemoteMD5Config:" + text);     // background thread
//   Log::Info(line);                                 // main thread, later
class SafeLogLine {
public:
    explicit SafeLogLine(std::string_view text) : _text(LogLine(text)) {}
    const std::string& text() const { return _text; }

private:
    std::string _text;
};

// The shortest text that reads back as the same float ("0.05", "1e-07"), for log lines that show
// a value as the code holds it.
std::string Decimal(float value);

// True when LogLine(text, limit) would give `text` back unchanged: the log's fast path.
bool IsLogLine(std::string_view text, size_t limit = LogLineLimit);

}  // namespace Engine
