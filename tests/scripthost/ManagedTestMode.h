#pragma once
// The managed runtime's mode for the script host's tests: the same tests run once with the JIT
// and once with the interpreter (a process has one runtime, in one mode, so each mode is a run
// of its own; ctest registers both).
#include <cstdlib>
#include <string>

#include "engine/managed/ManagedRuntime.h"

namespace Testing {

inline Engine::ManagedRuntimeSettings ManagedSettingsForTests() {
    Engine::ManagedRuntimeSettings settings;
    return settings;
}

}  // namespace Testing
