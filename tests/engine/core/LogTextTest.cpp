#include "engine/core/LogText.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "engine/core/Utf8.h"

namespace {

using namespace std::string_literals;

TEST(LogTextTest, QuotesOutsideTextOnOneLineAsValidUtf8) {
    struct Case {
        const char* name;
        std::string text;
        std::string quoted;
    };
    const Case cases[] = {
        {"plain", "ab_001.unity3d", R"("ab_001.unity3d")"},
        {"empty", "", R"("")"},
        {"quote and backslash", R"(a"b\c)", R"("a\"b\\c")"},
        {"single quote stays", "it's", R"("it's")"},
        {"line breaks cannot forge a line", "a\r\n[error] forged", R"("a\x0D\x0A[error] forged")"},
        {"tab, NUL, escape, DEL", "\t\0\x1B\x7F"s, R"("\x09\x00\x1B\x7F")"},
        {"UTF-8 passes", "\xE6\x9C\x8D \xF0\x9F\x98\x80", "\"\xE6\x9C\x8D \xF0\x9F\x98\x80\""},
        {"C1 control (NEL)", "a\xC2\x85z", R"("a\xC2\x85z")"},
        {"invalid byte", "a\xFFz", R"("a\xFFz")"},
        {"overlong slash", "\xC0\xAF", R"("\xC0\xAF")"},
        {"surrogate", "\xED\xA0\x80", R"("\xED\xA0\x80")"},
        {"truncated sequence at the end", "ok\xE6\x9C", R"("ok\xE6\x9C")"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string quoted = Engine::Quoted(c.text);
        EXPECT_EQ(quoted, c.quoted);
        EXPECT_TRUE(Engine::IsValidUtf8(quoted));
    }
}

TEST(LogTextTest, LongTextIsCutAtACharacterBoundaryWithAMarker) {
    EXPECT_EQ(Engine::Quoted("abcdef", 6), R"("abcdef")") << "text of the limit is whole";
    EXPECT_EQ(Engine::Quoted("abcdefg", 6), R"("abcdef"... (+1 bytes))");
    // The cut never splits a character: the three-byte one starting at the limit's edge goes.
    EXPECT_EQ(Engine::Quoted("abcde\xE6\x9C\x8D", 6), R"("abcde"... (+3 bytes))");

    const std::string huge(1 << 20, 'x');
    EXPECT_EQ(Engine::Quoted(huge), "\"" + std::string(Engine::QuotedLimit, 'x') + "\"... (+" +
                                        std::to_string(huge.size() - Engine::QuotedLimit) +
                                        " bytes)");
}

TEST(LogTextTest, APathIsQuotedByItsBytes) {
    EXPECT_EQ(Engine::Quoted(std::filesystem::path("/w/a\nb.json")), R"("/w/a\x0Ab.json")");
    const std::string text = "/w/x";
    EXPECT_EQ(Engine::Quoted(text), Engine::Quoted(std::filesystem::path(text)));
}

}  // namespace
