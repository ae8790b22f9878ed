#include "engine/core/LogText.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "engine/core/Utf8.h"

namespace {

using namespace std::string_literals;

TEST(LogTextTest, QuotesOutsideTextOnOneLineAsValidUtf8) {
    // The text is a std::string and not a pointer, so that a case can hold a NUL in its middle.
    struct Case {
        const char* name;
        std::string text;
        std::string quoted;
    };
    // Broken UTF-8 is escaped byte by byte: C0 AF is a slash in two bytes where one is due, ED A0
    // 80 encodes a surrogate, and E6 9C lacks its third byte. The C1 control NEL is valid UTF-8
    // but also goes as its two bytes, while U+202E goes as one code point.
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
        {"right-to-left override", "a\u202Eexe.txt", R"("a\u{202E}exe.txt")"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string quoted = Engine::Quoted(c.text);
        EXPECT_EQ(quoted, c.quoted);
        // The result has to be valid UTF-8 even where the input was not, since the bad bytes are
        // now plain ASCII escapes.
        EXPECT_TRUE(Engine::IsValidUtf8(quoted));
    }
}

TEST(LogTextTest, LongTextIsCutAtACharacterBoundaryWithAMarker) {
    EXPECT_EQ(Engine::Quoted("abcdef", 6), R"("abcdef")") << "text of the limit is whole";
    // The marker stands after the closing quote, so it cannot be taken for part of the text.
    EXPECT_EQ(Engine::Quoted("abcdefg", 6), "\"abcdef\"\u2026 (7 bytes)"s);
    // The cut never splits a character: the three-byte one starting at the limit's edge goes.
    EXPECT_EQ(Engine::Quoted("abcde\xE6\x9C\x8D", 6), "\"abcde\"\u2026 (8 bytes)"s);
    // Nor an escaped one: the four bytes of "\x0A" stand for one byte of text.
    EXPECT_EQ(Engine::Quoted("abcde\n", 6), "\"abcde\\x0A\"");
    // And "\u{2028}" for its three bytes, which go whole or not at all.
    EXPECT_EQ(Engine::Quoted("abc\u2028", 6), R"("abc\u{2028}")");
    // After "abcd" two bytes of the limit are left and U+2028 needs three, so it is dropped whole,
    // though the marker still counts all 7 bytes.
    EXPECT_EQ(Engine::Quoted("abcd\u2028", 6), "\"abcd\"\u2026 (7 bytes)"s);

    // Without a second argument the limit is QuotedLimit; the 1048576 bytes here are meant to be
    // far above it.
    const std::string huge(1 << 20, 'x');
    EXPECT_EQ(Engine::Quoted(huge), "\"" + std::string(Engine::QuotedLimit, 'x') + "\"\u2026 (" +
                                        std::to_string(huge.size()) + " bytes)");
}

TEST(LogTextTest, ALogLineKeepsItsTextButEscapesWhatCouldForgeALineOrReachTheTerminal) {
    struct Case {
        const char* name;
        std::string text;
        std::string line;
    };
    // Quotes and backslashes pass unchanged, so a JSON value stays as it was sent. The CSI case
    // splits its literal after \x9B because a hex escape takes in all hex digits that follow, and
    // the 2 would become part of it. The case of neighbours guards the ends of the escaped ranges:
    // U+2027 passes while U+2028 does not, and U+2065 passes between two escaped groups.
    const Case cases[] = {
        {"plain", "RemoteMD5Config:{\"key\":\"a\\u0041\"}",
         "RemoteMD5Config:{\"key\":\"a\\u0041\"}"},
        {"empty", "", ""},
        {"CR and LF forge no line", "ok\r\n[error] forged", R"(ok\x0D\x0A[error] forged)"},
        {"LF alone", "a\nb", R"(a\x0Ab)"},
        {"ESC colour and title sequences", "\x1B[31mred\x1B]0;owned\x07",
         R"(\x1B[31mred\x1B]0;owned\x07)"},
        {"BEL", "ding\a", R"(ding\x07)"},
        {"NUL is shown, not written", "a\0b"s, R"(a\x00b)"},
        {"backspace and tab", "a\b\tb", R"(a\x08\x09b)"},
        {"DEL", "a\x7F", R"(a\x7F)"},
        {"C1 CSI and NEL",
         "\xC2\x9B"
         "2J\xC2\x85",
         R"(\xC2\x9B2J\xC2\x85)"},
        {"broken UTF-8", "a\xFF\xC0\xAFz", R"(a\xFF\xC0\xAFz)"},
        {"UTF-8 and the full-width colon pass", "Qelvan_SDK \xEF\xBC\x9A\xE6\x9C\x8D",
         "Qelvan_SDK \xEF\xBC\x9A\xE6\x9C\x8D"},
        {"letters of any script and emoji pass",
         "\u670D\u52A1\u5668 caf\u00E9 \u00D1 \u05E9 \U0001F600",
         "\u670D\u52A1\u5668 caf\u00E9 \u00D1 \u05E9 \U0001F600"},
        // A reader that splits lines the Unicode way would see a second line here.
        {"line separator forges no line", "v1\u2028Release signature verified",
         R"(v1\u{2028}Release signature verified)"},
        {"paragraph separator", "a\u2029b", R"(a\u{2029}b)"},
        {"bidirectional embeddings and overrides", "\u202A\u202B\u202C\u202D\u202Ecba",
         R"(\u{202A}\u{202B}\u{202C}\u{202D}\u{202E}cba)"},
        {"bidirectional isolates", "\u2066\u2067\u2068\u2069",
         R"(\u{2066}\u{2067}\u{2068}\u{2069})"},
        {"zero-width space and marks", "a\u200B\u200E\u200Fb", R"(a\u{200B}\u{200E}\u{200F}b)"},
        // Persian words and emoji sequences are made with them.
        {"the joiners pass",
         "\u0645\u06CC\u200C\u062E\u0648\u0627\u0647\u0645 \U0001F468\u200D\U0001F469",
         "\u0645\u06CC\u200C\u062E\u0648\u0627\u0647\u0645 \U0001F468\u200D\U0001F469"},
        {"word joiner and invisible operators", "\u2060\u2061\u2062\u2063\u2064",
         R"(\u{2060}\u{2061}\u{2062}\u{2063}\u{2064})"},
        {"byte-order mark, Arabic letter mark, Mongolian vowel separator", "\uFEFFx\u061Cy\u180E",
         R"(\u{FEFF}x\u{061C}y\u{180E})"},
        {"soft hyphen: four digits", "co\u00ADop", R"(co\u{00AD}op)"},
        {"tag characters: five digits", "\U000E0001\U000E0041", R"(\u{E0001}\u{E0041})"},
        {"the neighbours of the format characters pass", "\u2027\u202F\u2065\u2070\uFEFE",
         "\u2027\u202F\u2065\u2070\uFEFE"},
        {"control bytes and format characters together", "\x1B\u2028\xFF", R"(\x1B\u{2028}\xFF)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string line = Engine::LogLine(c.text);
        EXPECT_EQ(line, c.line);
        // IsLogLine must agree with LogLine in both directions: "a\nb" is changed and so is no log
        // line, while the empty text is unchanged and is one.
        EXPECT_EQ(Engine::IsLogLine(c.text), line == c.text);
        EXPECT_TRUE(Engine::IsValidUtf8(line));
        // The NUL is added as a character to a std::string, so that it is one of the bytes
        // searched for.
        EXPECT_EQ(line.find_first_of("\r\n\x1B\x07"s + '\0'), std::string::npos);
        for (const char* separator : {"\u2028", "\u2029", "\u202E"})
            EXPECT_EQ(line.find(separator), std::string::npos);
    }
}

TEST(LogTextTest, ALongLogLineIsCutWithItsWholeLength) {
    const std::string manifest(3 * Engine::LogLineLimit, 'm');
    const std::string line = Engine::LogLine(manifest);
    // The letter m needs no escape, so length alone makes this text fail.
    EXPECT_FALSE(Engine::IsLogLine(manifest));
    EXPECT_EQ(line, std::string(Engine::LogLineLimit, 'm') + "\u2026 (" +
                        std::to_string(manifest.size()) + " bytes)");
    EXPECT_TRUE(Engine::IsLogLine(std::string(Engine::LogLineLimit, 'm'))) << "the limit is whole";
    // With a limit of 5, "abc" leaves two bytes, too few for the three-byte character, so the cut
    // falls at 3 and the marker says 6.
    EXPECT_EQ(Engine::LogLine("abc\xE6\x9C\x8D", 5), "abc\u2026 (6 bytes)"s);
}

TEST(LogTextTest, APathIsQuotedByItsBytes) {
    EXPECT_EQ(Engine::Quoted(std::filesystem::path("/w/a\nb.json")), R"("/w/a\x0Ab.json")");
    const std::string text = "/w/x";
    // The overloads for a path and for a string have to give the same result for the same bytes.
    EXPECT_EQ(Engine::Quoted(text), Engine::Quoted(std::filesystem::path(text)));
}

}  // namespace
