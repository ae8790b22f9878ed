#pragma once
// The loading screen drawn in a terminal: what `hotboot run` shows a person at a terminal while
// the boot runs. It reads the loading screen's scene objects (its bars, texts, panel and
// forced-update dialog, found by their child paths under the loading screen's root object), so
// what the terminal shows is what the scene holds; below it the download's figures, the step,
// and the last lines a person should read.
//
// Drawing: on the terminal's alternate screen with the cursor hidden; each redraw rewrites only
// the lines that changed, so nothing flickers; at most every `minInterval` of real time and at
// most once per frame. The terminal is restored (main screen, cursor, input mode) when the screen
// ends, which RunBoot makes sure of on every way out, Ctrl-C included. Text from outside (a
// server's update explanation, file names) is drawn escaped as log lines are (Engine::LogLine):
// no byte of it can move the cursor or change the terminal.
//
// Keys (read without echo from standard input when it is a terminal) do what the buttons do:
// "p" opens the panel or closes it, Enter confirms the forced-update dialog.
//
//   TerminalScreen screen(STDERR_FILENO, STDIN_FILENO);
//   ... every frame: screen.Frame(ReadScreenState(loadingRoot, figures));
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

namespace Engine {
class GameObject;
}

namespace App {

// The download's figures while an update runs.
struct DownloadFigures {
    int64_t filesDone = 0;
    int64_t filesTotal = 0;
    int64_t bytesDone = 0;
    int64_t bytesTotal = 0;  // the bytes known so far (lengths the server has announced)
    double bytesPerSecond = 0;
};

// What the screen shows, read from the scene (ReadScreenState) and from the boot.
struct ScreenState {
    bool found = false;       // the loading screen's objects are in the scene
    bool shown = false;       // its background is active
    bool stripShown = false;  // the strip with both bars and both texts
    float mainBar = 0;        // 0..1
    float smallBar = 0;
    std::string percent;      // the text under the main bar, as the scene shows it
    std::string loadingText;  // the animated loading text
    bool panelOpen = false;
    bool dialogShown = false;
    std::string dialogText;
    std::string dialogAddress;  // what the dialog's button opens ("" when not known)
    std::string step;
    std::optional<DownloadFigures> download;
    std::vector<std::string> recentLines;  // the last lines for a person (errors, results)
};

// The loading screen's state from its root object (nullptr: not found).
ScreenState ReadLoadingScreen(const Engine::GameObject* root);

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
    enum class Key { TogglePanel, Confirm };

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
