#include "tests/support/TestRuntime.h"

#include <unistd.h>

#include <atomic>
#include <chrono>

#include "boot/ActionAudio.h"
#include "boot/ActionMain.h"
#include "boot/ActionResource.h"
#include "boot/NetAction.h"
#include "boot/SdkPFAction.h"

namespace Testing {

TempDir::TempDir() {
    static std::atomic<int> counter{0};
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    _path = std::filesystem::temp_directory_path() /
            ("hotboot-test-" + std::to_string(::getpid()) + "-" + std::to_string(stamp) + "-" +
             std::to_string(counter++));
    std::filesystem::create_directories(_path);
}

TempDir::~TempDir() {
    std::error_code ignored;
    std::filesystem::permissions(_path, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(_path, ignored);
}

void ClearHubs() {
    using namespace Downloader;
    ActionMain::OnChangeGameStep.Clear();
    ActionMain::OnApplicationQuit.Clear();
    ActionMain::OnForcedUpdating.Clear();
    ActionMain::OnLoadingOver.Clear();
    ActionMain::OnNetDataGetOver.Clear();
    ActionMain::OnUpdate.Clear();
    ActionMain::OnFixedUpdate.Clear();
    ActionResource::OnAssetBundleComplete.Clear();
    ActionResource::OnExternalDownLoadABProgress.Clear();
    ActionResource::OnExternalDownLoadABComplete.Clear();
    ActionResource::OnMd5LoadEnd.Clear();
    ActionAudio::OnPlaySound.Clear();
    ActionAudio::OnPlaySoundBundle.Clear();
    ActionAudio::OnSoundBkState.Clear();
    ActionAudio::OnSoundEffectState.Clear();
    ActionAudio::OnPauseSound.Clear();
    ActionAudio::OnUnPauseSound.Clear();
    ActionAudio::OnStopSound.Clear();
    ActionAudio::OnChangeSoundVolume.Clear();
    NetAction::OnGet.Clear();
    NetAction::OnPost.Clear();
    NetAction::OnResMessage.Clear();
    NetAction::OnResErrorMessage.Clear();
    Platform::And::SdkPFAction::OnHandleSDK.Clear();
    Platform::And::SdkPFAction::OnSDKCallback.Clear();
}

RuntimeTest::RuntimeTest() : _w(_temp.path() / "W"), _p(_temp.path() / "P") {
    std::filesystem::create_directories(_w);
    std::filesystem::create_directories(_p);
    ClearHubs();
    _runtime = std::make_unique<Engine::Runtime>(Engine::RuntimeSettings{
        .platform = {.dataDir = _w, .packageDir = _p, .launchUrlHandler = false, .randomSeed = 1}});
    _clock = std::make_unique<Engine::ManualClock>(*_runtime);
}

void RuntimeTest::TearDown() {
    _clock.reset();
    _runtime.reset();
}

RuntimeTest::~RuntimeTest() {
    _clock.reset();
    _runtime.reset();
    ClearHubs();
}

}  // namespace Testing
