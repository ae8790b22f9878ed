// Loading one 30 MB object out of a content archive: the main thread's time in the frame that
// asks for it and in the frame that receives it, synchronous (Load: one frame does both) against
// asynchronous (LoadAsync: the object reader reads and inflates, a later frame takes it), for a
// stored entry (a video clip) and a deflated one (an audio clip). Every iteration opens the
// archive anew, so the object is never in the archive's cache. The asynchronous runs also time
// (worst of the runs) a small synchronous load made while the reader is inside the large entry.
//
//   build/release/bench/hotboot_object_load_bench
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>

#include "engine/authoring/ContentArchiveWriter.h"
#include "engine/io/ContentArchive.h"
#include "engine/runtime/ManualClock.h"
#include "engine/runtime/Runtime.h"

namespace {

constexpr size_t ObjectBytes = 30u << 20;

// Content that deflates about 2:1, like audio samples: random bytes in a narrow range.
std::string Content() {
    std::string bytes(ObjectBytes, '\0');
    std::uint32_t x = 2463534242u;
    for (char& c : bytes) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        c = static_cast<char>(x % 24);
    }
    return bytes;
}

const std::filesystem::path& File() {
    static const std::filesystem::path file = [] {
        auto path = std::filesystem::temp_directory_path() /
                    ("hotboot-object-bench-" + std::to_string(::getpid()));
        const std::string bytes = Content();
        Engine::WriteContentArchive(
            path, {{.name = "movie", .type = Engine::ArchiveObjectType::VideoClip, .bytes = bytes},
                   {.name = "music",
                    .type = Engine::ArchiveObjectType::AudioClip,
                    .bytes = bytes,
                    .channels = 2,
                    .frequency = 44100,
                    .lengthSeconds = 170},
                   {.name = "note", .type = Engine::ArchiveObjectType::TextAsset, .bytes = "hi"}});
        return path;
    }();
    static const struct Cleanup {
        ~Cleanup() {
            std::error_code ignored;
            std::filesystem::remove(file, ignored);
        }
    } cleanup;
    return file;
}

double Ms(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// range(0): 0 synchronous, 1 asynchronous; range(1): 0 stored, 1 deflated.
void BM_LoadLargeObject(benchmark::State& state) {
    const bool async = state.range(0) == 1;
    const bool deflated = state.range(1) == 1;
    const auto type =
        deflated ? Engine::ArchiveObjectType::AudioClip : Engine::ArchiveObjectType::VideoClip;
    const char* name = deflated ? "music" : "movie";
    const auto& file = File();
    double requestMs = 0, receiveMs = 0, worstBetweenMs = 0, waitedMs = 0, smallMs = 0;
    int frames = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Engine::Runtime runtime;
        Engine::ManualClock clock(runtime);
        auto open = runtime.Service<Engine::ContentArchives>().Open(file.string());
        while (!open->IsDone()) {
            clock.Frame();
            runtime.WaitForWork(std::chrono::milliseconds(5));
        }
        auto archive = open->archive();
        state.ResumeTiming();

        using Clock = std::chrono::steady_clock;
        if (!async) {
            auto start = Clock::now();
            auto object = archive->Load(name, type);
            clock.Frame();
            requestMs += Ms(Clock::now() - start);
            benchmark::DoNotOptimize(object);
            ++frames;
            continue;
        }
        auto start = Clock::now();
        auto load = archive->LoadAsync(name, type);
        clock.Frame();
        requestMs += Ms(Clock::now() - start);
        const auto asked = Clock::now();
        // A small synchronous load while the reader is inside the large object's entry.
        runtime.WaitForWork(std::chrono::milliseconds(2));
        auto small = Clock::now();
        benchmark::DoNotOptimize(archive->Load("note", Engine::ArchiveObjectType::TextAsset));
        smallMs = std::max(smallMs, Ms(Clock::now() - small));
        for (;;) {
            runtime.WaitForWork(std::chrono::milliseconds(5));
            auto frame = Clock::now();
            clock.Frame();
            const double ms = Ms(Clock::now() - frame);
            ++frames;
            if (load->IsDone()) {
                receiveMs += ms;
                break;
            }
            worstBetweenMs = std::max(worstBetweenMs, ms);
        }
        waitedMs += Ms(Clock::now() - asked);
        benchmark::DoNotOptimize(load->object());
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["request_frame_ms"] = requestMs / n;
    state.counters["receive_frame_ms"] = async ? receiveMs / n : requestMs / n;
    state.counters["worst_frame_between_ms"] = worstBetweenMs;
    state.counters["until_received_ms"] = async ? waitedMs / n : requestMs / n;
    state.counters["frames"] = frames / n;
    if (async) state.counters["small_sync_load_meanwhile_ms"] = smallMs;
}
BENCHMARK(BM_LoadLargeObject)
    ->ArgNames({"async", "deflated"})
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({0, 1})
    ->Args({1, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);

}  // namespace

BENCHMARK_MAIN();
