// The script host against a bare Mono embedding doing the same work.
//
//   hotboot_scripthost_bench start-host      runtime start, face, domain, load, entry (one process)
//   hotboot_scripthost_bench start-bare      the same with Mono's API alone: init, child domain,
//                                            load from bytes, entry
//   hotboot_scripthost_bench cycles N        N loads and drops of the logic; RSS after 10 and
//                                            after N (kB), so growth shows
//   hotboot_scripthost_bench cycles-bare N   the same cycles with Mono's API alone (its own share)
//   hotboot_scripthost_bench failing N       N failing entries (throwing after subscribing); RSS
//   hotboot_scripthost_bench [benchmark flags]
//                                            raising ActionMain.OnUpdate with one managed handler
//                                            vs invoking that handler's delegate straight away; a
//                                            raise with a 2 KiB string; the thread-state change
//                                            every crossing makes (ManagedScope), outer and nested;
//                                            raises made by the logic, to its own handler and to
//                                            one of the boot layer's;
//                                            the logic's JSON: parse and write of a document of
//                                            1 KiB, 64 KiB and 4 MiB (Engine.Json.Parse / Write)
//
// HOTBOOT_BENCH_MANAGED_MODE=interpreter runs the logic in the managed interpreter (the JIT
// otherwise).
//
// The start modes print the milliseconds from the start of their work to the entry's return and
// end the process; the runtime starts once per process, so bench/scripthost.sh runs each many
// times and compares the medians. Goals: start-host <= 1.2x start-bare; a raise <= 2x the
// raw invoke; flat memory over load-and-drop cycles.
#include <benchmark/benchmark.h>
#include <mono/jit/jit.h>
#include <mono/metadata/appdomain.h>
#include <mono/metadata/assembly.h>
#include <mono/metadata/class.h>
#include <mono/metadata/mono-config.h>
#include <mono/metadata/object.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "BuildPaths.h"
#include "boot/ActionMain.h"
#include "boot/SdkPFAction.h"
#include "engine/core/FileRead.h"
#include "engine/core/Md5.h"
#include "engine/managed/ManagedDomain.h"
#include "engine/managed/ManagedScope.h"
#include "engine/runtime/Runtime.h"
#include "scripthost/AppDomainMgr.h"

namespace {

std::string Assembly(const char* name) {
    return Engine::ReadWholeFile(std::string(Bench::BuildPaths::ManagedDir) + "/" + name).bytes();
}

long RssKb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}

using Clock = std::chrono::steady_clock;

// The time from the start of the work to the entry's return, in ms, on standard output; the
// process then ends at once (tearing down is not part of a start).
[[noreturn]] void Report(Clock::time_point start, int status) {
    std::printf("%.3f\n", std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    std::fflush(stdout);
    std::_Exit(status);
}

int StartBare() {
    const std::string bytes = Assembly("BareLogic.dll");
    const auto start = Clock::now();
    mono_config_parse(nullptr);
    mono_jit_init_version("bare", "v4.0.30319");
    MonoDomain* domain = mono_domain_create_appdomain(const_cast<char*>("logic"), nullptr);
    mono_domain_set(domain, 0);
    MonoImageOpenStatus status = MONO_IMAGE_OK;
    MonoImage* image = mono_image_open_from_data_with_name(const_cast<char*>(bytes.data()),
                                                           static_cast<uint32_t>(bytes.size()), 1,
                                                           &status, 0, "bare-logic.dll");
    MonoAssembly* assembly = mono_assembly_load_from_full(image, "bare-logic.dll", &status, 0);
    mono_image_close(image);
    MonoClass* klass =
        mono_class_from_name(mono_assembly_get_image(assembly), "Logic", "LogicMain");
    MonoMethod* entry = mono_class_get_method_from_name(klass, "LoginMainInitial", 0);
    MonoObject* failure = nullptr;
    mono_runtime_invoke(entry, nullptr, nullptr, &failure);
    Report(start, failure ? 1 : 0);
}

int StartHost() {
    const std::string bytes = Assembly("BenchLogic.dll");
    Engine::Runtime runtime;
    // The MD5 engine's one-time set-up (1.6 ms of OpenSSL's) is not the host's: in a boot the
    // download's digest checks have made it long before the logic loads.
    Engine::Md5::Of(bytes);
    const auto start = Clock::now();
    Downloader::AppDomainMgr::Instance().LoadLogicAssembly(bytes, {});
    Report(start, 0);
}

int Cycles(int count, const char* logic, bool failing) {
    Engine::Runtime runtime;
    const std::string bytes = Assembly(logic);
    long after10 = 0;
    for (int i = 0; i < count; ++i) {
        try {
            Downloader::AppDomainMgr::Instance().LoadLogicAssembly(bytes, {});
        } catch (const std::exception&) {
            if (!failing) throw;
        }
        runtime.Frame(1.0 / 60);
        if (i == 9) after10 = RssKb();
    }
    Downloader::AppDomainMgr::DestroyInstance();
    std::printf("%s: RSS after 10: %ld kB, after %d: %ld kB\n", failing ? "failing" : "cycles",
                after10, count, RssKb());
    return 0;
}

// The runtime's own cost of the same cycles: a child domain, the logic loaded into it, its
// entry, the domain unloaded — what remains of Mono's per-domain bookkeeping.
int CyclesBare(int count) {
    const std::string bytes = Assembly("BareLogic.dll");
    mono_config_parse(nullptr);
    mono_jit_init_version("bare", "v4.0.30319");
    long after10 = 0;
    for (int i = 0; i < count; ++i) {
        MonoDomain* domain = mono_domain_create_appdomain(const_cast<char*>("logic"), nullptr);
        mono_domain_set(domain, 0);
        MonoImageOpenStatus status = MONO_IMAGE_OK;
        MonoImage* image = mono_image_open_from_data_with_name(const_cast<char*>(bytes.data()),
                                                               static_cast<uint32_t>(bytes.size()),
                                                               1, &status, 0, "bare-logic.dll");
        MonoAssembly* assembly = mono_assembly_load_from_full(image, "bare-logic.dll", &status, 0);
        mono_image_close(image);
        MonoClass* klass =
            mono_class_from_name(mono_assembly_get_image(assembly), "Logic", "LogicMain");
        MonoMethod* entry = mono_class_get_method_from_name(klass, "LoginMainInitial", 0);
        MonoObject* failure = nullptr;
        mono_runtime_invoke(entry, nullptr, nullptr, &failure);
        mono_domain_set(mono_get_root_domain(), 0);
        mono_domain_unload(domain);
        if (i == 9) after10 = RssKb();
    }
    std::printf("bare cycles: RSS after 10: %ld kB, after %d: %ld kB\n", after10, count, RssKb());
    return 0;
}

// The raise of a hub event with one managed handler, through the C++ hub.
void BM_RaiseWithOneManagedHandler(benchmark::State& state) {
    Engine::Runtime runtime;
    Downloader::AppDomainMgr::Instance().LoadLogicAssembly(Assembly("BenchLogic.dll"), {});
    for (auto _ : state) Downloader::ActionMain::OnUpdate.Raise(0.016f);
    Downloader::AppDomainMgr::DestroyInstance();
}
BENCHMARK(BM_RaiseWithOneManagedHandler);

// The raise of an SDK callback with a 2 KiB message and one managed handler: the message is made
// a managed string on every raise, so collections begin in the boot layer's own allocations.
void BM_RaiseWithAStringToOneManagedHandler(benchmark::State& state) {
    Engine::Runtime runtime;
    Downloader::AppDomainMgr::Instance().LoadLogicAssembly(Assembly("BenchLogic.dll"), {});
    const std::string message(2048, 'm');
    for (auto _ : state)
        Platform::And::SdkPFAction::OnSDKCallback.Raise(Platform::And::eSdkCBCode::CODE_JS_CB,
                                                        message);
    Downloader::AppDomainMgr::DestroyInstance();
}
BENCHMARK(BM_RaiseWithAStringToOneManagedHandler);

// Raises made by the logic, 100 in each call of the logic (one iteration): OnUpdate to the logic's
// own handler, and OnHandleSDK to one handler of the boot layer.
void RaiseFromTheLogic(benchmark::State& state, const char* method) {
    Engine::Runtime runtime;
    Downloader::AppDomainMgr::Instance().LoadLogicAssembly(Assembly("BenchLogic.dll"), {});
    int requests = 0;
    auto onRequest = Platform::And::SdkPFAction::OnHandleSDK.Subscribe(
        Downloader::HandlerId::Of(&requests, 1),
        [&](Platform::And::eSdkHandleCode, const std::string&) { ++requests; });
    MonoMethod* raise = nullptr;
    {
        Engine::ManagedScope scope;
        raise = Engine::ManagedDomain::FindMethod(
            Downloader::AppDomainMgr::Instance().appdomain()->logic(), "Logic", "LogicMain", method,
            1);
    }
    int32_t count = 100;
    void* args[] = {&count};
    for (auto _ : state) {
        Engine::ManagedScope scope;
        benchmark::DoNotOptimize(Engine::ManagedDomain::Invoke(raise, nullptr, args));
    }
    state.SetItemsProcessed(state.iterations() * count);
    benchmark::DoNotOptimize(requests);
    Downloader::AppDomainMgr::DestroyInstance();
}
void BM_LogicRaises100ToAManagedHandler(benchmark::State& state) {
    RaiseFromTheLogic(state, "RaiseUpdates");
}
BENCHMARK(BM_LogicRaises100ToAManagedHandler);
void BM_LogicRaises100ToACppHandler(benchmark::State& state) {
    RaiseFromTheLogic(state, "RaiseRequests");
}
BENCHMARK(BM_LogicRaises100ToACppHandler);

// What every crossing pays for the collector's sake: the thread turns GC-unsafe and back.
void BM_ManagedScope(benchmark::State& state) {
    Engine::Runtime runtime;
    Downloader::AppDomainMgr::Instance().LoadLogicAssembly(Assembly("BenchLogic.dll"), {});
    for (auto _ : state) {
        Engine::ManagedScope scope;
        benchmark::ClobberMemory();
    }
    Downloader::AppDomainMgr::DestroyInstance();
}
BENCHMARK(BM_ManagedScope);

// A scope inside another, as in an internal call's work that crosses again.
void BM_NestedManagedScope(benchmark::State& state) {
    Engine::Runtime runtime;
    Downloader::AppDomainMgr::Instance().LoadLogicAssembly(Assembly("BenchLogic.dll"), {});
    {
        Engine::ManagedScope outer;
        for (auto _ : state) {
            Engine::ManagedScope scope;
            benchmark::ClobberMemory();
        }
    }
    Downloader::AppDomainMgr::DestroyInstance();
}
BENCHMARK(BM_NestedManagedScope);

// The same handler's delegate invoked with the runtime's own invoke: the floor of any crossing.
void BM_RawRuntimeInvoke(benchmark::State& state) {
    Engine::Runtime runtime;
    Downloader::AppDomainMgr::Instance().LoadLogicAssembly(Assembly("BenchLogic.dll"), {});
    MonoObject* handler = nullptr;
    uint32_t pin = 0;
    MonoMethod* invoke = nullptr;
    {
        // Until it is pinned the handler is a raw pointer the collector must see. Pinned, it stays
        // where it is, and the runtime's invoke turns the thread GC-unsafe itself.
        Engine::ManagedScope scope;
        MonoImage* logic = Downloader::AppDomainMgr::Instance().appdomain()->logic();
        MonoMethod* make =
            Engine::ManagedDomain::FindMethod(logic, "Logic", "LogicMain", "Handler", 0);
        Engine::ManagedDomain::Invoke(make, nullptr, nullptr, &handler);
        pin = mono_gchandle_new(handler, 1);
        invoke = mono_get_delegate_invoke(mono_object_get_class(handler));
    }
    float dt = 0.016f;
    void* args[] = {&dt};
    for (auto _ : state) {
        MonoObject* failure = nullptr;
        mono_runtime_invoke(invoke, handler, args, &failure);
        benchmark::DoNotOptimize(failure);
    }
    mono_gchandle_free(pin);
    Downloader::AppDomainMgr::DestroyInstance();
}
BENCHMARK(BM_RawRuntimeInvoke);

// A method of the logic's JSON bench, invoked with `args`; its int result.
int InvokeJsonBench(const char* method, int paramCount, void** args) {
    Engine::ManagedScope scope;
    MonoImage* logic = Downloader::AppDomainMgr::Instance().appdomain()->logic();
    MonoMethod* found =
        Engine::ManagedDomain::FindMethod(logic, "Logic", "JsonBench", method, paramCount);
    MonoObject* result = nullptr;
    if (auto failure = Engine::ManagedDomain::Invoke(found, nullptr, args, &result)) {
        std::fprintf(stderr, "JsonBench.%s failed: %s\n", method, failure->c_str());
        std::abort();
    }
    return *static_cast<int*>(mono_object_unbox(result));
}

// Engine.Json.Parse (write: Engine.Json.Write) of a document of state.range(0) bytes, called by
// the logic; one managed invoke per iteration.
void JsonFromLogic(benchmark::State& state, const char* method) {
    Engine::Runtime runtime;
    Downloader::AppDomainMgr::Instance().LoadLogicAssembly(Assembly("BenchLogic.dll"), {});
    int bytes = static_cast<int>(state.range(0));
    void* args[] = {&bytes};
    const int length = InvokeJsonBench("Prepare", 1, args);
    Engine::ManagedScope scope;
    MonoImage* logic = Downloader::AppDomainMgr::Instance().appdomain()->logic();
    MonoMethod* run = Engine::ManagedDomain::FindMethod(logic, "Logic", "JsonBench", method, 0);
    for (auto _ : state) {
        MonoObject* result = nullptr;
        auto failure = Engine::ManagedDomain::Invoke(run, nullptr, nullptr, &result);
        benchmark::DoNotOptimize(failure);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * length);
    Downloader::AppDomainMgr::DestroyInstance();
}
void BM_JsonParseFromLogic(benchmark::State& state) { JsonFromLogic(state, "Parse"); }
void BM_JsonWriteFromLogic(benchmark::State& state) { JsonFromLogic(state, "Write"); }
BENCHMARK(BM_JsonParseFromLogic)
    ->Arg(1 << 10)
    ->Arg(64 << 10)
    ->Arg(4 << 20)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_JsonWriteFromLogic)
    ->Arg(1 << 10)
    ->Arg(64 << 10)
    ->Arg(4 << 20)
    ->Unit(benchmark::kMicrosecond);

Engine::ManagedRuntimeSettings BenchSettings() {
    Engine::ManagedRuntimeSettings settings;
    const char* mode = std::getenv("HOTBOOT_BENCH_MANAGED_MODE");
    if (!mode || std::strcmp(mode, "interpreter") != 0) return settings;
#ifdef HOTBOOT_MANAGED_INTERPRETER_ROOT
    settings.mode = Engine::ManagedMode::Interpreter;
    settings.frameworkRoot = HOTBOOT_MANAGED_INTERPRETER_ROOT;
    return settings;
#else
    std::fprintf(stderr,
                 "HOTBOOT_BENCH_MANAGED_MODE=interpreter, but this build has no framework "
                 "for the interpreter (HOTBOOT_MANAGED_INTERPRETER is off)\n");
    std::exit(2);
#endif
}

}  // namespace

int main(int argc, char** argv) {
    Downloader::AppDomainMgr::SetRuntimeSettings(BenchSettings());
    if (argc >= 2 && std::strcmp(argv[1], "start-bare") == 0) return StartBare();
    if (argc >= 2 && std::strcmp(argv[1], "start-host") == 0) return StartHost();
    if (argc >= 3 && std::strcmp(argv[1], "cycles") == 0)
        return Cycles(std::atoi(argv[2]), "BenchLogic.dll", false);
    if (argc >= 3 && std::strcmp(argv[1], "cycles-bare") == 0)
        return CyclesBare(std::atoi(argv[2]));
    if (argc >= 3 && std::strcmp(argv[1], "failing") == 0)
        return Cycles(std::atoi(argv[2]), "ThrowingBenchLogic.dll", true);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
