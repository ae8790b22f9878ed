// The loading screen in a terminal: what it reads from the scene, how it draws it (safe, within
// the width), and what it writes to a real pseudo-terminal.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "app/TerminalScreen.h"
#include "engine/core/LogText.h"

namespace {

using App::ScreenState;
using namespace std::string_literals;

// Each hostile string goes through DrawScreen twice in one state, as the dialog's text and as the
// step's name, so both ways into the drawing are held to the same rule. The test then checks the
// two sides of escaping: a character that must not act is still shown in a readable form, and
// ordinary text beyond ASCII passes through untouched.
TEST(TerminalScreenTest, TextFromOutsideCannotCommandTheTerminal) {
    // Two literals depend on how they are spelled. The C1 one is split after \x9B because a hex
    // escape takes as many hex digits as follow, so "31" would be read as part of it. The one
    // holding \0 needs its s suffix, since a conversion from a plain char pointer would end the
    // string at the NUL and leave " here" untested.
    const std::string hostile[] = {"clear\x1b[2Jscreen",
                                   "line\r\nforged",
                                   "bell\x07",
                                   "c1 \xC2\x9B"  // NOLINT(bugprone-suspicious-missing-comma)
                                   "31m",
                                   "bad \xFF byte",
                                   "nul \0 here"s,
                                   "reversed \u202Etxet\u202C",
                                   "isolated \u2067\u05E9\u2069",
                                   "line\u2028forged",
                                   "hidden\u200B\uFEFF\u2060"};
    for (const std::string& text : hostile) {
        ScreenState state;
        state.screen.emplace();
        state.screen->shown = state.screen->dialogShown = true;
        state.screen->dialogText = text;
        state.step = text;
        for (const std::string& line : App::DrawScreen(state, 80)) {
            // The bytes are read as unsigned because UTF-8 bytes from 0x80 up would be negative in
            // a signed char and fail the 0x20 bound, though the frame and ellipsis characters use
            // them.
            for (unsigned char c : line)
                EXPECT_TRUE(c >= 0x20 && c != 0x7F) << "byte " << int(c) << " in " << line;
            // Nothing that turns text around, hides it or breaks the line either.
            for (const char* unshown :
                 {"\u202E", "\u202C", "\u2067", "\u2069", "\u2028", "\u200B", "\uFEFF", "\u2060"})
                EXPECT_EQ(line.find(unshown), std::string::npos) << Engine::Quoted(line);
        }
    }
    ScreenState reversed;
    reversed.screen.emplace();
    reversed.screen->shown = reversed.screen->dialogShown = true;
    reversed.screen->dialogText = "reversed \u202Etxet";
    std::string shown;
    for (const std::string& line : App::DrawScreen(reversed, 80)) shown += line;
    // The raw string looks for a literal backslash, u and braces: the override is spelled out as
    // its code point, not silently dropped, so a reader can see that it was there.
    EXPECT_NE(shown.find(R"(reversed \u{202E}txet)"), std::string::npos) << shown;

    ScreenState kept;
    kept.screen.emplace();
    kept.screen->shown = kept.screen->dialogShown = true;
    kept.screen->dialogText = "1\xE6\x9C\x8D\xE5\x8A\xA1 caf\u00E9 \U0001F600";  // drawn as it is
    std::string all;
    for (const std::string& line : App::DrawScreen(kept, 80)) all += line;
    EXPECT_NE(all.find(kept.screen->dialogText), std::string::npos);
}

TEST(TerminalScreenTest, LinesFitTheWidthInColumnsWideCharactersCountingTwo) {
    EXPECT_EQ(App::Columns("abc"), 3u);
    EXPECT_EQ(App::Columns("1\xE6\x9C\x8D\xE5\x8A\xA1"), 5u);
    // The ellipsis uses a column of its own: at width 4, "abcdef" keeps three letters, while
    // "abcd" fills the width exactly and is not cut. In the wide case below, three columns are
    // left for text, "ab" takes two, and the next character would need two more, so the result is
    // only three columns wide.
    EXPECT_EQ(App::FitColumns("abcdef", 4), "abc\u2026");
    EXPECT_EQ(App::FitColumns("abcd", 4), "abcd");
    // A wide character that would straddle the edge is left out whole.
    EXPECT_EQ(App::FitColumns("ab\xE6\x9C\x8D\xE5\x8A\xA1", 4), "ab\u2026");

    ScreenState state;
    state.screen.emplace();
    state.screen->shown = state.screen->stripShown = true;
    state.screen->mainBar = 0.8f;
    state.screen->percentText = "80%";
    state.screen->loadingText = "Loading..";
    state.screen->downloadText = "12.3 MB / 45.8 MB \u00B7 3.1 MB/s \u00B7 12 s left";
    state.screen->dialogShown = true;
    // Far wider than the 60 columns drawn below, and ending in an escape sequence that sets a
    // window title, so the width and the escaping are tested on the same text.
    state.screen->dialogText = std::string(300, 'x') + "\x1b]0;title\x07";
    state.screen->dialogAddress = "http://127.0.0.1:8000/ch.apk";
    state.step = "AppDomainInitalWait";
    // These figures feed the "download:" line and are independent of downloadText above. 3 << 20
    // bytes come out as 3.0 MiB, 10 << 20 as 10.0 MiB, and the speed as 1.5 MiB/s.
    state.download = Downloader::DownLoadFigures{.bytesDone = 3 << 20,
                                                 .bytesKnown = 10 << 20,
                                                 .filesDone = 12,
                                                 .filesTotal = 40,
                                                 .bytesPerSecond = 1.5 * (1 << 20)};
    const std::vector<std::string> lines = App::DrawScreen(state, 60);
    std::string all;
    for (const std::string& line : lines) {
        // The limit counts columns, not bytes: a bar cell is three bytes in UTF-8 but one column,
        // so line.size() would be too large.
        EXPECT_LE(App::Columns(line), 60u) << line;
        EXPECT_EQ(line.find('\x1b'), std::string::npos) << line;
        all += line + "\n";
    }
    EXPECT_NE(all.find("80%"), std::string::npos) << all;
    EXPECT_NE(all.find("Loading.."), std::string::npos) << all;
    // The newline added to each line above lets this search prove that nothing follows the text on
    // its line.
    EXPECT_NE(all.find(" 12.3 MB / 45.8 MB \u00B7 3.1 MB/s \u00B7 12 s left\n"), std::string::npos)
        << "the screen's download line, as the window shows it\n"
        << all;
    EXPECT_NE(all.find("forced update"), std::string::npos) << all;
    EXPECT_NE(all.find("download: 12 of 40 files, 3.0 MiB of 10.0 MiB, 1.5 MiB/s"),
              std::string::npos)
        << all;
    EXPECT_NE(all.find("step: AppDomainInitalWait"), std::string::npos) << all;
    // Four fifths of the bar are filled.
    const std::string full = "\u2588", empty = "\u2591";
    size_t filled = 0, cells = 0;
    for (const std::string& line : lines) {
        // The bar's line is recognised by its percentage, which no other text in this state
        // contains.
        if (line.find("80%") == std::string::npos) continue;
        for (size_t at = line.find(full); at != std::string::npos; at = line.find(full, at + 1))
            ++filled;
        cells = filled;
        for (size_t at = line.find(empty); at != std::string::npos; at = line.find(empty, at + 1))
            ++cells;
    }
    // Without this, a bar that was not found would pass the next check as 0 of 0.
    ASSERT_GT(cells, 0u);
    // The fill is rounded to the nearest cell: 50 cells would give 40 filled, and 48 would give
    // 38, from 38.4.
    EXPECT_EQ(static_cast<long>(filled), std::lround(0.8 * static_cast<double>(cells)))
        << filled << " of " << cells;
}

// What the screen writes to a real pseudo-terminal.
std::string Drain(int master) {
    std::string got;
    char buffer[4096];
    pollfd poller{master, POLLIN, 0};
    // The zero timeout takes only what has already been written and never waits, so an empty
    // result means that nothing was written. A bare read on the master would block there instead.
    while (poll(&poller, 1, 0) > 0 && (poller.revents & POLLIN)) {
        const ssize_t n = read(master, buffer, sizeof buffer);
        if (n <= 0) break;
        got.append(buffer, static_cast<size_t>(n));
    }
    return got;
}

// The error dialog is drawn with its reason and its key, over a screen with or without its
// strip, and not at all while hidden.
TEST(TerminalScreenTest, TheErrorDialogShowsItsTextAndItsRetryKey) {
    ScreenState state;
    state.screen.emplace();
    state.screen->shown = true;
    state.screen->errorText = "No connection. Check your network and try again.";
    state.screen->retryText = "Retry";
    // The state is captured by reference, so the same lambda draws the hidden dialog first and the
    // shown one after the flag changes.
    auto joined = [&] {
        std::string all;
        for (const std::string& line : App::DrawScreen(state, 80)) all += line + "\n";
        return all;
    };
    EXPECT_EQ(joined().find("No connection"), std::string::npos) << "hidden";
    state.screen->errorShown = true;
    const std::string drawn = joined();
    EXPECT_NE(drawn.find(" \u2502 No connection. Check your network and try again.\n"),
              std::string::npos)
        << drawn;
    EXPECT_NE(drawn.find("[r] Retry"), std::string::npos) << drawn;
}

// The question before a large update is drawn with its size and its two keys, with the
// buttons' own words, and not at all while hidden.
TEST(TerminalScreenTest, TheSizeQuestionShowsItsTextAndItsKeys) {
    ScreenState state;
    state.screen.emplace();
    state.screen->shown = true;
    state.screen->stripShown = true;
    state.screen->askText = "This update downloads 45.8 MB. Download it now?";
    state.screen->askYesText = "Download";
    state.screen->askNoText = "Quit";
    auto joined = [&] {
        std::string all;
        for (const std::string& line : App::DrawScreen(state, 80)) all += line + "\n";
        return all;
    };
    // The text is already set and only askShown is missing, so this proves that the flag, not an
    // empty text, keeps the question off the screen.
    EXPECT_EQ(joined().find("45.8 MB"), std::string::npos) << "hidden";
    state.screen->askShown = true;
    const std::string drawn = joined();
    EXPECT_NE(drawn.find(" \u2502 This update downloads 45.8 MB. Download it now?\n"),
              std::string::npos)
        << drawn;
    EXPECT_NE(drawn.find("[y] Download   [n] Quit"), std::string::npos) << drawn;
}

TEST(TerminalScreenTest, RedrawsOnlyChangedLinesAndRestoresTheTerminal) {
    int master = -1, slave = -1;
    winsize size{};
    size.ws_col = 70;
    size.ws_row = 30;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, &size), 0);
    ScreenState state;
    state.screen.emplace();
    state.screen->shown = state.screen->stripShown = true;
    state.screen->percentText = "10%";
    state.step = "GetServerConfig";
    {
        // The inner scope ends the screen's life before the last Drain, which looks for what its
        // destructor writes. The interval is zero because the frames below follow one another at
        // once and each is expected to draw.
        App::TerminalScreen screen(slave, slave, std::chrono::milliseconds(0));
        screen.Frame([&] { return state; });
        // The master is emptied after each frame, so every capture holds the output of that frame
        // alone.
        const std::string first = Drain(master);
        EXPECT_NE(first.find("\x1b[?1049h"), std::string::npos) << "the alternate screen";
        EXPECT_NE(first.find("\x1b[?25l"), std::string::npos) << "the cursor hidden";
        EXPECT_NE(first.find("10%"), std::string::npos);

        screen.Frame([&] { return state; });
        EXPECT_EQ(Drain(master), "") << "nothing changed, nothing written";

        state.step = "CompareMd5Config";
        screen.Frame([&] { return state; });
        const std::string second = Drain(master);
        EXPECT_NE(second.find("step: CompareMd5Config"), std::string::npos) << second;
        // Only the step changed, so the percentage may not appear again.
        EXPECT_EQ(second.find("10%"), std::string::npos) << "an unchanged line was rewritten";

        // Six bytes give five keys: x has no meaning and is skipped. Bytes written to the master
        // arrive as typed input on the slave. In the terminal's line mode "ryn" would be held back
        // for want of a line end, so the last three keys also show that input is read key by key.
        ASSERT_EQ(write(master, "xp\rryn", 6), 6);
        pollfd poller{slave, POLLIN, 0};
        // TakeKeys is called just once, so the input must have arrived before it.
        ASSERT_GT(poll(&poller, 1, 2000), 0);
        const auto keys = screen.TakeKeys();
        using Key = App::TerminalScreen::Key;
        EXPECT_EQ(keys, (std::vector<Key>{Key::TogglePanel, Key::Confirm, Key::Retry, Key::Yes,
                                          Key::No}));
    }
    const std::string last = Drain(master);
    // The cursor is shown again before the alternate screen is left, and the two sequences must be
    // adjacent and in this order.
    EXPECT_NE(last.find("\x1b[?25h\x1b[?1049l"), std::string::npos) << "the terminal restored";
    close(master);
    close(slave);
}

}  // namespace
