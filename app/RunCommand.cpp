#include "app/RunCommand.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <system_error>

#include "BuildPaths.h"  // the build folder's paths (cmake/BuildPaths.cmake)
#include "app/PersonReport.h"
#include "app/StopSignals.h"
#include "app/TerminalScreen.h"
#include "audio/AudioMgr.h"
#include "boot/ActionMain.h"
#include "boot/Define.h"
#include "boot/EnumText.h"
#include "boot/Main.h"
#include "boot/TimerMgr.h"
#include "engine/audio/AudioOutput.h"
#include "engine/core/Log.h"
#include "engine/io/ContentArchive.h"
#include "engine/io/FileFetch.h"
#include "engine/io/HttpService.h"
#include "engine/io/Preferences.h"
#include "engine/render/UiWindow.h"
#include "engine/runtime/RealTimeRunner.h"
#include "engine/runtime/Runtime.h"
#include "engine/scene/GameObject.h"
#include "engine/ui/Button.h"
#include "engine/ui/UiTemplateComponents.h"
#include "loading/LoadingUI.h"
#include "net/NetControl.h"
#include "pipeline/AssetBundleCopyLocal.h"
#include "pipeline/AssetBundleMgr.h"
#include "pipeline/DownLoadManager.h"
#include "scripthost/AppDomainMgr.h"
#include "scripthost/LogicPrefetch.h"
#include "sdkbridge/AndroidSession.h"
#include "sdkbridge/SDKMgr.h"

namespace App {

using Downloader::eGameStep;

namespace {

// The lines a person reads (the report's and the command's own): straight to standard error, or,
// while the terminal screen is up, kept for it (the last few show under it) and written out when
// it ends, so that the terminal holds the whole account of the run afterwards. Any thread (the
// report's log sink is called from any).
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
// forced-update dialog's confirm button, the error dialog's Retry, the size question's Yes and
// No.
void PressKey(Engine::Scene& scene, TerminalScreen::Key key) {
    using Downloader::LoadingUI;
    Engine::GameObject* root = scene.Find("LoadingUI");
    auto* loading = root ? root->GetComponent<LoadingUI>() : nullptr;
    if (!loading) return;
    std::string_view path = LoadingUI::PathBtnFUSure;
    if (key == TerminalScreen::Key::TogglePanel)
        path =
            loading->View().panelOpen ? LoadingUI::PathBtn_slts_close : LoadingUI::PathBtnSLTS_Icon;
    if (key == TerminalScreen::Key::Retry) {
        if (!loading->View().errorShown) return;
        path = LoadingUI::PathBtnRetry;
    }
    if (key == TerminalScreen::Key::Yes || key == TerminalScreen::Key::No) {
        if (!loading->View().askShown) return;
        path = key == TerminalScreen::Key::Yes ? LoadingUI::PathBtnAskYes : LoadingUI::PathBtnAskNo;
    }
    if (Engine::GameObject* object = root->FindChild(path))
        if (auto* button = object->GetComponent<Engine::Button>()) button->Click();
}

// Watches the step event for --until, and says in the log when a forced update stops the boot
// (the loading screen's dialog is what a player sees; the log is what a developer reads).
// Steps follow the boot's road in the order of their values, so a raised step above the target
// before the target itself means the boot went on past it (DownLoadAssetBundle is skipped when
// nothing is to download): waiting for it would be waiting in vain. Watches from its creation
// until Stop or its end; what it saw stays. Main thread.
class UntilWatch {
public:
    explicit UntilWatch(std::optional<eGameStep> target) : _target(target) {
        _onStep = Downloader::ActionMain::OnChangeGameStep.Subscribe(this, &UntilWatch::OnStep);
        _onForcedUpdating =
            Downloader::ActionMain::OnForcedUpdating.Subscribe(this, &UntilWatch::OnForcedUpdating);
    }
    UntilWatch(const UntilWatch&) = delete;
    UntilWatch& operator=(const UntilWatch&) = delete;

    void Stop() {
        _onStep.Reset();
        _onForcedUpdating.Reset();
    }
    // The target was raised.
    bool raised() const { return _raised; }
    // The step above the target that was raised before it, if one was.
    const std::optional<eGameStep>& passedBy() const { return _passedBy; }

private:
    void OnStep(eGameStep step) {
        if (_target && step == *_target) _raised = true;
        if (_target && !_raised && !_passedBy && step > *_target) _passedBy = step;
    }
    void OnForcedUpdating() {
        Engine::Log::Info(
            "hotboot run: the server configuration's updateList names this package's version " +
            Downloader::Define::VersionUpdateAnd + ": a forced update; the boot goes no further");
    }

    std::optional<eGameStep> _target;
    bool _raised = false;
    std::optional<eGameStep> _passedBy;
    Engine::Subscription _onStep;
    Engine::Subscription _onForcedUpdating;
};

// The pace of the frames while the boot walks its road: early frames (RealTimeRunner), so that
// each read the boot waits for is taken as soon as it is there instead of at the next frame of
// the steady rate, from the start until the game loop; off during the download (whose hand-over
// is measured out per frame of the steady rate, and whose bars are seen moving for seconds) and
// once the boot goes no further (a forced update) or the logic runs the game, whose frames keep
// the steady rate. Main thread.
class BootPace {
public:
    // The least gap between two frames' starts while early frames are on: well above a frame's
    // own work at boot (a tenth of a millisecond), so that a stream of small hand-overs cannot
    // turn into a busy loop.
    static constexpr std::chrono::microseconds EarlyGap{1000};

    explicit BootPace(Engine::RealTimeRunner& runner) : _runner(runner) {
        _runner.SetEarlyFrames(EarlyGap);
        _onStep = Downloader::ActionMain::OnChangeGameStep.Subscribe(this, &BootPace::OnStep);
        _onForcedUpdating =
            Downloader::ActionMain::OnForcedUpdating.Subscribe(this, &BootPace::OnForcedUpdating);
    }
    BootPace(const BootPace&) = delete;
    BootPace& operator=(const BootPace&) = delete;

private:
    void OnStep(eGameStep step) {
        switch (step) {
            case eGameStep::DownLoadAssetBundle:
            case eGameStep::GamingLoop:
                _runner.SetEarlyFrames(std::nullopt);
                break;
            case eGameStep::LoadAssetBundle:
                _runner.SetEarlyFrames(EarlyGap);
                break;
            default:
                break;
        }
    }
    void OnForcedUpdating() { _runner.SetEarlyFrames(std::nullopt); }

    Engine::RealTimeRunner& _runner;
    Engine::Subscription _onStep;
    Engine::Subscription _onForcedUpdating;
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
#ifdef HOTBOOT_HAS_MANAGED_INTERPRETER
    return BuildPaths::ManagedInterpreterRoot;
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

void BuildFirstScene(Engine::Scene& scene, Downloader::LogicPrefetch& logic) {
    using namespace Downloader;
    // Templates from the archives carry the engine's UI components.
    Engine::RegisterUiTemplateComponents();
    Main::Services services;
    services.initialisers = {
        [] { AssetBundleMgr::Instance().Initial(); },
        // The release keys are read while the platform starts, not on the first read's path.
        [] { AssetBundleMgr::Instance().Releases()->ReadAhead(); },
        [] { NetControl::Instance().Initial(); },
        [] { AudioMgr::Instance().Initial(); },
        // The logic's object and its archive's digest are read as the archive "dll" opens.
        [&logic] { logic.Start(); },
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
         [&logic](const StageDone& done) {
             AppDomainMgr::Instance().AndroidLoadHotLogicAssembly(logic, done);
         }},
    };
    // The logic's step starts in the first frame that has what the prefetch reads.
    services.ready = {
        {eGameStep::AppDomainInital, [&logic] { return logic.Ready(); }},
    };
    scene.CreateObject("Main")->AddComponent<Main>(std::move(services));
    // The SDK dispatcher asks the platform SDK to start as it is created; off Android it only
    // logs every request (the boot's tracking records among them). The platform's first start
    // ends None: the road enters at the first-run copy when the package holds content that has
    // not been copied yet, else at the server configuration.
    scene.CreateObject("SDKMgr")->AddComponent<SDKMgr>([](eStageOutcome outcome) {
        const AssetBundleCopyLocal* copy = AssetBundleMgr::Instance().LocalCopy();
        if (outcome == eStageOutcome::Done && copy && copy->HasWorkToDo())
            outcome = eStageOutcome::PackagedContent;
        Main::Finish(eGameStep::None, outcome);
    });
    // The loading screen, from the package's template or the built-in one.
    LoadingUI::Create(scene);
}

namespace {

// The exit status of a run whose set-up failed (the step that failed has said why).
constexpr int SetUpFailed = 2;
// The exit status of a run whose player declined the update (the size question's No).
constexpr int Declined = 3;

// One `hotboot run`, in the steps it takes. A step that returns false has failed the set-up and
// written why. The members are declared in the order the steps make them, so that whichever step
// ends the run, they end in the reverse order: the boot's watchers and the Java VM before the
// runtime, the runtime before the log sinks, the stop signals last. Main thread.
class BootRun {
public:
    explicit BootRun(const RunOptions& options) : _options(options) {}
    BootRun(const BootRun&) = delete;
    BootRun& operator=(const BootRun&) = delete;

    // The package folder must be one that publish wrote; the data folder is made when missing.
    bool PrepareFolders() {
        if (auto problem = PackageProblem(_options.packageDir)) {
            std::fprintf(stderr, "hotboot run: %s\n", problem->c_str());
            return false;
        }
        std::error_code error;
        std::filesystem::create_directories(_options.dataDir, error);
        if (error) {
            std::fprintf(stderr,
                         "hotboot run: cannot create the data folder %s: %s; give --data a "
                         "folder that can be created and written\n",
                         _options.dataDir.c_str(), error.message().c_str());
            return false;
        }
        if (_options.logic && !std::filesystem::is_regular_file(*_options.logic, error)) {
            std::fprintf(stderr,
                         "hotboot run: --logic %s is not a file; give the path of the Logic.dll "
                         "you built (mcs -debug -target:library -out:Logic.dll "
                         "-r:Hotboot.dll *.cs)\n",
                         _options.logic->c_str());
            return false;
        }
        return true;
    }

    // Who reads this run (a person at a terminal or a log reader), and where the lines go.
    bool OpenLogAndReport() {
        const RunAudience audience = ChooseAudience(_options.noTty, isatty(STDERR_FILENO) == 1);
        _forPerson = audience == RunAudience::Person;
        if (_forPerson) _report.emplace([this](const std::string& line) { Tell(line); });

        // The file keeps every line. A person reads the report and the lines of the chosen level
        // (warnings and errors by default). A log reader gets the lines of the chosen level on
        // standard error: every line by default, none beside a file unless a level is chosen.
        // Each sink stays until the end of the run, whichever step ends it.
        try {
            if (_options.logFile)
                _sinksAdded.push_back(
                    Engine::Log::AddSink(std::make_shared<Engine::FileLogSink>(*_options.logFile)));
        } catch (const std::exception& ex) {
            std::fprintf(stderr, "hotboot run: %s\n", ex.what());
            return false;
        }
        if (_report)
            _sinksAdded.push_back(Engine::Log::AddSink(
                _report->LogLines(), _options.logLevel.value_or(Engine::LogLevel::Warn)));
        else if (!_options.logFile || _options.logLevel)
            _sinksAdded.push_back(
                Engine::Log::AddSink(std::make_shared<Engine::StderrLogSink>(),
                                     _options.logLevel.value_or(Engine::LogLevel::Debug)));
        // Error lines reach standard error through a sink unless the log goes to a file only.
        _errorsOnStderr = _forPerson || !_options.logFile || _options.logLevel;
        _whereLog = _options.logFile ? "the last stage's lines are in " + _options.logFile->string()
                    : _forPerson     ? "run again with --log FILE to keep the full log"
                                     : "the last stage's lines are above";
        if (_forPerson)
            Tell("hotboot run: package " + _options.packageDir.string() + ", data " +
                 _options.dataDir.string() +
                 (_options.logFile ? "; the full log goes to " + _options.logFile->string() : ""));
        if (_forPerson && !_options.startAt &&
            _options.platform == Engine::RuntimePlatform::Desktop)
            Tell(
                "hotboot run: on the desktop no platform SDK starts the boot, so it stays idle; "
                "give --start-at GetServerConfig to enter it");
        return true;
    }

    // The runtime on the real clock, with the limits the options give.
    bool StartRuntime() {
        if (_options.caBundle && !std::filesystem::is_regular_file(*_options.caBundle)) {
            Fail("hotboot run: --ca-bundle " + _options.caBundle->string() +
                 " is not a file; give a file of PEM certificates");
            return false;
        }
        Engine::RuntimeSettings runtimeSettings{
            .platform = {.platform = _options.platform,
                         .dataDir = _options.dataDir,
                         .packageDir = _options.packageDir,
                         .extraLinkSchemes = _options.linkSchemes},
            .realClock = true};
        if (_options.caBundle) runtimeSettings.caBundle = _options.caBundle->string();
        if (_options.textLimit) runtimeSettings.textAnswerLimit = *_options.textLimit;
        if (_options.archiveLimit) runtimeSettings.archiveLimit = *_options.archiveLimit;
        if (_options.objectLimit) runtimeSettings.objectLimit = *_options.objectLimit;
        Engine::Runtime& runtime = _runtime.emplace(std::move(runtimeSettings));
        if (_options.language) runtime.platform().ChooseLanguage(*_options.language);
        if (_options.inFlight)
            Downloader::DownLoadManager::Instance().Settings.maxInFlight = *_options.inFlight;
        Engine::Log::Info("hotboot run: platform " +
                          std::string(Engine::ToString(_options.platform)) + ", data " +
                          runtime.platform().DataPath() + ", package " +
                          runtime.platform().PackagePath());
        return true;
    }

    // On the android platform the SDK bridge calls an activity in a Java VM, as on a device: the
    // dev activity answers like one, or the studio's own class. It must be there before the
    // first scene, whose SDK dispatcher asks the activity to start the SDK at once.
    bool StartAndroidSession() {
        if (_options.platform != Engine::RuntimePlatform::Android) return true;
        try {
            Platform::And::AndroidSessionSettings settings;
            if (_options.activityClass) settings.activityClass = *_options.activityClass;
            if (_options.classPath) settings.classPath = *_options.classPath;
            if (const char* record = std::getenv("HOTBOOT_DEV_RECORD"); record && *record)
                settings.vmOptions.push_back(std::string("-Dhotboot.dev.record=") + record);
            _android.emplace(*_runtime, std::move(settings));
        } catch (const std::exception& ex) {
            Fail(std::string("hotboot run: the android platform did not start: ") + ex.what());
            return false;
        }
        return true;
    }

    // The managed runtime, the services every boot uses, the first scene and the watchers of
    // the boot's steps.
    void WireBoot() {
        Downloader::AppDomainMgr::SetRuntimeSettings(
            {.mode =
                 _options.interpreter ? Engine::ManagedMode::Interpreter : Engine::ManagedMode::Jit,
             .frameworkRoot = _options.interpreter ? InterpreterFramework() : std::string()});
        // Every boot reads the configuration and manifests from the server, writes in the
        // background and opens archives: the transport, the file and archive workers and the
        // background thread are made now, before the first frame, not in the frame that first
        // needs each.
        _runtime->Prepare<Engine::HttpService, Engine::FileFetcher, Engine::ContentArchives,
                          Engine::Preferences>();
        // The sound device, before the first frame: the audio sources play through it, or, where
        // there is none, keep their state on game time (its line says so once).
        _runtime->Service<Engine::AudioOutput>().Open();
        if (_options.logic) UseLocalLogic(*_options.logic);
        BuildFirstScene(_runtime->scene(), _logic);
        // Until the end of the frames, or of the run, whichever step ends it.
        _untilWatch.emplace(_options.until);
    }

    // With --window, the window that draws the scene's UI; it fails the set-up (exit 2) when
    // no window can be opened.
    bool OpenWindow() {
        if (!_options.window) return true;
        try {
            _window.emplace(Engine::UiWindow::Settings{.title = "hotboot",
                                                       .width = _options.windowWidth,
                                                       .height = _options.windowHeight,
                                                       .fontFolder = _options.packageDir});
        } catch (const Engine::WindowError& error) {
            Fail(std::string("hotboot run: --window: ") + error.what());
            return false;
        }
        return true;
    }

    // Frames on the real clock until a stop signal, --until, --frames or --seconds ends them;
    // then the runtime quits and the boot's watchers and the report end.
    void RunFrames(StopSignals& stopSignals) {
        Engine::Runtime& runtime = *_runtime;
        // A person at a terminal watches the loading screen drawn there while the boot runs; the
        // report's lines wait under it and are written out when it ends.
        if (_forPerson) {
            _personLines.Hold();
            _screen.emplace(STDERR_FILENO, STDIN_FILENO);
        }

        Engine::RealTimeRunner& runner = _runner.emplace(runtime);
        const BootPace pace(runner);
        std::optional<uint64_t> stopAfterFrame;
        bool startRaised = false;
        const double startTime = runtime.time().RealtimeSinceStartup();
        runner.Run([&] {
            _frames = runtime.time().FrameCount();
            if ((_stoppedBy = stopSignals.Take()) != 0) return false;
            // The player said No to the update: the boot rests, and the run ends as a stopped
            // one does, with a status of its own.
            if (const auto* manager = Downloader::DownLoadManager::Existing();
                manager && manager->Declined()) {
                _declined = true;
                return false;
            }
            if (_window) {
                // Between two frames, so after the last frame's work: at most one drawing a
                // frame, and none when nothing visible changed.
                if (_window->PollEvents().closeRequested) {
                    _windowClosed = true;
                    return false;
                }
                _window->Draw(runtime.scene());
            }
            if (_screen) {
                for (TerminalScreen::Key key : _screen->TakeKeys()) PressKey(runtime.scene(), key);
                _screen->Frame([&] { return ReadScreen(runtime.scene(), _personLines); });
            }
            if (_frames >= 1 && _options.startAt && !startRaised) {
                // After the first frame Main has subscribed; the step is acted on next tick.
                startRaised = true;
                Downloader::ActionMain::OnChangeGameStep.Raise(*_options.startAt);
            }
            if (_untilWatch->passedBy()) return false;
            if (_untilWatch->raised() && !stopAfterFrame) stopAfterFrame = _frames + 1;
            if (stopAfterFrame && _frames >= *stopAfterFrame) return false;
            if (_options.frames && _frames >= static_cast<uint64_t>(*_options.frames)) {
                _ranOut = Limit::Frames;
                return false;
            }
            if (_options.seconds &&
                runtime.time().RealtimeSinceStartup() - startTime >= *_options.seconds) {
                _ranOut = Limit::Seconds;
                return false;
            }
            return true;
        });
        _screen.reset();  // the terminal as it was
        _window.reset();
        _personLines.Release();

        _ranSeconds = runtime.time().RealtimeSinceStartup() - startTime;
        runtime.Quit();
        _untilWatch->Stop();
        _report.reset();
    }

    // Logs how far the boot got and how long its frames took, tells the reader why the run
    // ended, and returns the exit status.
    int Report() {
        std::string at = "unknown";
        if (auto* main = _runtime->scene().Find("Main"))
            if (auto* driver = main->GetComponent<Downloader::Main>())
                at = Downloader::ToLogText(driver->curGameStep());
        Engine::Log::Info("hotboot run: stopped after " + std::to_string(_frames) +
                          " frames at step " + at);
        const auto times = _runner->Times();
        char line[160];
        std::snprintf(
            line, sizeof line,
            "hotboot run: main-thread time per frame: p50 %.3f ms, p99 %.3f ms, max %.3f ms",
            times.p50Ms, times.p99Ms, times.maxMs);
        Engine::Log::Info(line);

        if (_stoppedBy != 0 || _windowClosed) {
            // The status of Ctrl-C, whichever of the stop signals it was, or the window's close
            // button.
            std::fprintf(
                stderr, "hotboot run: %s after %llu frames at step %s\n",
                _windowClosed ? "the window was closed" : StopSignals::Describe(_stoppedBy),
                static_cast<unsigned long long>(_frames), at.c_str());
            return 130;
        }
        if (_declined) {
            const std::string why =
                "hotboot run: the player declined the update, so nothing "
                "of it was fetched; the boot rested at step " +
                at + " after " + std::to_string(_frames) + " frames";
            Engine::Log::Info(why);
            if (_forPerson) Tell(why);
            return Declined;
        }
        const std::optional<eGameStep>& passedBy = _untilWatch->passedBy();
        if (_options.until && passedBy) {
            const std::string until = Downloader::ToLogText(*_options.until);
            std::string why;
            if (*_options.until == eGameStep::DownLoadAssetBundle &&
                *passedBy == eGameStep::LoadAssetBundle)
                why =
                    " (nothing was to download: the data folder already holds every archive of "
                    "the remote manifest)";
            Fail("hotboot run: the boot went on past " + until + " without it: it raised " +
                 Downloader::ToLogText(*passedBy) + why +
                 "; give --until a step this boot goes through");
            return 1;
        }
        if (_options.until && !_untilWatch->raised()) {
            const std::string limit = _ranOut == Limit::Seconds
                                          ? SecondsText(*_options.seconds) + " seconds"
                                          : std::to_string(_frames) + " frames";
            Fail("hotboot run: the boot did not reach " + Downloader::ToLogText(*_options.until) +
                 " within " + limit + "; it stopped at step " + at + "; " + _whereLog);
            return 1;
        }
        if (_forPerson) {
            char took[32];
            std::snprintf(took, sizeof took, "%.2f s", _ranSeconds);
            Tell("hotboot run: " +
                 (_options.until ? "reached " + Downloader::ToLogText(*_options.until) + ", "
                                 : std::string()) +
                 "stopped after " + took + " (" + std::to_string(_frames) + " frames) at step " +
                 at);
        }
        return 0;
    }

private:
    enum class Limit { None, Frames, Seconds };

    // The developer's explicit choice, said once: whoever reads the run sees that this logic is
    // not the release's.
    void UseLocalLogic(const std::filesystem::path& dll) {
        _logic.UseLocal(dll);
        const auto symbols = Downloader::LogicPrefetch::LocalSymbols(dll);
        const std::string line =
            "hotboot run: --logic: the game logic is " + dll.string() +
            (symbols ? ", with its symbols " + symbols->string()
                     : " (no Logic.dll.mdb or Logic.pdb beside it, so its stack traces have no "
                       "lines)") +
            ", in place of the archive \"dll\"'s; it is not checked against a manifest or a "
            "signature";
        Engine::Log::Info(line);
        if (_forPerson) Tell(line);
    }

    // A line for the person at the terminal (any thread: the report's log sink calls it).
    void Tell(const std::string& line) { _personLines.Write(line); }
    // An error line, which reaches the person even when the log goes to a file only.
    void Fail(const std::string& message) {
        Engine::Log::Error(message);
        if (!_errorsOnStderr) Tell(message);
    }

    const RunOptions& _options;
    bool _forPerson = false;
    PersonLines _personLines;
    std::optional<PersonReport> _report;
    std::vector<Engine::Subscription> _sinksAdded;
    bool _errorsOnStderr = false;
    std::string _whereLog;
    // Before the runtime: the boot driver in its scene reaches it until the scene ends.
    Downloader::LogicPrefetch _logic;
    std::optional<Engine::Runtime> _runtime;
    std::optional<Platform::And::AndroidSession> _android;
    std::optional<UntilWatch> _untilWatch;
    std::optional<TerminalScreen> _screen;
    std::optional<Engine::UiWindow> _window;
    std::optional<Engine::RealTimeRunner> _runner;
    int _stoppedBy = 0;
    bool _declined = false;  // the player said No to the update
    bool _windowClosed = false;
    uint64_t _frames = 0;
    Limit _ranOut = Limit::None;
    double _ranSeconds = 0;
};

}  // namespace

int RunBoot(const RunOptions& options) {
    // A closed terminal, Ctrl-C and SIGTERM end the run alike, between two frames; taken before
    // any thread starts (the engine's, the Java VM's, Mono's), so that all of them block the
    // signals and only the frame loop sees them. It outlives the run's every other part.
    StopSignals stopSignals;
    BootRun run(options);
    if (!run.PrepareFolders() || !run.OpenLogAndReport() || !run.StartRuntime() ||
        !run.StartAndroidSession() || !run.OpenWindow())
        return SetUpFailed;
    run.WireBoot();
    run.RunFrames(stopSignals);
    return run.Report();
}

}  // namespace App
