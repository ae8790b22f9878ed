/*
 * Turns a snapshot of the boot's state into text lines and keeps a terminal showing them, while
 * turning typed bytes into key requests. A frame that is due reads the state, lays it out as
 * escaped lines cut to the terminal's width, and compares them with the lines drawn last, so that
 * just the differing rows are sent in one batch. Layout is kept apart from the terminal: the free
 * functions build strings, the class does the I/O. Construction switches the terminal's modes and
 * restoring undoes that; afterwards frames and key reads do nothing.
 */
#include "app/TerminalScreen.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>

#include "engine/core/LogText.h"
#include "engine/core/Threads.h"
#include "engine/core/Utf8.h"

namespace App {
namespace {

// Columns of one character on a terminal: two for the East Asian wide and full-width ranges
// (CJK, Hangul, full-width forms, most emoji), none for combining marks, one otherwise. A table
// of our own rather than wcwidth, which would need the process's locale changed.
int CodePointColumns(char32_t c) {
    // Both tables start at or above 0x300, so plain Latin text skips the scans.
    if (c < 0x300) return 1;
    struct Range {
        char32_t first, last;
    };
    static constexpr Range combining[] = {
        {0x0300, 0x036F}, {0x200B, 0x200F}, {0x20D0, 0x20FF}, {0xFE00, 0xFE0F}, {0xFE20, 0xFE2F}};
    static constexpr Range wide[] = {{0x1100, 0x115F},   {0x2E80, 0x303E},   {0x3041, 0x33FF},
                                     {0x3400, 0x4DBF},   {0x4E00, 0x9FFF},   {0xA000, 0xA4CF},
                                     {0xAC00, 0xD7A3},   {0xF900, 0xFAFF},   {0xFE30, 0xFE4F},
                                     {0xFF00, 0xFF60},   {0xFFE0, 0xFFE6},   {0x1F300, 0x1F64F},
                                     {0x1F900, 0x1F9FF}, {0x20000, 0x2FFFD}, {0x30000, 0x3FFFD}};
    for (const Range& r : combining)
        if (c >= r.first && c <= r.last) return 0;
    for (const Range& r : wide)
        if (c >= r.first && c <= r.last) return 2;
    return 1;
}

std::string Bar(float value, size_t width) {
    // NaN and both infinities count as 0, so an infinite value draws an empty bar, not a full one.
    // The check comes first because clamp would let NaN through to lround.
    const float clamped = std::clamp(std::isfinite(value) ? value : 0.0f, 0.0f, 1.0f);
    // Rounds to the nearest cell: 0.5 of 48 fills 24, and 0.99 of 48 (47.52) already fills all 48.
    const auto filled = static_cast<size_t>(std::lround(clamped * static_cast<float>(width)));
    std::string bar = "[";
    for (size_t i = 0; i < width; ++i) bar += i < filled ? "\u2588" : "\u2591";
    return bar + "]";
}

std::string Bytes(int64_t bytes) {
    char text[32];
    const double value = static_cast<double>(bytes);
    // The unit is chosen before rounding: 1536 gives "1.5 KiB", and 1048575, one byte short of a
    // MiB, gives "1024.0 KiB". A negative count takes this first branch and prints as plain bytes.
    if (bytes < 1024)
        std::snprintf(text, sizeof text, "%lld B", static_cast<long long>(bytes));
    else if (bytes < int64_t{1024} * 1024)
        std::snprintf(text, sizeof text, "%.1f KiB", value / 1024);
    else if (bytes < int64_t{1024} * 1024 * 1024)
        std::snprintf(text, sizeof text, "%.1f MiB", value / (1024 * 1024));
    else
        std::snprintf(text, sizeof text, "%.2f GiB", value / (1024.0 * 1024 * 1024));
    return text;
}

void WriteAll(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        // A write may take only part of the bytes, so each round continues from what has been
        // accepted so far.
        const ssize_t wrote = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) return;  // the terminal has gone: nothing more to draw on
        done += static_cast<size_t>(wrote);
    }
}

}  // namespace

size_t Columns(std::string_view text) {
    size_t columns = 0;
    while (!text.empty()) {
        char32_t c = 0;
        // Counts at least one byte per round, so the loop ends whatever the decoder returns.
        const size_t length = std::max<size_t>(1, Engine::DecodeUtf8(text, c));
        columns += static_cast<size_t>(CodePointColumns(c));
        text.remove_prefix(std::min(length, text.size()));
    }
    return columns;
}

std::string FitColumns(std::string_view text, size_t width) {
    if (Columns(text) <= width) return std::string(text);
    // Keeps `width - 1` below from wrapping round to a huge number.
    if (width == 0) return {};
    std::string fitted;
    size_t columns = 0;
    while (!text.empty()) {
        char32_t c = 0;
        const size_t length = std::max<size_t>(1, Engine::DecodeUtf8(text, c));
        const auto wide = static_cast<size_t>(CodePointColumns(c));
        // Four wide characters (8 columns) cut to width 5 have 4 columns to fill: two fit, and
        // with the ellipsis the result takes 5. At width 4 only one fits, giving 3 columns, since
        // a wide character is not split. Combining marks add 0, so they stay with the last
        // character that fitted.
        if (columns + wide > width - 1) break;  // one column for the ellipsis
        fitted.append(text.substr(0, length));
        columns += wide;
        text.remove_prefix(std::min(length, text.size()));
    }
    return fitted + "\u2026";
}

std::vector<std::string> DrawScreen(const ScreenState& state, size_t width) {
    // The subtraction of 12 below relies on this minimum; without it a small width would wrap
    // round.
    width = std::max<size_t>(width, 20);
    std::vector<std::string> lines;
    // Escaped as the log escapes its lines: nothing from outside reaches the terminal as a
    // command.
    auto add = [&](std::string_view line) {
        // Escaping comes before fitting because it can lengthen the text, and the width must hold
        // for what is really drawn.
        lines.push_back(FitColumns(Engine::LogLine(line), width));
    };
    // Of the 12 columns, 4 go to the brackets and the spaces around the bar, which leaves 8 for
    // the percent text. Width 20 gives a bar of 8 cells; from width 60 on it stays at 48.
    const size_t barWidth = std::min<size_t>(width - 12, 48);

    add(" hotboot \u2014 loading screen");
    add("");
    if (!state.screen) {
        add(" (this boot has no loading screen)");
    } else if (!state.screen->shown) {
        add(state.screen->over ? " (the loading is over: the game has taken over)"
                               : " (the loading screen is hidden)");
    } else {
        const Downloader::LoadingScreenView& view = *state.screen;
        if (view.stripShown) {
            add(" " + Bar(view.mainBar, barWidth) + " " + view.percentText);
            add(" " + Bar(view.smallBar, barWidth));
            add(" " + view.loadingText);
            add(view.downloadText.empty() ? "" : " " + view.downloadText);
        } else {
            // Four blank rows stand in for the strip's four, so the rows below keep their places
            // when the strip comes or goes.
            add("");
            add("");
            add("");
            add("");
        }
        add("");
        add(view.panelOpen ? " \u250C panel open \u2014 press p to close it" : "");
    }
    // The dialog shows over everything, also where the background is off.
    if (state.screen && state.screen->dialogShown) {
        const Downloader::LoadingScreenView& view = *state.screen;
        add(" \u250C forced update \u2500\u2500\u2500");
        add(" \u2502 " + view.dialogText);
        add(" \u2502 [Enter] " +
            (view.dialogAddress.empty() ? std::string("confirm") : "opens " + view.dialogAddress));
        add(" \u2514\u2500\u2500\u2500");
    }
    // Tested apart from the other dialogs and from `shown`, so several boxes can be stacked in one
    // drawing.
    if (state.screen && state.screen->errorShown) {
        const Downloader::LoadingScreenView& view = *state.screen;
        add(" \u250C error \u2500\u2500\u2500");
        add(" \u2502 " + view.errorText);
        add(" \u2502 [r] " + (view.retryText.empty() ? std::string("retry") : view.retryText));
        add(" \u2514\u2500\u2500\u2500");
    }
    if (state.screen && state.screen->askShown) {
        const Downloader::LoadingScreenView& view = *state.screen;
        add(" \u250C update size \u2500\u2500\u2500");
        add(" \u2502 " + view.askText);
        add(" \u2502 [y] " + (view.askYesText.empty() ? std::string("yes") : view.askYesText) +
            "   [n] " + (view.askNoText.empty() ? std::string("no") : view.askNoText));
        add(" \u2514\u2500\u2500\u2500");
    }
    add("");
    if (state.download) {
        const Downloader::DownLoadFigures& d = *state.download;
        char speed[48];
        // With 0.0 as the first argument, max turns a NaN speed into 0 as well as a negative one.
        std::snprintf(speed, sizeof speed, "%s/s",
                      Bytes(static_cast<int64_t>(std::max(0.0, d.bytesPerSecond))).c_str());
        add(" download: " + std::to_string(d.filesDone) + " of " + std::to_string(d.filesTotal) +
            " files, " + Bytes(static_cast<int64_t>(d.bytesDone)) + " of " +
            Bytes(static_cast<int64_t>(d.bytesKnown)) + ", " + speed);
    }
    add(" step: " + (state.step.empty() ? std::string("-") : state.step));
    if (!state.recentLines.empty()) {
        add("");
        for (const std::string& line : state.recentLines) add(" " + line);
    }
    add("");
    add(" keys: p panel \u00B7 Enter confirm \u00B7 r retry \u00B7 y/n answer \u00B7 Ctrl-C quit");
    return lines;
}

TerminalScreen::TerminalScreen(int output, int input, std::chrono::milliseconds minInterval)
    : _output(output), _input(input), _minInterval(minInterval) {
    if (_input >= 0 && isatty(_input) == 1) {
        termios mode{};
        if (tcgetattr(_input, &mode) == 0) {
            // Saved before the flags change, as this copy is what Restore puts back.
            _savedInput = mode;
            // Keys one by one, not echoed; Ctrl-C still interrupts.
            mode.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
            // With both at 0 a read returns at once when no key is waiting. TakeKeys reads until
            // it gets nothing, so it would otherwise block the frame.
            mode.c_cc[VMIN] = 0;
            mode.c_cc[VTIME] = 0;
            tcsetattr(_input, TCSANOW, &mode);
        }
    } else {
        _input = -1;
    }
    // The alternate screen, cleared, with the cursor hidden.
    WriteAll(_output, "\x1b[?1049h\x1b[H\x1b[2J\x1b[?25l");
}

TerminalScreen::~TerminalScreen() { Restore(); }

void TerminalScreen::Restore() {
    // An explicit call followed by the destructor must not send the sequences twice, as the
    // terminal may be in other use by then.
    if (_restored) return;
    _restored = true;
    WriteAll(_output, "\x1b[?25h\x1b[?1049l");
    if (_savedInput) tcsetattr(_input, TCSANOW, &*_savedInput);
}

size_t TerminalScreen::Width() const {
    winsize size{};
    // A terminal may report 0 columns when it doesn't know its size; 80 is used then too.
    if (ioctl(_output, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
    return 80;
}

void TerminalScreen::Frame(const std::function<ScreenState()>& read) {
    ENGINE_CHECK_MAIN_THREAD();
    if (_restored) return;
    const auto now = std::chrono::steady_clock::now();
    // The default time point means nothing has been drawn yet, so the first frame draws without
    // waiting.
    if (_lastDraw != std::chrono::steady_clock::time_point{} && now - _lastDraw < _minInterval)
        return;
    _lastDraw = now;
    // `read` is called only when a drawing is due, so skipped frames don't pay for building the
    // state.
    Draw(read());
}

void TerminalScreen::Draw(const ScreenState& state) {
    // One column stays free: text reaching the last column would leave the cursor there, and the
    // erase after it could remove the last character. Width() is at least 1, so this can't wrap.
    const std::vector<std::string> lines = DrawScreen(state, Width() - 1);
    std::string out;
    // Runs over the longer of the two lists: going from 14 lines to 10, the last four rows compare
    // as empty and are erased where they held text.
    for (size_t row = 0; row < std::max(lines.size(), _shown.size()); ++row) {
        const std::string line = row < lines.size() ? lines[row] : std::string();
        if (row < _shown.size() && _shown[row] == line) continue;
        // Terminal rows count from 1. Placing each line absolutely needs no newline, and the erase
        // clears what a longer old line left behind.
        out += "\x1b[" + std::to_string(row + 1) + ";1H" + line + "\x1b[K";
    }
    _shown = lines;
    if (!out.empty()) WriteAll(_output, out);
}

std::vector<TerminalScreen::Key> TerminalScreen::TakeKeys() {
    ENGINE_CHECK_MAIN_THREAD();
    std::vector<Key> keys;
    if (_input < 0 || _restored) return keys;
    char buffer[64];
    for (;;) {
        const ssize_t got = ::read(_input, buffer, sizeof buffer);
        if (got <= 0) break;
        for (ssize_t i = 0; i < got; ++i) {
            // Keys are returned in the order typed, repeats included, so two presses of p toggle
            // twice. Bytes that match nothing are dropped.
            if (buffer[i] == 'p' || buffer[i] == 'P') keys.push_back(Key::TogglePanel);
            if (buffer[i] == '\n' || buffer[i] == '\r') keys.push_back(Key::Confirm);
            if (buffer[i] == 'r' || buffer[i] == 'R') keys.push_back(Key::Retry);
            if (buffer[i] == 'y' || buffer[i] == 'Y') keys.push_back(Key::Yes);
            if (buffer[i] == 'n' || buffer[i] == 'N') keys.push_back(Key::No);
        }
    }
    return keys;
}

}  // namespace App
