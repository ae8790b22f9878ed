// Reading and comparing two 100,000-entry manifests, against only parsing the same two texts
// with RapidJSON's DOM (the floor any JSON reader sits on).
//
//   build/release/bench/hotboot_manifest_bench
//
// The goal: BM_ManifestReadAndDiff within 1.5x of BM_RawJsonParseOfBothTexts.
#include <benchmark/benchmark.h>
#include <rapidjson/document.h>

#include <string>

#include "pipeline/MD5Diff.h"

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

}  // namespace

BENCHMARK_MAIN();
