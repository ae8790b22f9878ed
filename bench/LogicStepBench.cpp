// The main thread's time in each frame of a boot's logic step with a large logic: the boot
// driver runs from the server configuration to GamingLoop against a loopback content server, a
// frame every 1/60 s, and every frame from the one that opens the archive "dll" to two frames
// after GamingLoop is timed.
//
//   taskset -c 8-13 build/release/bench/hotboot_logic_step_bench prefetch [MB]
//   taskset -c 8-13 build/release/bench/hotboot_logic_step_bench inline [MB]
//
// prefetch: the boot as `hotboot run` wires it (the logic's object and its archive's digest are
//           read off the main thread as "dll" opens; the step starts once they are at hand).
// inline:   without the prefetch and the driver's check, so the step's own call reads and
//           inflates the object and reads and hashes the archive file, as the boot did before.
// MB: the logic's size (default 8): the benchmark logic padded with bytes that deflate about
// 2:1, in the archive "dll". The managed runtime is started before the boot, in both modes, so
// the step's frame shows the load and the entry call, not the runtime's start. One boot per
// process (the runtime starts once per process); the process prints one line per frame and a
// summary.
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "BuildPaths.h"
#include "boot/ActionMain.h"
#include "boot/ActionResource.h"
#include "boot/EnumText.h"
#include "boot/Main.h"
#include "boot/TimerMgr.h"
#include "devserver/ContentServer.h"
#include "engine/authoring/ContentArchiveWriter.h"
#include "engine/core/FileRead.h"
#include "engine/core/Md5.h"
#include "engine/runtime/ManualClock.h"
#include "engine/runtime/Runtime.h"
#include "engine/scene/GameObject.h"
#include "pipeline/AssetBundleMgr.h"
#include "scripthost/AppDomainMgr.h"
#include "scripthost/LogicPrefetch.h"
#include "scripthost/ManagedFace.h"

namespace {

using Clock = std::chrono::steady_clock;
using Downloader::eGameStep;
namespace fs = std::filesystem;

void Write(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
}

// The benchmark logic, padded past its image with bytes that deflate about 2:1.
std::string LargeLogic(size_t bytes) {
    std::string logic =
        Engine::ReadWholeFile(std::string(Bench::BuildPaths::ManagedDir) + "/BenchLogic.dll")
            .bytes();
    std::uint32_t x = 2463534242u;
    while (logic.size() < bytes) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        logic.push_back(static_cast<char>(x % 24));
    }
    return logic;
}

struct Frame {
    double ms = 0;
    std::string events;
};

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode != "prefetch" && mode != "inline") {
        std::fprintf(stderr, "usage: hotboot_logic_step_bench prefetch|inline [MB]\n");
        return 2;
    }
    const bool prefetch = mode == "prefetch";
    const size_t megabytes = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 8;

    const fs::path root =
        fs::temp_directory_path() / ("hotboot-logic-bench-" + std::to_string(::getpid()));
    const fs::path w = root / "W", p = root / "P", release = root / "release";
    fs::create_directories(w / "AssetBundles");
    fs::create_directories(release);
    if (auto error = Engine::WriteContentArchive(w / "AssetBundles" / "dll",
                                                 {{.name = "Logic",
                                                   .type = Engine::ArchiveObjectType::TextAsset,
                                                   .bytes = LargeLogic(megabytes << 20)}})) {
        std::fprintf(stderr, "cannot write the archive: %s\n", error->c_str());
        return 1;
    }
    const std::string digest =
        Engine::Md5::Of(Engine::ReadWholeFile(w / "AssetBundles" / "dll").bytes());
    const std::string manifest =
        R"({"AssetsBundleMD5List":[{"key":"dll","value":")" + digest + R"("}]})";
    const std::string noExternal = R"({"AssetsBundleMD5List":[]})";

    App::ContentServer server({.root = release});
    if (auto error = server.Start()) {
        std::fprintf(stderr, "cannot serve: %s\n", error->message.c_str());
        return 1;
    }
    std::string base = server.baseUrl();
    if (base.ends_with('/')) base.pop_back();
    Write(release / "ServerConfig.json", R"({"version":"v1","resurl":")" + base +
                                             R"(","serverUrl":")" + base +
                                             R"(/api/","productId":"42"})");
    Write(release / "v1" / "MD5" / "MD5Diff.json", manifest);
    Write(release / "v1" / "MD5" / "ExternalMD5Diff.json", noExternal);
    Write(w / "MD5" / "MD5Diff.json", manifest);
    Write(w / "MD5" / "ExternalMD5Diff.json", noExternal);
    Write(p / "cdn_config.json",
          R"({"channelId":"ch7","cdnExtend":"x","cdnUrl":")" + base + R"("})");

    int result = 0;
    {
        // Not started without the prefetch: the step reads and checks the logic itself. Before
        // the runtime, so that it outlives the boot driver that reaches it.
        Downloader::LogicPrefetch logic;
        Engine::Runtime runtime({.platform = {.dataDir = w, .packageDir = p}});
        // The frames' share for work that can wait is measured in real time, as a run's is.
        Engine::ManualClock clock(runtime, Engine::ManualClock::RealTime::Steady);
        Downloader::ManagedFace::Start({});

        using Downloader::AppDomainMgr;
        using Downloader::AssetBundleMgr;
        Downloader::Main::Services services;
        services.initialisers = {[] { AssetBundleMgr::Instance().Initial(); }};
        if (prefetch) services.initialisers.push_back([&logic] { logic.Start(); });
        services.stages = {
            {eGameStep::GetServerConfig,
             [] {
                 Downloader::TimerMgr::Run(
                     AssetBundleMgr::Instance().ServerConfig()->ReadServerConfig());
             }},
            {eGameStep::CompareMd5Config, [] { AssetBundleMgr::Instance().Md5Config()->Run(); }},
            {eGameStep::LoadAssetBundle, [] { AssetBundleMgr::Instance().ABLoader()->Run(); }},
            {eGameStep::AppDomainInital,
             [&logic] { AppDomainMgr::Instance().AndroidLoadHotLogicAssembly(logic); }}};
        if (prefetch)
            services.ready = {{eGameStep::AppDomainInital, [&logic] { return logic.Ready(); }}};

        std::vector<Frame> frames(1);
        bool opened = false, looping = false;
        auto onStep = Downloader::ActionMain::OnChangeGameStep.Subscribe(
            Downloader::HandlerId::Of(&frames, 1), [&](eGameStep step) {
                frames.back().events += " " + Downloader::ToLogText(step);
                looping = looping || step == eGameStep::GamingLoop;
            });
        auto onOpen = Downloader::ActionResource::OnAssetBundleComplete.Subscribe(
            Downloader::HandlerId::Of(&frames, 2), [&](const std::string& name) {
                frames.back().events += " opened:" + name;
                opened = true;
            });
        runtime.scene().CreateObject("Main")->AddComponent<Downloader::Main>(std::move(services));
        clock.Frame();
        Downloader::ActionMain::OnChangeGameStep.Raise(eGameStep::GetServerConfig);

        // A frame every 1/60 s, as a game's loop runs them, until two frames after GamingLoop.
        const auto period = std::chrono::microseconds(16667);
        const auto deadline = Clock::now() + std::chrono::seconds(30);
        size_t first = 0, afterLoop = 0;
        auto next = Clock::now();
        while (afterLoop < 3 && Clock::now() < deadline) {
            next += period;
            std::this_thread::sleep_until(next);
            frames.emplace_back();
            const auto start = Clock::now();
            clock.Frame();
            frames.back().ms =
                std::chrono::duration<double, std::milli>(Clock::now() - start).count();
            if (opened && !first) first = frames.size() - 1;
            if (looping) ++afterLoop;
        }
        if (!looping) {
            std::fprintf(stderr, "the boot did not reach GamingLoop within 30 s\n");
            result = 1;
        } else {
            double openMs = frames[first].ms, stepMs = 0, worstBetween = 0;
            size_t stepFrame = 0;
            for (size_t i = first; i < frames.size(); ++i) {
                std::printf("%s frame %zu: %.3f ms%s\n", mode.c_str(), i - first, frames[i].ms,
                            frames[i].events.c_str());
                if (frames[i].events.find("GamingLoop") != std::string::npos) {
                    stepMs = frames[i].ms;
                    stepFrame = i;
                }
            }
            for (size_t i = first + 1; i < stepFrame; ++i)
                worstBetween = std::max(worstBetween, frames[i].ms);
            std::printf(
                "%s %zu MB: opening frame %.3f ms, logic step frame %.3f ms (%zu frames "
                "later), worst frame between %.3f ms\n",
                mode.c_str(), megabytes, openMs, stepMs, stepFrame - first, worstBetween);
        }
        AppDomainMgr::DestroyInstance();
        AssetBundleMgr::DestroyInstance();
    }
    std::error_code ignored;
    fs::remove_all(root, ignored);
    std::fflush(stdout);
    std::_Exit(result);  // the managed runtime is not torn down
}
