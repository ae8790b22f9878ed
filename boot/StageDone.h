#pragma once
// How a boot stage ends, and the callback through which it says so.
//
// A stage never names the step that follows it: it reports its outcome to the StageDone it was
// started with, and the boot driver's table (Main::NextStepOf) turns the stage and the outcome
// into the next step, which the driver raises on ActionMain.OnChangeGameStep. The call raises at
// once, inside the stage's own call, so the step comes in the frame and at the point where the
// stage finished; the driver acts on it at its next per-frame tick, as on any raised step.
//
//   void AssetBundleMD5::Run(StageDone done) { _done = std::move(done); ... }
//   _done(_downLoadFileArray.empty() ? eStageOutcome::NothingToDownload : eStageOutcome::Done);
//
// Main thread only.
#include <cstdint>
#include <functional>

namespace Downloader {

enum class eStageOutcome : int32_t {
    Done,               // the stage did its work: the boot goes on along its road
    NothingToDownload,  // the manifests were compared and no archive changed
    ForcedUpdate,       // the server configuration names this package as outdated: the boot ends
    // The platform started, and the package holds content that the first-run copy has not copied
    // into W yet: the road enters at the copy.
    PackagedContent,
    // The logic's archive no longer matched its digest and has been fetched again and reopened:
    // the logic's step runs once more.
    Repaired,
};

// Called once per run of a stage, from the main thread, with how that run ended.
using StageDone = std::function<void(eStageOutcome)>;

}  // namespace Downloader
