/*
 * Gives the fuzz targets one runtime built on first use, a scratch folder, and a way to abort on a
 * broken property. Building Shared asks for the scratch folder, so that is made on the way; Frame
 * and FramesUntil then drive the runtime through its ManualClock. LLVMFuzzerInitialize decides
 * whether log lines reach standard error.
 */
#include "fuzz/FuzzSupport.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "engine/core/Log.h"
#include "engine/runtime/ManualClock.h"
#include "engine/runtime/Runtime.h"

namespace Fuzz {
namespace {

std::filesystem::path MakeScratchDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "hotboot-fuzz-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place, so the pattern has to be a writable string and holds
    // the real path afterwards.
    if (!mkdtemp(pattern.data())) {
        std::perror("hotboot fuzz: cannot make a temporary folder");
        std::abort();
    }
    return pattern;
}

struct Shared {
    Shared()
        : runtime({.platform = {.dataDir = ScratchDir() / "W",
                                .packageDir = ScratchDir() / "P",
                                .launchUrlHandler = false,
                                .randomSeed = 1}}),
          clock(runtime) {}
    // Declared before the clock, which is constructed from it; members are initialized in this
    // order.
    Engine::Runtime runtime;
    Engine::ManualClock clock;
};

// Never destroyed: libFuzzer ends the process with exit(), and the runtime's workers may not
// be joined from a static destructor that runs after other statics have gone.
Shared& TheShared() {
    static auto* shared = new Shared();
    return *shared;
}

}  // namespace

void Broken(std::string_view what) {
    // A string_view need not end in a null character, so its length is passed as the precision.
    std::fprintf(stderr, "hotboot fuzz: broken property: %.*s\n", static_cast<int>(what.size()),
                 what.data());
    std::fflush(stderr);
    std::abort();
}

const std::filesystem::path& ScratchDir() {
    static const std::filesystem::path dir = [] {
        std::filesystem::path made = MakeScratchDir();
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(ScratchDir(), ignored);
        });
        return made;
    }();
    return dir;
}

Engine::Runtime& SharedRuntime() { return TheShared().runtime; }

void Frame() { TheShared().clock.Frame(); }

void FramesUntil(const std::function<bool()>& done) {
    Shared& shared = TheShared();
    // A condition that already holds runs no frame at all.
    while (!done()) {
        shared.clock.Frame();
        // Checked again before waiting, so that work finished by this frame does not cost a wait
        // of up to 50 ms.
        if (done()) break;
        shared.runtime.WaitForWork(std::chrono::milliseconds(50));
    }
}

}  // namespace Fuzz

// libFuzzer calls this once before the first input.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Unset, empty or starting with 0 leaves logging off; "1" turns it on.
    if (const char* log = std::getenv("HOTBOOT_FUZZ_LOG"); log && *log && *log != '0') {
        static auto sink = Engine::Log::AddSink(std::make_shared<Engine::StderrLogSink>());
    }
    return 0;
}
