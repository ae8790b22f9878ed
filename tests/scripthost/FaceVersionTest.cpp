// The face's version and the check of a logic against the face at load, on the real managed
// runtime: logics built against variants of the face (tests/CMakeLists.txt: one of the next minor
// version, one with a method, a field and a type more) are refused with one line naming what
// does not fit, before their entry runs; the logics built against this face load.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "BuildPaths.h"
#include "boot/ActionMain.h"
#include "engine/core/FileRead.h"
#include "engine/managed/AssemblyReferences.h"
#include "scripthost/AppDomainMgr.h"
#include "scripthost/FaceVersion.h"
#include "scripthost/ManagedFace.h"
#include "scripthost/ScriptDomain.h"
#include "tests/scripthost/ManagedTestMode.h"
#include "tests/support/TestRuntime.h"

namespace {

using Downloader::AppDomainMgr;
using Downloader::eGameStep;

std::string Built(const std::string& name) {
    Engine::FileRead read =
        Engine::ReadWholeFile(std::string(Testing::BuildPaths::ManagedDir) + "/" + name);
    if (!read) ADD_FAILURE() << "the build made no " << name;
    return read ? std::move(read).bytes() : std::string();
}

class FaceVersionTest : public Testing::RuntimeTest {
public:
    FaceVersionTest() { AppDomainMgr::SetRuntimeSettings(Testing::ManagedSettingsForTests()); }
    void TearDown() override {
        AppDomainMgr::DestroyInstance();
        RuntimeTest::TearDown();
    }

    // Loads `logic` as the boot does; counts GamingLoop.
    void Load(const std::string& logic) {
        auto onStep = Downloader::ActionMain::OnChangeGameStep.Subscribe(
            Downloader::HandlerId::Of(this, 1),
            [this](eGameStep step) { gamingLoops += step == eGameStep::GamingLoop; });
        AppDomainMgr::Instance().LoadLogicAssembly(Built(logic), {});
    }
    int gamingLoops = 0;
};

TEST_F(FaceVersionTest, TheFaceCarriesTheVersionTheProgramNamesAndLogicsReferIt) {
    Downloader::ManagedFace::Start(Testing::ManagedSettingsForTests());
    Downloader::ScriptDomain domain("face-version");
    const auto carried = Engine::VersionOf(domain.face());
    ASSERT_TRUE(carried);
    EXPECT_EQ(carried->Text(), Downloader::ManagedFace::Version);
    // The build's own copy is the one the program serves.
    EXPECT_EQ(Built("Hotboot.dll"), std::string(Downloader::ManagedFace::Image()));

    // Every logic built against this face refers to its version and takes nothing from it that
    // it lacks (nested and generic types, fields, events, properties and generic methods among
    // them), the demo's own logic included.
    int logics = 0;
    for (const auto& entry : std::filesystem::directory_iterator(Testing::BuildPaths::ManagedDir)) {
        const std::string name = entry.path().filename().string();
        if (entry.path().extension() != ".dll" || name == "Hotboot.dll") continue;
        // Built against the variants, for the tests below.
        if (name.starts_with("Future") || name.starts_with("NewerFace")) continue;
        SCOPED_TRACE(name);
        _MonoImage* image = domain.managed().Load(Built(name), "check-" + name);
        const auto referred = Engine::ReferencedVersion(image, "Hotboot");
        if (!referred) continue;  // the bench's bare logic, built against no face
        ++logics;
        EXPECT_EQ(referred->Text(), carried->Text());
        const auto missing = Engine::FirstMissingReference(image, "Hotboot", domain.face());
        EXPECT_FALSE(missing) << *missing;
    }
    EXPECT_GE(logics, 10);
}

TEST_F(FaceVersionTest, ALogicBuiltAgainstANewerFaceIsRefusedNamingBothVersions) {
    Load("NewerFaceLogic.dll");
    const std::string carried = Downloader::ManagedFace::Version;
    const std::string major = carried.substr(0, carried.find('.'));
    const std::string minor =
        carried.substr(major.size() + 1, carried.find('.', major.size() + 1) - major.size() - 1);
    const std::string newer = major + "." + std::to_string(std::stoi(minor) + 1) + ".";
    ASSERT_EQ(log.Errors().size(), 1u) << ::testing::PrintToString(log.Errors());
    const std::string line = log.Errors()[0];
    EXPECT_NE(line.find("Hotboot.dll " + newer), std::string::npos) << line;
    EXPECT_NE(line.find("newer than the Hotboot.dll " + carried), std::string::npos) << line;
    EXPECT_FALSE(log.Contains("future logic: entry ran"));
    EXPECT_EQ(gamingLoops, 0);
    EXPECT_EQ(AppDomainMgr::Instance().appdomain(), nullptr);
}

TEST_F(FaceVersionTest, ALogicThatUsesWhatTheFaceLacksIsRefusedNamingIt) {
    const struct {
        const char* logic;
        const char* named;
    } cases[] = {
        {"FutureMethodLogic.dll", "the method Engine.Log.Warning"},
        {"FutureFieldLogic.dll", "the field Engine.Log.Verbose"},
        {"FutureTypeLogic.dll", "the type Engine.Telemetry"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.logic);
        log.Clear();
        Load(c.logic);
        ASSERT_EQ(log.Errors().size(), 1u) << ::testing::PrintToString(log.Errors());
        const std::string line = log.Errors()[0];
        EXPECT_NE(line.find(std::string("uses ") + c.named + ", which this program's Hotboot.dll " +
                            Downloader::ManagedFace::Version + " lacks"),
                  std::string::npos)
            << line;
        // The entry itself uses nothing new: only the check at load keeps it from running.
        EXPECT_FALSE(log.Contains("future logic: entry ran"));
        EXPECT_EQ(gamingLoops, 0);
        EXPECT_EQ(AppDomainMgr::Instance().appdomain(), nullptr);
    }
}

}  // namespace
