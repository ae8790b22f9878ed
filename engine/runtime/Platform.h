#pragma once
// Platform services of the engine: which runtime platform the client plays (a setting, not a
// detection: the desktop runner can play "android" so that the Android code paths run), the
// two directories the boot layer works in (W, the writable data folder, and P, the packaged
// content folder), the player's language (chosen for the run, or the desktop's locale), opening
// a URL with the system's handler, and random integers.
//
// It is not a file system layer: it only names the folders; nothing here creates or checks
// them. Main thread only. One instance lives as long as the engine runtime; it holds no
// process-wide state, so tests make as many as they like.
//
//   Engine::Platform platform({.platform = Engine::RuntimePlatform::Android, .dataDir = "W/"});
//   platform.DataPath();        // "/home/me/W": absolute, no trailing separator
//
// OpenURL starts `xdg-open URL` as a detached child: found on PATH, no shell in between,
// standard streams on /dev/null, reaped by a background thread so no zombie is left. The
// caller never waits for it. What is handed to the handler depends on where the URL comes from
// (UrlKind): a URL a server gave (a forced update's page) only as an http or https link with a
// host (Engine::WebUrlProblem); a link the game asks for (a store page, a mail, a phone number)
// with one of LinkSchemes() (Engine::LinkUrlProblem). Neither may hold a control character, and
// a text starting with '-' that the handler would read as an option has no scheme. Anything else
// — "file://", "javascript:", another scheme that would start another program — is refused with
// one error line naming the scheme and what to do, whether launching is on or off. An empty URL
// gives only the "OpenURL: " line (there is nothing to open). When the handler cannot be started
// (not on PATH, not executable) one error line says so; the caller is not told otherwise, as a
// link that does not open is no reason to stop the game.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace Engine {

enum class RuntimePlatform { Desktop, Android };

// Where a URL to open comes from, which sets what it may be.
enum class UrlKind {
    Web,   // a server gave it: http and https only
    Link,  // the game asks for it: any of Platform::LinkSchemes()
};

// "desktop" / "android": the names the command line and the managed side use.
std::string_view ToString(RuntimePlatform platform);
// The inverse of ToString; exact lower-case names only. Anything else is std::nullopt.
std::optional<RuntimePlatform> ParseRuntimePlatform(std::string_view text);

// A language tag in one spelling: the language in lower case, a region in upper case, a script
// in title case, other subtags in lower case, joined by '-' ("zh_tw" and "ZH-tw" give "zh-TW",
// "zh-hant-tw" gives "zh-Hant-TW"). A locale name's character set and modifier are dropped
// ("zh_TW.UTF-8@x" gives "zh-TW"). std::nullopt for anything that is no tag: a language of 2 or
// 3 letters, then subtags of 1 to 8 letters or digits, at most 35 characters in all; "C" and
// "POSIX" are none. A tag so made is safe as a file name.
std::optional<std::string> NormalizeLanguageTag(std::string_view text);

struct PlatformSettings {
    RuntimePlatform platform = RuntimePlatform::Desktop;
    std::filesystem::path dataDir{};       // W; relative paths are taken against the current folder
    std::filesystem::path packageDir{};    // P; likewise
    bool launchUrlHandler = true;          // off in tests and headless runs: OpenURL only logs
    std::optional<uint64_t> randomSeed{};  // set for a deterministic RandomRange
    // Schemes a link from the game may have besides DefaultLinkSchemes (`hotboot run
    // --link-scheme`), in any case. One that Engine::LinkSchemeProblem refuses (file, javascript,
    // ...) is left out with an error line.
    std::vector<std::string> extraLinkSchemes{};
    // The desktop's locale, as LANG names one ("zh_TW.UTF-8"); unset: the first of LC_ALL,
    // LC_MESSAGES and LANG that is set and not empty, as POSIX reads them. "" has none (tests, so
    // that they do not depend on the machine's).
    std::optional<std::string> locale{};
};

class Platform {
public:
    explicit Platform(const PlatformSettings& settings);

    RuntimePlatform platform() const { return _platform; }

    // W and P as absolute, lexically normalised paths without a trailing separator ("W/" and
    // "./W" both give "<cwd>/W"; the root stays "/"). An empty setting means the current folder.
    // Symbolic links are kept as they are, and the folders need not exist yet.
    const std::string& DataPath() const { return _dataPath; }
    const std::string& PackagePath() const { return _packagePath; }

    // Logs "OpenURL: " + url, then hands the URL to the system's handler when it is one of
    // `kind` (see above).
    void OpenURL(std::string_view url, UrlKind kind);
    // The schemes of links the game may open, in lower case: DefaultLinkSchemes, then the
    // settings' own.
    const std::vector<std::string>& LinkSchemes() const { return _linkSchemes; }

    // The player's language chosen for this run (`hotboot run --language`), as a tag
    // (NormalizeLanguageTag); "" while none is chosen. Set it before the loading screen is made:
    // the screen reads it as it is created. A text that is no tag chooses nothing (false).
    bool ChooseLanguage(std::string_view tag);
    const std::string& ChosenLanguage() const { return _chosenLanguage; }
    // The language of the desktop's locale (PlatformSettings::locale) as a tag; "" for "C",
    // "POSIX", no tag or none.
    const std::string& LocaleLanguage() const { return _localeLanguage; }

    // A uniformly distributed integer in [minInclusive, maxExclusive); minInclusive when
    // maxExclusive <= minInclusive. The sequence for a given seed is the same on every
    // standard library (the engine is std::mt19937_64, the range reduction is our own).
    // Seeded from PlatformSettings::randomSeed when set, else from std::random_device.
    int RandomRange(int minInclusive, int maxExclusive);

    // The folder normalisation behind DataPath/PackagePath, for callers holding other paths.
    static std::string NormalizeDirectory(const std::filesystem::path& dir);

private:
    RuntimePlatform _platform;
    std::string _dataPath;
    std::string _packagePath;
    bool _launchUrlHandler;
    std::vector<std::string> _linkSchemes;
    std::string _chosenLanguage;
    std::string _localeLanguage;
    std::mt19937_64 _random;
};

}  // namespace Engine
