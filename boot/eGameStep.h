#pragma once
// eGameStep: the steps of the boot's step machine, from None (before the boot starts) to
// GamingLoop (the downloaded logic runs the game).
//
// Each action step has an odd value n and starts one stage of the boot; its wait step, n + 1,
// is where the boot driver sits while that stage works. A stage that finishes reports its
// outcome, and the driver raises ActionMain::OnChangeGameStep with the next action step that its
// table gives (Main::NextStepOf). The names are written to log lines
// as they are spelled here (AppDomainInital, AppDomainInitalWait), and the downloaded game
// logic is compiled against these names and values, so both are a fixed contract: never
// rename or renumber a step.
#include <cstdint>

namespace Downloader {

enum class eGameStep : int32_t {
#define FACE_ENUM_VALUE(name, value) name = (value),
#include "boot/eGameStep.def"
#undef FACE_ENUM_VALUE
};

// True for the steps that start a stage: the odd values 1 to 11. None, the wait steps,
// GamingLoop and values without a name are not action steps.
constexpr bool IsActionStep(eGameStep step) {
    const auto value = static_cast<int32_t>(step);
    return value >= 1 && value <= 11 && value % 2 == 1;
}

// The step the driver waits in after it has started `action`: the value one above.
// Meant for action steps; any other value also yields its value plus one, which is then
// not a wait step. The sum wraps instead of overflowing, so even INT32_MAX is safe.
constexpr eGameStep WaitStepOf(eGameStep action) {
    const auto value = static_cast<uint32_t>(static_cast<int32_t>(action));
    return static_cast<eGameStep>(static_cast<int32_t>(value + 1U));
}

}  // namespace Downloader
