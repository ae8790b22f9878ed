#include <gtest/gtest.h>

#include <atomic>

#include "engine/io/WebRequest.h"
#include "tests/support/LocalHttpServer.h"
#include "tests/support/TestRuntime.h"

namespace {

using Engine::WebRequest;

class WebRequestTest : public Testing::RuntimeTest {
public:
    // Completion depends on the runtime being pumped, so waiting here without PumpUntil would not
    // get the request done. The ASSERT macros require a function that returns void.
    void SendAndWait(const std::shared_ptr<WebRequest>& request) {
        request->Send();
        ASSERT_TRUE(PumpUntil([&] { return request->IsDone(); }));
    }
};

TEST_F(WebRequestTest, PostSendsHeadersInOrderAndTheRawBodyWithoutExpect) {
    Testing::RawHttpCapture server;
    const std::string url =
        "http://127.0.0.1:" + std::to_string(server.port()) + "/api/user/generate_fid";
    auto request = WebRequest::Post(url);
    request->SetRequestHeader("content-type", "application/json");
    request->SetRequestHeader("access_token", "secret");
    request->SetRequestHeader("platform", "3000");
    request->SetRequestHeader("version", "");
    request->SetRequestHeader("appid", "7");
    request->SetExpect100Continue(false);
    const std::string body(size_t{2} * 1024 * 1024,
                           'x');  // large enough that libcurl would ask for 100-continue
    request->SetRawBody(body);
    request->UseBufferingReceiver();
    SendAndWait(request);

    ASSERT_EQ(server.Requests().size(), 1u);
    const std::string raw = server.Requests()[0];
    EXPECT_TRUE(raw.starts_with("POST /api/user/generate_fid HTTP/1.1\r\n")) << raw.substr(0, 200);
    const size_t type = raw.find("\r\ncontent-type: application/json\r\n");
    const size_t token = raw.find("\r\naccess_token: secret\r\n");
    const size_t platform = raw.find("\r\nplatform: 3000\r\n");
    const size_t version = raw.find("\r\nversion:\r\n");  // an empty value is still sent
    const size_t appid = raw.find("\r\nappid: 7\r\n");
    ASSERT_NE(appid, std::string::npos) << raw.substr(0, 400);
    EXPECT_LT(type, token);
    EXPECT_LT(token, platform);
    EXPECT_LT(platform, version);
    EXPECT_LT(version, appid);
    EXPECT_EQ(raw.find("Expect:"), std::string::npos);
    EXPECT_TRUE(raw.ends_with("\r\n\r\n" + body));
    EXPECT_EQ(request->text(), "ok");
    EXPECT_FALSE(request->isNetworkError());
    EXPECT_FALSE(request->isHttpError());
}

TEST_F(WebRequestTest, APostWithoutABodySendsNoBodyButItsHeaders) {
    Testing::RawHttpCapture server;
    auto request = WebRequest::Post("http://127.0.0.1:" + std::to_string(server.port()) + "/p");
    request->SetRequestHeader("content-type", "application/json");
    SendAndWait(request);
    // at() throws when nothing was captured, which gtest reports as a failure.
    const std::string raw = server.Requests().at(0);
    EXPECT_NE(raw.find("content-type: application/json"), std::string::npos);
    EXPECT_TRUE(raw.ends_with("\r\n\r\n")) << "no body bytes";
    // The explicit zero tells the server not to wait for a body.
    EXPECT_NE(raw.find("Content-Length: 0"), std::string::npos);
}

TEST_F(WebRequestTest, UnsafeHeadersAreRefused) {
    auto request = WebRequest::Post("http://127.0.0.1/");
    // The line break would end this header and start a second one of the value's choosing. Refusal
    // happens in the setter, so no server is needed.
    EXPECT_THROW(request->SetRequestHeader("a", "b\r\nInjected: yes"), std::invalid_argument);
    EXPECT_THROW(request->SetRequestHeader("", "x"), std::invalid_argument);
    // A colon ends a header's name, so this would arrive as the header a with the value "b: x".
    EXPECT_THROW(request->SetRequestHeader("a:b", "x"), std::invalid_argument);
}

TEST_F(WebRequestTest, TellsNetworkErrorsFromHttpErrorsAndReportsTheEscapedUrl) {
    Testing::LocalHttpServer<> local;
    local.server.Get(".*", [](const httplib::Request& req, httplib::Response& res) {
        if (req.path.find("fail") != std::string::npos) {
            res.status = 500;
            res.set_content("server body", "text/plain");
        } else {
            res.set_content("fine", "text/plain");
        }
    });
    local.server.set_keep_alive_max_count(1);  // no kept connection delays the stop below
    const std::string base = local.Start();

    // Spaces become %20 in the query too, not a plus sign, and the two UTF-8 bytes of é are
    // escaped one by one. The separators ? and = stay. The escaped form is available before Send.
    auto ok = WebRequest::Get(base + "/a b/\xC3\xA9?q=1 2");
    EXPECT_EQ(ok->url(), base + "/a%20b/%C3%A9?q=1%202") << "the engine's form of the URL";
    SendAndWait(ok);
    EXPECT_EQ(ok->text(), "fine");

    auto failing = WebRequest::Get(base + "/fail");
    SendAndWait(failing);
    EXPECT_TRUE(failing->isHttpError());
    EXPECT_FALSE(failing->isNetworkError());
    EXPECT_EQ(failing->responseCode(), 500);
    // For an HTTP error the text is the status line, not the body that the server sent.
    EXPECT_EQ(failing->error(), "HTTP/1.1 500 Internal Server Error");

    local.Stop();
    // Nothing listens on the port any more, so there is no response at all and the failure counts
    // as a network error.
    auto refused = WebRequest::Get(base + "/x");
    SendAndWait(refused);
    EXPECT_TRUE(refused->isNetworkError());
    EXPECT_FALSE(refused->isHttpError());
    EXPECT_FALSE(refused->error().empty());

    // A malformed URL does not throw. It ends like any other failed request, so callers need only
    // one way to handle errors.
    auto notAUrl = WebRequest::Get("::not a url::");
    SendAndWait(notAUrl);
    EXPECT_TRUE(notAUrl->isNetworkError());
    EXPECT_NE(notAUrl->error().find("is not a valid URL"), std::string::npos);
}

// A request owns its transfer: letting go of it before it completes ends the transfer there, the
// server sees the connection end, and nothing of the request runs afterwards.
TEST_F(WebRequestTest, LettingGoOfARequestInFlightCancelsItsTransfer) {
    std::atomic<bool> sending{false}, cut{false};
    Testing::LocalHttpServer<> local;
    local.server.Get("/endless", [&](const httplib::Request&, httplib::Response& res) {
        res.set_chunked_content_provider("text/plain", [&](size_t, httplib::DataSink& sink) {
            static const std::string piece(64 << 10, 'e');
            sending = true;
            if (sink.write(piece.data(), piece.size())) return true;
            cut = true;
            return false;
        });
    });
    const std::string base = local.Start();
    bool completed = false;
    auto request = WebRequest::Get(base + "/endless");
    request->Send()->OnComplete([&] { completed = true; });
    ASSERT_TRUE(PumpUntil([&] { return sending.load(); }));
    clock().Frames(2);  // some of the body reaches the request
    request.reset();
    EXPECT_TRUE(PumpUntil([&] { return cut.load(); })) << "the server did not see the end";
    clock().Frames(3);
    EXPECT_FALSE(completed);
}

}  // namespace
