// The managed face's own parts that need no engine (value types, typed JSON, records and codes),
// checked by its managed self-test inside the real runtime, in a domain like the logic's.
#include <gtest/gtest.h>
#include <mono/metadata/attrdefs.h>
#include <mono/metadata/class.h>
#include <mono/metadata/loader.h>
#include <mono/metadata/object.h>

#include <string>
#include <vector>

#include "BuildPaths.h"
#include "engine/core/FileRead.h"
#include "engine/managed/ManagedDomain.h"
#include "engine/managed/ManagedScope.h"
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
        Engine::ReadWholeFile(std::string(Testing::BuildPaths::ManagedDir) + "/FaceSelfTest.dll");
    ASSERT_TRUE(read) << "the build made no FaceSelfTest.dll";
    _MonoImage* image = domain.managed().Load(read.bytes(), "face-self-test.dll");
    _MonoMethod* run = Engine::ManagedDomain::FindMethod(image, "", "FaceSelfTest", "Run", 0);
    ASSERT_NE(run, nullptr);
    Engine::ManagedScope scope;
    _MonoObject* result = nullptr;
    auto failure = Engine::ManagedDomain::Invoke(run, nullptr, nullptr, &result);
    ASSERT_FALSE(failure) << *failure;
    EXPECT_EQ(Engine::FromManagedString(reinterpret_cast<MonoString*>(result)), "");
}

// The face declares its internal calls by hand and the host registers them by name: a call
// without its registration would fail only when a logic first reaches it.
TEST_F(ManagedFaceTest, EveryInternalCallOfTheFaceIsRegistered) {
    Downloader::ManagedFace::Start(Testing::ManagedSettingsForTests());
    Downloader::ScriptDomain domain("face-calls");
    MonoClass* native = mono_class_from_name(domain.face(), "Downloader", "Native");
    ASSERT_NE(native, nullptr);
    std::vector<std::string> missing;
    size_t calls = 0;
    void* iterator = nullptr;
    while (MonoMethod* method = mono_class_get_methods(native, &iterator)) {
        uint32_t implementation = 0;
        mono_method_get_flags(method, &implementation);
        if (!(implementation & MONO_METHOD_IMPL_ATTR_INTERNAL_CALL)) continue;
        ++calls;
        if (!mono_lookup_internal_call(method)) missing.push_back(mono_method_get_name(method));
    }
    EXPECT_GT(calls, 50u) << "the face's internal calls were not found at all";
    EXPECT_TRUE(missing.empty()) << "internal calls without a registration: "
                                 << ::testing::PrintToString(missing);
}

}  // namespace
