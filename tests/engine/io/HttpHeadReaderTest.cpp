#include "engine/io/HttpHeadReader.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using Engine::HttpRedirects;
using Engine::HttpResponseHead;

// Reads `lines` as the transport's header callback does for a sink.
HttpResponseHead Read(const std::vector<std::string>& lines) {
    HttpResponseHead head;
    for (const std::string& raw : lines) {
        const std::string_view line = Engine::HeaderLineText(raw);
        if (Engine::IsStatusLine(line))
            head = {};
        else if (!line.empty())
            Engine::ReadHeaderLine(head, line);
    }
    return head;
}

TEST(HttpHeadReaderTest, ContentRangeGivesTheStartAndTotalOnlyOfWhatReads) {
    struct Case {
        std::string value;
        std::optional<uint64_t> start, total;
    };
    const Case cases[] = {
        {"bytes 100-199/1000", 100, 1000},
        {"bytes 5-9/*", 5, std::nullopt},
        {"bytes 5-", 5, std::nullopt},
        {"bytes */300000", std::nullopt, 300000},
        {"bytes 18446744073709551615-0/18446744073709551615", UINT64_MAX, UINT64_MAX},
        // Past 64 bits, not bytes, no start, trailing text: nothing of it is taken.
        {"bytes 18446744073709551616-0/1", std::nullopt, std::nullopt},
        {"bytes 1-2/18446744073709551616", 1, std::nullopt},
        {"items 1-2/3", std::nullopt, std::nullopt},
        {"bytes -5/10", std::nullopt, std::nullopt},
        {"bytes 5/10", std::nullopt, std::nullopt},
        {"bytes */10x", std::nullopt, std::nullopt},
        {"bytes 1-2/3 ", 1, std::nullopt},
        {"bytes ", std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        const Engine::HttpContentRange range = Engine::ReadContentRange(c.value);
        EXPECT_EQ(range.start, c.start);
        EXPECT_EQ(range.total, c.total);
    }
}

TEST(HttpHeadReaderTest, TheLastResponseOfAChainGivesTheHeadAndNamesMatchInAnyCase) {
    const HttpResponseHead head = Read({
        "HTTP/1.1 302 Found\r\n",
        "ETag: \"old\"\r\n",
        "Content-Range: bytes 1-2/3\r\n",
        "\r\n",
        "HTTP/1.1 206 Partial Content\r\n",
        "etag:  \"abc\" \t\r\n",
        "LAST-MODIFIED: Tue, 01 Jan 2030 00:00:00 GMT\r\n",
        "Accept-Ranges: Bytes\r\n",
        "content-range:\tbytes 262144-299999/300000\n",
        "Content-Range: nonsense\r\n",  // leaves what the line before gave
        "X-Other: bytes 1-2/3\r\n",
        "no colon at all\r\n",
        "\r\n",
    });
    EXPECT_EQ(head.etag, "\"abc\"");
    EXPECT_EQ(head.lastModified, "Tue, 01 Jan 2030 00:00:00 GMT");
    EXPECT_TRUE(head.acceptsRanges);
    EXPECT_EQ(head.rangeStart, 262144u);
    EXPECT_EQ(head.rangeTotal, 300000u);
    EXPECT_FALSE(Read({"HTTP/1.1 200 OK\r\n", "Accept-Ranges: none\r\n"}).acceptsRanges);
}

TEST(HttpHeadReaderTest, ALocationLineGivesItsValue) {
    EXPECT_EQ(Engine::LocationOf("Location: /next"), "/next");
    EXPECT_EQ(Engine::LocationOf("location:\t \thttp://cdn/x "), "http://cdn/x ");
    EXPECT_EQ(Engine::LocationOf("Location:"), "");
    EXPECT_EQ(Engine::LocationOf("Content-Location: /x"), std::nullopt);
    EXPECT_EQ(Engine::LocationOf("Location /x"), std::nullopt);
}

TEST(HttpHeadReaderTest, ARedirectIsFollowedOnlyWhereThePolicyAndTheSchemeAllow) {
    struct Case {
        std::string sent, location;
        HttpRedirects policy;
        std::string refusal;  // a part of the refusal's text; empty: followed
    };
    const std::string plain = "http://127.0.0.1:8000/a/b";
    const std::string secure = "https://127.0.0.1:8443/a/b";
    const Case cases[] = {
        {plain, "../c", HttpRedirects::Follow, ""},
        {plain, "http://other.test/c", HttpRedirects::Follow, ""},
        {plain, "https://other.test/c", HttpRedirects::Follow, ""},
        {secure, "https://other.test/c", HttpRedirects::Follow, ""},
        {secure, "http://other.test/c", HttpRedirects::Follow, "from https to plain http"},
        {plain, "ftp://127.0.0.1/c", HttpRedirects::Follow, "only http and https"},
        {plain, "/c", HttpRedirects::SameOrigin, ""},
        {plain, "http://127.0.0.1/c", HttpRedirects::SameOrigin, "credentials"},  // port 80
        {plain, "HTTP://127.0.0.1:8000/c", HttpRedirects::SameOrigin, ""},
        {plain, "http://127.0.0.2:8000/c", HttpRedirects::SameOrigin, "credentials"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sent + " -> " + c.location);
        const auto origin = Engine::OriginOf(c.sent);
        ASSERT_TRUE(origin);
        const std::string refusal = Engine::RedirectRefusal({.sentUrl = c.sent,
                                                             .from = c.sent,
                                                             .location = c.location,
                                                             .secure = c.sent.starts_with("https:"),
                                                             .policy = c.policy,
                                                             .origin = *origin});
        if (c.refusal.empty()) {
            EXPECT_EQ(refusal, "");
        } else {
            EXPECT_NE(refusal.find("the server answered " + c.sent), std::string::npos);
            EXPECT_NE(refusal.find(c.refusal), std::string::npos) << refusal;
        }
    }
    // A chain that reached https never goes back, though the request was sent over http.
    const auto origin = Engine::OriginOf(plain);
    EXPECT_NE(Engine::RedirectRefusal({.sentUrl = plain,
                                       .from = "https://cdn.test/x",
                                       .location = "http://cdn.test/y",
                                       .origin = *origin})
                  .find("from https to plain http"),
              std::string::npos);
    // A hostile Location is shown by its start.
    const std::string refusal = Engine::RedirectRefusal(
        {.sentUrl = plain, .from = plain, .location = "ftp://" + std::string(100000, 'x')});
    EXPECT_LT(refusal.size(), 1000u);
    EXPECT_NE(refusal.find("\"...,"), std::string::npos) << refusal.substr(0, 400);
}

}  // namespace
