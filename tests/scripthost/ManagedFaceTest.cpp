// The managed face's own parts that need no engine (value types, typed JSON, records and codes),
// checked by its managed self-test inside the real runtime, in a domain like the logic's.
#include <gtest/gtest.h>
#include <mono/metadata/object.h>

#include "engine/core/FileRead.h"
#include "engine/managed/ManagedDomain.h"
#include "engine/managed/ManagedString.h"
#include "scripthost/ManagedFace.h"
#include "scripthost/ScriptDomain.h"
#include "tests/scripthost/ManagedTestMode.h"
#include "tests/support/TestRuntime.h"

namespace {

class ManagedFaceTest : public Testing::RuntimeTest {};

TEST_F(ManagedFaceTest, TheSelfTestOfValuesJsonAndRecordsPasses) {
    Downloader::ManagedFace::Start(Testing::ManagedSettingsForTests());
    Downloader::ScriptDomain domain("face-self-test");
    Engine::FileRead read =
        Engine::ReadWholeFile(std::string(HOTBOOT_MANAGED_DIR) + "/FaceSelfTest.dll");
    ASSERT_TRUE(read) << "the build made no FaceSelfTest.dll";
    _MonoImage* image = domain.managed().Load(read.bytes(), "face-self-test.dll");
    _MonoMethod* run = Engine::ManagedDomain::FindMethod(image, "", "FaceSelfTest", "Run", 0);
    ASSERT_NE(run, nullptr);
    _MonoObject* result = nullptr;
    auto failure = Engine::ManagedDomain::Invoke(run, nullptr, nullptr, &result);
    ASSERT_FALSE(failure) << *failure;
    EXPECT_EQ(Engine::FromManagedString(reinterpret_cast<MonoString*>(result)), "");
}

}  // namespace
