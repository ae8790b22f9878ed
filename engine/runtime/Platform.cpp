#include "engine/runtime/Platform.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <system_error>
#include <thread>

#include "engine/core/Log.h"
#include "engine/core/LogText.h"
#include "engine/core/Threads.h"
#include "engine/core/WebUrl.h"

extern "C" char** environ;

namespace Engine {
namespace {

constexpr const char* UrlHandler = "xdg-open";

std::mt19937_64 MakeEngine(const std::optional<uint64_t>& seed) {
    if (seed) return std::mt19937_64(*seed);
    try {
        std::random_device device;
        std::seed_seq sequence{device(), device(), device(), device(),
                               device(), device(), device(), device()};
        return std::mt19937_64(sequence);
    } catch (const std::exception&) {
        // No entropy source (a stripped-down container): the clock still makes runs differ.
        return std::mt19937_64(static_cast<uint64_t>(std::time(nullptr)) ^
                               static_cast<uint64_t>(::getpid()));
    }
}

// Owns the spawn attributes and file actions for one launch, so every exit path frees them.
class SpawnSetup {
public:
    SpawnSetup() {
        _actionsOk = posix_spawn_file_actions_init(&_actions) == 0;
        _attrOk = posix_spawnattr_init(&_attr) == 0;
    }
    ~SpawnSetup() {
        if (_actionsOk) posix_spawn_file_actions_destroy(&_actions);
        if (_attrOk) posix_spawnattr_destroy(&_attr);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;

    // 0 on success, else the error number of the step that failed.
    int Prepare() {
        if (!_actionsOk || !_attrOk) return ENOMEM;
        // The handler's chatter must not mix into our terminal UI or log, and it must not
        // read our stdin.
        if (int rc = posix_spawn_file_actions_addopen(&_actions, 0, "/dev/null", O_RDONLY, 0))
            return rc;
        if (int rc = posix_spawn_file_actions_addopen(&_actions, 1, "/dev/null", O_WRONLY, 0))
            return rc;
        if (int rc = posix_spawn_file_actions_addopen(&_actions, 2, "/dev/null", O_WRONLY, 0))
            return rc;
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
        // Sockets and files of the engine that lack O_CLOEXEC stay ours, not the browser's.
        if (int rc = posix_spawn_file_actions_addclosefrom_np(&_actions, 3)) return rc;
#endif
        // Ignored signals and the blocked mask survive exec; the handler gets a clean slate.
        sigset_t none;
        sigset_t all;
        sigemptyset(&none);
        sigfillset(&all);
        if (int rc = posix_spawnattr_setsigmask(&_attr, &none)) return rc;
        if (int rc = posix_spawnattr_setsigdefault(&_attr, &all)) return rc;
        return posix_spawnattr_setflags(&_attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    }

    const posix_spawn_file_actions_t* actions() const { return &_actions; }
    const posix_spawnattr_t* attr() const { return &_attr; }

private:
    posix_spawn_file_actions_t _actions{};
    posix_spawnattr_t _attr{};
    bool _actionsOk = false;
    bool _attrOk = false;
};

// Waits for the child on a detached thread: the caller goes on at once and the child's exit
// status is collected whenever it comes, so it never lingers as a zombie.
void ReapInBackground(pid_t pid) {
    try {
        std::thread([pid] {
            int status = 0;
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
        }).detach();
    } catch (const std::system_error& error) {
        const std::string reason = error.what();
        Log::Error(
            "OpenURL: the link handler started, but no thread could be started to wait "
            "for it (" +
            reason + "); it stays a zombie process until this program exits");
    }
}

std::vector<std::string> LinkSchemesOf(const std::vector<std::string>& extra) {
    std::vector<std::string> schemes(DefaultLinkSchemes.begin(), DefaultLinkSchemes.end());
    for (const std::string& name : extra) {
        if (auto problem = LinkSchemeProblem(name)) {
            Log::Error("OpenURL: the link scheme " + Quoted(name) + " is left out: it " + *problem);
            continue;
        }
        std::string lower = name;
        for (char& c : lower)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (std::find(schemes.begin(), schemes.end(), lower) == schemes.end())
            schemes.push_back(std::move(lower));
    }
    return schemes;
}

}  // namespace

std::string_view ToString(RuntimePlatform platform) {
    switch (platform) {
        case RuntimePlatform::Desktop:
            return "desktop";
        case RuntimePlatform::Android:
            return "android";
    }
    return "unknown";
}

std::optional<RuntimePlatform> ParseRuntimePlatform(std::string_view text) {
    for (RuntimePlatform platform : {RuntimePlatform::Desktop, RuntimePlatform::Android})
        if (text == ToString(platform)) return platform;
    return std::nullopt;
}

namespace {

// The locale that decides the language of messages, as POSIX reads the environment.
std::string EnvironmentLocale() {
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        if (value && *value) return value;
    }
    return "";
}

}  // namespace

Platform::Platform(const PlatformSettings& settings)
    : _platform(settings.platform),
      _dataPath(NormalizeDirectory(settings.dataDir)),
      _packagePath(NormalizeDirectory(settings.packageDir)),
      _launchUrlHandler(settings.launchUrlHandler),
      _linkSchemes(LinkSchemesOf(settings.extraLinkSchemes)),
      _localeLanguage(
          NormalizeLanguageTag(settings.locale.value_or(EnvironmentLocale())).value_or("")),
      _random(MakeEngine(settings.randomSeed)) {}

bool Platform::ChooseLanguage(std::string_view tag) {
    std::optional<std::string> normal = NormalizeLanguageTag(tag);
    if (!normal) return false;
    _chosenLanguage = std::move(*normal);
    return true;
}

std::optional<std::string> NormalizeLanguageTag(std::string_view text) {
    // A locale name: language[_territory][.codeset][@modifier].
    text = text.substr(0, text.find_first_of(".@"));
    if (text.empty() || text.size() > 35) return std::nullopt;
    auto isLetter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
    std::string tag;
    size_t index = 0;
    for (size_t from = 0; from <= text.size(); ++index) {
        size_t end = text.find_first_of("-_", from);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view part = text.substr(from, end - from);
        from = end + 1;
        if (part.empty() || part.size() > 8) return std::nullopt;
        const bool letters = std::all_of(part.begin(), part.end(), isLetter);
        if (index == 0 && (!letters || part.size() > 3 || part.size() < 2)) return std::nullopt;
        if (!std::all_of(part.begin(), part.end(),
                         [&](char c) { return isLetter(c) || isDigit(c); }))
            return std::nullopt;
        if (index > 0) tag += '-';
        for (size_t i = 0; i < part.size(); ++i) {
            const bool region = index > 0 && letters && part.size() == 2;
            const bool script = index > 0 && letters && part.size() == 4;
            tag += region || (script && i == 0) ? upper(part[i]) : lower(part[i]);
        }
    }
    return tag;
}

std::string Platform::NormalizeDirectory(const std::filesystem::path& dir) {
    std::error_code error;
    std::filesystem::path absolute =
        dir.empty() ? std::filesystem::current_path(error) : std::filesystem::absolute(dir, error);
    if (error) {
        // Only when the current folder itself is gone; the path as given is the best we have.
        Log::Warn("cannot make the folder " + Quoted(dir) + " absolute (" + error.message() +
                  "); using it as given. Start the program from an existing folder or pass an "
                  "absolute path");
        absolute = dir;
    }
    std::string text = absolute.lexically_normal().string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return text;
}

void Platform::OpenURL(std::string_view url, UrlKind kind) {
    ENGINE_CHECK_MAIN_THREAD();
    Log::Info("OpenURL: " + std::string(url));
    if (url.empty()) return;
    // Only known links are handed on: the handler would open a local file, run a script or start
    // another program for a scheme, or take a text starting with '-' as its own option. A URL a
    // server gave is held to web links alone.
    if (kind == UrlKind::Web) {
        if (auto problem = WebUrlProblem(url)) {
            Log::Error("OpenURL: not opening " + Quoted(url) + ": it " + *problem +
                       "; only http and https links are opened");
            return;
        }
    } else if (auto problem = LinkUrlProblem(url, _linkSchemes)) {
        Log::Error("OpenURL: not opening " + Quoted(url) + ": it " + *problem);
        return;
    }
    if (!_launchUrlHandler) return;

    SpawnSetup setup;
    if (int rc = setup.Prepare()) {
        Log::Error(std::string("OpenURL: cannot prepare to start ") + UrlHandler + ": " +
                   std::strerror(rc) + "; open the link by hand");
        return;
    }
    std::string handler(UrlHandler);
    std::string argument(url);
    char* argv[] = {handler.data(), argument.data(), nullptr};
    pid_t pid = 0;
    const int rc =
        ::posix_spawnp(&pid, handler.c_str(), setup.actions(), setup.attr(), argv, environ);
    if (rc != 0) {
        const std::string reason = rc == ENOENT
                                       ? std::string(" was not found on PATH; install xdg-utils")
                                       : std::string(" failed to start: ") + std::strerror(rc);
        Log::Error(std::string("OpenURL: cannot open the link, ") + UrlHandler + reason +
                   " or open the link by hand");
        return;
    }
    ReapInBackground(pid);
}

int Platform::RandomRange(int minInclusive, int maxExclusive) {
    ENGINE_CHECK_MAIN_THREAD();
    if (maxExclusive <= minInclusive) return minInclusive;
    // span is 1 .. 2^32-1. Draws below `threshold` (= 2^64 mod span) are rejected so that every
    // residue is equally likely.
    const uint64_t span = static_cast<uint64_t>(static_cast<int64_t>(maxExclusive) - minInclusive);
    const uint64_t threshold = (0 - span) % span;
    uint64_t draw = _random();
    while (draw < threshold) draw = _random();
    return static_cast<int>(static_cast<int64_t>(minInclusive) + static_cast<int64_t>(draw % span));
}

}  // namespace Engine
