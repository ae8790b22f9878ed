/*
 * Folds a run of matching lines into one written line plus counts. Write compares each line with
 * _last: a match only raises _repeats and moves _latest, while a different line first goes through
 * Flush and then starts a new run. WriteSummary logs the count over the span from _since to
 * _latest and zeroes it.
 */
#include "engine/core/RepeatedLines.h"

#include <cctype>
#include <cmath>

namespace Engine {
namespace {

// The start of `line` that names it in a summary: up to the first " | " (a managed stack follows
// there), cut at a character's start within HeadBytes.
std::string HeadOf(std::string_view line) {
    std::string_view head = line.substr(0, line.find(" | "));
    if (head.size() > RepeatedLines::HeadBytes) {
        // head[cut] is the first byte dropped; while it is a UTF-8 continuation byte, the cut
        // moves back so no character is split.
        size_t cut = RepeatedLines::HeadBytes;
        while (cut > 0 && (static_cast<unsigned char>(head[cut]) & 0xC0) == 0x80) --cut;
        head = head.substr(0, cut);
    }
    std::string text(head);
    if (head.size() < line.size()) text += "…";
    return text;
}

// "4.0", "0.3", "61.2": seconds with one decimal, whatever the locale.
std::string Tenths(double seconds) {
    // Rounding to whole tenths first lets the carry work: 3.96 becomes 40, then "4.0". Negative
    // spans give "0.0".
    const long long tenths = std::llround(seconds > 0 ? seconds * 10 : 0);
    return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10);
}

const char* NounOf(LogLevel level) {
    switch (level) {
        case LogLevel::Error:
            return "error";
        case LogLevel::Warn:
            return "warning";
        default:
            return "line";
    }
}

// The length of the code address at `at` ("0x" and eight or more hex digits), else 0.
size_t AddressAt(std::string_view text, size_t at) {
    if (text.substr(at, 2) != "0x") return 0;
    size_t end = at + 2;
    while (end < text.size() && std::isxdigit(static_cast<unsigned char>(text[end]))) ++end;
    return end - at - 2 >= 8 ? end - at : 0;
}

}  // namespace

bool RepeatedLines::SameLine(std::string_view a, std::string_view b) {
    size_t i = 0;
    size_t j = 0;
    while (i < a.size() && j < b.size()) {
        const size_t inA = AddressAt(a, i);
        const size_t inB = inA ? AddressAt(b, j) : 0;
        // Each side skips its own length, so addresses with different digit counts still match.
        if (inA && inB) {
            i += inA;
            j += inB;
            continue;
        }
        if (a[i] != b[j]) return false;
        ++i;
        ++j;
    }
    return i == a.size() && j == b.size();
}

std::string RepeatedLines::SummaryOf(std::string_view line, uint64_t repeats, double seconds,
                                     LogLevel level) {
    return std::string("the same ") + NounOf(level) + " " + std::to_string(repeats) + " more " +
           (repeats == 1 ? "time" : "times") + " in " + Tenths(seconds) + " s: " + HeadOf(line);
}

void RepeatedLines::Write(std::string_view line, double now) {
    if (_open && SameLine(line, _last)) {
        ++_repeats;
        _latest = now;
        // Checked only when a repeat arrives; no timer writes the count.
        if (now - _since >= SummaryEverySeconds) {
            WriteSummary();
            // Moved only after the summary, which still measures from the old _since.
            _since = now;
        }
        return;
    }
    // The old run's count must reach the log before the new line.
    Flush();
    Log::Write(_level, line);
    _open = true;
    _last = line;
    _repeats = 0;
    _since = now;
    _latest = now;
}

void RepeatedLines::Flush() {
    WriteSummary();
    _open = false;
    _last.clear();
}

void RepeatedLines::WriteSummary() {
    if (_repeats == 0) return;
    Log::Write(_level, SummaryOf(_last, _repeats, _latest - _since, _level));
    _repeats = 0;
}

}  // namespace Engine
