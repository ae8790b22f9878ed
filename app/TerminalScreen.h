#pragma once
// The loading screen drawn in a terminal: what `hotboot run` shows a person at a terminal while
// the boot runs. It draws what the loading screen's scene objects hold (LoadingUI::View: its
// bars, texts, panel, forced-update and error dialogs, the question before a large update); below
// it the download's figures, the step, and the last lines a person should read.
//
// Drawing: on the terminal's alternate screen with the cursor hidden; each redraw rewrites only
// the lines that changed, so nothing flickers; at most every `minInterval` of real time and at
// most once per frame. The terminal is restored (main screen, cursor, input mode) when the screen
// ends, which RunBoot makes sure of on every way out, Ctrl-C included. Text from outside (a
// server's update explanation, file names) is drawn escaped as log lines are (Engine::LogLine):
// no byte of it can move the cursor or change the terminal.
//
// Keys (read without echo from standard input when it is a terminal) do what the buttons do:
// "p" opens the panel or closes it, Enter confirms the forced-update dialog, "r" is the error
// dialog's Retry, "y" and "n" answer the question before a large update.
//
//   TerminalScreen screen(STDERR_FILENO, STDIN_FILENO);
//   ... every frame: screen.Frame([&] { return state; });
//
// Main thread only.
#include <termios.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "loading/LoadingScreenView.h"
#include "pipeline/DownLoadManager.h"

namespace App {

// What the screen shows: the loading screen's view, and the boot's own figures.
struct ScreenState {
    std::optional<Downloader::LoadingScreenView> screen;  // none: this boot has no loading screen
    std::string step;
    std::optional<Downloader::DownLoadFigures> download;  // while an update has files
    std::vector<std::string> recentLines;  // the last lines for a person (errors, results)
};

// The number of terminal columns `text` (safe, UTF-8) takes: wide characters take two.
size_t Columns(std::string_view text);
// `text` cut to at most `width` columns, with "…" where it was cut.
std::string FitColumns(std::string_view text, size_t width);

// The screen's lines for a terminal `width` columns wide: each escaped and at most `width` columns.
// A pure function of its arguments.
std::vector<std::string> DrawScreen(const ScreenState& state, size_t width);

class TerminalScreen {
public:
    // What a key asks for.
    enum class Key { TogglePanel, Confirm, Retry, Yes, No };

    // Takes over the terminal on `output` (alternate screen, hidden cursor) and reads keys from
    // `input` when it is a terminal (-1: no keys).
    TerminalScreen(int output, int input,
                   std::chrono::milliseconds minInterval = std::chrono::milliseconds(100));
    ~TerminalScreen();
    TerminalScreen(const TerminalScreen&) = delete;
    TerminalScreen& operator=(const TerminalScreen&) = delete;

    // Called once per frame: redraws when `minInterval` has passed since the last drawing.
    void Frame(const std::function<ScreenState()>& read);
    // The keys pressed since the last call.
    std::vector<Key> TakeKeys();
    // Puts the terminal back as it was; the destructor does it too (once).
    void Restore();

private:
    void Draw(const ScreenState& state);
    size_t Width() const;

    int _output;
    int _input;
    std::chrono::milliseconds _minInterval;
    std::chrono::steady_clock::time_point _lastDraw{};
    std::vector<std::string> _shown;  // the lines on the terminal now
    std::optional<termios> _savedInput;
    bool _restored = false;
};

}  // namespace App
