#include "app/RunCommand.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <system_error>

#include "app/PersonReport.h"
#include "app/StopSignals.h"
#include "app/TerminalScreen.h"
#include "audio/AudioMgr.h"
#include "boot/ActionMain.h"
#include "boot/Define.h"
#include "boot/EnumText.h"
#include "boot/Main.h"
#include "boot/TimerMgr.h"
#include "engine/core/Log.h"
#include "engine/io/ContentArchive.h"
#include "engine/io/FileFetch.h"
#include "engine/io/HttpService.h"
#include "engine/io/Preferences.h"
#include "engine/runtime/RealTimeRunner.h"
#include "engine/runtime/Runtime.h"
#include "engine/scene/GameObject.h"
#include "engine/ui/Button.h"
#include "engine/ui/UiTemplateComponents.h"
#include "loading/LoadingUI.h"
#include "net/NetControl.h"
#include "pipeline/AssetBundleMgr.h"
#include "pipeline/DownLoadManager.h"
#include "scripthost/AppDomainMgr.h"
#include "sdkbridge/AndroidSession.h"
#include "sdkbridge/SDKMgr.h"

namespace App {

using Downloader::eGameStep;

namespace {

// Watches the step event for --until, and says in the log when a forced update stops the boot
// (the loading screen's dialog is what a player sees; the log is what a developer reads).
// Steps follow the boot's road in the order of their values, so a raised step above the target
// before the target itself means the boot went on past it (DownLoadAssetBundle is skipped when
// nothing is to download): waiting for it would be waiting in vain.
// The lines a person reads (the report's and the command's own): straight to standard error, or,
// while the terminal screen is up, kept for it (the last few show under it) and written out when
// it ends, so that the terminal holds the whole account of the run afterwards. Any thread (the
// report's error sink is called from any).
class PersonLines {
public:
    void Write(const std::string& line) {
        std::lock_guard lock(_mutex);
        if (_held)
            _lines.push_back(line);
        else
            std::fprintf(stderr, "%s\n", line.c_str());
    }
    void Hold() {
        std::lock_guard lock(_mutex);
        _held = true;
    }
    // Writes out what was held; later lines go straight out again.
    void Release() {
        std::lock_guard lock(_mutex);
        _held = false;
        for (const std::string& line : _lines) std::fprintf(stderr, "%s\n", line.c_str());
        _lines.clear();
    }
    std::vector<std::string> Last(size_t count) const {
        std::lock_guard lock(_mutex);
        const size_t from = _lines.size() > count ? _lines.size() - count : 0;
        return {_lines.begin() + static_cast<std::ptrdiff_t>(from), _lines.end()};
    }

private:
    mutable std::mutex _mutex;
    bool _held = false;
    std::vector<std::string> _lines;
};

// What the terminal screen shows in this frame: the loading screen, the step, the download.
ScreenState ReadScreen(Engine::Scene& scene, const PersonLines& lines) {
    ScreenState state;
    if (Engine::GameObject* root = scene.Find("LoadingUI"))
        if (auto* loading = root->GetComponent<Downloader::LoadingUI>())
            state.screen = loading->View();
    if (Engine::GameObject* main = scene.Find("Main"))
        if (auto* driver = main->GetComponent<Downloader::Main>())
            state.step = Downloader::ToLogText(driver->curGameStep());
    const Downloader::DownLoadFigures& figures = Downloader::DownLoadManager::Instance().Figures();
    if (figures.filesTotal > 0) state.download = figures;
    state.recentLines = lines.Last(5);
    return state;
}

// A key does what the loading screen's button does: the panel's icon or its close button, the
// forced-update dialog's confirm button.
void PressKey(Engine::Scene& scene, TerminalScreen::Key key) {
    using Downloader::LoadingUI;
    Engine::GameObject* root = scene.Find("LoadingUI");
    auto* loading = root ? root->GetComponent<LoadingUI>() : nullptr;
    if (!loading) return;
    std::string_view path = LoadingUI::PathBtnFUSure;
    if (key == TerminalScreen::Key::TogglePanel)
        path =
            loading->View().panelOpen ? LoadingUI::PathBtn_slts_close : LoadingUI::PathBtnSLTS_Icon;
    if (Engine::GameObject* object = root->FindChild(path))
        if (auto* button = object->GetComponent<Engine::Button>()) button->Click();
}

struct UntilWatch {
    static inline std::optional<eGameStep> target;
    static inline bool raised = false;
    static inline std::optional<eGameStep> passedBy;
    static void OnStep(eGameStep step) {
        if (target && step == *target) raised = true;
        if (target && !raised && !passedBy && step > *target) passedBy = step;
    }
    static void OnForcedUpdating() {
        Engine::Log::Info(
            "hotboot run: the server configuration's updateList names this package's version " +
            Downloader::Define::VersionUpdateAnd + ": a forced update; the boot goes no further");
    }
};

// The package folder is where the boot learns its server; without a channel file it would
// quietly ask the built-in default server instead, again and again.
std::optional<std::string> PackageProblem(const std::filesystem::path& package) {
    std::error_code error;
    if (!std::filesystem::is_directory(package, error))
        return "the package folder " + package.string() +
               (std::filesystem::exists(package, error) ? " is not a folder" : " does not exist") +
               "; give --package the folder that hotboot publish --package wrote";
    const std::filesystem::path channel = package / "cdn_config.json";
    if (!std::filesystem::is_regular_file(channel, error) ||
        std::filesystem::file_size(channel, error) == 0 || error)
        return "the package folder " + package.string() +
               " has no cdn_config.json, so the boot would ask the built-in default server "
               "instead of yours; publish with --package " +
               package.string() + ", or write " + channel.string() +
               " as {\"channelId\":\"desktop\",\"cdnExtend\":\"\",\"cdnUrl\":\"http://HOST:PORT\"}";
    return std::nullopt;
}

// The framework the managed interpreter runs on: HOTBOOT_MANAGED_FRAMEWORK when set, else the
// folder the build prepares beside the program (build/<preset>/mono-interp for
// build/<preset>/app/hotboot), else the one of the build that made this program.
std::string InterpreterFramework() {
    if (const char* chosen = std::getenv("HOTBOOT_MANAGED_FRAMEWORK"); chosen && *chosen)
        return chosen;
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error) {
        const std::filesystem::path beside = self.parent_path().parent_path() / "mono-interp";
        if (std::filesystem::is_directory(beside, error)) return beside.string();
    }
#ifdef HOTBOOT_MANAGED_INTERPRETER_ROOT
    return HOTBOOT_MANAGED_INTERPRETER_ROOT;
#else
    return {};
#endif
}

std::string SecondsText(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", seconds);
    return text;
}

}  // namespace

void BuildFirstScene(Engine::Scene& scene) {
    using namespace Downloader;
    // Templates from the archives carry the engine's UI components.
    Engine::RegisterUiTemplateComponents();
    Main::Services services;
    services.initialisers = {
        [] { AssetBundleMgr::Instance().Initial(); },
        [] { NetControl::Instance().Initial(); },
        [] { AudioMgr::Instance().Initial(); },
        // The logic's object and its archive's digest are read as the archive "dll" opens.
        [] { AppDomainMgr::Instance().PrefetchLogic(); },
    };
    // Each stage reports its end to the StageDone the driver starts it with; the driver's table
    // gives the step that follows.
    services.stages = {
        {eGameStep::CopyStreamFile,
         [](StageDone done) { AssetBundleMgr::Instance().LocalCopy()->Run(std::move(done)); }},
        {eGameStep::GetServerConfig,
         [](StageDone done) {
             TimerMgr::Run(
                 AssetBundleMgr::Instance().ServerConfig()->ReadServerConfig(std::move(done)));
         }},
        {eGameStep::CompareMd5Config,
         [](StageDone done) { AssetBundleMgr::Instance().Md5Config()->Run(std::move(done)); }},
        {eGameStep::DownLoadAssetBundle,
         [](StageDone done) { AssetBundleMgr::Instance().DownLoad()->Run(std::move(done)); }},
        {eGameStep::LoadAssetBundle,
         [](StageDone done) { AssetBundleMgr::Instance().ABLoader()->Run(std::move(done)); }},
        {eGameStep::AppDomainInital,
         [](StageDone done) {
             AppDomainMgr::Instance().AndroidLoadHotLogicAssembly(std::move(done));
         }},
    };
    // The logic's step starts in the first frame that has what the prefetch reads.
    services.ready = {
        {eGameStep::AppDomainInital, [] { return AppDomainMgr::Instance().LogicReady(); }},
    };
    scene.CreateObject("Main")->AddComponent<Main>(std::move(services));
    // The SDK dispatcher asks the platform SDK to start as it is created; off Android it only
    // logs every request (the boot's tracking records among them).
    scene.CreateObject("SDKMgr")->AddComponent<SDKMgr>();
    // The loading screen, from the package's template or the built-in one.
    LoadingUI::Create(scene);
}

int RunBoot(const RunOptions& options) {
    // A closed terminal, Ctrl-C and SIGTERM end the run alike, between two frames; taken before
    // any thread starts (the engine's, the Java VM's, Mono's), so that all of them block the
    // signals and only the frame loop below sees them.
    StopSignals stopSignals;
    if (auto problem = PackageProblem(options.packageDir)) {
        std::fprintf(stderr, "hotboot run: %s\n", problem->c_str());
        return 2;
    }
    std::error_code error;
    std::filesystem::create_directories(options.dataDir, error);
    if (error) {
        std::fprintf(stderr,
                     "hotboot run: cannot create the data folder %s: %s; give --data a folder "
                     "that can be created and written\n",
                     options.dataDir.c_str(), error.message().c_str());
        return 2;
    }

    const RunAudience audience = ChooseAudience(options.noTty, isatty(STDERR_FILENO) == 1);
    const bool forPerson = audience == RunAudience::Person;
    PersonLines personLines;
    auto tell = [&personLines](const std::string& line) { personLines.Write(line); };
    std::optional<PersonReport> report;
    if (forPerson) report.emplace(tell);

    // A person reads the report and the errors; everything else goes to --log. A log reader
    // gets every line, in the file or on standard error.
    std::vector<std::shared_ptr<Engine::LogSink>> sinks;
    try {
        if (options.logFile)
            sinks.push_back(std::make_shared<Engine::FileLogSink>(*options.logFile));
        else if (!forPerson)
            sinks.push_back(std::make_shared<Engine::StderrLogSink>());
    } catch (const std::exception& ex) {
        std::fprintf(stderr, "hotboot run: %s\n", ex.what());
        return 2;
    }
    if (report) sinks.push_back(report->ErrorSink());
    // Until the end of this call, whichever way it returns.
    std::vector<Engine::Subscription> sinksAdded;
    for (const auto& sink : sinks) sinksAdded.push_back(Engine::Log::AddSink(sink));
    // Error lines reach standard error through a sink unless the log goes to a file only.
    const bool errorsOnStderr = forPerson || !options.logFile;
    auto fail = [&](const std::string& message) {
        Engine::Log::Error(message);
        if (!errorsOnStderr) tell(message);
    };
    const std::string whereLog = options.logFile
                                     ? "the last stage's lines are in " + options.logFile->string()
                                 : forPerson ? "run again with --log FILE to keep the full log"
                                             : "the last stage's lines are above";
    if (forPerson)
        tell("hotboot run: package " + options.packageDir.string() + ", data " +
             options.dataDir.string() +
             (options.logFile ? "; the full log goes to " + options.logFile->string() : ""));
    if (forPerson && !options.startAt && options.platform == Engine::RuntimePlatform::Desktop)
        tell(
            "hotboot run: on the desktop no platform SDK starts the boot, so it stays idle; "
            "give --start-at GetServerConfig to enter it");

    if (options.caBundle && !std::filesystem::is_regular_file(*options.caBundle)) {
        fail("hotboot run: --ca-bundle " + options.caBundle->string() +
             " is not a file; give a file of PEM certificates");
        return 2;
    }
    Engine::RuntimeSettings runtimeSettings{.platform = {.platform = options.platform,
                                                         .dataDir = options.dataDir,
                                                         .packageDir = options.packageDir},
                                            .realClock = true};
    if (options.caBundle) runtimeSettings.caBundle = options.caBundle->string();
    if (options.textLimit) runtimeSettings.textAnswerLimit = *options.textLimit;
    if (options.archiveLimit) runtimeSettings.archiveLimit = *options.archiveLimit;
    if (options.objectLimit) runtimeSettings.objectLimit = *options.objectLimit;
    Engine::Runtime runtime(std::move(runtimeSettings));
    if (options.inFlight)
        Downloader::DownLoadManager::Instance().Settings.maxInFlight = *options.inFlight;
    Engine::Log::Info("hotboot run: platform " + std::string(Engine::ToString(options.platform)) +
                      ", data " + runtime.platform().DataPath() + ", package " +
                      runtime.platform().PackagePath());
    // On the android platform the SDK bridge calls an activity in a Java VM, as on a device: the
    // dev activity answers like one, or the studio's own class. It must be there before the
    // first scene, whose SDK dispatcher asks the activity to start the SDK at once.
    std::optional<Platform::And::AndroidSession> android;
    if (options.platform == Engine::RuntimePlatform::Android) {
        try {
            Platform::And::AndroidSessionSettings settings;
            if (options.activityClass) settings.activityClass = *options.activityClass;
            if (options.classPath) settings.classPath = *options.classPath;
            if (const char* record = std::getenv("HOTBOOT_DEV_RECORD"); record && *record)
                settings.vmOptions.push_back(std::string("-Dhotboot.dev.record=") + record);
            android.emplace(runtime, std::move(settings));
        } catch (const std::exception& ex) {
            fail(std::string("hotboot run: the android platform did not start: ") + ex.what());
            return 2;
        }
    }
    Downloader::AppDomainMgr::SetRuntimeSettings(
        {.mode = options.interpreter ? Engine::ManagedMode::Interpreter : Engine::ManagedMode::Jit,
         .frameworkRoot = options.interpreter ? InterpreterFramework() : std::string()});
    // Every boot reads the configuration and manifests from the server, writes in the background
    // and opens archives: the transport, the file and archive workers and the background thread
    // are made now, before the first frame, not in the frame that first needs each.
    runtime.Prepare<Engine::HttpService, Engine::FileFetcher, Engine::ContentArchives,
                    Engine::Preferences>();
    BuildFirstScene(runtime.scene());

    UntilWatch::target = options.until;
    UntilWatch::raised = false;
    UntilWatch::passedBy.reset();
    // Until the end of this call, whichever way it returns.
    Engine::Subscription watchSteps =
        Downloader::ActionMain::OnChangeGameStep.Subscribe(&UntilWatch::OnStep);
    Engine::Subscription watchForcedUpdate =
        Downloader::ActionMain::OnForcedUpdating.Subscribe(&UntilWatch::OnForcedUpdating);

    // A person at a terminal watches the loading screen drawn there while the boot runs; the
    // report's lines wait under it and are written out when it ends.
    std::optional<TerminalScreen> screen;
    if (forPerson) {
        personLines.Hold();
        screen.emplace(STDERR_FILENO, STDIN_FILENO);
    }

    Engine::RealTimeRunner runner(runtime);
    int stoppedBy = 0;

    uint64_t frames = 0;
    enum class Limit { None, Frames, Seconds } ranOut = Limit::None;
    std::optional<uint64_t> stopAfterFrame;
    bool startRaised = false;
    const double startTime = runtime.time().RealtimeSinceStartup();
    runner.Run([&] {
        frames = runtime.time().FrameCount();
        if ((stoppedBy = stopSignals.Take()) != 0) return false;
        if (screen) {
            for (TerminalScreen::Key key : screen->TakeKeys()) PressKey(runtime.scene(), key);
            screen->Frame([&] { return ReadScreen(runtime.scene(), personLines); });
        }
        if (frames >= 1 && options.startAt && !startRaised) {
            // After the first frame Main has subscribed; the step is acted on next tick.
            startRaised = true;
            Downloader::ActionMain::OnChangeGameStep.Raise(*options.startAt);
        }
        if (UntilWatch::passedBy) return false;
        if (UntilWatch::raised && !stopAfterFrame) stopAfterFrame = frames + 1;
        if (stopAfterFrame && frames >= *stopAfterFrame) return false;
        if (options.frames && frames >= static_cast<uint64_t>(*options.frames)) {
            ranOut = Limit::Frames;
            return false;
        }
        if (options.seconds &&
            runtime.time().RealtimeSinceStartup() - startTime >= *options.seconds) {
            ranOut = Limit::Seconds;
            return false;
        }
        return true;
    });
    screen.reset();  // the terminal as it was
    personLines.Release();

    const double ranSeconds = runtime.time().RealtimeSinceStartup() - startTime;
    runtime.Quit();
    watchSteps.Reset();
    watchForcedUpdate.Reset();
    report.reset();

    std::string at = "unknown";
    if (auto* main = runtime.scene().Find("Main"))
        if (auto* driver = main->GetComponent<Downloader::Main>())
            at = Downloader::ToLogText(driver->curGameStep());
    Engine::Log::Info("hotboot run: stopped after " + std::to_string(frames) + " frames at step " +
                      at);
    const auto times = runner.Times();
    char line[160];
    std::snprintf(line, sizeof line,
                  "hotboot run: main-thread time per frame: p50 %.3f ms, p99 %.3f ms, max %.3f ms",
                  times.p50Ms, times.p99Ms, times.maxMs);
    Engine::Log::Info(line);

    if (stoppedBy != 0) {
        // The status of Ctrl-C, whichever of the stop signals it was.
        std::fprintf(stderr, "hotboot run: %s after %llu frames at step %s\n",
                     StopSignals::Describe(stoppedBy), static_cast<unsigned long long>(frames),
                     at.c_str());
        return 130;
    }
    if (options.until && UntilWatch::passedBy) {
        const std::string until = Downloader::ToLogText(*options.until);
        std::string why;
        if (*options.until == eGameStep::DownLoadAssetBundle &&
            *UntilWatch::passedBy == eGameStep::LoadAssetBundle)
            why =
                " (nothing was to download: the data folder already holds every archive of the "
                "remote manifest)";
        fail("hotboot run: the boot went on past " + until + " without it: it raised " +
             Downloader::ToLogText(*UntilWatch::passedBy) + why +
             "; give --until a step this boot goes through");
        return 1;
    }
    if (options.until && !UntilWatch::raised) {
        const std::string limit = ranOut == Limit::Seconds
                                      ? SecondsText(*options.seconds) + " seconds"
                                      : std::to_string(frames) + " frames";
        fail("hotboot run: the boot did not reach " + Downloader::ToLogText(*options.until) +
             " within " + limit + "; it stopped at step " + at + "; " + whereLog);
        return 1;
    }
    if (forPerson) {
        char took[32];
        std::snprintf(took, sizeof took, "%.2f s", ranSeconds);
        tell("hotboot run: " +
             (options.until ? "reached " + Downloader::ToLogText(*options.until) + ", "
                            : std::string()) +
             "stopped after " + took + " (" + std::to_string(frames) + " frames) at step " + at);
    }
    return 0;
}

}  // namespace App
