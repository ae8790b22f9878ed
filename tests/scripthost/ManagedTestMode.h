#pragma once
// The managed runtime's mode for the script host's tests: the same tests run once with the JIT
// and once with the interpreter (a process has one runtime, in one mode, so each mode is a run
// of its own; ctest registers both). HOTBOOT_TEST_MANAGED_MODE=interpreter picks the interpreter,
// on the framework the build compiled for it; unset or empty, the JIT.
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "BuildPaths.h"
#include "engine/managed/ManagedRuntime.h"

namespace Testing {

inline Engine::ManagedRuntimeSettings ManagedSettingsForTests() {
    Engine::ManagedRuntimeSettings settings;
    const char* variable = std::getenv("HOTBOOT_TEST_MANAGED_MODE");
    const std::string mode = variable ? variable : "";
    if (mode.empty()) return settings;
    if (mode != "interpreter")
        throw std::runtime_error("HOTBOOT_TEST_MANAGED_MODE is \"" + mode +
                                 "\": \"interpreter\" or unset (the JIT)");
#ifdef HOTBOOT_HAS_MANAGED_INTERPRETER
    settings.mode = Engine::ManagedMode::Interpreter;
    settings.frameworkRoot = BuildPaths::ManagedInterpreterRoot;
    return settings;
#else
    throw std::runtime_error(
        "HOTBOOT_TEST_MANAGED_MODE=interpreter, but this build has no framework for the "
        "interpreter (HOTBOOT_MANAGED_INTERPRETER is off)");
#endif
}

}  // namespace Testing
