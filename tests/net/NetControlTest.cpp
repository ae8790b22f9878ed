/*
 * Raises GET and POST events as game code does and checks what the network service sends, answers
 * and logs. A raise becomes a request, and its result comes back later as a success event with URL
 * and text or as an error event with the URL alone; the fixture writes both into one list,
 * answers, in order of arrival. PostRequest takes the same way but also hands its sender a reply
 * object. The service works between Initial and Destroy, and results arrive while the test pumps
 * or runs frames.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "boot/NetAction.h"
#include "engine/io/HttpService.h"
#include "net/NetControl.h"
#include "net/NetReply.h"
#include "net/PostHeaderData.h"
#include "tests/pipeline/PipelineFixture.h"
#include "tests/support/LocalHttpServer.h"

namespace {

using Testing::WriteFile;

using Downloader::HandlerId;
using Downloader::NetAction;
using Downloader::NetControl;
using Strings = std::vector<std::string>;

// Starts the service and records its answers as "ok url text" or "error url", so that a test can
// compare order, count and content in one list.
class NetControlTest : public Testing::PipelineTest {
public:
    NetControlTest() {
        // Has to run before a test raises an event, and once: a second Initial makes the service
        // handle each raise twice.
        NetControl::Instance().Initial();
        Keep(NetAction::OnResMessage.Subscribe(
            HandlerId::Of(this, 10), [this](const std::string& url, const std::string& text) {
                answers.push_back("ok " + url + " " + text);
            }));
        Keep(NetAction::OnResErrorMessage.Subscribe(
            HandlerId::Of(this, 11),
            [this](const std::string& url) { answers.push_back("error " + url); }));
    }
    bool UntilAnswers(size_t n) {
        // At least n, so a surplus answer does not hang the wait. Tests that care about the exact
        // number compare the list afterwards.
        return PumpUntil([&] { return answers.size() >= n; });
    }
    // The header-table headers of the request that carried a token (requests in flight together
    // reach the server in any order).
    std::vector<std::pair<std::string, std::string>> HeadersOfTheTokenRequest() {
        std::vector<std::pair<std::string, std::string>> out;
        for (const auto& request : server.Requests()) {
            // Emptied per request, so headers of a request without a token do not mix with those
            // of the next.
            out.clear();
            bool token = false;
            for (auto& [name, value] : request.headers) {
                std::string lower = name;
                // Header names are case-insensitive in HTTP. The cast to unsigned char is needed
                // because tolower is undefined for negative char values.
                for (char& ch : lower)
                    ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
                if (lower == "content-type" || lower == "access_token" || lower == "platform" ||
                    lower == "version" || lower == "appid")
                    out.emplace_back(lower, value);
                // Noted along the way and judged after the loop, since the token may stand behind
                // headers already collected.
                token = token || lower == "access_token";
            }
            if (token) return out;
        }
        return {};
    }
    Strings answers;
};

TEST_F(NetControlTest, PostSetsTheHeaderTableInOrderAndKeepsTheTokenOutOfTheLog) {
    // An empty header JSON: the defaults, empty values included, and no token header. Seen on
    // the wire, since a server library drops headers with empty values.
    Testing::RawHttpCapture capture;
    NetAction::OnPost.Raise(
        "http://127.0.0.1:" + std::to_string(capture.port()) + "/api/user/generate_fid", "", "");
    ASSERT_TRUE(UntilAnswers(1));
    const std::string raw = capture.Requests().at(0);
    EXPECT_TRUE(raw.starts_with("POST /api/user/generate_fid HTTP/1.1\r\n"));
    EXPECT_NE(
        raw.find("\r\ncontent-type: application/json\r\nplatform: 3000\r\nversion:\r\nappid:\r\n"),
        std::string::npos)
        << raw;
    EXPECT_EQ(raw.find("access_token"), std::string::npos);
    // The blank line that closes the headers is the last thing sent, so nothing follows it.
    EXPECT_TRUE(raw.ends_with("\r\n\r\n")) << "no body";

    const std::string url = base + "/api/user/generate_fid";
    NetAction::OnPost.Raise(url, "", "");
    NetAction::OnPost.Raise(url, R"({"k":1})",
                            R"({"access_token":"s3cr3t-token","version":"v1","appid":"42"})");
    ASSERT_TRUE(UntilAnswers(3));
    // The first answer belongs to the raw capture and carries its URL, while the loop at the end
    // expects the fixture server's.
    answers.erase(answers.begin());
    using H = std::vector<std::pair<std::string, std::string>>;
    // The token's place is second, between content-type and platform. The outer parentheses keep
    // the commas of the braces from splitting the macro's arguments.
    EXPECT_EQ(HeadersOfTheTokenRequest(), (H{{"content-type", "application/json"},
                                             {"access_token", "s3cr3t-token"},
                                             {"platform", "3000"},
                                             {"version", "v1"},
                                             {"appid", "42"}}));
    EXPECT_EQ(server.Requests().at(0).method, "POST");

    EXPECT_FALSE(log.Contains("s3cr3t-token")) << "the access token never reaches a log line";
    // The token's value is masked and the other header fields stay readable. The literal is split
    // after \x9A because the C that follows is a hex digit and would be read as part of the
    // escape.
    EXPECT_TRUE(log.Contains(
        "Qelvan_SDK \xEF\xBC\x9A"
        "CS_NetMod: " +
        url +
        R"( ,Post Value: {"k":1} ,headerJson: {"access_token":"***","version":"v1","appid":"42"})"));
    for (const auto& answer : answers)
        EXPECT_TRUE(answer.starts_with("ok " + url + " {\"code\":200")) << answer;
    EXPECT_TRUE(
        log.Contains("SC_strUrl: " + url + "\xEF\xBC\x8CNetMod Post Success : {\"code\":200"));
}

TEST_F(NetControlTest, FailuresAnswerOnceWithTheCallersUrlAndSuccessesWithTheEnginesForm) {
    WriteFile(release.path() / "a b.json", R"({"x":1})");
    const std::string spaced = base + "/a b.json";
    NetAction::OnGet.Raise(spaced);
    ASSERT_TRUE(UntilAnswers(1));
    // A success carries the URL in its encoded form, with %20 for the space, while the log line
    // below keeps the caller's spelling.
    EXPECT_EQ(answers[0], "ok " + base + "/a%20b.json " + R"({"x":1})");
    EXPECT_TRUE(log.Contains("NetMod Get Success : {\"x\":1}  URL:" + spaced));

    answers.clear();
    NetAction::OnGet.Raise(base + "/missing b.json");
    // The fault covers paths under /api/, so the GET for the missing file still ends in its own
    // 404.
    server.SetFaults({StatusFault("/api/", 500)});
    NetAction::OnPost.Raise(base + "/api/x", "body", "");
    NetAction::OnPost.Raise(base + "/api/y", "", "{broken header");
    ASSERT_TRUE(UntilAnswers(3));
    // A few more frames give a second answer to the same request the chance to show up in the
    // comparison.
    clock().Frames(3);
    // The three requests end in no fixed order, so the list is sorted before it is compared.
    std::sort(answers.begin(), answers.end());
    EXPECT_EQ(answers, (Strings{"error " + base + "/api/x", "error " + base + "/api/y",
                                "error " + base + "/missing b.json"}));
    EXPECT_TRUE(
        log.Contains("NetMod Get Error : HTTP/1.1 404 Not Found  URL:" + base + "/missing b.json"));
    EXPECT_TRUE(log.Contains("strUrl: " + base + "/api/x ,strJson : body"));
    EXPECT_TRUE(log.Contains("NetMod Post Error : HTTP/1.1 500 Internal Server Error"));
    EXPECT_TRUE(log.Contains("NetMod Post Error : the header JSON cannot be used"));
    // A header text that cannot be parsed cannot have its token masked either, so the log leaves
    // it out altogether.
    EXPECT_TRUE(log.Contains("(unreadable header JSON, not shown)"));
}

TEST_F(NetControlTest, AnUnusableHeaderIsAnsweredInTheNextFrameSoARetryingSenderDoesNotNest) {
    // A sender that posts again from its error handler, as a retrying caller does.
    const std::string url = base + "/api/user/generate_fid";
    int depth = 0, deepest = 0, errors = 0;
    const Engine::Subscription retrying =
        NetAction::OnResErrorMessage.Subscribe(HandlerId::Of(this, 12), [&](const std::string&) {
            // Raised on entry and lowered on exit: an answer delivered inside another would find
            // depth at 1 and record 2.
            deepest = std::max(deepest, ++depth);
            // The first four errors post again and the fifth does not, so the chain ends after
            // five answers.
            if (++errors < 5) NetAction::OnPost.Raise(url, "", "{broken header");
            --depth;
        });
    NetAction::OnPost.Raise(url, "", "{broken header");
    EXPECT_EQ(errors, 0) << "never answered inside the raise";
    for (int frame = 1; frame <= 5; ++frame) {
        clock().Frame();
        EXPECT_EQ(errors, frame) << "each answer comes in the frame after its post";
    }
    clock().Frames(3);
    EXPECT_EQ(errors, 5);
    EXPECT_EQ(deepest, 1);
    EXPECT_EQ(answers, Strings(5, "error " + url));
    EXPECT_TRUE(server.Requests().empty()) << "nothing is sent for an unusable header";
}

TEST_F(NetControlTest, EveryRaiseIsOneRequestAndDestroyEndsTheService) {
    const std::string url = base + "/api/user/generate_fid";
    NetAction::OnPost.Raise(url, "", "");
    NetAction::OnPost.Raise(url, "", "");
    ASSERT_TRUE(UntilAnswers(2));
    EXPECT_NE(answers[0], answers[1]) << "two answers, two fresh identities";

    NetControl::Instance().Initial();  // a second Initial doubles every request
    NetAction::OnGet.Raise(url);
    // One raise is now handled twice, which takes the list from two answers to four.
    ASSERT_TRUE(UntilAnswers(4));

    NetControl::Instance().Destroy();
    // A repeated Destroy is allowed, and afterwards a raise gets neither a success nor an error.
    NetControl::Instance().Destroy();
    answers.clear();
    NetAction::OnGet.Raise(url);
    clock().Frames(5);
    EXPECT_TRUE(answers.empty());
}

// A game server that sends its POSTs elsewhere, and replies past the text bound: one error line
// each, one error answer with the caller's URL, and nothing reaches the other server.
TEST_F(NetControlTest, HostileRepliesEndInOneErrorAndTheHeadersStayWithTheirServer) {
    Testing::LocalHttpServer<> game;
    const std::string elsewhere = base + "/api/user/generate_fid";
    game.server.Post("/api/login", [&](const httplib::Request&, httplib::Response& res) {
        // Status 307 asks the client to repeat the same method and body at the new address, so a
        // client that followed it would send this POST to the other server.
        res.set_redirect(elsewhere, 307);
    });
    const std::string login = game.Start() + "/api/login";
    // 5,002 bytes with the brackets, over the 4,096 allowed for text below.
    WriteFile(release.path() / "big.json", "[" + std::string(5000, ' ') + "]");
    runtime().Service<Engine::HttpService>().SetBodyLimits({.text = 4096, .archive = 1 << 20});

    NetAction::OnPost.Raise(login, R"({"k":1})", R"({"access_token":"s3cr3t-token"})");
    // Waiting here before the next raise fixes the order of the two answers, so they can be
    // compared unsorted.
    ASSERT_TRUE(UntilAnswers(1));
    NetAction::OnGet.Raise(base + "/big.json");
    ASSERT_TRUE(UntilAnswers(2));
    EXPECT_EQ(answers, (Strings{"error " + login, "error " + base + "/big.json"}));
    for (const auto& request : server.Requests())
        EXPECT_NE(request.path, "/api/user/generate_fid") << "the token went to another port";
    EXPECT_TRUE(log.Contains("NetMod Post Error : the server answered " + login +
                             " with a redirect to \"" + elsewhere + "\", which was not followed"));
    EXPECT_FALSE(log.Contains("s3cr3t-token"));
    EXPECT_TRUE(log.Contains("NetMod Get Error : the answer from " + base +
                             "/big.json is larger than the bound of 4096 bytes"));
    EXPECT_TRUE(log.Contains("textAnswerLimit"));
}

// A request made with PostRequest is sent as a raised one is; its reply is that request's answer
// alone, ready just before the hub has it, and a client that does not serve sends nothing.
TEST_F(NetControlTest, PostRequestAnswersItsOwnSenderBeforeTheHub) {
    const std::string url = base + "/api/user/generate_fid";
    const std::string missing = base + "/api/user/nothing";
    std::vector<std::shared_ptr<Downloader::NetReply>> replies = {
        NetControl::Instance().PostRequest(url, "", ""),
        NetControl::Instance().PostRequest(url, "", ""),
        NetControl::Instance().PostRequest(missing, "", "")};
    for (size_t i = 0; i < replies.size(); ++i) {
        ASSERT_NE(replies[i], nullptr);
        // The handler is kept by the reply it reads, so a shared pointer in the capture would keep
        // the reply alive through itself. The weak one can be locked here because replies holds
        // the object until the test ends.
        replies[i]->OnComplete([this, i, reply = std::weak_ptr(replies[i])] {
            answers.push_back("reply " + std::to_string(i) + " " + reply.lock()->text());
        });
    }
    EXPECT_EQ(log.Count("CS_NetMod: " + url), 2u);
    // Three requests with two entries each, one from the reply's handler and one from the hub.
    ASSERT_TRUE(UntilAnswers(6));
    for (size_t i = 0; i < replies.size(); ++i) {
        SCOPED_TRACE(i);
        const auto& reply = *replies[i];
        const std::string hub =
            reply.succeeded() ? "ok " + url + " " + reply.text() : "error " + missing;
        const auto mine = std::find(answers.begin(), answers.end(),
                                    "reply " + std::to_string(i) + " " + reply.text());
        ASSERT_NE(mine, answers.end());
        // Checked before mine + 1 is read below; a reply entry at the very end would have no hub
        // answer after it.
        ASSERT_NE(mine + 1, answers.end());
        EXPECT_EQ(*(mine + 1), hub) << "the sender first, then the hub";
    }
    EXPECT_TRUE(replies[0]->succeeded() && replies[1]->succeeded());
    EXPECT_NE(replies[0]->text(), replies[1]->text()) << "each reply is its own request's";
    EXPECT_FALSE(replies[2]->succeeded());
    EXPECT_EQ(replies[2]->url(), missing);
    // A failed request leaves the text empty, so its own entry in the list is just "reply 2 " with
    // the trailing space.
    EXPECT_EQ(replies[2]->text(), "");

    NetControl::Instance().Destroy();
    log.Clear();
    // After Destroy the caller gets a null pointer instead of a failed reply, so it has to check
    // before attaching a handler.
    EXPECT_EQ(NetControl::Instance().PostRequest(url, "", ""), nullptr);
    EXPECT_EQ(log.Lines().size(), 0u);
}

}  // namespace
