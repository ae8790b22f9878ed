#pragma once
// Parsing of the `hotboot` command line into options; no side effects, so it is tested alone.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "boot/eGameStep.h"
#include "engine/core/Log.h"
#include "engine/core/ParseResult.h"
#include "engine/runtime/Platform.h"

namespace App {

// Who reads what a run writes on standard error.
enum class RunAudience {
    Person,  // someone at a terminal: short lines (step changes, downloads, warnings and errors,
             // the result); every log line goes to --log only
    Log,     // a file, a pipe or CI: every log line, to --log when given, else standard error
};

struct RunOptions {
    std::filesystem::path packageDir = "package";
    std::filesystem::path dataDir = "data";
    Engine::RuntimePlatform platform = Engine::RuntimePlatform::Desktop;
    std::optional<Downloader::eGameStep> startAt;
    std::optional<Downloader::eGameStep> until;
    std::optional<long> frames;
    std::optional<double> seconds;
    std::optional<std::filesystem::path> logFile;
    // The least level of the log lines on standard error: for a person, among the short lines;
    // for a log reader, as log lines. Unset: warnings and errors for a person; for a log reader
    // every line, or with --log none (the file has them). --log keeps every line whatever it is.
    std::optional<Engine::LogLevel> logLevel;
    bool noTty = false;
    // Draws the scene's UI in a desktop window of windowWidth x windowHeight pixels as well; its
    // close button ends the run as Ctrl-C does.
    bool window = false;
    int windowWidth = 1280;
    int windowHeight = 720;
    // Runs the game logic on the managed runtime's interpreter instead of its JIT (the mode of a
    // platform without generated code).
    bool interpreter = false;
    // A developer's local logic assembly, run in place of the archive "dll"'s (with its symbols
    // beside it), without publishing.
    std::optional<std::filesystem::path> logic;
    // On the android platform: the activity class the boot calls (a dotted or slashed Java name;
    // default the dev activity) and more class-path entries to find it in (':'-separated).
    std::optional<std::string> activityClass;
    std::optional<std::string> classPath;
    // The transport's bounds (default: the engine's) and trust, and files of a list in flight.
    std::optional<uint64_t> textLimit;
    std::optional<uint64_t> archiveLimit;
    // The bound of one object loaded out of a content archive (default: the engine's).
    std::optional<uint64_t> objectLimit;
    std::optional<std::filesystem::path> caBundle;
    std::optional<size_t> inFlight;
    // The player's language the loading screen speaks, as a tag (Engine::NormalizeLanguageTag);
    // unset: the device's on the android platform, else the desktop's locale.
    std::optional<std::string> language;
    // Schemes the logic's links may have besides the engine's (Engine::DefaultLinkSchemes).
    std::vector<std::string> linkSchemes;
};

// A person reads standard error when it is a terminal and --no-tty was not given.
RunAudience ChooseAudience(bool noTty, bool stderrIsTerminal);

// The options, or a message for the user. Asking for help is not parsed: see AsksForHelp.
Engine::ParseResult<RunOptions> ParseRunArguments(const std::vector<std::string>& args);

// True when any argument is --help or -h: the user wants the command's help, whatever else
// the arguments say.
bool AsksForHelp(const std::vector<std::string>& args);

// A step by its name ("GetServerConfig") or its number ("3").
std::optional<Downloader::eGameStep> ParseStep(const std::string& text);

// A size in bytes: a whole number, optionally followed by K, M or G (binary units: 1K = 1024).
std::optional<uint64_t> ParseByteSize(const std::string& text);

std::string UsageText();
// `hotboot --version`: the program's version and the assembly version of the managed face
// (Hotboot.dll) it hosts, which a game's Logic.dll is compiled against.
std::string VersionText();
std::string RunHelpText();

}  // namespace App
