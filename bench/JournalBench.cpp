// Cost per file of recording an update's finished archives durably, for a list of 2,000 small
// archives, on the disk of the folder it runs in (not a tmpfs, where a flush costs nothing).
//
//   build/release/bench/hotboot_journal_bench [--benchmark_filter=...]
//   HOTBOOT_BENCH_DIR=/data/x build/release/bench/hotboot_journal_bench   (another disk)
//
// BM_JournalRecord/G: the update journal as the update writes it: 2,000 archives recorded from
//   the main thread (ArchiveJournal::Record), the background thread appending and flushing
//   (fdatasync) whatever has queued, with the background thread drained every G records — G=1
//   is one flush per file (files that end a frame apart), G=2000 all in one. Reports the
//   main thread's time per file (main_us) and the whole time per file (the iteration time /
//   2,000).
// BM_ManifestRewritePerFile: the other way, the local manifest (2,000 entries) rewritten
//   durably (temp file, fsync, rename, folder fsync) once for each file that ends.
// BM_JournalReadAndCheck: the next start: reading a journal of 2,000 entries and checking each
//   against the disk (two lstat per archive), as MarkFilesInPlace does.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/core/DurableFile.h"
#include "engine/core/Md5.h"
#include "engine/runtime/Runtime.h"
#include "pipeline/ArchiveJournal.h"
#include "pipeline/MD5Diff.h"

namespace {

namespace fs = std::filesystem;
constexpr size_t Files = 2000;

// A W with 2,000 archives of 4 KiB and their companions, the manifest that lists them, and the
// pairs an update of them builds.
struct World {
    World() {
        const char* dir = std::getenv("HOTBOOT_BENCH_DIR");
        root = fs::absolute(dir ? dir : "bench-journal");
        fs::remove_all(root);
        fs::create_directories(root / "AssetBundles");
        fs::create_directories(root / "MD5");
        const std::string body(4096, 'x');
        for (size_t i = 0; i < Files; ++i) {
            const std::string name = "ab" + std::to_string(10000 + i);
            names.push_back(name);
            std::ofstream(root / "AssetBundles" / name) << body << i;
            std::ofstream(root / "AssetBundles" / (name + ".manifest")) << "companion";
            manifest.AssetsBundleMD5List.push_back(
                {name, Engine::Md5::Of(body + std::to_string(i))});
            for (const std::string& file : {name, name + ".manifest"}) {
                Downloader::AssetBundlePath pair{"http://127.0.0.1:1/v1/AssetBundles/" + file,
                                                 (root / "AssetBundles" / file).string()};
                pairs.push_back(pair);
            }
        }
    }
    ~World() { fs::remove_all(root); }
    std::string Journal() const { return (root / "MD5" / "MD5Diff.json.journal").string(); }

    fs::path root;
    std::vector<std::string> names;
    Downloader::MD5Diff manifest;
    std::vector<Downloader::AssetBundlePath> pairs;
};

World& TheWorld() {
    static World world;
    return world;
}

void BM_JournalRecord(benchmark::State& state) {
    World& world = TheWorld();
    Engine::Runtime runtime;
    const auto group = static_cast<size_t>(state.range(0));
    double mainSeconds = 0;
    for (auto _ : state) {
        auto journal = std::make_shared<Downloader::ArchiveJournal>(world.Journal());
        for (size_t i = 0; i < Files; ++i) {
            const auto start = std::chrono::steady_clock::now();
            const auto& archive = world.pairs[2 * i];
            journal->Record(world.names[i], world.manifest.AssetsBundleMD5List[i].value,
                            archive.strWebPath, archive.strLocalPath,
                            world.pairs[2 * i + 1].strLocalPath);
            mainSeconds +=
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            if ((i + 1) % group == 0) runtime.FinishBackgroundWork();
        }
        runtime.FinishBackgroundWork();
        state.PauseTiming();
        runtime.RunInBackground([journal] { journal->Finish(); });
        runtime.FinishBackgroundWork();
        state.ResumeTiming();
    }
    const double perFile = static_cast<double>(state.iterations()) * static_cast<double>(Files);
    state.counters["main_us"] = mainSeconds / perFile * 1e6;
    state.SetItemsProcessed(static_cast<int64_t>(perFile));
}
BENCHMARK(BM_JournalRecord)
    ->Arg(1)
    ->Arg(16)
    ->Arg(2000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

void BM_ManifestRewritePerFile(benchmark::State& state) {
    World& world = TheWorld();
    const fs::path file = world.root / "MD5" / "MD5Diff.json";
    for (auto _ : state) {
        Downloader::MD5Diff growing;
        for (size_t i = 0; i < Files; ++i) {
            growing.AssetsBundleMD5List.push_back(world.manifest.AssetsBundleMD5List[i]);
            Engine::WriteFileDurablyOrThrow(file, Downloader::WriteManifest(growing));
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * Files));
}
BENCHMARK(BM_ManifestRewritePerFile)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_JournalReadAndCheck(benchmark::State& state) {
    World& world = TheWorld();
    {
        Engine::Runtime runtime;
        auto journal = std::make_shared<Downloader::ArchiveJournal>(world.Journal());
        for (size_t i = 0; i < Files; ++i) {
            const auto& archive = world.pairs[2 * i];
            journal->Record(world.names[i], world.manifest.AssetsBundleMD5List[i].value,
                            archive.strWebPath, archive.strLocalPath,
                            world.pairs[2 * i + 1].strLocalPath);
        }
        runtime.FinishBackgroundWork();
    }
    size_t kept = 0;
    for (auto _ : state) {
        auto pairs = world.pairs;
        std::vector<std::string> values;
        kept =
            Downloader::MarkFilesInPlace(pairs, world.names, world.manifest, Downloader::MD5Diff{},
                                         Downloader::ReadJournal(world.Journal()), values)
                .byJournal;
    }
    if (kept != Files) state.SkipWithError("the journal did not vouch for every archive");
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * Files));
}
BENCHMARK(BM_JournalReadAndCheck)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
