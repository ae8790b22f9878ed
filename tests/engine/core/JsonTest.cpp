#include "engine/core/Json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace Json = Engine::Json;

struct AssetsBundleMD5 {
    std::string key;
    std::string value;
};

struct AssetsBundleMD5List {
    std::vector<AssetsBundleMD5> AssetsBundleMD5List;
};

struct Endpoint {
    std::string host = "localhost";
    int port = 80;
};

// One field of every supported kind, each with a default that a test can see survive.
struct Settings {
    std::string name = "default";
    std::optional<std::string> channel = "stable";
    bool enabled = true;
    int retries = 3;
    std::int64_t size = -1;
    std::uint16_t slot = 7;
    float ratio = 0.5F;
    double scale = 2.0;
    std::vector<std::string> hosts{"a.example"};
    std::vector<bool> flags;
    std::vector<std::vector<int>> grid;
    Endpoint endpoint;
    std::optional<Endpoint> fallback;
    std::vector<Endpoint> mirrors;
    Json::Value extra;
};

}  // namespace

template <>
struct Engine::Json::Fields<AssetsBundleMD5> {
    static constexpr auto List = std::make_tuple(Field("key", &AssetsBundleMD5::key),
                                                 Field("value", &AssetsBundleMD5::value));
};

template <>
struct Engine::Json::Fields<AssetsBundleMD5List> {
    static constexpr auto List =
        std::make_tuple(Field("AssetsBundleMD5List", &AssetsBundleMD5List::AssetsBundleMD5List));
};

template <>
struct Engine::Json::Fields<Endpoint> {
    static constexpr auto List =
        std::make_tuple(Field("host", &Endpoint::host), Field("port", &Endpoint::port));
};

template <>
struct Engine::Json::Fields<Settings> {
    static constexpr auto List =
        std::make_tuple(Field("name", &Settings::name), Field("channel", &Settings::channel),
                        Field("enabled", &Settings::enabled), Field("retries", &Settings::retries),
                        Field("size", &Settings::size), Field("slot", &Settings::slot),
                        Field("ratio", &Settings::ratio), Field("scale", &Settings::scale),
                        Field("hosts", &Settings::hosts), Field("flags", &Settings::flags),
                        Field("grid", &Settings::grid), Field("endpoint", &Settings::endpoint),
                        Field("fallback", &Settings::fallback),
                        Field("mirrors", &Settings::mirrors), Field("extra", &Settings::extra));
};

namespace {

// Runs `read` and returns the DecodeError it throws; fails the test when it throws none.
template <class F>
Json::DecodeError DecodeErrorOf(F&& read) {
    try {
        read();
    } catch (const Json::DecodeError& error) {
        return error;
    }
    ADD_FAILURE() << "no DecodeError";
    return Json::DecodeError("none");
}

// ---------------------------------------------------------------------------------------------
// Tree, parser and writer

TEST(JsonTest, ParseThenWriteKeepsMemberOrderAndTextCompact) {
    const std::string text = R"({"z":1,"a":{"y":[true,false,null,[],{}],"b":"x"},"m":-0,"":""})";
    EXPECT_EQ(Json::Write(Json::Parse(text)), text);

    const Json::Value spaced = Json::Parse(" {\n\t\"z\" : 1 ,\r\n \"a\" : [ 1 , 2 ] } \n");
    EXPECT_EQ(Json::Write(spaced), R"({"z":1,"a":[1,2]})");
    ASSERT_EQ(spaced.Members().size(), 2U);
    EXPECT_EQ(spaced.Members()[0].name, "z");
    EXPECT_EQ(spaced.Members()[1].name, "a");
}

TEST(JsonTest, NumberTextSurvivesExactly) {
    for (const char* number : {"1.50", "-0", "1e400", "-1E-400", "0.1", "1E+2", "-12.5e-3",
                               "123456789012345678901234567890", "1e999999999999999999"}) {
        SCOPED_TRACE(number);
        const std::string text = std::string(R"({"n":)") + number + "}";
        const Json::Value value = Json::Parse(text);
        EXPECT_EQ(value.Find("n")->NumberText(), number);
        EXPECT_EQ(Json::Write(value), text);
    }
}

// Numbers beyond double range take a second pass with stand-ins; positions and the other
// values must come out as if there was one pass.
TEST(JsonTest, HugeNumbersKeepTheRestOfTheDocumentIntact) {
    const std::string text = R"({"a":1e400,"s":"1e400 -5 in a \"string\"","b":[2,-1e999,0.5]})";
    EXPECT_EQ(Json::Write(Json::Parse(text)), text);

    const auto error = DecodeErrorOf([] { Json::Parse("[1e400, 2,]"); });
    EXPECT_EQ(error.Offset(), 10U);
    EXPECT_NE(error.Reason().find("trailing comma"), std::string::npos);
}

TEST(JsonTest, NumbersMadeInCodeGetTheShortestText) {
    EXPECT_EQ(Json::Value::Number(0.1).NumberText(), "0.1");
    EXPECT_EQ(Json::Value::Number(0.1F).NumberText(), "0.1");
    EXPECT_EQ(Json::Value::Number(1e300).NumberText(), "1e+300");
    EXPECT_EQ(Json::Value::Number(-0.0).NumberText(), "-0");
    EXPECT_EQ(Json::Value::Number(5).NumberText(), "5");
    EXPECT_EQ(Json::Value::Number(INT64_MIN).NumberText(), "-9223372036854775808");
    EXPECT_EQ(Json::Value::Number(UINT64_MAX).NumberText(), "18446744073709551615");
    EXPECT_THROW(Json::Value::Number(std::nan("")), std::invalid_argument);
    EXPECT_THROW(Json::Value::Number(INFINITY), std::invalid_argument);

    EXPECT_EQ(Json::Value::NumberFromText("1.50").NumberText(), "1.50");
    for (const char* bad : {"", "01", "1.", ".5", "+1", "1e", "0x10", "1 "}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(Json::Value::NumberFromText(bad), Json::DecodeError);
    }
}

TEST(JsonTest, NumberAccessorsAreExactAndCheckTheRange) {
    struct Case {
        const char* text = nullptr;
        std::optional<std::int64_t> integer;  // nullopt: AsInt64 throws
        std::optional<double> real;           // nullopt: AsDouble throws
    };
    const Case cases[] = {
        {"3", 3, 3.0},
        {"-0", 0, -0.0},
        {"3.0", 3, 3.0},
        {"3e2", 300, 300.0},
        {"1250e-2", std::nullopt, 12.5},
        {"0.5e1", 5, 5.0},
        {"-9223372036854775808", INT64_MIN, -9223372036854775808.0},
        {"9223372036854775808", std::nullopt, 9223372036854775808.0},
        {"1e19", std::nullopt, 1e19},
        {"3.5", std::nullopt, 3.5},
        {"1e400", std::nullopt, std::nullopt},
        {"1e-400", std::nullopt, 0.0},
        {"0e999999999", 0, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const Json::Value number = Json::Value::NumberFromText(c.text);
        if (c.integer) {
            EXPECT_EQ(number.AsInt64(), *c.integer);
        } else {
            EXPECT_THROW(number.AsInt64(), Json::DecodeError);
        }
        if (c.real) {
            EXPECT_EQ(number.AsDouble(), *c.real);
        } else {
            EXPECT_THROW(number.AsDouble(), Json::DecodeError);
        }
    }
    EXPECT_EQ(DecodeErrorOf([] { Json::Value::NumberFromText("3.5").AsInt64(); }).Reason(),
              "expected an integer, found 3.5");
    EXPECT_EQ(DecodeErrorOf([] { Json::Value::NumberFromText("1e400").AsDouble(); }).Reason(),
              "the number 1e400 is too large for a double");
}

TEST(JsonTest, AccessorsOfTheWrongTypeNameBothTypes) {
    const Json::Value number = Json::Parse("5");
    EXPECT_EQ(DecodeErrorOf([&] { number.AsString(); }).what(),
              std::string("JSON decoding failed: expected a string, found a number"));
    EXPECT_EQ(DecodeErrorOf([&] { Json::Value().AsBool(); }).Reason(),
              "expected a boolean, found null");
    EXPECT_EQ(DecodeErrorOf([] { Json::Value::String("5").AsInt64(); }).Reason(),
              "expected an integer, found a string");
    EXPECT_EQ(DecodeErrorOf([] { Json::Value::Object().Items(); }).Reason(),
              "expected an array, found an object");
    EXPECT_EQ(DecodeErrorOf([] { Json::Value::Array().Find("a"); }).Reason(),
              "expected an object, found an array");
    EXPECT_FALSE(DecodeErrorOf([&] { number.AsString(); }).HasPosition());
}

TEST(JsonTest, MemberTextGivesStringsAndNumberTextOnly) {
    const Json::Value object =
        Json::Parse(R"({"s":"1.50","n":1.50,"z":null,"o":{},"a":[],"b":true,"s":"second"})");
    struct Case {
        const char* name = nullptr;
        std::optional<std::string> text;
    };
    const Case cases[] = {
        {"s", "1.50"},       {"n", "1.50"},       {"missing", std::nullopt}, {"z", std::nullopt},
        {"o", std::nullopt}, {"a", std::nullopt}, {"b", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Json::MemberText(object, c.name), c.text);
    }
    EXPECT_EQ(Json::MemberText(Json::Parse(R"(["s"])"), "s"), std::nullopt);
    EXPECT_EQ(Json::MemberText(Json::Parse(R"("s")"), "s"), std::nullopt);
}

TEST(JsonTest, DuplicateMembersAreKeptAndFindGivesTheFirst) {
    Json::Value object = Json::Parse(R"({"a":1,"b":2,"a":3})");
    ASSERT_EQ(object.Members().size(), 3U);
    EXPECT_EQ(object.Find("a")->AsInt64(), 1);
    EXPECT_TRUE(object.HasDuplicateMembers());
    EXPECT_EQ(Json::Write(object), R"({"a":1,"b":2,"a":3})");

    object.Set("a", Json::Value::String("x"));
    EXPECT_EQ(Json::Write(object), R"({"a":"x","b":2,"a":3})");
    object.Set("c", Json::Value::Bool(false));
    object.Add("b", Json::Value());
    EXPECT_EQ(Json::Write(object), R"({"a":"x","b":2,"a":3,"c":false,"b":null})");

    EXPECT_FALSE(Json::Parse(R"({"a":{"b":1},"c":[{"b":1,"d":2}]})").HasDuplicateMembers());
    EXPECT_TRUE(Json::Parse(R"({"a":1,"c":[{"b":1,"b":2}]})").HasDuplicateMembers());
    EXPECT_EQ(Json::Parse(R"({"a":1,"c":[{"b":1,"b":2}]})").DuplicateMember(), "b");
    EXPECT_EQ(Json::Parse(R"([{"x":{}},{"y":1,"x":2,"y":3}])").DuplicateMember(), "y");
    EXPECT_EQ(Json::Parse(R"({"a":{"b":1},"b":2})").DuplicateMember(), std::nullopt);
}

TEST(JsonTest, ValuesBuiltInCodeWriteInOrder) {
    Json::Value root = Json::Value::Object();
    root.Add("name", Json::Value::String("boot"));
    Json::Value& list = root.Add("list", Json::Value::Array());
    list.Push(Json::Value::Number(1));
    list.Push(Json::Value::Number(2.5));
    list.Push(Json::Value::Null());
    EXPECT_EQ(Json::Write(root), R"({"name":"boot","list":[1,2.5,null]})");
    EXPECT_EQ(Json::Parse(Json::Write(root)), root);
    EXPECT_FALSE(Json::Parse(R"({"a":1.0})") == Json::Parse(R"({"a":1})"));
}

TEST(JsonTest, WriterEscapesEverythingOutsidePrintableAscii) {
    struct Case {
        const char* label;
        std::string raw;
        std::string written;
    };
    const Case cases[] = {
        {"printable", " !~/az09", R"(" !~/az09")"},
        {"quote", "a\"b", R"("a\"b")"},
        {"backslash", "a\\b", R"("a\\b")"},
        {"short escapes", "\b\f\n\r\t", R"("\b\f\n\r\t")"},
        {"other controls", std::string("\x00\x01\x1F", 3), R"("\u0000\u0001\u001F")"},
        {"DEL", "\x7F", R"("\u007F")"},
        {"CJK", "1服务", R"("1\u670D\u52A1")"},
        {"two-byte", "é", R"("\u00E9")"},
        {"emoji", "😀", R"("\uD83D\uDE00")"},
        {"highest code point", "\xF4\x8F\xBF\xBF", R"("\uDBFF\uDFFF")"},
        {"stray byte", "a\xFF!", R"("a\uFFFD!")"},
        {"truncated", "\xE6\x9C", R"("\uFFFD\uFFFD")"},
        {"truncated then ASCII", "\xE6\x9Cz", R"("\uFFFD\uFFFDz")"},
        {"overlong", "\xC0\xAF", R"("\uFFFD\uFFFD")"},
        {"encoded surrogate", "\xED\xA0\x80", R"("\uFFFD\uFFFD\uFFFD")"},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", R"("\uFFFD\uFFFD\uFFFD\uFFFD")"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(Json::Write(Json::Value::String(c.raw)), c.written);
    }
    Json::Value object = Json::Value::Object();
    object.Add("k\"1服", Json::Value::Number(1));
    EXPECT_EQ(Json::Write(object), R"({"k\"1\u670D":1})");
}

TEST(JsonTest, EscapesInTheInputDecodeToUtf8) {
    const Json::Value value = Json::Parse(R"(["\u670d\u52a1","\uD83D\uDE00","\/","\u0000"])");
    EXPECT_EQ(value.Items()[0].AsString(), "服务");
    EXPECT_EQ(value.Items()[1].AsString(), "😀");
    EXPECT_EQ(value.Items()[2].AsString(), "/");
    EXPECT_EQ(value.Items()[3].AsString(), std::string(1, '\0'));
    EXPECT_EQ(Json::Write(value), R"(["\u670D\u52A1","\uD83D\uDE00","/","\u0000"])");
    EXPECT_EQ(Json::Parse("\"服务\"").AsString(), "服务");
}

TEST(JsonTest, ByteOrderMarkIsSkippedOnlyAtTheStart) {
    EXPECT_EQ(Json::Write(Json::Parse("\xEF\xBB\xBF{\"a\":1}")), R"({"a":1})");
    const auto error = DecodeErrorOf([] { Json::Parse("\xEF\xBB\xBF[1,]"); });
    EXPECT_EQ(error.Offset(), 6U);  // bytes count the mark
    EXPECT_EQ(error.Column(), 4U);  // columns do not
    EXPECT_THROW(Json::Parse("[1]\xEF\xBB\xBF"), Json::DecodeError);
    EXPECT_THROW(Json::Parse("\xEF\xBB\xBF"), Json::DecodeError);
}

TEST(JsonTest, MalformedTextSaysWhereAndWhat) {
    struct Case {
        const char* label;
        std::string text;
        const char* reason;  // a fragment of the reason
        size_t offset;
        size_t line;
        size_t column;
    };
    const Case cases[] = {
        {"empty", "", "holds no JSON value", 0, 1, 1},
        {"only whitespace", "  \n ", "holds no JSON value", 4, 2, 2},
        {"trailing comma in array", "[1,2,]", "trailing comma before ']'", 5, 1, 6},
        {"trailing comma in object", "{\"a\":1,}", "trailing comma before '}'", 7, 1, 8},
        {"trailing garbage", "{\"a\":1} x", "unexpected text after the JSON value", 8, 1, 9},
        {"second value", "1 2", "unexpected text after the JSON value", 2, 1, 3},
        {"unterminated string", "{\"a\":\"abc", "unterminated string", 9, 1, 10},
        {"invalid UTF-8", "[\"ok\",\"\xC3\x28\"]", "invalid UTF-8: the byte 0xC3", 7, 1, 8},
        {"invalid UTF-8 outside strings", "[\xFF]", "invalid UTF-8: the byte 0xFF", 1, 1, 2},
        {"missing comma", "{\n  \"a\": 1\n  \"b\": 2\n}",
         "missing a comma or '}' after an object member", 13, 3, 3},
        {"missing comma in array", "[1 2]", "missing a comma or ']' after an array element", 3, 1,
         4},
        {"missing colon", "{\"a\" 1}", "missing a colon", 5, 1, 6},
        {"member name not a string", "{a:1}", "member name in double quotes", 1, 1, 2},
        {"bad literal", "[tru]", "expected a value", 4, 1, 5},
        {"leading zero", "[01]", "missing a comma or ']'", 2, 1, 3},
        {"missing fraction", "[1.]", "after the decimal point", 3, 1, 4},
        {"missing exponent", "[1e]", "exponent", 3, 1, 4},
        {"short \\u escape", "[\"\\u12\"]", "four hex digits", 2, 1, 3},
        {"lone high surrogate", "[\"\\uD800\"]", "high surrogate", 2, 1, 3},
        {"lone low surrogate", "[\"x\\uDC00\"]", "lone surrogate", 10, 1, 11},
        {"raw control character", "[\"a\tb\"]", "control character", 3, 1, 4},
        {"NUL inside a string", std::string("[\"a\0b\"]", 7), "NUL byte", 3, 1, 4},
        {"NUL after the value", std::string("{}\0", 3), "NUL byte", 2, 1, 3},
        {"columns count characters", "{\"服务\":1,}", "trailing comma", 12, 1, 9},
        {"truncated", "{\"a\":[1,", "ends where a value was expected", 8, 1, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const auto error = DecodeErrorOf([&] { Json::Parse(c.text); });
        EXPECT_NE(error.Reason().find(c.reason), std::string::npos) << error.Reason();
        EXPECT_TRUE(error.HasPosition());
        EXPECT_EQ(error.Offset(), c.offset);
        EXPECT_EQ(error.Line(), c.line);
        EXPECT_EQ(error.Column(), c.column);
    }
    EXPECT_EQ(
        std::string(DecodeErrorOf([] { Json::Parse("{\n  \"a\": 1\n  \"b\": 2\n}"); }).what()),
        "JSON decoding failed at line 3, column 3 (byte 13): missing a comma or '}' after "
        "an object member");
}

TEST(JsonTest, NestingDeeperThanTheLimitIsAnErrorNotACrash) {
    const std::string deepest(Json::MaxDepth, '[');
    EXPECT_NO_THROW(Json::Parse(deepest + std::string(Json::MaxDepth, ']')));

    for (const char open : {'[', '{'}) {
        SCOPED_TRACE(open);
        std::string text;
        for (int i = 0; i < 100000; ++i) {
            text += open == '[' ? "[" : "{\"a\":";
        }
        const auto error = DecodeErrorOf([&] { Json::Parse(text); });
        EXPECT_NE(error.Reason().find("nested deeper than 512"), std::string::npos);
        EXPECT_EQ(error.Offset(), open == '[' ? 513U : 512U * 5 + 1);
        // Skipped members of a record are bounded the same way.
        EXPECT_THROW(Json::ReadRecord<Endpoint>("{\"unknown\":" + text), Json::DecodeError);
    }
}

// ---------------------------------------------------------------------------------------------
// Records

TEST(JsonTest, RecordListRoundTripsExactly) {
    const std::string text =
        R"({"AssetsBundleMD5List":[{"key":"a","value":"1"},{"key":"b","value":"2"}]})";
    const auto list = Json::ReadRecord<AssetsBundleMD5List>(text);
    ASSERT_EQ(list.AssetsBundleMD5List.size(), 2U);
    EXPECT_EQ(list.AssetsBundleMD5List[1].key, "b");
    EXPECT_EQ(list.AssetsBundleMD5List[1].value, "2");
    EXPECT_EQ(Json::WriteRecord(list), text);
    EXPECT_EQ(Json::Write(Json::ToValue(list)), text);
    EXPECT_EQ(Json::ToValue(list), Json::Parse(text));
}

TEST(JsonTest, RecordsIgnoreUnknownMembersAndKeepDefaultsOfAbsentOnes) {
    const auto settings = Json::ReadRecord<Settings>(
        R"({"unknown":{"deep":[1,{"name":"not this one"}]},"name":"boot","retries":null,)"
        R"("channel":null,"endpoint":{"port":8080,"extra":[]},"other":[[]],"hosts":["b","c"]})");
    EXPECT_EQ(settings.name, "boot");
    EXPECT_EQ(settings.channel, std::nullopt);  // null empties an optional
    EXPECT_EQ(settings.retries, 3);             // null keeps the default of anything else
    EXPECT_TRUE(settings.enabled);
    EXPECT_EQ(settings.size, -1);
    EXPECT_EQ(settings.endpoint.host, "localhost");
    EXPECT_EQ(settings.endpoint.port, 8080);
    EXPECT_EQ(settings.hosts, (std::vector<std::string>{"b", "c"}));  // replaced, not appended
    EXPECT_EQ(settings.fallback, std::nullopt);
    EXPECT_TRUE(settings.extra.IsNull());

    const auto defaults = Json::ReadRecord<Settings>("{}");
    EXPECT_EQ(defaults.channel, "stable");
    EXPECT_EQ(defaults.hosts, (std::vector<std::string>{"a.example"}));
}

TEST(JsonTest, EveryFieldKindRoundTrips) {
    const std::string text =
        R"({"name":"n\u670D","channel":null,"enabled":false,"retries":-2147483648,)"
        R"("size":9223372036854775807,"slot":65535,"ratio":0.1,"scale":1e-300,"hosts":[],)"
        R"("flags":[true,false],"grid":[[1],[],[2,3]],"endpoint":{"host":"h","port":1},)"
        R"("fallback":{"host":"f","port":2},"mirrors":[{"host":"m","port":3}],)"
        R"("extra":{"kept":[1.50,"x",{"z":null}]}})";
    const auto settings = Json::ReadRecord<Settings>(text);
    EXPECT_EQ(settings.flags, (std::vector<bool>{true, false}));
    EXPECT_EQ(settings.grid, (std::vector<std::vector<int>>{{1}, {}, {2, 3}}));
    EXPECT_EQ(settings.ratio, 0.1F);
    ASSERT_TRUE(settings.fallback.has_value());
    EXPECT_EQ(settings.fallback->host, "f");
    EXPECT_EQ(settings.extra.Find("kept")->Items()[0].NumberText(), "1.50");
    EXPECT_EQ(Json::WriteRecord(settings), text);
    EXPECT_EQ(Json::WriteRecord(Json::ReadRecord<Settings>(Json::Parse(text))), text);
    EXPECT_EQ(Json::Write(Json::ToValue(settings)), text);
}

TEST(JsonTest, RecordOfTheWrongShapeNamesThePath) {
    struct Case {
        const char* text;
        const char* reason;
    };
    const Case cases[] = {
        {R"({"name":5})", "name: expected a string, found a number"},
        {R"({"enabled":"yes"})", "enabled: expected a boolean, found a string"},
        {R"({"retries":"3"})", "retries: expected an integer, found a string"},
        {R"({"retries":1.5})", "retries: expected an integer, found 1.5"},
        {R"({"retries":3000000000})",
         "retries: expected an integer from -2147483648 to 2147483647, found 3000000000"},
        {R"({"size":9223372036854775808})",
         "size: expected an integer from -9223372036854775808 to 9223372036854775807, found "
         "9223372036854775808"},
        {R"({"slot":-1})", "slot: expected an integer from 0 to 65535, found -1"},
        {R"({"ratio":1e39})", "ratio: the number 1e39 is too large for a float"},
        {R"({"scale":1e400})", "scale: the number 1e400 is too large for a double"},
        {R"({"hosts":{}})", "hosts: expected an array, found an object"},
        {R"({"hosts":["a",[]]})", "hosts[1]: expected a string, found an array"},
        {R"({"grid":[[1],[2,"x"]]})", "grid[1][1]: expected an integer, found a string"},
        {R"({"endpoint":[]})", "endpoint: expected an object, found an array"},
        {R"({"mirrors":[{},{"port":true}]})",
         "mirrors[1].port: expected an integer, found a boolean"},
        {R"({"fallback":{"host":{}}})", "fallback.host: expected a string, found an object"},
        {R"([])", "expected an object, found an array"},
        {R"(null)", "expected an object, found null"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto fromText = DecodeErrorOf([&] { Json::ReadRecord<Settings>(c.text); });
        EXPECT_EQ(fromText.Reason(), c.reason);
        EXPECT_TRUE(fromText.HasPosition());
        const Json::Value tree = Json::Parse(c.text);
        const auto fromTree = DecodeErrorOf([&] { Json::ReadRecord<Settings>(tree); });
        EXPECT_EQ(fromTree.Reason(), c.reason);
        EXPECT_FALSE(fromTree.HasPosition());
    }
    const auto error = DecodeErrorOf([] {
        Json::ReadRecord<AssetsBundleMD5List>(
            "{\"AssetsBundleMD5List\":[{\"key\":\"a\"},{},\n{\"key\":\"c\"},{\"key\":5}]}");
    });
    EXPECT_EQ(error.Reason(), "AssetsBundleMD5List[3].key: expected a string, found a number");
    EXPECT_EQ(error.Line(), 2U);
    EXPECT_EQ(error.Column(), 20U);  // at the offending value
}

TEST(JsonTest, RecordsTakeTheFirstOfRepeatedMembersLikeFind) {
    const std::string text = R"({"key":"first","value":"v","key":"second","key":[]})";
    EXPECT_EQ(Json::ReadRecord<AssetsBundleMD5>(text).key, "first");
    EXPECT_EQ(Json::ReadRecord<AssetsBundleMD5>(Json::Parse(text)).key, "first");
    EXPECT_EQ(Json::Parse(text).Find("key")->AsString(), "first");
}

TEST(JsonTest, OptionalsWriteNullWhenEmpty) {
    Settings settings;
    settings.channel.reset();
    const Json::Value value = Json::ToValue(settings);
    EXPECT_TRUE(value.Find("channel")->IsNull());
    EXPECT_TRUE(value.Find("fallback")->IsNull());
    EXPECT_NE(Json::WriteRecord(settings).find(R"("channel":null)"), std::string::npos);
}

}  // namespace

// A record of more than 64 fields keeps part of its "already filled" flags outside the frame.
// clang-format reflows a list of macro calls like this one differently on every run.
// clang-format off
#define HOTBOOT_WIDE_FIELDS(X) \
    X(f00) X(f01) X(f02) X(f03) X(f04) X(f05) X(f06) X(f07) X(f08) X(f09) X(f10) \
    X(f11) X(f12) X(f13) X(f14) X(f15) X(f16) X(f17) X(f18) X(f19) X(f20) X(f21) \
    X(f22) X(f23) X(f24) X(f25) X(f26) X(f27) X(f28) X(f29) X(f30) X(f31) X(f32) \
    X(f33) X(f34) X(f35) X(f36) X(f37) X(f38) X(f39) X(f40) X(f41) X(f42) X(f43) \
    X(f44) X(f45) X(f46) X(f47) X(f48) X(f49) X(f50) X(f51) X(f52) X(f53) X(f54) \
    X(f55) X(f56) X(f57) X(f58) X(f59) X(f60) X(f61) X(f62) X(f63) X(f64) X(f65)
// clang-format on

namespace {
struct Wide {
#define HOTBOOT_DECLARE(name) int name = 0;
    HOTBOOT_WIDE_FIELDS(HOTBOOT_DECLARE)
#undef HOTBOOT_DECLARE
    std::vector<Wide> children;
};
}  // namespace

template <>
struct Engine::Json::Fields<Wide> {
#define HOTBOOT_FIELD(name) Field(#name, &Wide::name),
    static constexpr auto List =
        std::make_tuple(HOTBOOT_WIDE_FIELDS(HOTBOOT_FIELD) Field("children", &Wide::children));
#undef HOTBOOT_FIELD
};
#undef HOTBOOT_WIDE_FIELDS

namespace {

TEST(JsonTest, WideRecordsTakeTheFirstOfRepeatedMembersBeyondSixtyFour) {
    const auto wide = Json::ReadRecord<Wide>(
        R"({"f65":1,"f63":1,"children":[{"f65":2,"f64":2,"f65":9},{"f65":3}],"f65":9,"f63":9})");
    EXPECT_EQ(wide.f65, 1);
    EXPECT_EQ(wide.f63, 1);
    ASSERT_EQ(wide.children.size(), 2U);
    EXPECT_EQ(wide.children[0].f65, 2);
    EXPECT_EQ(wide.children[0].f64, 2);
    EXPECT_EQ(wide.children[1].f65, 3);
}

}  // namespace
