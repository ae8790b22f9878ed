// Cost of one engine frame as routines and components grow.
//
//   build/release/bench/hotboot_frame_bench
//
// BM_FrameWithWaitingRoutines: N routines wait on game time far in the future; a frame must not
//   touch them (cost flat in N).
// BM_FrameWithDueRoutines: N routines resume every frame (cost linear in N, per resumed routine).
// BM_FrameWithComponents: N components with a per-frame tick (linear in N, per tick).
// BM_BootShape: the shape the issue names: 10,000 routines waiting on time and 1,000 components.
#include <benchmark/benchmark.h>

#include "boot/TimerMgr.h"
#include "engine/runtime/Runtime.h"
#include "engine/scene/GameObject.h"

namespace {

struct Ticking : Engine::Component {
    int ticks = 0;
    void Update() override { ++ticks; }
};

Engine::Routine WaitLong() {
    for (;;) co_await Engine::WaitSeconds{1e9};
}

Engine::Routine EveryFrame() {
    for (;;) co_await Engine::NextFrame{};
}

struct Host : Engine::Component {};

void Populate(Engine::Runtime& runtime, int waiting, int due, int components) {
    Host* host = runtime.scene().CreateObject("host")->AddComponent<Host>();
    for (int i = 0; i < waiting; ++i) host->StartRoutine(WaitLong());
    for (int i = 0; i < due; ++i) host->StartRoutine(EveryFrame());
    for (int i = 0; i < components; ++i) runtime.scene().CreateObject("c")->AddComponent<Ticking>();
    runtime.Frame(1.0 / 60);  // starts the components
}

void RunFrames(benchmark::State& state, Engine::Runtime& runtime) {
    for (auto _ : state) runtime.Frame(1.0 / 60);
}

void BM_FrameWithWaitingRoutines(benchmark::State& state) {
    Engine::Runtime runtime;
    Populate(runtime, static_cast<int>(state.range(0)), 0, 0);
    RunFrames(state, runtime);
}
BENCHMARK(BM_FrameWithWaitingRoutines)->Arg(0)->Arg(1000)->Arg(10000)->Arg(100000);

void BM_FrameWithDueRoutines(benchmark::State& state) {
    Engine::Runtime runtime;
    Populate(runtime, 0, static_cast<int>(state.range(0)), 0);
    RunFrames(state, runtime);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_FrameWithDueRoutines)->Arg(100)->Arg(1000)->Arg(10000);

void BM_FrameWithComponents(benchmark::State& state) {
    Engine::Runtime runtime;
    Populate(runtime, 0, 0, static_cast<int>(state.range(0)));
    RunFrames(state, runtime);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_FrameWithComponents)->Arg(100)->Arg(1000)->Arg(10000);

void BM_BootShape(benchmark::State& state) {
    Engine::Runtime runtime;
    Populate(runtime, 10000, 0, 1000);
    RunFrames(state, runtime);
}
BENCHMARK(BM_BootShape);

// Timers through the boot layer's service: SetTimeout far away, so only the scheduling cost.
void BM_SetTimeout(benchmark::State& state) {
    Engine::Runtime runtime;
    for (auto _ : state) Downloader::TimerMgr::SetTimeout([] {}, 1e9f);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SetTimeout);

}  // namespace

BENCHMARK_MAIN();
