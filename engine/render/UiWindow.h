#pragma once
// A desktop window that draws a scene's UI components (SDL2): what CollectUiDrawSteps lists,
// with sprites decoded by SDL2_image when first drawn and kept as textures while their sprite
// lives, and texts rendered by SDL2_ttf and kept as textures until their text, font, size or
// colour changes (a text texture unused by a drawing is dropped). It is not a second model of
// the screen: every frame it reads the UI components anew.
//
// Draw is called once per frame, after the frame's work; it draws and presents (with vsync
// where the renderer has it) only when the steps differ from those last drawn, or the window
// was resized or uncovered, so an idle frame costs one walk over the scene. PollEvents takes the
// window's events: its close button asks to end the run.
//
//   UiWindow window({.width = 1280, .height = 720, .fontFolder = packageDir});
//   ... every frame: if (window.PollEvents().closeRequested) stop(); window.Draw(scene);
//
// Construction throws WindowError when no window can be opened (no display). One window per
// process at a time. Main thread only (SDL's video functions are).
#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/scene/Scene.h"

namespace Engine {

class WindowError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A window's pixels, row after row from the top, 4 bytes each: red, green, blue, alpha.
struct WindowPixels {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;

    std::array<std::uint8_t, 4> At(int x, int y) const {
        const size_t at =
            (static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 4;
        return {rgba[at], rgba[at + 1], rgba[at + 2], rgba[at + 3]};
    }
};

class UiWindow {
public:
    struct Settings {
        std::string title = "hotboot";
        int width = 1280;
        int height = 720;
        // Where the fonts that texts name lie (the package folder P).
        std::filesystem::path fontFolder;
    };

    explicit UiWindow(const Settings& settings);
    ~UiWindow();
    UiWindow(const UiWindow&) = delete;
    UiWindow& operator=(const UiWindow&) = delete;

    struct Events {
        bool closeRequested = false;  // the close button, or the desktop asked the app to quit
    };
    // Takes every event that has arrived since the last call, without waiting.
    Events PollEvents();

    // Draws `scene` when something visible changed; returns whether it drew.
    bool Draw(const Scene& scene);

    // The size of the drawing area in pixels (the window's, or more on a high-density display).
    std::array<int, 2> PixelSize() const;
    // Asks the desktop for a new size; the layout follows at the first Draw after the window
    // has it (PollEvents takes the news).
    void SetSize(int width, int height);

    // What the last Draw showed, read back from the renderer: the steps it drew, drawn again
    // into the back buffer, which is then read (what a present leaves there is undefined).
    WindowPixels ReadPixels();

private:
    struct State;
    std::unique_ptr<State> _state;
};

}  // namespace Engine
