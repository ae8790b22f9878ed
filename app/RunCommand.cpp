#include "app/RunCommand.h"

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "boot/ActionMain.h"
#include "boot/Define.h"
#include "boot/EnumText.h"
#include "boot/Main.h"
#include "boot/TimerMgr.h"
#include "engine/FrameLoop.h"
#include "engine/GameObject.h"
#include "engine/Log.h"
#include "engine/Runtime.h"
#include "net/NetControl.h"
#include "pipeline/AssetBundleMgr.h"

namespace App {

using Downloader::eGameStep;

namespace {

std::atomic<Engine::RealTimeRunner*> g_runner{nullptr};
std::atomic<bool> g_interrupted{false};

void OnSignal(int) {
    g_interrupted.store(true);
    if (auto* runner = g_runner.load()) runner->Stop();
}

// Watches the step event for --until, and says in the log when a forced update stops the boot
// (the loading screen's dialog is what a player sees; the log is what a developer reads).
struct UntilWatch {
    static inline std::optional<eGameStep> target;
    static inline bool raised = false;
    static void OnStep(eGameStep step) {
        if (target && step == *target) raised = true;
    }
    static void OnForcedUpdating() {
        Engine::Log::Info(
            "hotboot run: the server configuration's updateList names this package's version " +
            Downloader::Define::VersionUpdateAnd + ": a forced update; the boot goes no further");
    }
};

}  // namespace

void BuildFirstScene(Engine::Scene& scene) {
    using namespace Downloader;
    Main::Services services;
    services.initialisers = {
        [] { AssetBundleMgr::Instance().Initial(); },
        [] { NetControl::Instance().Initial(); },
    };
    services.stages = {
        {eGameStep::CopyStreamFile, [] { AssetBundleMgr::Instance().LocalCopy()->Run(); }},
        {eGameStep::GetServerConfig,
         [] { TimerMgr::Run(AssetBundleMgr::Instance().ServerConfig()->ReadServerConfig()); }},
        {eGameStep::CompareMd5Config, [] { AssetBundleMgr::Instance().Md5Config()->Run(); }},
        {eGameStep::DownLoadAssetBundle, [] { AssetBundleMgr::Instance().DownLoad()->Run(); }},
        {eGameStep::LoadAssetBundle, [] { AssetBundleMgr::Instance().ABLoader()->Run(); }},
    };
    scene.CreateObject("Main")->AddComponent<Main>(std::move(services));
}

int RunBoot(const RunOptions& options) {
    std::error_code error;
    std::filesystem::create_directories(options.dataDir, error);
    if (error) {
        std::fprintf(stderr, "hotboot run: cannot create the data folder %s: %s\n",
                     options.dataDir.c_str(), error.message().c_str());
        return 2;
    }

    std::shared_ptr<Engine::LogSink> sink;
    try {
        if (options.logFile)
            sink = std::make_shared<Engine::FileLogSink>(*options.logFile);
        else
            sink = std::make_shared<Engine::StderrLogSink>();
    } catch (const std::exception& ex) {
        std::fprintf(stderr, "hotboot run: %s\n", ex.what());
        return 2;
    }
    const Engine::Subscription sinkAdded = Engine::Log::AddSink(sink);

    Engine::Runtime runtime({.platform = {.platform = options.platform,
                                          .dataDir = options.dataDir,
                                          .packageDir = options.packageDir},
                             .realClock = true});
    Engine::Log::Info("hotboot run: platform " + std::string(Engine::ToString(options.platform)) +
                      ", data " + runtime.platform().DataPath() + ", package " +
                      runtime.platform().PackagePath());
    BuildFirstScene(runtime.scene());

    UntilWatch::target = options.until;
    UntilWatch::raised = false;
    // Until the end of this call, whichever way it returns.
    Engine::Subscription watchSteps =
        Downloader::ActionMain::OnChangeGameStep.Subscribe(&UntilWatch::OnStep);
    Engine::Subscription watchForcedUpdate =
        Downloader::ActionMain::OnForcedUpdating.Subscribe(&UntilWatch::OnForcedUpdating);

    Engine::RealTimeRunner runner(runtime);
    g_runner.store(&runner);
    g_interrupted.store(false);
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);

    uint64_t frames = 0;
    std::optional<uint64_t> stopAfterFrame;
    bool startRaised = false;
    const double startTime = runtime.time().RealtimeSinceStartup();
    runner.Run([&] {
        frames = runtime.time().FrameCount();
        if (frames >= 1 && options.startAt && !startRaised) {
            // After the first frame Main has subscribed; the step is acted on next tick.
            startRaised = true;
            Downloader::ActionMain::OnChangeGameStep.Raise(*options.startAt);
        }
        if (UntilWatch::raised && !stopAfterFrame) stopAfterFrame = frames + 1;
        if (stopAfterFrame && frames >= *stopAfterFrame) return false;
        if (options.frames && frames >= static_cast<uint64_t>(*options.frames)) {
            return false;
        }
        if (options.seconds &&
            runtime.time().RealtimeSinceStartup() - startTime >= *options.seconds) {
            return false;
        }
        return true;
    });
    g_runner.store(nullptr);
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);

    runtime.Quit();
    watchSteps.Reset();
    watchForcedUpdate.Reset();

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

    if (g_interrupted.load()) {
        std::fprintf(stderr, "hotboot run: interrupted after %llu frames at step %s\n",
                     static_cast<unsigned long long>(frames), at.c_str());
        return 130;
    }
    if (options.until && !UntilWatch::raised) {
        std::string message = "hotboot run: the boot did not reach " +
                              Downloader::ToLogText(*options.until) + " within the limit (" +
                              std::to_string(frames) + " frames); it stopped at step " + at +
                              ". See the log for the last stage's lines.";
        Engine::Log::Error(message);
        std::fprintf(stderr, "%s\n", message.c_str());
        return 1;
    }
    return 0;
}

}  // namespace App
