/*
 * Checks UTF-8 validation, decoding of a single character and conversion to UTF-16 and back. Each
 * test walks a table of byte strings, with a trace that names the failing row. The strings sit at
 * the edges of the encoding: the first and last character of each length, overlong forms,
 * surrogates and cut sequences.
 */
#include "engine/core/Utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace std::string_literals;

// The expected offset is where the broken sequence starts, not the byte that breaks it: in E2 28
// A1 the wrong byte is at 1, yet the answer is 0.
TEST(Utf8Test, AcceptsWellFormedTextAndFindsTheFirstBadByte) {
    struct Case {
        const char* name;
        std::string text;
        size_t firstBad;  // npos: valid
    };
    constexpr size_t Valid = std::string::npos;
    // The s suffix keeps the NUL inside the text; a plain literal would end there. The run of 20
    // letters puts the bad byte beyond a first block of 16, so a scan that skips ASCII in blocks
    // must still give the exact offset.
    const Case cases[] = {
        {"empty", "", Valid},
        {"ascii with NUL and DEL", "a\0b\x7F"s, Valid},
        {"two-byte bounds", "\xC2\x80\xDF\xBF", Valid},
        {"three-byte bounds", "\xE0\xA0\x80\xEF\xBF\xBF", Valid},
        {"last before and first after the surrogates", "\xED\x9F\xBF\xEE\x80\x80", Valid},
        {"four-byte bounds", "\xF0\x90\x80\x80\xF4\x8F\xBF\xBF", Valid},
        {"long ascii run, then a bad byte", std::string(20, 'a') + "\xFF", 20},
        {"stray continuation byte", "ab\x80", 2},
        {"overlong two-byte (C0)", "\xC0\xAF", 0},
        {"overlong two-byte (C1)", "\xC1\xBF", 0},
        {"overlong three-byte", "\xE0\x9F\xBF", 0},
        {"overlong four-byte", "\xF0\x8F\xBF\xBF", 0},
        {"high surrogate", "x\xED\xA0\x80", 1},
        {"low surrogate", "\xED\xBF\xBF", 0},
        {"above U+10FFFF", "\xF4\x90\x80\x80", 0},
        {"lead byte F5", "\xF5\x80\x80\x80", 0},
        {"lead byte FF", "\xFF", 0},
        {"truncated two-byte", "ok\xC3", 2},
        {"truncated three-byte", "\xE2\x82", 0},
        {"truncated four-byte", "\xF0\x9F\x98", 0},
        {"continuation replaced by ascii", "\xE2\x28\xA1", 0},
        {"bad byte after a valid one", "\xC3\xA9\xC3", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Engine::FindInvalidUtf8(c.text), c.firstBad);
        EXPECT_EQ(Engine::IsValidUtf8(c.text), c.firstBad == Valid);
    }
}

TEST(Utf8Test, DecodesOneCharacterAndItsLength) {
    struct Case {
        std::string text;
        size_t length;
        char32_t codePoint;
    };
    const Case cases[] = {
        {"A rest", 1, U'A'},
        {"\xC3\xA9", 2, U'\u00E9'},
        {"\xE6\x9C\x8D", 3, U'\u670D'},
        {"\xF0\x9F\x98\x80!", 4, U'\U0001F600'},
        {"\xF4\x8F\xBF\xBF", 4, U'\U0010FFFF'},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Reset for each row, so that a value left by the row before cannot pass.
        char32_t codePoint = 0;
        EXPECT_EQ(Engine::DecodeUtf8(c.text, codePoint), c.length);
        EXPECT_EQ(codePoint, c.codePoint);
    }
    // A length of 0 means failure, for empty input as well as for a surrogate.
    char32_t untouched = U'?';
    EXPECT_EQ(Engine::DecodeUtf8("", untouched), 0u);
    EXPECT_EQ(Engine::DecodeUtf8("\xED\xA0\x80", untouched), 0u);
    EXPECT_EQ(untouched, U'?') << "a failed decode leaves the code point alone";
}

TEST(Utf8Test, ConvertsToUtf16AndBackWholeWithBrokenBytesAsReplacements) {
    struct Case {
        const char* name;
        std::string text;
        std::u16string wide;
        std::string back;  // the text again, broken sequences as U+FFFD
    };
    // "ab\xFF" and "c" are separate literals because a hex escape takes every hex digit that
    // follows, and c is one. The cut sequence E6 9C becomes two replacements, one for each byte.
    const Case cases[] = {
        {"empty", "", u"", ""},
        {"ASCII with NUL", std::string("a\0b", 3), std::u16string(u"a\0b", 3),
         std::string("a\0b", 3)},
        {"two and three bytes", "caf\xC3\xA9 \xE6\x9C\x8D", u"caf\u00E9 \u670D",
         "caf\xC3\xA9 \xE6\x9C\x8D"},
        {"outside the BMP between ASCII", "x\xF0\x9F\x98\x80y", u"x\U0001F600y",
         "x\xF0\x9F\x98\x80y"},
        {"a broken byte after ASCII",
         "ab\xFF"
         "c",
         u"ab\uFFFDc",
         "ab\xEF\xBF\xBD"
         "c"},
        {"a cut sequence at the end", "ab\xE6\x9C", u"ab\uFFFD\uFFFD",
         "ab\xEF\xBF\xBD\xEF\xBF\xBD"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::u16string wide = Engine::Utf8ToUtf16(c.text);
        EXPECT_EQ(wide, c.wide);
        // Converts the result of the first call, so a character outside the BMP must survive as a
        // surrogate pair.
        EXPECT_EQ(Engine::Utf16ToUtf8(wide), c.back);
    }
}

}  // namespace
