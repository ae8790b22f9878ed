// The logic's debug symbols on the real managed runtime: a managed exception's error line names
// the source file and line of the frame that threw when the logic came with its symbols (as the
// build's mcs -debug writes them beside ThrowingLogic.dll), and the logic runs without them.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "BuildPaths.h"
#include "engine/core/FileRead.h"
#include "engine/managed/ManagedDomain.h"
#include "scripthost/AppDomainMgr.h"
#include "tests/scripthost/ManagedTestMode.h"
#include "tests/support/TestRuntime.h"

namespace {

using Downloader::AppDomainMgr;

std::string Built(const std::string& name) {
    Engine::FileRead read =
        Engine::ReadWholeFile(std::string(Testing::BuildPaths::ManagedDir) + "/" + name);
    if (!read) ADD_FAILURE() << "the build made no " << name;
    return read ? std::move(read).bytes() : std::string();
}

// "ThrowingLogic.cs:N", N the line of the source that holds `statement`.
std::string SourceLine(const std::string& file, const std::string& statement) {
    std::ifstream source(std::string(Testing::BuildPaths::TestLogicSources) + "/" + file);
    std::string line;
    for (int number = 1; std::getline(source, line); ++number)
        if (line.find(statement) != std::string::npos) return file + ":" + std::to_string(number);
    ADD_FAILURE() << file << " has no line with " << statement;
    return file + ":?";
}

class LogicSymbolsTest : public Testing::RuntimeTest {
public:
    LogicSymbolsTest() { AppDomainMgr::SetRuntimeSettings(Testing::ManagedSettingsForTests()); }
    void TearDown() override {
        AppDomainMgr::DestroyInstance();
        RuntimeTest::TearDown();
    }

    // The failure of ThrowingLogic's entry, loaded with `symbols`.
    std::string EntryFailure(const std::string& symbols) {
        try {
            AppDomainMgr::Instance().LoadLogicAssembly(Built("ThrowingLogic.dll"), symbols);
        } catch (const std::runtime_error& failure) {
            return failure.what();
        }
        ADD_FAILURE() << "the entry did not fail";
        return {};
    }
};

TEST_F(LogicSymbolsTest, TheEntrysFailureNamesTheFileAndLineOnlyWithTheLogicsSymbols) {
    const std::string thrown =
        SourceLine("ThrowingLogic.cs", "throw new InvalidOperationException");
    const std::string mdb = Built("ThrowingLogic.dll.mdb");
    ASSERT_TRUE(Engine::ManagedDomain::AreSymbols(mdb));
    struct Case {
        const char* name;
        std::string symbols;
        bool lines;
        const char* errorLine;  // an error line beside the failure, or nullptr
    };
    // The same image in turn without and with symbols: a load after an unload under the same
    // name must not keep what the one before had.
    std::string otherBuild = mdb;
    otherBuild[16] = static_cast<char>(otherBuild[16] ^ 1);  // the id of the image it describes
    const Case cases[] = {
        {"none", "", false, nullptr},
        {"its mdb", mdb, true, nullptr},
        {"bytes that are not symbols", "not a symbol file", false, "neither Mono's .mdb"},
        {"an mdb cut short in its header", mdb.substr(0, 20), false, "neither Mono's .mdb"},
        {"the mdb of another build", otherBuild, false, "another build"},
        {"its mdb again", mdb, true, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log.Clear();
        const std::string failure = EntryFailure(c.symbols);
        EXPECT_NE(failure.find("entry failed on purpose"), std::string::npos) << failure;
        EXPECT_NE(failure.find("Logic.LogicMain.LoginMainInitial"), std::string::npos) << failure;
        if (c.lines)
            EXPECT_NE(failure.find(thrown), std::string::npos) << failure;
        else
            EXPECT_EQ(failure.find("ThrowingLogic.cs"), std::string::npos) << failure;
        if (c.errorLine)
            EXPECT_EQ(log.Count(c.errorLine), 1u) << ::testing::PrintToString(log.Errors());
        else
            EXPECT_TRUE(log.Errors().empty()) << ::testing::PrintToString(log.Errors());
        EXPECT_EQ(AppDomainMgr::Instance().appdomain(), nullptr);
    }
}

}  // namespace
