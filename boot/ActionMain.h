#pragma once
// The boot flow's events: steps, per-frame and fixed-step ticks, quit, forced update, loading
// over, net data over. Raised and subscribed by the boot driver, the pipeline stages, the
// loading screen and the downloaded logic (see Event.h for the rules every event keeps).
#include "boot/Event.h"
#include "boot/eGameStep.h"

namespace Downloader {

struct ActionMain {
    static inline Event<eGameStep> OnChangeGameStep{"ActionMain.OnChangeGameStep"};
    static inline Event<> OnApplicationQuit{"ActionMain.OnApplicationQuit"};
    static inline Event<> OnForcedUpdating{"ActionMain.OnForcedUpdating"};
    static inline Event<> OnLoadingOver{"ActionMain.OnLoadingOver"};
    static inline Event<> OnNetDataGetOver{"ActionMain.OnNetDataGetOver"};
    // Payload: the frame's delta time in seconds of game time.
    static inline Event<float> OnUpdate{"ActionMain.OnUpdate"};
    // Payload: the fixed step length in seconds.
    static inline Event<float> OnFixedUpdate{"ActionMain.OnFixedUpdate"};
};

}  // namespace Downloader
