#pragma once
// What the fuzz targets share. Each target of this folder is one libFuzzer program that hands
// its input to one reader of outside input exactly as the boot does (the same function, on the
// same thread); libFuzzer reports a crash, a leak, undefined behaviour, a slow input or an
// allocation over its bound as a finding. scripts/fuzz.sh builds and runs them.
//
// Log lines: every line a reader writes is made safe by the log as in the boot
// (Engine::LogLine) and then dropped; with HOTBOOT_FUZZ_LOG=1 in the environment they go to
// standard error, to read what a reproduced finding wrote.
//
// The runtime: targets whose reader is a component or runs on an engine worker share one
// runtime for the process (desktop platform, W and P in a temporary folder of the process),
// made on first use on libFuzzer's thread, which becomes the main thread. Each input leaves it
// as it found it: what a target creates it destroys before it returns.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace Engine {
class Runtime;
}

namespace Fuzz {

inline std::string Text(const uint8_t* data, size_t size) {
    return std::string(reinterpret_cast<const char*>(data), size);
}

// A broken property of a reader that no sanitizer sees (a round trip that changes a value):
// prints `what` and aborts, so that libFuzzer keeps the input as a crash.
[[noreturn]] void Broken(std::string_view what);
inline void Check(bool holds, std::string_view what) {
    if (!holds) Broken(what);
}

Engine::Runtime& SharedRuntime();
// A folder of this process for the files a target writes (removed at exit).
const std::filesystem::path& ScratchDir();
// Runs frames of the shared runtime (waiting for its workers in between) until `done`; a
// reader that never finishes is a finding (libFuzzer's time-out).
void FramesUntil(const std::function<bool()>& done);
// Runs one frame of the shared runtime.
void Frame();

}  // namespace Fuzz
