// The face's generated C# side against the C++ it is generated beside: every enum (and selector)
// of a table with the same names and values as the C++ enum (and nothing more), every constant
// with the same text, read by reflection from Hotboot.dll as the runtime loads it. The rows are
// taken through the C++ declarations (eGameStep::name, PlatformDefine::name), so what is compared
// is what each side compiled, not the table twice.
#include <gtest/gtest.h>
#include <mono/metadata/appdomain.h>
#include <mono/metadata/attrdefs.h>
#include <mono/metadata/class.h>
#include <mono/metadata/object.h>
#include <mono/metadata/threads.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "boot/Define.h"
#include "boot/EnumText.h"
#include "boot/Hubs.h"
#include "boot/PlatformDefine.h"
#include "engine/managed/ManagedDomain.h"
#include "engine/managed/ManagedScope.h"
#include "engine/managed/ManagedString.h"
#include "engine/scene/ArchiveObject.h"
#include "engine/scene/Scene.h"
#include "engine/ui/Tween.h"
#include "net/PostHeaderData.h"
#include "pipeline/AssetBundleServer.h"
#include "pipeline/MD5Diff.h"
#include "scripthost/FaceSelectors.h"
#include "scripthost/ManagedFace.h"
#include "scripthost/ScriptDomain.h"
#include "sdkbridge/SdkLoginInfo.h"
#include "tests/scripthost/ManagedTestMode.h"
#include "tests/support/TestRuntime.h"

namespace {

using Platform::And::eSdkCBCode;
using Platform::And::eSdkHandleCode;

struct Row {
    std::string name;
    int64_t value;
    const char* logName;  // the C++ log text of the value (EnumText), nullptr where there is none
};

template <class E>
const char* LogName(E value) {
    if constexpr (Downloader::NamedEnum<E>)
        return NameOf(value);
    else
        return nullptr;
}

struct EnumCase {
    const char* nameSpace;
    const char* name;
    std::vector<Row> rows;
};

std::vector<EnumCase> EnumCases() {
    std::vector<EnumCase> cases;
#define FACE_ENUM_VALUE(name, value) \
    rows.push_back({#name, static_cast<int64_t>(Enum::name), LogName(Enum::name)});
    {
        using Enum = Downloader::eGameStep;
        std::vector<Row> rows;
#include "boot/eGameStep.def"
        cases.push_back({"Downloader", "eGameStep", rows});
    }
    {
        using Enum = eSdkHandleCode;
        std::vector<Row> rows;
#include "boot/eSdkHandleCode.def"
        cases.push_back({"Platform.And", "eSdkHandleCode", rows});
    }
    {
        using Enum = eSdkCBCode;
        std::vector<Row> rows;
#include "boot/eSdkCBCode.def"
        cases.push_back({"Platform.And", "eSdkCBCode", rows});
    }
    {
        using Enum = Engine::SceneLoadMode;
        std::vector<Row> rows;
#include "engine/scene/SceneLoadMode.def"
        cases.push_back({"Engine", "SceneLoadMode", rows});
    }
    {
        using Enum = Engine::ArchiveObjectType;
        std::vector<Row> rows;
#include "engine/scene/ArchiveObjectType.def"
        cases.push_back({"Engine", "ArchiveObjectType", rows});
    }
    {
        using Enum = Engine::Tween::Ease;
        std::vector<Row> rows;
#include "engine/ui/TweenEase.def"
        cases.push_back({"Engine", "Tween/Ease", rows});  // nested in Engine.Tween
    }
#undef FACE_ENUM_VALUE
    // The selectors of the internal calls, internal enums of the face.
#define FACE_CASE(name, value) rows.push_back({#name, static_cast<int64_t>(Enum::name), nullptr});
#define FACE_SELECTOR(Selector, selectorRows)                          \
    {                                                                  \
        using Enum = Downloader::FaceCalls::Selector;                  \
        std::vector<Row> rows;                                         \
        selectorRows cases.push_back({"Downloader", #Selector, rows}); \
    }
#include "scripthost/FaceSelectors.def"
#undef FACE_SELECTOR
#undef FACE_CASE
    return cases;
}

struct ConstantCase {
    const char* nameSpace;
    const char* name;
    bool literal;  // `const` in C#; otherwise `static readonly`
    std::map<std::string, std::string> values;
};

std::vector<ConstantCase> ConstantCases() {
    std::vector<ConstantCase> cases;
#define FACE_STRING(name, value) values[#name] = Class::name;
    {
        using Class = Platform::And::PlatformDefine;
        std::map<std::string, std::string> values;
#include "boot/PlatformDefine.def"
        cases.push_back({"Platform.And", "PlatformDefine", true, values});
    }
    {
        using Class = Downloader::Define;
        std::map<std::string, std::string> values;
#include "boot/Define.def"
        cases.push_back({"Downloader", "Define", false, values});
    }
#undef FACE_STRING
    return cases;
}

// A record's fields as the C++ declares them (Engine::Json::Fields, in order) with a default
// record's values: a text as itself, a null text as "null", a list as "[]" (it starts empty).
std::string DefaultOf(const std::string& text) { return "\"" + text + "\""; }
std::string DefaultOf(const std::optional<std::string>& text) {
    return text ? DefaultOf(*text) : "null";
}
std::string DefaultOf(const std::optional<uint64_t>& size) {
    return size ? std::to_string(*size) : "null";
}
template <class E>
std::string DefaultOf(const std::vector<E>& list) {
    return list.empty() ? "[]" : "a list that is not empty";
}

struct RecordCase {
    const char* nameSpace;
    const char* name;
    std::vector<std::pair<std::string, std::string>> fields;
};

template <class T>
RecordCase CppRecord(const char* nameSpace, const char* name) {
    RecordCase record{nameSpace, name, {}};
    const T defaults{};
    std::apply(
        [&](const auto&... field) {
            (record.fields.emplace_back(std::string(field.name), DefaultOf(defaults.*field.member)),
             ...);
        },
        Engine::Json::Fields<T>::List);
    return record;
}

std::vector<RecordCase> RecordCases() {
    return {CppRecord<Downloader::AssetBundleServer>("Downloader", "AssetBundleServer"),
            CppRecord<Downloader::AssetsBundleMD5>("Downloader", "AssetsBundleMD5"),
            CppRecord<Downloader::MD5Diff>("Downloader", "MD5Diff"),
            CppRecord<Downloader::PostHeaderData>("Downloader", "PostHeaderData"),
            CppRecord<Platform::And::SdkLoginInfo>("Platform.And", "SdkLoginInfo")};
}

// The static fields of a class of the face.
std::vector<MonoClassField*> StaticFields(MonoClass* type) {
    std::vector<MonoClassField*> fields;
    void* iterator = nullptr;
    while (MonoClassField* field = mono_class_get_fields(type, &iterator))
        if (mono_field_get_flags(field) & MONO_FIELD_ATTR_STATIC) fields.push_back(field);
    return fields;
}

template <class... Args>
void Ignore(Args...) {}

// A C++ handler that does nothing, on `event`.
template <class... Args>
Engine::Subscription SubscribeNothing(Downloader::Event<Args...>& event) {
    return event.Subscribe(&Ignore<Args...>);
}

class FaceTablesTest : public Testing::RuntimeTest {
protected:
    FaceTablesTest() {
        Downloader::ManagedFace::Start(Testing::ManagedSettingsForTests());
        domain = std::make_unique<Downloader::ScriptDomain>("face-tables");
    }
    MonoClass* FaceClass(const char* nameSpace, const char* name) {
        return mono_class_from_name(domain->face(), nameSpace, name);
    }
    // The class's statics in the test's domain, its static constructor run.
    MonoVTable* Statics(MonoClass* type) {
        MonoVTable* vtable = mono_class_vtable(domain->managed().domain(), type);
        mono_runtime_class_init(vtable);
        return vtable;
    }
    std::unique_ptr<Downloader::ScriptDomain> domain;
};

TEST_F(FaceTablesTest, EveryEnumOfTheFaceHasTheNamesAndValuesOfItsCppEnum) {
    Engine::ManagedScope scope;
    for (const EnumCase& expected : EnumCases()) {
        SCOPED_TRACE(std::string(expected.nameSpace) + "." + expected.name);
        MonoClass* type = FaceClass(expected.nameSpace, expected.name);
        ASSERT_NE(type, nullptr) << "the face has no such enum";
        ASSERT_TRUE(mono_class_is_enum(type));
        MonoVTable* vtable = Statics(type);
        std::map<std::string, int64_t> managed;
        for (MonoClassField* field : StaticFields(type)) {
            int32_t value = 0;  // every enum of the face has int's width, as its C++ twin
            mono_field_static_get_value(vtable, field, &value);
            managed[mono_field_get_name(field)] = value;
        }
        EXPECT_EQ(managed.size(), expected.rows.size()) << "a value on one side only";
        for (const Row& row : expected.rows) {
            SCOPED_TRACE(row.name);
            ASSERT_TRUE(managed.count(row.name)) << "missing in the face";
            EXPECT_EQ(managed[row.name], row.value);
            if (row.logName) {
                EXPECT_EQ(row.logName, row.name) << "the C++ log text differs";
            }
        }
    }
}

TEST_F(FaceTablesTest, EveryConstantOfTheFaceHasTheTextOfItsCppConstant) {
    for (const ConstantCase& expected : ConstantCases()) {
        SCOPED_TRACE(std::string(expected.nameSpace) + "." + expected.name);
        MonoClass* type = FaceClass(expected.nameSpace, expected.name);
        ASSERT_NE(type, nullptr) << "the face has no such class";
        // Reading a string constant leaves a handle to it on the reading thread's handle stack,
        // which the domain's unload would find: the reads run on a thread of their own that the
        // runtime forgets again.
        std::map<std::string, std::string> managed;
        std::map<std::string, bool> literal;
        std::thread reader([&] {
            MonoThread* thread = mono_thread_attach(domain->managed().domain());
            {
                Engine::ManagedScope scope;
                MonoVTable* vtable = Statics(type);
                for (MonoClassField* field : StaticFields(type)) {
                    literal[mono_field_get_name(field)] =
                        (mono_field_get_flags(field) & MONO_FIELD_ATTR_LITERAL) != 0;
                    MonoString* text = nullptr;
                    mono_field_static_get_value(vtable, field, &text);
                    managed[mono_field_get_name(field)] = Engine::FromManagedString(text);
                }
            }
            mono_thread_detach(thread);
        });
        reader.join();
        EXPECT_EQ(managed, expected.values);
        for (const auto& [name, isLiteral] : literal)
            EXPECT_EQ(isLiteral, expected.literal) << name << ": const in C# or static readonly";
    }
    // The one value outside ASCII crosses as the full-width colon, not as its three bytes.
    EXPECT_EQ(Platform::And::PlatformDefine::TAG_AND, "Qelvan_SDK \xEF\xBC\x9A");
}

// Every record the face shares with the C++ has the C++ record's fields, in the same order (the
// order both write them in), with the same defaults in a new object.
TEST_F(FaceTablesTest, EveryRecordOfTheFaceHasTheFieldsAndDefaultsOfItsCppRecord) {
    for (const RecordCase& expected : RecordCases()) {
        SCOPED_TRACE(std::string(expected.nameSpace) + "." + expected.name);
        MonoClass* type = FaceClass(expected.nameSpace, expected.name);
        ASSERT_NE(type, nullptr) << "the face has no such class";
        std::vector<std::pair<std::string, std::string>> managed;
        // On a thread of its own, as the constants' reads (see above).
        std::thread reader([&] {
            MonoThread* thread = mono_thread_attach(domain->managed().domain());
            {
                Engine::ManagedScope scope;
                MonoObject* made = mono_object_new(domain->managed().domain(), type);
                mono_runtime_object_init(made);
                // A record of the face's own is public fields; one the boot layer owns is
                // properties over its fields, in the same order.
                auto textOf = [](MonoObject* value) {
                    std::string text = "null";
                    if (value && mono_object_get_class(value) == mono_get_string_class())
                        text = "\"" +
                               Engine::FromManagedString(reinterpret_cast<MonoString*>(value)) +
                               "\"";
                    else if (value)
                        text = std::string(mono_class_get_name(mono_object_get_class(value))) ==
                                       "List`1"
                                   ? "[]"
                                   : mono_class_get_name(mono_object_get_class(value));
                    return text;
                };
                void* iterator = nullptr;
                while (MonoClassField* field = mono_class_get_fields(type, &iterator)) {
                    if (mono_field_get_flags(field) & MONO_FIELD_ATTR_STATIC) continue;
                    if ((mono_field_get_flags(field) & MONO_FIELD_ATTR_FIELD_ACCESS_MASK) !=
                        MONO_FIELD_ATTR_PUBLIC)
                        continue;
                    MonoObject* value = nullptr;
                    mono_field_get_value(made, field, &value);
                    managed.emplace_back(mono_field_get_name(field), textOf(value));
                }
                iterator = nullptr;
                while (MonoProperty* property = mono_class_get_properties(type, &iterator)) {
                    MonoObject* thrown = nullptr;
                    MonoObject* value = mono_property_get_value(property, made, nullptr, &thrown);
                    EXPECT_EQ(thrown, nullptr) << mono_property_get_name(property);
                    managed.emplace_back(mono_property_get_name(property), textOf(value));
                }
            }
            mono_thread_detach(thread);
        });
        reader.join();
        EXPECT_EQ(managed, expected.fields);
    }
}

// Every C++ hub event is a property of the face's hub class of the same name, which finds the
// event (by its name and payload letters) and gives its list with the C++ handler on it; the hub
// classes have no property more.
TEST_F(FaceTablesTest, EveryHubEventIsAPropertyOfTheFaceThatReadsTheCppList) {
    Engine::ManagedScope scope;
    std::vector<Engine::Subscription> kept;
    std::map<MonoClass*, std::set<std::string>> expected;
    size_t events = 0;
    Downloader::ForEachHubEvent([&](auto& event) {
        ++events;
        const std::string name = event.name();
        SCOPED_TRACE(name);
        const size_t dot = name.find('.');
        ASSERT_NE(dot, std::string::npos);
        const std::string hub = name.substr(0, dot);
        const std::string member = name.substr(dot + 1);
        MonoClass* type = FaceClass("Downloader", hub.c_str());
        if (!type) type = FaceClass("Platform.And", hub.c_str());
        ASSERT_NE(type, nullptr) << "the face has no hub class " << hub;
        expected[type].insert(member);
        MonoProperty* property = mono_class_get_property_from_name(type, member.c_str());
        ASSERT_NE(property, nullptr) << "the face has no such event";
        kept.push_back(SubscribeNothing(event));
        MonoObject* list = nullptr;
        auto failure = Engine::ManagedDomain::Invoke(mono_property_get_get_method(property),
                                                     nullptr, nullptr, &list);
        ASSERT_FALSE(failure) << *failure;
        EXPECT_NE(list, nullptr) << "the face's list misses the C++ handler";
    });
    EXPECT_GT(events, 0u);
    for (const auto& [type, members] : expected) {
        SCOPED_TRACE(mono_class_get_name(type));
        std::set<std::string> managed;
        void* iterator = nullptr;
        while (MonoProperty* property = mono_class_get_properties(type, &iterator))
            managed.insert(mono_property_get_name(property));
        EXPECT_EQ(managed, members);
    }
}

}  // namespace
