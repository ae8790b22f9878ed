// The face's Engine.Platform from a logic compiled against it, on the real managed runtime.
#include <gtest/gtest.h>
#include <mono/metadata/object.h>

#include <string>
#include <vector>

#include "BuildPaths.h"
#include "engine/core/FileRead.h"
#include "engine/core/LogText.h"
#include "engine/managed/ManagedDomain.h"
#include "engine/managed/ManagedScope.h"
#include "engine/managed/ManagedString.h"
#include "scripthost/AppDomainMgr.h"
#include "tests/scripthost/ManagedTestMode.h"
#include "tests/support/LinkCases.h"
#include "tests/support/TestRuntime.h"

namespace {

using Downloader::AppDomainMgr;

class PlatformCallsTest : public Testing::RuntimeTest {
public:
    PlatformCallsTest() {
        AppDomainMgr::SetRuntimeSettings(Testing::ManagedSettingsForTests());
        Engine::FileRead read =
            Engine::ReadWholeFile(std::string(Testing::BuildPaths::ManagedDir) + "/LinkLogic.dll");
        EXPECT_TRUE(read) << "the build made no LinkLogic.dll";
        if (read) AppDomainMgr::Instance().LoadLogicAssembly(std::move(read).bytes(), {});
    }
    void TearDown() override {
        AppDomainMgr::DestroyInstance();
        RuntimeTest::TearDown();
    }

    // Calls Logic.LogicMain.`method` with `url` as its one argument, or with none.
    void CallLogic(const char* method, const std::string* url = nullptr) {
        Downloader::ScriptDomain* domain = AppDomainMgr::Instance().appdomain();
        ASSERT_NE(domain, nullptr);
        Engine::ManagedScope scope;
        _MonoMethod* found = Engine::ManagedDomain::FindMethod(domain->logic(), "Logic",
                                                               "LogicMain", method, url ? 1 : 0);
        ASSERT_NE(found, nullptr) << method;
        void* args[] = {url ? Engine::ToManagedString(*url) : nullptr};
        auto failure = Engine::ManagedDomain::Invoke(found, nullptr, url ? args : nullptr);
        ASSERT_FALSE(failure) << *failure;
    }
};

// The same links open, and the same are refused with one line, as through the SDK's request.
TEST_F(PlatformCallsTest, TheLogicsOpenUrlOpensEveryLinkSchemeAndRefusesTheOthersWithOneLine) {
    ASSERT_TRUE(log.Contains("link logic: entry"));
    for (const Testing::LinkCase& c : Testing::LinkCases()) {
        SCOPED_TRACE(Engine::Quoted(c.url));
        log.Clear();
        CallLogic("Open", &c.url);
        EXPECT_EQ(log.Infos(), std::vector<std::string>{Engine::LogLine("OpenURL: " + c.url)});
        EXPECT_TRUE(Testing::MatchesLinkCase(c, log.Errors()))
            << ::testing::PrintToString(log.Errors());
    }
    log.Clear();
    CallLogic("OpenNull");
    EXPECT_EQ(log.Infos(), std::vector<std::string>{"OpenURL: "});
    EXPECT_TRUE(log.Errors().empty());
}

}  // namespace
