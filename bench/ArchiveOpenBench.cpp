// Opening content archives: the time per archive and the memory the open archives hold, for
// 1,000 archives of 64 KiB objects each. Only the central directory and the index may be read at
// open; the objects' bodies stay on disk, so RSS growth must stay small.
//
//   build/release/bench/hotboot_archive_bench
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

#include "engine/authoring/ContentArchiveWriter.h"
#include "engine/io/ContentArchive.h"
#include "engine/runtime/ManualClock.h"
#include "engine/runtime/Runtime.h"

namespace {

constexpr int Archives = 1000;

// The value after the six characters of "VmRSS:" is padded and followed by a unit; stol skips the
// leading blanks and stops at the unit. The result is 0 where the file or the line is absent.
long RssKiB() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("VmRSS:")) return std::stol(line.substr(6));
    return 0;
}

// The first call writes the archives and later calls return the same path. Each archive holds 4 ×
// 64 KiB = 256 KiB, so reading every body would add about 250 MiB.
const std::filesystem::path& Folder() {
    static const std::filesystem::path folder = [] {
        auto path = std::filesystem::temp_directory_path() /
                    ("hotboot-archive-bench-" + std::to_string(::getpid()));
        std::filesystem::create_directories(path);
        for (int i = 0; i < Archives; ++i) {
            std::vector<Engine::ArchiveObjectData> objects;
            for (int k = 0; k < 4; ++k) {
                std::string bytes(64 * 1024, static_cast<char>('a' + k));
                objects.push_back({.name = "object" + std::to_string(k),
                                   .type = Engine::ArchiveObjectType::TextAsset,
                                   .bytes = std::move(bytes)});
            }
            Engine::WriteContentArchive(path / ("ab" + std::to_string(i)), std::move(objects));
        }
        return path;
    }();
    // Constructed after the folder path, so it is destroyed before it at exit and the path is
    // still valid here. The error_code overload keeps a failed removal from throwing out of the
    // destructor.
    static const struct Cleanup {
        ~Cleanup() {
            std::error_code ignored;
            std::filesystem::remove_all(folder, ignored);
        }
    } cleanup;
    return folder;
}

void BM_OpenArchives(benchmark::State& state) {
    // Called before the loop so that writing the archives is not timed.
    const auto& folder = Folder();
    long growthKiB = 0;
    for (auto _ : state) {
        Engine::Runtime runtime;
        Engine::ManualClock clock(runtime);
        // Taken once the runtime exists, so its own start-up memory is left out of the growth.
        const long before = RssKiB();
        std::vector<std::shared_ptr<Engine::ArchiveOpen>> opens;
        opens.reserve(Archives);
        for (int i = 0; i < Archives; ++i)
            opens.push_back(runtime.Service<Engine::ContentArchives>().Open(
                (folder / ("ab" + std::to_string(i))).string()));
        size_t done = 0;
        // Opens finish as frames run; recounting all of them each pass makes their completion
        // order irrelevant.
        while (done < opens.size()) {
            clock.Frame();
            done = static_cast<size_t>(
                std::count_if(opens.begin(), opens.end(), [](auto& o) { return o->IsDone(); }));
        }
        growthKiB = std::max(growthKiB, RssKiB() - before);  // the first run is the one that grows
        benchmark::DoNotOptimize(opens.back()->archive());
    }
    // The rate is archives times iterations over time, then inverted: 3 iterations in 0.3 s give
    // 0.3 / 3,000 = 0.0001 s per archive.
    state.counters["per_archive_us"] = benchmark::Counter(
        static_cast<double>(Archives),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["rss_growth_KiB"] = static_cast<double>(growthKiB);
}
BENCHMARK(BM_OpenArchives)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
