/*
 * Finds one default face through fontconfig when the library is built, then hands out SDL_ttf
 * fonts by name and pixel size, opened on first use. Get turns a name into a path under the font
 * folder and tries Open; when that gives nothing it takes the default face through the same Open.
 * What was opened stays in _open, which owns the fonts, and what failed goes into _failed, so
 * neither the work nor the log message is repeated.
 */
#include "engine/render/FontLibrary.h"

#include <fontconfig/fontconfig.h>

#include <optional>

#include "engine/core/Log.h"
#include "engine/core/LogText.h"

namespace Engine {
namespace {

// The best sans-serif face for Chinese (its ideographs), Japanese and Korean; fontconfig ranks
// the installed fonts by how well they cover the languages asked for.
std::pair<std::string, int> FindDefaultFace() {
    if (!FcInit()) return {};
    std::pair<std::string, int> face;
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>("sans-serif"));
    FcLangSet* languages = FcLangSetCreate();
    for (const char* language : {"zh-cn", "ja", "ko", "en"})
        FcLangSetAdd(languages, reinterpret_cast<const FcChar8*>(language));
    FcPatternAddLangSet(pattern, FC_LANG, languages);
    FcLangSetDestroy(languages);
    // The configuration's rules first, then defaults for what is still unset: fontconfig expects
    // both steps on a pattern before FcFontMatch.
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    if (FcPattern* match = FcFontMatch(nullptr, pattern, &result)) {
        FcChar8* file = nullptr;
        int index = 0;
        if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch) {
            FcPatternGetInteger(match, FC_INDEX, 0, &index);
            // file points into match, so the path is copied into face before match is destroyed.
            face = {reinterpret_cast<const char*>(file), index};
        }
        FcPatternDestroy(match);
    }
    FcPatternDestroy(pattern);
    return face;
}

// `name` under `folder`, when it stays there: no absolute path, no "..".
std::optional<std::filesystem::path> Inside(const std::filesystem::path& folder,
                                            const std::string& name) {
    const std::filesystem::path relative(name);
    if (relative.is_absolute() || relative.has_root_name()) return std::nullopt;
    // Any ".." part is refused, even where the path would come back inside: "a/../b.ttf" gives
    // nothing, "fonts/b.ttf" passes.
    for (const auto& part : relative)
        if (part == "..") return std::nullopt;
    return folder / relative;
}

}  // namespace

void FontLibrary::Closer::operator()(TTF_Font* font) const { TTF_CloseFont(font); }

FontLibrary::FontLibrary(std::filesystem::path fontFolder)
    : _fontFolder(std::move(fontFolder)), _defaultFace(FindDefaultFace()) {
    if (_defaultFace.first.empty())
        Log::Error(
            "Window: fontconfig found no font, so no text is drawn; install a CJK-capable font "
            "(scripts/setup.sh installs fonts-wqy-microhei)");
}

FontLibrary::~FontLibrary() = default;

TTF_Font* FontLibrary::Open(const std::string& file, int index, int pixelSize) {
    // The index belongs in the key because one collection file can hold several faces, and the
    // size because a font is opened at one size.
    auto key = std::make_pair(file + "#" + std::to_string(index), pixelSize);
    if (auto it = _open.find(key); it != _open.end()) return it->second.get();
    // _failed goes by file alone: a file that failed at one size is not tried again at another.
    if (_failed.count(file)) return nullptr;
    TTF_Font* font = TTF_OpenFontIndex(file.c_str(), pixelSize, index);
    if (!font) {
        _failed.insert(file);
        Log::Error("Window: the font " + Quoted(file) + " could not be opened (" + TTF_GetError() +
                   "); texts that name it use the default font");
        return nullptr;
    }
    return _open.emplace(std::move(key), std::unique_ptr<TTF_Font, Closer>(font))
        .first->second.get();
}

TTF_Font* FontLibrary::Get(const std::string& name, int pixelSize) {
    if (!name.empty()) {
        if (auto path = Inside(_fontFolder, name)) {
            if (TTF_Font* font = Open(path->string(), 0, pixelSize)) return font;
        } else if (_failed.insert(name).second) {
            // insert found the name new; later requests for it skip the message and go straight to
            // the default.
            Log::Error("Window: the font " + Quoted(name) +
                       " lies outside the package folder; texts that name it use the default "
                       "font (name a file under P)");
        }
    }
    if (_defaultFace.first.empty()) return nullptr;
    return Open(_defaultFace.first, _defaultFace.second, pixelSize);
}

}  // namespace Engine
