#pragma once
// The window's fonts (an internal part of UiWindow): the default font, found through fontconfig
// as a sans-serif face that covers Chinese, Japanese and Korean as well as Latin, and the fonts
// that texts name, files under the font folder (the package folder P). Each file is opened once
// per pixel size and kept until the library ends. A font that cannot be opened is said once in
// the log and the default font takes its place.
//
// Needs TTF_Init() for its whole life. Main thread only. Internal to engine/render: its header
// names SDL_ttf's types, which no other layer sees.
#include <SDL_ttf.h>

#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>

namespace Engine {

class FontLibrary {
public:
    explicit FontLibrary(std::filesystem::path fontFolder);
    ~FontLibrary();
    FontLibrary(const FontLibrary&) = delete;
    FontLibrary& operator=(const FontLibrary&) = delete;

    // The font `name` (relative to the font folder; empty for the default) at `pixelSize`, or
    // the default font when it cannot be used; nullptr when neither can.
    TTF_Font* Get(const std::string& name, int pixelSize);

    // The default font's file and face index within it; an empty path when fontconfig found none.
    const std::pair<std::string, int>& defaultFace() const { return _defaultFace; }

private:
    struct Closer {
        void operator()(TTF_Font* font) const;
    };
    TTF_Font* Open(const std::string& file, int index, int pixelSize);

    std::filesystem::path _fontFolder;
    std::pair<std::string, int> _defaultFace;
    std::map<std::pair<std::string, int>, std::unique_ptr<TTF_Font, Closer>> _open;
    std::set<std::string> _failed;  // the files already said to be unusable
};

}  // namespace Engine
