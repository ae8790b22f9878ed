#pragma once
// A loading screen test's world: the pipeline's (a runtime on the manual clock, temporary W and
// P, the content server on loopback), the screen made as the app makes it, and watchers of the
// loading-over event and of the tracking records the screen sends.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "boot/ActionMain.h"
#include "boot/SdkPFAction.h"
#include "engine/core/Json.h"
#include "engine/scene/GameObject.h"
#include "engine/ui/Button.h"
#include "loading/LoadingUI.h"
#include "tests/pipeline/PipelineFixture.h"

namespace Testing {

class LoadingTest : public PipelineTest {
public:
    LoadingTest() {
        Keep(Downloader::ActionMain::OnLoadingOver.Subscribe(Downloader::HandlerId::Of(this, 20),
                                                             [this] { ++loadingOver; }));
        Keep(Platform::And::SdkPFAction::OnHandleSDK.Subscribe(
            Downloader::HandlerId::Of(this, 21),
            [this](Platform::And::eSdkHandleCode code, const std::string& msg) {
                if (code != Platform::And::eSdkHandleCode::CODE_UserExtData) return;
                auto record = Engine::Json::Parse(msg);
                tracking.push_back(Engine::Json::MemberText(record, "EXTEND_ACTION").value_or("?"));
                trackingRecords.push_back(msg);
            }));
    }

    // The screen as the app makes it, after its first frame (its routines have started).
    Downloader::LoadingUI& Screen() {
        if (!_screen) {
            _screen = Downloader::LoadingUI::Create(scene());
            clock().Frame();
        }
        return *_screen;
    }
    Downloader::LoadingScreenView View() { return Screen().View(); }
    Downloader::LoadingUI::Progress Progress() { return Screen().progress(); }
    Engine::Button& ButtonAt(std::string_view path) {
        Engine::GameObject* part = Screen().gameObject().FindChild(path);
        EXPECT_NE(part, nullptr) << path;
        return *part->GetComponent<Engine::Button>();
    }
    bool ErrorWith(std::string_view fragment) const { return LineWith(log.Errors(), fragment); }
    bool WarningWith(std::string_view fragment) const { return LineWith(log.Warnings(), fragment); }
    static bool LineWith(const std::vector<std::string>& lines, std::string_view fragment) {
        for (const auto& line : lines)
            if (line.find(fragment) != std::string::npos) return true;
        return false;
    }
    static void Step(Downloader::eGameStep step) {
        Downloader::ActionMain::OnChangeGameStep.Raise(step);
    }

    int loadingOver = 0;
    std::vector<std::string> tracking;  // EXTEND_ACTION of every tracking record, in order
    std::vector<std::string> trackingRecords;

private:
    Downloader::LoadingUI* _screen = nullptr;
};

}  // namespace Testing
