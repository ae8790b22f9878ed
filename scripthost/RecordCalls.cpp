// The internal calls behind the boot layer's records that the logic reads and writes in place.
// The face hands out one object per record, whose properties come here at every read and write:
// the C++ record is the only storage, so what the logic writes is what the boot layer reads, and
// nothing of the logic's domain is kept here (a domain unload leaves nothing to clean up).
#include <mono/metadata/object.h>

#include <charconv>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>

#include "engine/core/Json.h"
#include "engine/core/LogText.h"
#include "pipeline/AssetBundleMgr.h"
#include "pipeline/Path.h"
#include "scripthost/FaceCalls.h"
#include "sdkbridge/SDKMgr.h"

namespace Downloader::FaceCalls {
namespace {

using Text = std::optional<std::string>;

// Calls `use` with the record `kind` names and its name for log lines; `use` gets nullptr while
// the record's owner holds none.
template <class F>
void WithRecord(RecordKind kind, F&& use) {
    switch (kind) {
        case RecordKind::RemoteServerConfig: {
            Path* path = AssetBundleMgr::Instance().PathConfig();
            use(path && path->RemoteAssetBundleConfig ? &*path->RemoteAssetBundleConfig : nullptr,
                "Path.RemoteAssetBundleConfig");
            return;
        }
        case RecordKind::SdkLogin: {
            SDKMgr* sdk = SDKMgr::Instance();
            use(sdk ? sdk->GetSkdLoginInfo() : nullptr, "SDKMgr.GetSkdLoginInfo");
            return;
        }
    }
    throw std::invalid_argument("no such record");
}

// The field `name` of `record`, by its Json::Fields name: a text, or a size (which crosses as
// its decimal text). Throws std::invalid_argument for a name the record does not have.
struct FieldRef {
    Text* text = nullptr;
    std::optional<uint64_t>* size = nullptr;
};
template <class T>
FieldRef FieldOf(T& record, std::string_view name, const char* recordName) {
    FieldRef found;
    std::apply(
        [&](const auto&... field) {
            auto match = [&](const auto& one) {
                using Member = std::remove_cvref_t<decltype(record.*(one.member))>;
                static_assert(
                    std::is_same_v<Member, Text> || std::is_same_v<Member, std::optional<uint64_t>>,
                    "the logic reads records of optional text and size fields only");
                if (found.text || found.size || one.name != name) return;
                if constexpr (std::is_same_v<Member, Text>)
                    found.text = &(record.*(one.member));
                else
                    found.size = &(record.*(one.member));
            };
            (match(field), ...);
        },
        Engine::Json::Fields<T>::List);
    if (!found.text && !found.size)
        throw std::invalid_argument(std::string(recordName) + " has no field " +
                                    Engine::Quoted(name));
    return found;
}

// The field's value as the face reads it.
Text ValueOf(const FieldRef& field) {
    if (field.text) return *field.text;
    return *field.size ? Text(std::to_string(**field.size)) : std::nullopt;
}

// Sets the field from the face's text; a size must be a whole number of bytes.
void SetValue(const FieldRef& field, Text value, std::string_view name) {
    if (field.text) {
        *field.text = std::move(value);
        return;
    }
    if (!value) {
        field.size->reset();
        return;
    }
    uint64_t size = 0;
    const auto [end, error] = std::from_chars(value->data(), value->data() + value->size(), size);
    if (error != std::errc() || end != value->data() + value->size())
        throw std::invalid_argument(std::string(name) + " is a whole number of bytes, not " +
                                    Engine::Quoted(*value));
    *field.size = size;
}

MonoBoolean RecordHas(RecordKind kind) {
    bool has = false;
    Guarded("a record", [&] {
        WithRecord(kind, [&](const auto* record, const char*) { has = record != nullptr; });
    });
    return has ? 1 : 0;
}

MonoString* RecordGet(RecordKind kind, MonoString* field) {
    MonoString* value = nullptr;
    Guarded("a record's field", [&] {
        const std::string name = Utf8(field);
        WithRecord(kind, [&](auto* record, const char* recordName) {
            if (!record) return;  // gone: every field reads as null
            const Text text = ValueOf(FieldOf(*record, name, recordName));
            if (text) value = Engine::ToManagedString(*text);
        });
    });
    return value;
}

void RecordSet(RecordKind kind, MonoString* field, MonoString* value) {
    Guarded("a record's field", [&] {
        const std::string name = Utf8(field);
        WithRecord(kind, [&](auto* record, const char* recordName) {
            if (!record)
                throw std::logic_error(std::string(recordName) + " is gone (the boot layer " +
                                       "holds none now), so " + name +
                                       " was not written; read the record again");
            SetValue(FieldOf(*record, name, recordName), value ? Text(Utf8(value)) : std::nullopt,
                     name);
        });
    });
}

}  // namespace

void RegisterRecordCalls(Engine::ManagedRuntime& runtime) {
    // Each row of the table, its types checked against the function (FaceCalls::Register).
#include "scripthost/RecordCalls.def"
}

}  // namespace Downloader::FaceCalls
