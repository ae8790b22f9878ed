#pragma once
// `hotboot run`: one client process on the real clock. Builds the first scene, runs frames until
// the asked limit, quits cleanly and reports how far the boot got.
#include "app/CommandLine.h"

namespace Engine {
class Scene;
}
namespace Downloader {
class LogicPrefetch;
}

namespace App {

// Creates the app's first scene: the boot driver with every stage this build has, then the SDK
// dispatcher (SDKMgr, on the object "SDKMgr", which the Android side answers). The driver reads
// the logic ahead through `logic`, which must outlive the scene.
void BuildFirstScene(Engine::Scene& scene, Downloader::LogicPrefetch& logic);

// Returns the process's exit status (0 done, 1 --until not reached, 2 set-up failed).
int RunBoot(const RunOptions& options);

}  // namespace App
