#pragma once
// The boot layer's managed face: the C# assembly (built from scripthost/face/ by the build and
// compiled into the program) that the logic is compiled against — the hubs, the timer service,
// the engine types — and the internal calls behind it. Every domain the host creates receives it
// by name, so a logic assembly built against "Hotboot.dll" finds it without a file.
//
//   ManagedFace::Start({});   // the runtime, the face served, its calls registered; once
//
// Main thread only.
#include <string_view>

#include "engine/managed/ManagedRuntime.h"

namespace Downloader::ManagedFace {

inline constexpr const char* AssemblyName = "Hotboot";

// The face's image bytes.
std::string_view Image();

// Starts the managed runtime (on first use), serves the face and registers its internal calls;
// later calls return the running runtime. Throws std::runtime_error as ManagedRuntime::Start does.
Engine::ManagedRuntime& Start(const Engine::ManagedRuntimeSettings& settings);

}  // namespace Downloader::ManagedFace
