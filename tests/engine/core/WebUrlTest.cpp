/*
 * Checks the rules for URLs: which ones count as web URLs, what the scheme of a URL is, which
 * schemes may be opened as links, and how a name is escaped into a path segment. The two problem
 * functions return an empty optional for good input and otherwise a phrase, of which the tests
 * compare a fragment.
 */
#include "engine/core/WebUrl.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>

namespace {

using namespace std::string_literals;

TEST(WebUrlTest, OnlyHttpAndHttpsWithAHostAndNoControlCharacterAreWebUrls) {
    struct Case {
        std::string url;
        const char* problem;  // a fragment of the phrase, or nullptr for a web URL
    };
    const Case cases[] = {
        {"http://127.0.0.1:8000/tovan", nullptr},
        {"https://cdn.example.test", nullptr},
        {"HTTPS://cdn.example.test/v?x#y", nullptr},
        {"https://cdn.example.test/a b", nullptr},
        {"https://user@cdn.example.test/\xE6\x9C\x8D", nullptr},
        {"", "is empty"},
        {"file:///etc/passwd", "not an http or https URL"},
        {"/etc/passwd", "not an http or https URL"},
        {"etc/passwd", "not an http or https URL"},
        {"ftp://cdn.example.test", "not an http or https URL"},
        {"javascript:alert(1)", "not an http or https URL"},
        {"-x", "not an http or https URL"},
        {"http:/cdn.example.test", "not an http or https URL"},
        {" https://cdn.example.test", "not an http or https URL"},
        {"https://", "no host"},
        {"https:///etc/passwd", "no host"},
        {"http://?x", "no host"},
        {"https://cdn.example.test\0/../../etc"s, "control character at byte 24"},
        {"https://cdn.example.test/a\r\nX-Forged: 1", "control character at byte 26"},
        {"https://cdn.example.test/\x1B[2J", "control character"},
        {"https://cdn.example.test/\x7F", "control character"},
        {"https://cdn.example.test/\xC2\x85", "control character"},
        {"https://cdn.example.test\t", "control character"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        const auto problem = Engine::WebUrlProblem(c.url);
        if (!c.problem) {
            EXPECT_FALSE(problem) << *problem;
        } else {
            // Stops here when there is no phrase, since the next line dereferences it.
            ASSERT_TRUE(problem);
            EXPECT_NE(problem->find(c.problem), std::string::npos) << *problem;
        }
    }
}

TEST(WebUrlTest, TheSchemeIsTheNameBeforeTheFirstColonInLowerCase) {
    // A scheme starts with a letter and goes on with letters, digits, plus, dot or minus. A drive
    // path such as c:\x therefore has the scheme "c", and text without a colon has none.
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {"MailTo:a@example.test", "mailto"},
        {"market://details?id=x", "market"},
        {"a+b.c-d9:x", "a+b.c-d9"},
        {"tel:", "tel"},
        {"c:\\x", "c"},
        {"9tel:1", std::nullopt},
        {":x", std::nullopt},
        {"/etc/passwd:1", std::nullopt},
        {"-h:x", std::nullopt},
        {"ja va:x", std::nullopt},
        {"https", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [url, scheme] : cases) {
        SCOPED_TRACE(url);
        EXPECT_EQ(Engine::UrlScheme(url), scheme);
    }
    // The never-opened ones cannot join the link schemes, in any case.
    for (const char* name : {"file", "Content", "JAVASCRIPT", "data", "intent"}) {
        SCOPED_TRACE(name);
        const auto problem = Engine::LinkSchemeProblem(name);
        ASSERT_TRUE(problem);
        EXPECT_NE(problem->find("is never opened"), std::string::npos) << *problem;
    }
    // The name is given without its colon, so "mailto:" is refused.
    for (const char* name : {"", "mailto:", "9p", "a b"})
        EXPECT_TRUE(Engine::LinkSchemeProblem(name)) << name;
    for (const char* name : {"itms-apps", "Geo", "x-game+v1.2"})
        EXPECT_FALSE(Engine::LinkSchemeProblem(name)) << name;
}

TEST(WebUrlTest, ANameBecomesOnePathSegmentThatDecodesToItsBytes) {
    struct Case {
        std::string name;
        std::string segment;
    };
    // The percent sign is escaped too: "%2e" becomes "%252e", which decodes once to the same three
    // characters and not to a dot. Dots stay as they are, but the slash of "../x" becomes %2F, so
    // the result is still one segment.
    const Case cases[] = {
        {"ab_001.unity3d", "ab_001.unity3d"},
        {"Ui-2~x", "Ui-2~x"},
        {"a?b#c", "a%3Fb%23c"},
        {"%2e%2e%2f", "%252e%252e%252f"},
        {"a b+c&d=e;f", "a%20b%2Bc%26d%3De%3Bf"},
        {"\xE6\x9C\x8D", "%E6%9C%8D"},
        {"a\0b"s, "a%00b"},
        {"../x", "..%2Fx"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Engine::EscapeUrlSegment(c.name), c.segment);
    }
}

}  // namespace
