// The script host on the real managed runtime, with logic assemblies that the build compiles
// against the managed face (tests/scripthost/managed/).
#include "scripthost/AppDomainMgr.h"

#include <gtest/gtest.h>
#include <mono/metadata/appdomain.h>
#include <mono/metadata/object.h>

#include <string>
#include <vector>

#include "boot/ActionMain.h"
#include "boot/SdkPFAction.h"
#include "engine/core/FileRead.h"
#include "engine/managed/ManagedDomain.h"
#include "tests/scripthost/ManagedTestMode.h"
#include "tests/support/TestRuntime.h"

namespace {

using Downloader::ActionMain;
using Downloader::AppDomainMgr;
using Downloader::eGameStep;
using Platform::And::eSdkCBCode;
using Platform::And::eSdkHandleCode;
using Platform::And::SdkPFAction;

std::string Assembly(const std::string& name) {
    Engine::FileRead read = Engine::ReadWholeFile(std::string(HOTBOOT_MANAGED_DIR) + "/" + name);
    if (!read) ADD_FAILURE() << "the build made no " << name;
    return read ? std::move(read).bytes() : std::string();
}

class AppDomainMgrTest : public Testing::RuntimeTest {
public:
    AppDomainMgrTest() { AppDomainMgr::SetRuntimeSettings(Testing::ManagedSettingsForTests()); }
    void TearDown() override {
        AppDomainMgr::DestroyInstance();
        RuntimeTest::TearDown();
    }

    // Calls a static method of the loaded logic's Logic.LogicMain.
    void CallLogic(const char* method, std::vector<void*> args = {}) {
        Downloader::ScriptDomain* domain = AppDomainMgr::Instance().appdomain();
        ASSERT_NE(domain, nullptr);
        _MonoMethod* found = Engine::ManagedDomain::FindMethod(
            domain->logic(), "Logic", "LogicMain", method, static_cast<int>(args.size()));
        ASSERT_NE(found, nullptr) << method;
        auto failure = Engine::ManagedDomain::Invoke(found, nullptr, args.data());
        ASSERT_FALSE(failure) << *failure;
    }

    MonoString* ManagedText(const std::string& text) {
        return mono_string_new(mono_domain_get(), text.c_str());
    }

    std::vector<std::string> LogicLines() const {
        std::vector<std::string> lines;
        for (const std::string& line : log.Infos())
            if (line.find("logic") != std::string::npos) lines.push_back(line);
        return lines;
    }
};

TEST_F(AppDomainMgrTest, EntryRunsThenGamingLoopThenTheResultRecord) {
    std::vector<std::string> seen;
    Keep(ActionMain::OnChangeGameStep.Subscribe(
        +[](eGameStep) {}));  // an unrelated static subscriber keeps the event's list non-empty
    auto onStep = ActionMain::OnChangeGameStep.Subscribe(
        Downloader::HandlerId::Of(&seen, 1), [&](eGameStep step) {
            seen.push_back("step " + std::to_string(static_cast<int>(step)));
        });
    auto onSdk = SdkPFAction::OnHandleSDK.Subscribe(
        Downloader::HandlerId::Of(&seen, 2),
        [&](eSdkHandleCode code, const std::string& msg) {
            seen.push_back("sdk " + std::to_string(static_cast<int>(code)) + " " + msg);
        });

    AppDomainMgr::Instance().LoadLogicAssembly(Assembly("HubLogic.dll"), "pdb bytes are ignored");

    EXPECT_TRUE(log.Contains("logic: entry 1"));
    EXPECT_TRUE(log.Contains("logic: routine step 1 frame"));
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], "step 13");
    EXPECT_EQ(seen[1],
              "sdk " + std::to_string(static_cast<int>(eSdkHandleCode::CODE_UserExtData)) +
                  R"( {"PHYLUM":"104","EXTEND_ACTION":"game_init_result","ACTION":"4"})");
    EXPECT_TRUE(AppDomainMgr::Instance().pdbStream().empty());
}

}  // namespace
