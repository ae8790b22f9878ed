// The managed face's own parts that need no engine (value types, typed JSON, records and codes),
// checked by its managed self-test inside the real runtime, in a domain like the logic's.
#include <gtest/gtest.h>
#include <mono/metadata/attrdefs.h>
#include <mono/metadata/class.h>
#include <mono/metadata/loader.h>
#include <mono/metadata/object.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "BuildPaths.h"
#include "engine/core/Json.h"

#include "engine/core/FileRead.h"
#include "engine/managed/ManagedDomain.h"
#include "engine/managed/ManagedScope.h"
#include "engine/managed/ManagedString.h"
#include "pipeline/MD5Diff.h"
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

// The runtime binds the face's internal calls by name when a logic first reaches one: a call of
// Native.cs without its registration would fail only then.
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

// The logic's JSON is the engine's own: the same text gives the same tree, record, text and
// message on both sides of the managed boundary, including where the face's events cross it (a
// second pass for numbers beyond double, a record's fault before or after a fault of the text).
class ManagedJsonTest : public Testing::RuntimeTest {
protected:
    void SetUp() override {
        Testing::RuntimeTest::SetUp();
        Downloader::ManagedFace::Start(Testing::ManagedSettingsForTests());
        _domain = std::make_unique<Downloader::ScriptDomain>("json-boundary");
        Engine::FileRead read = Engine::ReadWholeFile(std::string(Testing::BuildPaths::ManagedDir) +
                                                      "/JsonBoundaryLogic.dll");
        ASSERT_TRUE(read) << "the build made no JsonBoundaryLogic.dll";
        _image = _domain->managed().Load(read.bytes(), "json-boundary.dll");
    }

    // The logic's static method `name` with the text as its one argument (none when empty).
    std::string Call(const char* name, std::string_view text, int params = 1) {
        MonoMethod* method =
            Engine::ManagedDomain::FindMethod(_image, "", "JsonBoundaryLogic", name, params);
        if (!method) return std::string("no method ") + name;
        Engine::ManagedScope scope;
        void* args[] = {Engine::ToManagedString(text)};
        MonoObject* result = nullptr;
        if (auto failure =
                Engine::ManagedDomain::Invoke(method, nullptr, params ? args : nullptr, &result))
            return "threw: " + *failure;
        return Engine::FromManagedString(reinterpret_cast<MonoString*>(result));
    }

    std::unique_ptr<Downloader::ScriptDomain> _domain;
    _MonoImage* _image = nullptr;
};

std::string EngineParseThenWrite(std::string_view text) {
    try {
        return Engine::Json::Write(Engine::Json::Parse(text));
    } catch (const Engine::Json::DecodeError& error) {
        return error.what();
    }
}

std::string EngineReadManifest(std::string_view text) {
    try {
        return Engine::Json::WriteRecord(Engine::Json::ReadRecord<Downloader::MD5Diff>(text));
    } catch (const Engine::Json::DecodeError& error) {
        return error.what();
    }
}

void AddShape(const Engine::Json::Value& value, std::string& shape) {
    if (value.IsArray()) {
        shape += '[' + std::to_string(value.Items().size());
        for (const auto& item : value.Items()) AddShape(item, shape);
        shape += ']';
    } else if (value.IsObject()) {
        shape += '{' + std::to_string(value.Members().size());
        for (const auto& member : value.Members()) AddShape(member.value, shape);
        shape += '}';
    }
}

TEST_F(ManagedJsonTest, TextsReadAndWriteAsTheEngineDoes) {
    using namespace std::string_literals;
    const std::vector<std::string> texts = {
        "[1e400,\"x\",-0.0e-999,123456789012345678901234567890,1.50]",
        "[\"a\",1e99999999999999999999, 2 ",
        "{\"a\":1,\"a\":[{},[],[[1,2],{\"b\":null}]],\"\":\"\"}",
        R"("\u00e9\ud83d\ude00\n\t\"\\\/\b\f\r\u0001\u007f")",
        "\xEF\xBB\xBF [true,false,null] \n",
        "{\"\xC3\xA9\xF0\x9F\x98\x80\":\"\xC3\xBC\",\n \"k\" 1}",
        std::string(512, '[') + std::string(512, ']'),
        std::string(513, '['),
        "[1,2\0]"s,
        "",
        "  \n ",
        "[1,]",
        "{\"a\":1}x",
        R"("\uDC00")",
        R"(["\uD800x"])",
        "-",
        "[0.5e,1]",
    };
    for (const std::string& text : texts) {
        SCOPED_TRACE(text.substr(0, 60));
        EXPECT_EQ(Call("ParseThenWrite", text), EngineParseThenWrite(text));
    }
}

TEST_F(ManagedJsonTest, RecordsReadAndFailAsTheEngineDoes) {
    const std::vector<std::string> texts = {
        R"({"AssetsBundleMD5List":[{"key":"\u00e9","value":"1"},{"key":"k2"}]})",
        "{\"AssetsBundleMD5List\":[{\"key\":\"\xC3\xA9\xF0\x9F\x98\x80\",\"value\":3}]}",
        R"({"AssetsBundleMD5List":[{"key":1e400}]})",
        R"({"x":1e400,"AssetsBundleMD5List":[{"key":"a","value":true}]})",
        R"({"AssetsBundleMD5List":[{"key":"a","value":"1"}],"AssetsBundleMD5List":[{"key":1}]})",
        R"({"AssetsBundleMD5List":[{"key":true}], ])",
        R"({"AssetsBundleMD5List":[{"key":"a"} ])",
        R"({"AssetsBundleMD5List":[{"key":"k","value":"v","extra":{"deep":[1,{"x":"\u0000"}]}}]})",
        R"({"AssetsBundleMD5List":{"key":"k"}})",
        "null",
        "[1,2]",
        R"({"AssetsBundleMD5List":null})",
    };
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        EXPECT_EQ(Call("ReadManifest", text), EngineReadManifest(text));
    }
}

TEST_F(ManagedJsonTest, TreesHaveTheEnginesShape) {
    for (const char* text : {"[[1,[2,3],{}],{\"a\":[[]],\"b\":{\"c\":1,\"d\":2}},[]]",
                             "[[1e400,2],[3],{\"n\":[1e-400,-1e999]}]", "{}", "[]", "3"}) {
        SCOPED_TRACE(text);
        std::string shape;
        AddShape(Engine::Json::Parse(text), shape);
        EXPECT_EQ(Call("Shape", text), shape);
    }
}

// What a UTF-8 text cannot hold (a C# string's lone surrogates), writes of many chunks, and
// JSON on a thread of the logic's own.
TEST_F(ManagedJsonTest, TheLogicsOwnChecksPass) { EXPECT_EQ(Call("Run", "", 0), ""); }

}  // namespace
