/*
 * Turns the arguments of hotboot into a RunOptions or a message for the user, and builds the
 * usage, version and help texts. ParseRunArguments walks the arguments once from left to right,
 * hands values to small parsers (ParseStep, ParseByteSize, ParseNumber or the engine's own) and
 * stops at the first one refused. Rules that join two options are checked after the walk, so their
 * order on the command line does not matter. The functions share no mutable state; what they do
 * share is the step range 0 to 13, written out separately in ParseStep and StepNames.
 */
#include "app/CommandLine.h"

#include <charconv>
#include <cmath>
#include <utility>

#include "boot/EnumText.h"
#include "engine/core/LogText.h"
#include "engine/core/WebUrl.h"
#include "engine/runtime/Platform.h"
#include "scripthost/FaceVersion.h"

namespace App {

using Downloader::eGameStep;

// Names are tried before numbers and must match ToLogText exactly, case included. A text that
// matches no name is read as a decimal number: "3" and "03" both give step 3, while "14", "3x", "
// 3" and the empty text give nothing.
std::optional<eGameStep> ParseStep(const std::string& text) {
    // A step added after 13 must raise this bound, the range check below and the loop in StepNames
    // together; otherwise it is refused here or left out of the help.
    for (int value = 0; value <= 13; ++value) {
        auto step = static_cast<eGameStep>(value);
        if (text == Downloader::ToLogText(step)) return step;
    }
    int number = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    // from_chars stops quietly at the first character that is not a digit, so comparing end with
    // the end of the text is what refuses "3x". A minus sign is accepted for an int, so "-1"
    // parses and is refused by the range test, which has to come before the cast.
    if (error == std::errc() && end == text.data() + text.size() && number >= 0 && number <= 13)
        return static_cast<eGameStep>(number);
    return std::nullopt;
}

// "16M" reads 16, leaves rest at the M, sets shift to 20 and returns 16 << 20 = 16777216. Without
// a suffix the shift stays 0 and the number is returned as it is. Zero is a valid result here; a
// caller that needs a positive size must refuse it itself.
std::optional<uint64_t> ParseByteSize(const std::string& text) {
    uint64_t number = 0;
    const char* const begin = text.data();
    const char* const end = begin + text.size();
    auto [rest, error] = std::from_chars(begin, end, number);
    // For an unsigned type from_chars takes neither a sign nor leading spaces, so "-1" and " 5"
    // fail here, as do the empty text and a number beyond 64 bits.
    if (error != std::errc() || rest == begin) return std::nullopt;
    int shift = 0;
    if (rest != end) {
        // Only capital letters are units: "16m" falls to the default and is refused.
        switch (*rest) {
            case 'K':
                shift = 10;
                break;
            case 'M':
                shift = 20;
                break;
            case 'G':
                shift = 30;
                break;
            default:
                return std::nullopt;
        }
        // The unit must be the last character, so "16MB" is refused and not read as 16M.
        if (++rest != end) return std::nullopt;
    }
    // Checked before shifting because the shift would drop high bits without any error. With G the
    // limit is UINT64_MAX >> 30 = 17179869183; one more would be 2^34 << 30 = 2^64, which wraps to
    // 0. With shift 0 the test can never refuse.
    if (number > (UINT64_MAX >> shift)) return std::nullopt;
    return number << shift;
}

namespace {

// The names come in numeric order, joined by ", ". The run help and the message for an unknown
// step both use this list, so the two agree.
std::string StepNames() {
    std::string names;
    for (int value = 0; value <= 13; ++value) {
        if (!names.empty()) names += ", ";
        names += Downloader::ToLogText(static_cast<eGameStep>(value));
    }
    return names;
}

// Succeeds only when the whole text is one number that fits T, and T decides what is accepted: a
// minus sign only for signed types, and forms such as "1e3", "inf" and "nan" only for floating
// point. A failed call may still have changed out ("3x" stores 3 and returns false), so use out
// only after true.
template <class T>
bool ParseNumber(const std::string& text, T& out) {
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out);
    return error == std::errc() && end == text.data() + text.size();
}

}  // namespace

// noTty can only turn Person into Log. It never makes a person out of a standard error that is not
// a terminal.
RunAudience ChooseAudience(bool noTty, bool stderrIsTerminal) {
    return stderrIsTerminal && !noTty ? RunAudience::Person : RunAudience::Log;
}

std::string UsageText() {
    return "usage: hotboot <command> [options]\n"
           "\n"
           "commands:\n"
           "  run     run the client's boot (hotboot run --help)\n"
           "  serve   serve a release folder over HTTP, with fault injection (hotboot serve "
           "--help)\n"
           "  publish pack content folders into archives and a release folder (hotboot publish "
           "--help)\n"
           "\n"
           "hotboot --help shows this text, hotboot --version the versions.\n"
           "Exit status 2 for bad arguments, with every command.\n";
}

std::string VersionText() {
    // HOTBOOT_VERSION is joined to its neighbours as adjacent string literals, so the macro has to
    // expand to a quoted string. The std::string around the managed version is what makes the +
    // signs below concatenate text.
    return "hotboot " HOTBOOT_VERSION
           "\n"
           "managed face Hotboot.dll " +
           std::string(Downloader::ManagedFace::Version) +
           " (the assembly version a game's Logic.dll is compiled against)\n";
}

// The text is put together at each call because the step list comes from StepNames. The defaults
// it quotes, such as ./package, ./data and 1280x720, are plain text: change them together with the
// initial values in RunOptions. The limits quoted for an option likewise have to follow the checks
// in ParseRunArguments.
std::string RunHelpText() {
    return "usage: hotboot run [--package P] [--data W] [--platform desktop|android]\n"
           "                   [--start-at STEP] [--until STEP] [--frames N] [--seconds S]\n"
           "                   [--log FILE] [--log-level L] [--no-tty] [--interpreter]\n"
           "                   [--window [--window-size WxH]]\n"
           "                   [--logic PATH/Logic.dll]\n"
           "                   [--activity CLASS] [--class-path PATH]\n"
           "                   [--text-limit SIZE] [--archive-limit SIZE] [--object-limit SIZE]\n"
           "                   [--in-flight N] [--ca-bundle FILE] [--link-scheme NAME]...\n"
           "                   [--language LANG]\n"
           "\n"
           "Runs the client's boot on the real clock at 60 frames per second.\n"
           "\n"
           "  --package P     the packaged, read-only content folder; it must hold "
           "cdn_config.json,\n"
           "                  which names the server (hotboot publish --package writes it)\n"
           "                  (default: ./package)\n"
           "  --data W        the writable data folder; created when missing (default: ./data)\n"
           "  --platform X    the runtime platform the boot plays: desktop (default) or android;\n"
           "                  android starts a Java VM with an activity that answers the SDK\n"
           "                  bridge as a device would, and its first CODE_Init_Win starts the "
           "boot\n"
           "  --start-at STEP raise STEP after the first frame; on the desktop no platform SDK\n"
           "                  starts the boot, so this is how a desktop run enters it\n"
           "  --until STEP    stop once STEP has been raised and one more frame has run; exit 0.\n"
           "                  STEP is an action step (the driver then sits in its wait step);\n"
           "                  when the boot raises a later step without it (DownLoadAssetBundle\n"
           "                  with nothing to download), the run stops at once with exit 1\n"
           "  --frames N      stop after N frames\n"
           "  --seconds S     stop after S seconds of real time\n"
           "                  with --until, running out of frames or seconds first is a failure\n"
           "                  (exit 1); without it, reaching the limit is success\n"
           "  --log FILE      append every log line to FILE, whatever --log-level says\n"
           "  --log-level L   the least level of the log lines shown on standard error: debug,\n"
           "                  info, warn or error. On a terminal they join the short lines\n"
           "                  (default warn: warnings and errors); otherwise they are written as\n"
           "                  log lines (default: every line, or none beside --log FILE)\n"
           "  --no-tty        write plain log lines even when standard error is a terminal\n"
           "  --window        also draw the scene's UI (the loading screen, the logic's screens) "
           "in\n"
           "                  a desktop window; closing it ends the run as Ctrl-C does (exit 130)\n"
           "  --window-size WxH  the window's size in pixels (default 1280x720); the screen is\n"
           "                  scaled to fit, keeping its aspect ratio\n"
           "  --interpreter   run the game logic on the managed runtime's interpreter, as on a\n"
           "                  platform without a JIT (default: the JIT)\n"
           "  --logic PATH/Logic.dll  run that game logic (one you built) in place of the\n"
           "                  archive \"dll\"'s, with its symbols beside it (Logic.dll.mdb or\n"
           "                  Logic.pdb), read anew at each load: for developing the logic\n"
           "                  without publishing. Nothing checks the file against a manifest or\n"
           "                  a signature; the run says so when it starts\n"
           "  --activity CLASS  with --platform android: the Java activity class the bridge calls\n"
           "                  instead of the dev activity (org.hotboot.dev.DevActivity); it needs\n"
           "                  a public constructor without parameters and every method of the\n"
           "                  call table, and answers through Player.sendMessage\n"
           "  --class-path PATH  with --platform android: where to find --activity (jars or\n"
           "                  folders, ':'-separated), after the bridge's own jars\n"
           "  --text-limit SIZE  the largest text answer taken from a server (configuration,\n"
           "                  manifests, replies; decoded): bytes, or with K, M, G (default 16M)\n"
           "  --archive-limit SIZE  the largest archive taken from a server (default 2G)\n"
           "  --object-limit SIZE  the largest object (inflated) loaded out of an archive: a\n"
           "                  sprite, audio or video clip, text asset or template (default 256M,\n"
           "                  the largest object hotboot publish writes)\n"
           "  --in-flight N   files of a download list on the wire at once (default 6; 1 fetches\n"
           "                  one after the other)\n"
           "  --ca-bundle FILE  verify HTTPS servers against the certificates in FILE (PEM)\n"
           "                  instead of the system's store, e.g. a studio's own CA\n"
           "  --link-scheme NAME  a scheme the game logic's links may have (CODE_Open_Url,\n"
           "                  Engine.Platform.OpenURL) besides http, https, mailto, tel, sms and\n"
           "                  market; repeat it for more. file, content, javascript, data and\n"
           "                  intent are never opened\n"
           "  --language LANG the player's language for the loading screen's texts, a tag such\n"
           "                  as zh, zh-TW or en (zh_TW.UTF-8 too); default: the device's on the\n"
           "                  android platform, else the locale (LC_ALL, LC_MESSAGES, LANG). The\n"
           "                  texts come from P/Strings/LANG.json, its base language's table or\n"
           "                  en.json, else the built-in Chinese or English "
           "(docs/LoadingStrings.md)\n"
           "\n"
           "On a terminal the run draws the loading screen (its bars, texts, panel and forced-\n"
           "update dialog), the download and the step; p opens and closes the panel, Enter\n"
           "confirms the dialog, y and n answer the question a release's askAboveBytes has the\n"
           "screen ask before a large update (n: nothing is fetched and the run ends with\n"
           "exit 3). Its short lines (steps, downloads, warnings and errors, the\n"
           "result) are written out when it ends, and the full log goes to --log only. Otherwise\n"
           "(a file, a pipe, --no-tty) every log line goes to --log, or to standard error\n"
           "without it; --log-level chooses what standard error shows in either case.\n"
           "A package that holds release.pub (hotboot publish --sign --package P writes it)\n"
           "accepts only configurations and manifests signed with one of its keys, and never an\n"
           "older release than one it accepted (docs/SignedReleases.md).\n"
           "With HOTBOOT_DEV_RECORD=FILE the dev activity of the android platform writes every\n"
           "call it receives and every answer it sends to FILE, one JSON line each.\n"
           "\n"
           "STEP is a step name or its number: " +
           StepNames() +
           ".\n"
           "Without a limit the run goes on until interrupted (Ctrl-C), which quits cleanly.\n"
           "Exit status: 0 done, 1 the boot did not reach --until (in time, or went on past it),\n"
           "2 bad arguments or set-up (such as a package folder without cdn_config.json),\n"
           "3 the player declined the update (the size question's No: nothing was fetched),\n"
           "130 stopped by Ctrl-C, SIGTERM or SIGHUP.\n";
}

// Every argument is looked at, values included, so "--log -h" counts as asking for help too.
// Callers have to ask this before ParseRunArguments, which knows neither --help nor -h and would
// report them as unknown options.
bool AsksForHelp(const std::vector<std::string>& args) {
    for (const std::string& arg : args)
        if (arg == "--help" || arg == "-h") return true;
    return false;
}

// Flags are handled first and skip the rest of the loop body; every other option takes the
// argument after it as its value, whatever that looks like: "--log --window" logs to a file named
// "--window". When an option is repeated the last value wins, except for --link-scheme, which
// collects them. A failure returns at once, so the user sees one problem at a time.
Engine::ParseResult<RunOptions> ParseRunArguments(const std::vector<std::string>& args) {
    RunOptions options;
    // windowWidth and windowHeight have defaults, so their values cannot tell whether
    // --window-size was given. This flag remembers it for the check after the loop.
    bool sizeGiven = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--no-tty") {
            options.noTty = true;
            continue;
        }
        if (arg == "--interpreter") {
            options.interpreter = true;
            continue;
        }
        if (arg == "--window") {
            options.window = true;
            continue;
        }
        // Each name here needs a branch in the chain below. A name listed without one would have
        // its value consumed and then be ignored without a message.
        static const char* const valued[] = {
            "--package",    "--data",        "--platform",      "--start-at",     "--until",
            "--frames",     "--seconds",     "--log",           "--log-level",    "--activity",
            "--class-path", "--text-limit",  "--archive-limit", "--object-limit", "--in-flight",
            "--ca-bundle",  "--link-scheme", "--logic",         "--language",     "--window-size"};
        bool known = false;
        for (const char* name : valued) known = known || arg == name;
        // Tested before the value is looked for, so a misspelt option at the end of the line is
        // reported as unknown and not as lacking a value.
        if (!known)
            return Engine::ParseFailure{"hotboot run: unknown option " + Engine::Quoted(arg) +
                                        "; see hotboot run --help"};
        if (i + 1 >= args.size())
            return Engine::ParseFailure{"hotboot run: " + arg +
                                        " needs a value; see hotboot run --help"};
        // Moving i onto the value makes the loop's own increment continue at the next option, so a
        // value is never read as an option.
        const std::string& value = args[++i];
        // Names the option and quotes the value given, then says why it was refused. It refers to
        // arg and value of this round of the loop and is used only within it.
        auto bad = [&](const std::string& why) {
            std::string message = "hotboot run: " + arg;
            message.append(" ").append(Engine::Quoted(value)).append(": ").append(why);
            return Engine::ParseFailure{std::move(message)};
        };
        if (arg == "--package") {
            options.packageDir = value;
        } else if (arg == "--data") {
            options.dataDir = value;
        } else if (arg == "--platform") {
            auto platform = Engine::ParseRuntimePlatform(value);
            if (!platform) return bad("expected desktop or android");
            options.platform = *platform;
        } else if (arg == "--start-at" || arg == "--until") {
            // --start-at takes any of the steps 0 to 13; --until is narrower. To help with a wait
            // step, its message names the step numbered one lower, so it relies on a wait step
            // coming directly after its action step in the enum. None gets a message of its own
            // and never reaches that subtraction.
            auto step = ParseStep(value);
            if (!step) return bad("not a step; the steps are " + StepNames());
            // The boot raises only action steps (and GamingLoop); the driver enters a wait step
            // by itself, so a run could never see one raised.
            if (arg == "--until" && !Downloader::IsActionStep(*step) &&
                *step != eGameStep::GamingLoop)
                return bad(*step == eGameStep::None
                               ? "None is where the boot starts, never a step it raises; give an "
                                 "action step such as GetServerConfig"
                               : "a wait step is never raised; give its action step " +
                                     Downloader::ToLogText(
                                         static_cast<eGameStep>(static_cast<int>(*step) - 1)) +
                                     ", after which the driver sits in " +
                                     Downloader::ToLogText(*step));
            (arg == "--start-at" ? options.startAt : options.until) = step;
        } else if (arg == "--frames") {
            long frames = 0;
            // "-5" is a valid long and is refused by the lower bound; "10.5" is refused because
            // parsing stops at the point.
            if (!ParseNumber(value, frames) || frames < 1)
                return bad("expected a whole number >= 1");
            options.frames = frames;
        } else if (arg == "--seconds") {
            double seconds = 0;
            // isfinite is needed because "inf" and "nan" parse as doubles. NaN would slip past the
            // last test, since NaN <= 0 is false, and infinity is greater than 0. Fractions are
            // fine: "0.5" means half a second.
            if (!ParseNumber(value, seconds) || !std::isfinite(seconds) || seconds <= 0)
                return bad("expected a number of seconds > 0");
            options.seconds = seconds;
        } else if (arg == "--log") {
            options.logFile = value;
        } else if (arg == "--log-level") {
            auto level = Engine::ParseLogLevel(value);
            if (!level) return bad("expected debug, info, warn or error");
            options.logLevel = level;
        } else if (arg == "--activity") {
            if (value.empty()) return bad("expected a Java class name");
            options.activityClass = value;
        } else if (arg == "--class-path") {
            if (value.empty()) return bad("expected jars or folders, ':'-separated");
            options.classPath = value;
        } else if (arg == "--text-limit" || arg == "--archive-limit" || arg == "--object-limit") {
            // ParseByteSize accepts "0", so zero is refused here for all three limits. The nested
            // conditional then picks the field itself, not a copy, and the assignment writes into
            // options.
            auto size = ParseByteSize(value);
            if (!size || *size == 0)
                return bad("expected a size in bytes > 0, optionally with K, M or G (16M)");
            (arg == "--text-limit"      ? options.textLimit
             : arg == "--archive-limit" ? options.archiveLimit
                                        : options.objectLimit) = size;
        } else if (arg == "--in-flight") {
            // With an unsigned type "-1" fails to parse; it cannot turn into a huge count.
            size_t inFlight = 0;
            if (!ParseNumber(value, inFlight) || inFlight < 1 || inFlight > 64)
                return bad("expected a whole number from 1 to 64");
            options.inFlight = inFlight;
        } else if (arg == "--logic") {
            if (value.empty()) return bad("expected the path of a Logic.dll");
            options.logic = value;
        } else if (arg == "--ca-bundle") {
            if (value.empty()) return bad("expected a file of PEM certificates");
            options.caBundle = value;
        } else if (arg == "--language") {
            auto tag = Engine::NormalizeLanguageTag(value);
            if (!tag) return bad("not a language tag; give one such as zh, zh-TW or en");
            // Kept in the normalized form that NormalizeLanguageTag returns, not as the user typed
            // it.
            options.language = std::move(*tag);
        } else if (arg == "--window-size") {
            // Splits at the first x: in "1280x720" it is at index 4, so the parts are "1280" and
            // "720". "x720" fails on its empty width, and "1280x720x2" fails because "720x2" is
            // not a whole number.
            const size_t x = value.find('x');
            size_t width = 0, height = 0;
            if (x == std::string::npos || !ParseNumber(value.substr(0, x), width) ||
                !ParseNumber(value.substr(x + 1), height) || width < 1 || width > 16384 ||
                height < 1 || height > 16384)
                return bad("expected WIDTHxHEIGHT in pixels, each from 1 to 16384 (1280x720)");
            // Both numbers are at most 16384 by now, so the casts to int lose nothing.
            options.windowWidth = static_cast<int>(width);
            options.windowHeight = static_cast<int>(height);
            sizeGiven = true;
        } else if (arg == "--link-scheme") {
            // LinkSchemeProblem returns the reason a scheme is refused, and nothing for one that
            // may be used. Accepted schemes are appended in the order given, and repeats are kept.
            if (auto problem = Engine::LinkSchemeProblem(value))
                return bad("the scheme " + *problem);
            options.linkSchemes.push_back(value);
        }
    }
    // Only after the loop is it known whether --window came, before or after the size.
    if (sizeGiven && !options.window)
        return Engine::ParseFailure{
            "hotboot run: --window-size is the size of the window that --window opens; add "
            "--window"};
    // The platform is Desktop unless --platform says otherwise, so either option needs an explicit
    // "--platform android" somewhere on the line. When both were given the message names
    // --activity.
    if ((options.activityClass || options.classPath) &&
        options.platform != Engine::RuntimePlatform::Android)
        return Engine::ParseFailure{
            std::string("hotboot run: ") + (options.activityClass ? "--activity" : "--class-path") +
            " is for the android platform, where the bridge calls an activity; add --platform "
            "android"};
    return options;
}

}  // namespace App
