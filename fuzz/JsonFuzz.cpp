// The engine's JSON reader, which every text from outside goes through: the parser, the tree's
// accessors, the writer and records read by name, with the properties the readers above rely
// on. A text that parses writes a text that parses to the same tree, and writing that tree gives
// the same text again; a tree read as a record of Value is the parsed tree; a record of every
// field type reads back the same from the text written of it. And the log line made of the raw
// bytes (every reader logs what it was sent) is one safe line.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/Json.h"
#include "engine/core/LogText.h"
#include "fuzz/FuzzSupport.h"

namespace {

struct Item {
    std::string name;
    std::optional<std::int32_t> count;
    friend bool operator==(const Item&, const Item&) = default;
};

// A record of more fields than the reader tracks in one word (64), nested in itself, so that
// the flags of the fields beyond it are kept apart per open record.
// clang-format off
#define HOTBOOT_WIDE_FIELDS(X) \
    X(f00) X(f01) X(f02) X(f03) X(f04) X(f05) X(f06) X(f07) X(f08) X(f09) X(f10) \
    X(f11) X(f12) X(f13) X(f14) X(f15) X(f16) X(f17) X(f18) X(f19) X(f20) X(f21) \
    X(f22) X(f23) X(f24) X(f25) X(f26) X(f27) X(f28) X(f29) X(f30) X(f31) X(f32) \
    X(f33) X(f34) X(f35) X(f36) X(f37) X(f38) X(f39) X(f40) X(f41) X(f42) X(f43) \
    X(f44) X(f45) X(f46) X(f47) X(f48) X(f49) X(f50) X(f51) X(f52) X(f53) X(f54) \
    X(f55) X(f56) X(f57) X(f58) X(f59) X(f60) X(f61) X(f62) X(f63) X(f64) X(f65)
// clang-format on
struct Wide {
#define HOTBOOT_WIDE_MEMBER(n) std::optional<std::int32_t> n;
    HOTBOOT_WIDE_FIELDS(HOTBOOT_WIDE_MEMBER)
#undef HOTBOOT_WIDE_MEMBER
    std::vector<Wide> inner;
    friend bool operator==(const Wide&, const Wide&) = default;
};

struct Every {
    std::string text;
    bool flag = false;
    std::int8_t small = 0;
    std::uint16_t port = 0;
    std::int64_t wide = 0;
    std::uint64_t size = 0;
    float ratio = 0;
    double seconds = 0;
    std::optional<std::string> maybe;
    std::vector<std::string> names;
    std::vector<bool> flags;
    std::vector<Item> items;
    std::vector<std::vector<double>> grid;
    std::optional<Item> first;
    Engine::Json::Value extra;
    std::vector<Wide> wides;
    friend bool operator==(const Every&, const Every&) = default;
};

// Every number of the tree read as the accessors read it: a value out of range is a
// DecodeError, never undefined behaviour.
void ReadNumbers(const Engine::Json::Value& value) {
    switch (value.type()) {
        case Engine::Json::Type::Number:
            for (auto read : {+[](const Engine::Json::Value& v) { (void)v.AsInt64(); },
                              +[](const Engine::Json::Value& v) { (void)v.AsDouble(); }}) {
                try {
                    read(value);
                } catch (const Engine::Json::DecodeError&) {
                }
            }
            return;
        case Engine::Json::Type::Array:
            for (const auto& item : value.Items()) ReadNumbers(item);
            return;
        case Engine::Json::Type::Object:
            for (const auto& member : value.Members()) ReadNumbers(member.value);
            return;
        default:
            return;
    }
}

}  // namespace

template <>
struct Engine::Json::Fields<Item> {
    static constexpr auto List =
        std::make_tuple(Field("name", &Item::name), Field("count", &Item::count));
};

template <>
struct Engine::Json::Fields<Wide> {
#define HOTBOOT_WIDE_FIELD(n) Field(#n, &Wide::n),
    static constexpr auto List =
        std::make_tuple(HOTBOOT_WIDE_FIELDS(HOTBOOT_WIDE_FIELD) Field("inner", &Wide::inner));
#undef HOTBOOT_WIDE_FIELD
};

template <>
struct Engine::Json::Fields<Every> {
    using R = Every;
    static constexpr auto List = std::make_tuple(
        Field("text", &R::text), Field("flag", &R::flag), Field("small", &R::small),
        Field("port", &R::port), Field("wide", &R::wide), Field("size", &R::size),
        Field("ratio", &R::ratio), Field("seconds", &R::seconds), Field("maybe", &R::maybe),
        Field("names", &R::names), Field("flags", &R::flags), Field("items", &R::items),
        Field("grid", &R::grid), Field("first", &R::first), Field("extra", &R::extra),
        Field("wides", &R::wides));
};

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    namespace Json = Engine::Json;
    const std::string text = Fuzz::Text(data, size);

    const std::string line = Engine::LogLine(text);
    Fuzz::Check(Engine::IsLogLine(line), "a log line made safe is not a safe log line");

    std::optional<Json::Value> tree;
    try {
        tree = Json::Parse(text);
    } catch (const Json::DecodeError& error) {
        Fuzz::Check(!error.Reason().empty(), "a refused text names no reason");
    }
    if (tree) {
        ReadNumbers(*tree);
        (void)tree->HasDuplicateMembers();
        const std::string written = Json::Write(*tree);
        Json::Value again;
        try {
            again = Json::Parse(written);
        } catch (const Json::DecodeError&) {
            Fuzz::Broken("the text written of a tree does not parse");
        }
        Fuzz::Check(again == *tree, "a tree changes when written and parsed again");
        Fuzz::Check(Json::Write(again) == written, "writing a tree twice gives two texts");
        try {
            Fuzz::Check(Json::ReadRecord<Json::Value>(text) == *tree,
                        "a text read as a record of Value is not its parsed tree");
        } catch (const Json::DecodeError&) {
            Fuzz::Broken("a text that parses cannot be read as a record of Value");
        }
    }

    std::optional<Every> record;
    try {
        record = Json::ReadRecord<Every>(text);
    } catch (const Json::DecodeError& error) {
        Fuzz::Check(!error.Reason().empty(), "a refused record names no reason");
    }
    if (record) {
        const std::string written = Json::WriteRecord(*record);
        try {
            Fuzz::Check(Json::ReadRecord<Every>(written) == *record,
                        "a record changes when written and read back");
            Fuzz::Check(Json::ReadRecord<Every>(*tree) == *record,
                        "a record read from the tree is not the record read from the text");
        } catch (const Json::DecodeError& error) {
            Fuzz::Broken(std::string("a record that was read cannot be read again: ") +
                         error.what());
        }
    }
    return 0;
}
