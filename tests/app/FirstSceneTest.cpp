// The app's first scene in the process, on the manual clock: the platform SDK's answer to its
// start comes before the first frame (the android platform's dev activity answers at once, in a
// real JVM) or frames later (the desktop's stand-in: the test answers itself, when it likes).
// Either way the boot's first step reaches every component of the scene, the loading screen's
// too, so its targets are those of a slow answer.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "app/RunCommand.h"
#include "boot/ActionMain.h"
#include "boot/EnumText.h"
#include "boot/Main.h"
#include "engine/scene/GameObject.h"
#include "loading/LoadingUI.h"
#include "net/NetControl.h"
#include "pipeline/AssetBundleMgr.h"
#include "pipeline/DownLoadManager.h"
#include "pipeline/ExternalAssetBundleDownLoader.h"
#include "scripthost/AppDomainMgr.h"
#include "scripthost/LogicPrefetch.h"
#include "sdkbridge/AndroidSession.h"
#include "sdkbridge/SDKMgr.h"
#include "tests/support/TestRuntime.h"

namespace {

using Downloader::eGameStep;

class FirstSceneTest : public Testing::RuntimeTest {
public:
    explicit FirstSceneTest(Engine::RuntimePlatform platform = Engine::RuntimePlatform::Desktop)
        : RuntimeTest(platform) {
        // The server is a closed loopback port: the boot stops at reading its configuration.
        Testing::WriteFile(P() / "cdn_config.json",
                           R"({"channelId":"ch","cdnExtend":"","cdnUrl":"http://127.0.0.1:1"})");
        Keep(Downloader::ActionMain::OnChangeGameStep.Subscribe(
            Downloader::HandlerId::Of(this, 1),
            [this](eGameStep step) { steps.push_back(Downloader::ToLogText(step)); }));
    }
    void TearDown() override {
        session.reset();
        RuntimeTest::TearDown();
        Downloader::AppDomainMgr::DestroyInstance();
        Downloader::AssetBundleMgr::DestroyInstance();
        Downloader::ExternalAssetBundleDownLoader::DestroyInstance();
        Downloader::NetControl::DestroyInstance();
        Downloader::DownLoadManager::DestroyInstance();
    }

    // The SDK's start has been answered: a few frames later the boot has entered its first step,
    // and the loading screen has heard it (its target a tenth of the bar).
    void ExpectTheFirstStepHeardByAll() {
        clock().Frames(3);
        EXPECT_EQ(steps, std::vector<std::string>{"GetServerConfig"});
        EXPECT_EQ(ComponentOf<Downloader::Main>("Main").curGameStep(),
                  eGameStep::GetServerConfigWait);
        EXPECT_EQ(ComponentOf<Downloader::LoadingUI>("LoadingUI").progress().numStep, 1);
        EXPECT_TRUE(log.Contains("LoadingUI step GetServerConfig, numStep:1"));
    }

    template <class T>
    T& ComponentOf(const char* object) {
        Engine::GameObject* found = scene().Find(object);
        EXPECT_NE(found, nullptr) << object;
        return *found->GetComponent<T>();
    }

    std::vector<std::string> steps;
    // What the boot driver's logic step reads; the runtime ends in TearDown, before it.
    Downloader::LogicPrefetch logic;
    std::optional<Platform::And::AndroidSession> session;
};

// The frames that run before the stand-in's CODE_Init_Win is posted (0: before the first frame).
class SdkAnswerAfterFrames : public FirstSceneTest, public ::testing::WithParamInterface<int> {};

TEST_P(SdkAnswerAfterFrames, TheLoadingScreenHearsTheFirstStepHoweverSoonTheSdkAnswers) {
    App::BuildFirstScene(scene(), logic);
    clock().Frames(GetParam());
    runtime().messages().Post("SDKMgr", "OnJavaCB", R"({"code":3,"msg":""})");
    ExpectTheFirstStepHeardByAll();
}

INSTANTIATE_TEST_SUITE_P(FirstSceneTest, SdkAnswerAfterFrames, ::testing::Values(0, 1, 4),
                         [](const ::testing::TestParamInfo<int>& answer) {
                             return answer.param == 0 ? std::string("BeforeTheFirstFrame")
                                                      : "After" + std::to_string(answer.param);
                         });

class DevActivityFirstSceneTest : public FirstSceneTest {
public:
    DevActivityFirstSceneTest() : FirstSceneTest(Engine::RuntimePlatform::Android) {
        session.emplace(runtime());
    }
};

// The dev activity answers CODE_Init from its own thread as soon as SDKMgr asks, while the scene
// is built. Its answers are the only thing that wakes the main thread before a frame, and the
// first of them is that one: once woken, the answer waits in the queue for the first frame.
TEST_F(DevActivityFirstSceneTest, ItsAnswerBeforeTheFirstFrameReachesTheLoadingScreen) {
    App::BuildFirstScene(scene(), logic);
    runtime().WaitForWork(std::chrono::seconds(20));
    ASSERT_EQ(runtime().time().FrameCount(), 0u);
    ExpectTheFirstStepHeardByAll();
    EXPECT_TRUE(log.Contains("OnJavaCB str: {\"code\":3,"));
}

// On a phone the loading screen speaks the device's language once the device has said it (the
// game's logic asks): the dev activity's device speaks English.
TEST_F(DevActivityFirstSceneTest, TheLoadingScreenSpeaksTheDevicesLanguage) {
    App::BuildFirstScene(scene(), logic);
    auto& screen = ComponentOf<Downloader::LoadingUI>("LoadingUI");
    // The boot asks the device nothing; the game's logic asks its language, as a game does.
    ComponentOf<SDKMgr>("SDKMgr").GetCutLauguage();
    ASSERT_TRUE(PumpUntil([&] { return screen.View().retryText == "Retry"; }))
        << screen.View().retryText;
    EXPECT_EQ(ComponentOf<SDKMgr>("SDKMgr").GetDeviceLanguage(), "en");
    EXPECT_TRUE(
        log.Contains("LoadingUI: texts for the language en (the device's): built-in "
                     "English"));
}

}  // namespace
