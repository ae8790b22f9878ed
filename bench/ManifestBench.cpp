// Reading and comparing two 100,000-entry manifests, against only parsing the same two texts
// with RapidJSON's DOM (the floor any JSON reader sits on); and the same for names a server
// crafted to collide in a name index.
//
//   build/release/bench/hotboot_manifest_bench
//
// The goals: BM_ManifestReadAndDiff within 1.5x of BM_RawJsonParseOfBothTexts, and
// BM_ManifestReadAndDiffCrafted within 1.2x of BM_ManifestReadAndDiffReversed (the same
// manifests with ordinary names of the same length).
//
// The crafted names (tests/support/CollidingNames.h) all have one value of the standard
// library's unseeded string hash; the "collisions" counter says how many of them really share
// it on this standard library. An index keyed by that hash took 78 s for the crafted case.
//
// BM_DownloadTables*: the tables an update builds from a list of 32,768 changed archives (the
// digests of the downloads, the local manifest without them, the parts still listed), crafted
// names against ordinary ones; the goal is the crafted case within 1.5x of the ordinary one (its
// names' punctuation is percent-encoded in their URLs, about a quarter of its time). Tables keyed
// by the unseeded hash took 7.5 s for the crafted case, against 24 ms for the ordinary one.
#include <benchmark/benchmark.h>
#include <rapidjson/document.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/runtime/Runtime.h"
#include "pipeline/AssetBundlePath.h"
#include "pipeline/MD5Diff.h"
#include "tests/support/CollidingNames.h"

namespace {

constexpr int Entries = 100000;

// Local and remote manifests; every tenth digest differs and the remote has 1,000 more.
std::pair<std::string, std::string> Texts() {
    std::string local = R"({"AssetsBundleMD5List":[)";
    std::string remote = local;
    for (int i = 0; i < Entries + 1000; ++i) {
        char key[32], digest[40];
        std::snprintf(key, sizeof key, "ab_%06d", i);
        std::snprintf(digest, sizeof digest, "%032x", static_cast<unsigned>(i * 2654435761u));
        std::string entry = std::string(R"({"key":")") + key + R"(","value":")" + digest + "\"}";
        if (i < Entries) local += (i ? "," : "") + entry;
        if (i % 10 == 0) entry[entry.size() - 3] ^= 1;
        remote += (i ? "," : "") + entry;
    }
    return {local + "]}", remote + "]}"};
}

const std::pair<std::string, std::string>& SharedTexts() {
    static const auto texts = Texts();
    return texts;
}

// Local and remote manifests of `names`; the remote lists them in reverse order (so the
// comparison must look every name up) and every tenth digest differs.
struct ReversedTexts {
    std::string local, remote;
    size_t collisions = 0;  // names that share the first one's unseeded hash
};
ReversedTexts MakeReversedTexts(const std::vector<std::string>& names) {
    ReversedTexts out;
    const size_t hash = std::hash<std::string_view>{}(names[0]);
    out.collisions = static_cast<size_t>(std::count_if(names.begin(), names.end(), [&](auto& n) {
        return std::hash<std::string_view>{}(n) == hash;
    }));
    auto entry = [](const std::string& key, int i, bool changed) {
        char digest[40];
        std::snprintf(digest, sizeof digest, "%032x",
                      static_cast<unsigned>(i * 2654435761u) ^ (changed ? 1u : 0u));
        return std::string(R"({"key":")") + key + R"(","value":")" + digest + "\"}";
    };
    out.local = out.remote = R"({"AssetsBundleMD5List":[)";
    for (int i = 0; i < Entries; ++i) {
        out.local += (i ? "," : "") + entry(names[static_cast<size_t>(i)], i, false);
        const int j = Entries - 1 - i;
        out.remote += (i ? "," : "") + entry(names[static_cast<size_t>(j)], j, j % 10 == 0);
    }
    out.local += "]}";
    out.remote += "]}";
    return out;
}

std::vector<std::string> OrdinaryNames(size_t count) {
    std::vector<std::string> names;
    for (size_t i = 0; i < count; ++i) {
        char key[32];
        std::snprintf(key, sizeof key, "ab_%013zu", i);  // 16 bytes, like the crafted ones
        names.emplace_back(key);
    }
    return names;
}

void BM_RawJsonParseOfBothTexts(benchmark::State& state) {
    const auto& [local, remote] = SharedTexts();
    for (auto _ : state) {
        rapidjson::Document a, b;
        a.Parse(local.data(), local.size());
        b.Parse(remote.data(), remote.size());
        benchmark::DoNotOptimize(a.IsObject() && b.IsObject());
    }
    state.SetBytesProcessed(state.iterations() *
                            static_cast<int64_t>(local.size() + remote.size()));
}
BENCHMARK(BM_RawJsonParseOfBothTexts)->Unit(benchmark::kMillisecond);

void BM_ManifestReadAndDiff(benchmark::State& state) {
    const auto& [local, remote] = SharedTexts();
    size_t changed = 0;
    for (auto _ : state) {
        auto a = Downloader::ReadManifest(local);
        auto b = Downloader::ReadManifest(remote);
        changed = Downloader::ChangedArchives(*a, *b).size();
        benchmark::DoNotOptimize(changed);
    }
    state.counters["changed"] = static_cast<double>(changed);
    state.SetBytesProcessed(state.iterations() *
                            static_cast<int64_t>(local.size() + remote.size()));
}
BENCHMARK(BM_ManifestReadAndDiff)->Unit(benchmark::kMillisecond);

void ReadAndDiffReversed(benchmark::State& state, const ReversedTexts& texts) {
    size_t changed = 0;
    for (auto _ : state) {
        auto a = Downloader::ReadManifest(texts.local);
        auto b = Downloader::ReadManifest(texts.remote);
        if (!a || !b) {
            state.SkipWithError((a ? b : a).error().c_str());
            return;
        }
        changed = Downloader::ChangedArchives(*a, *b).size();
        benchmark::DoNotOptimize(changed);
    }
    state.counters["changed"] = static_cast<double>(changed);
    state.counters["collisions"] = static_cast<double>(texts.collisions);
    state.SetBytesProcessed(state.iterations() *
                            static_cast<int64_t>(texts.local.size() + texts.remote.size()));
}

// Ordinary 16-byte names, the remote in reverse order: the baseline of the crafted case.
void BM_ManifestReadAndDiffReversed(benchmark::State& state) {
    static const ReversedTexts texts = MakeReversedTexts(OrdinaryNames(Entries));
    ReadAndDiffReversed(state, texts);
}
BENCHMARK(BM_ManifestReadAndDiffReversed)->Unit(benchmark::kMillisecond);

void BM_ManifestReadAndDiffCrafted(benchmark::State& state) {
    static const ReversedTexts texts = MakeReversedTexts(Testing::CollidingNames(Entries));
    ReadAndDiffReversed(state, texts);
}
BENCHMARK(BM_ManifestReadAndDiffCrafted)->Unit(benchmark::kMillisecond);

constexpr size_t ChangedArchives = 32768;

// What the update's tables are made of: a manifest of `names`, every one of them changed, and a
// folder with a part of an interrupted download for every hundredth of them.
struct UpdateTables {
    std::vector<std::string> names;
    Downloader::MD5Diff manifest;
    std::filesystem::path folder;
};
UpdateTables MakeUpdateTables(std::vector<std::string> names, const char* folderName) {
    UpdateTables out;
    out.folder = std::filesystem::temp_directory_path() / folderName;
    std::filesystem::remove_all(out.folder);
    std::filesystem::create_directories(out.folder);
    for (size_t i = 0; i < names.size(); ++i) {
        char digest[40];
        std::snprintf(digest, sizeof digest, "%032x", static_cast<unsigned>(i * 2654435761u));
        out.manifest.AssetsBundleMD5List.push_back({names[i], digest});
        if (i % 100 == 0) std::ofstream(out.folder / (names[i] + ".partial")) << "x";
    }
    out.names = std::move(names);
    return out;
}

void DownloadTables(benchmark::State& state, const UpdateTables& tables) {
    Engine::Runtime runtime(Engine::RuntimeSettings{.platform = {.dataDir = tables.folder}});
    const Downloader::Path path;
    const std::vector<std::shared_ptr<const Downloader::MD5Diff>> listed{
        std::make_shared<const Downloader::MD5Diff>(tables.manifest)};
    for (auto _ : state) {
        auto pairs = Downloader::PrepareArchiveDownloads(path, tables.names, tables.manifest);
        auto remaining = Downloader::WithoutArchives(tables.manifest, tables.names);
        // Every part is listed: none goes, so each round finds the same folder.
        const size_t removed = Downloader::RemoveStalePartials(tables.folder.string(), listed);
        if (pairs.size() != 2 * tables.names.size() || !remaining.AssetsBundleMD5List.empty() ||
            removed != 0) {
            state.SkipWithError("the tables gave another answer than the ordinary names do");
            return;
        }
        benchmark::DoNotOptimize(pairs.data());
    }
}

void BM_DownloadTablesOrdinary(benchmark::State& state) {
    static const UpdateTables tables =
        MakeUpdateTables(OrdinaryNames(ChangedArchives), "hotboot-bench-tables-ordinary");
    DownloadTables(state, tables);
}
BENCHMARK(BM_DownloadTablesOrdinary)->Unit(benchmark::kMillisecond);

void BM_DownloadTablesCrafted(benchmark::State& state) {
    static const UpdateTables tables =
        MakeUpdateTables(Testing::CollidingNames(ChangedArchives), "hotboot-bench-tables-crafted");
    DownloadTables(state, tables);
}
BENCHMARK(BM_DownloadTablesCrafted)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
