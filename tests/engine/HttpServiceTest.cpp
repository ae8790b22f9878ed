/*
 * Runs the runtime's HTTP service against a real server on the same machine. Most requests go
 * through Get, which starts a transfer and pumps the runtime until the completion callback
 * delivers a result; the abort test calls Start itself because it needs the transfer object.
 * Failures such as a timeout or a refused certificate arrive as a result with networkError set and
 * a text, not as an exception. Server handlers run on the server's own threads, so what they share
 * with a test needs a lock or an atomic.
 */
#include <gtest/gtest.h>

#include <atomic>

#include "engine/HttpService.h"
#include "tests/support/LocalHttpServer.h"
#include "tests/support/TestRuntime.h"

namespace {

using Engine::HttpResult;

class HttpServiceTest : public Testing::RuntimeTest {
public:
    // Turns the callback interface into a blocking call. The result is empty if the pump gave up
    // before completion, so callers assert on it before they look inside. Without a body pointer
    // the received bytes are dropped.
    std::optional<HttpResult> Get(Engine::HttpRequestOptions options, std::string* body = nullptr) {
        std::optional<HttpResult> result;
        runtime().http().Start(
            std::move(options),
            [body](std::string_view bytes) {
                if (body) body->append(bytes);
            },
            [&](const HttpResult& r) { result = r; });
        // EXPECT and not ASSERT, because the fatal macros return without a value and cannot be
        // used in a function that returns one.
        EXPECT_TRUE(PumpUntil([&] { return result.has_value(); }));
        return result;
    }
};

TEST_F(HttpServiceTest, ReusesTheConnectionForSequentialRequests) {
    Testing::LocalHttpServer<> local;
    std::mutex mutex;
    std::vector<int> clientPorts;
    local.server.Get("/f", [&](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard lock(mutex);
        // The client's port identifies its TCP connection: requests that arrive from the same port
        // came over the same connection.
        clientPorts.push_back(req.remote_port);
        res.set_content("x", "text/plain");
    });
    const std::string base = local.Start();
    // Each Get waits for its result before the next one starts, so the connection is idle again
    // and can be reused. Overlapping requests could need several.
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(Get({.url = base + "/f"}));
    std::lock_guard lock(mutex);
    ASSERT_EQ(clientPorts.size(), 3u);
    EXPECT_EQ(clientPorts[0], clientPorts[1]);
    EXPECT_EQ(clientPorts[1], clientPorts[2]);
}

TEST_F(HttpServiceTest, ANoProgressTimeoutEndsAStallButNotASlowTransfer) {
    // Declared before the server so that it is destroyed after it; the stall handler reads this
    // flag from a server thread.
    std::atomic<bool> release{false};
    Testing::LocalHttpServer<> local;
    local.server.Get("/stall", [&](const httplib::Request&, httplib::Response& res) {
        // Announces 100 bytes and sends none, so the client is left waiting for a body that makes
        // no progress.
        res.set_content_provider(100, "application/octet-stream",
                                 [&](size_t, size_t, httplib::DataSink&) {
                                     while (!release)
                                         std::this_thread::sleep_for(std::chrono::milliseconds(5));
                                     return false;
                                 });
    });
    local.server.Get("/slow", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content_provider(10, "application/octet-stream",
                                 [&](size_t offset, size_t, httplib::DataSink& sink) {
                                     // one byte every 40 ms: 400 ms in all, never 150 ms silent
                                     std::this_thread::sleep_for(std::chrono::milliseconds(40));
                                     sink.write("x", 1);
                                     (void)offset;
                                     return true;
                                 });
    });
    const std::string base = local.Start();

    auto stalled =
        Get({.url = base + "/stall", .noProgressTimeout = std::chrono::milliseconds(150)});
    // Set before the assertions, because a failing ASSERT leaves the test at once and the handler
    // would go on looping while the server shuts down.
    release = true;
    ASSERT_TRUE(stalled);
    EXPECT_TRUE(stalled->networkError());
    EXPECT_NE(stalled->errorText.find("no data arrived for 150 ms"), std::string::npos)
        << stalled->errorText;

    std::string body;
    auto slow =
        Get({.url = base + "/slow", .noProgressTimeout = std::chrono::milliseconds(150)}, &body);
    ASSERT_TRUE(slow);
    // Ten pauses of 40 ms add up to more than the 150 ms limit. Success therefore shows that the
    // limit measures the silence between bytes and not the whole transfer.
    EXPECT_FALSE(slow->networkError()) << slow->errorText;
    EXPECT_EQ(body, std::string(10, 'x'));
}

TEST_F(HttpServiceTest, AbortEndsATransferOnceAndAFailingDataHandlerFailsIt) {
    Testing::LocalHttpServer<> local;
    local.server.Get("/big", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(std::string(1 << 20, 'b'), "application/octet-stream");
    });
    const std::string base = local.Start();

    int done = 0;
    std::optional<HttpResult> aborted;
    auto transfer = runtime().http().Start({.url = base + "/big"}, {}, [&](const HttpResult& r) {
        ++done;
        aborted = r;
    });
    // No frame runs between the two calls and the check, so the completion callback must run
    // inside the first Abort, and the second must do nothing.
    transfer->Abort();
    transfer->Abort();
    EXPECT_EQ(done, 1);
    EXPECT_EQ(aborted->outcome, HttpResult::Outcome::Aborted);
    // Gives a late completion from the transfer a chance to arrive; it must not reach the callback
    // a second time.
    clock().Frames(3);
    EXPECT_EQ(done, 1);

    std::optional<HttpResult> failed;
    // An exception from the data handler must not escape into the pump. It ends the transfer, and
    // its message becomes the error text unchanged.
    runtime().http().Start(
        {.url = base + "/big"}, [](std::string_view) { throw std::runtime_error("disk full"); },
        [&](const HttpResult& r) { failed = r; });
    ASSERT_TRUE(PumpUntil([&] { return failed.has_value(); }));
    EXPECT_TRUE(failed->networkError());
    EXPECT_EQ(failed->errorText, "disk full");
}

TEST_F(HttpServiceTest, TlsIsVerifiedAgainstTheSystemStoreOrTheGivenBundle) {
    Testing::TempDir dir;
    const auto key = dir.path() / "key.pem", cert = dir.path() / "cert.pem";
    // The address is listed as an IP entry in subjectAltName because that is where TLS clients
    // look when the URL holds an address. The -nodes option leaves the key without a passphrase,
    // so the server can load it unattended.
    const std::string command =
        "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1"
        " -addext subjectAltName=IP:127.0.0.1 -keyout '" +
        key.string() + "' -out '" + cert.string() + "' </dev/null >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << "openssl is installed by scripts/setup.sh";
    Testing::LocalHttpServer<httplib::SSLServer> local(cert.c_str(), key.c_str());
    local.server.Get("/s", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("secure", "text/plain");
    });
    const std::string base = local.Start("https");

    // Must come before SetCaBundle, which changes the service for the requests that follow. Server
    // and URL stay the same, so the bundle alone accounts for the different outcome.
    auto untrusted = Get({.url = base + "/s"});
    ASSERT_TRUE(untrusted);
    EXPECT_TRUE(untrusted->networkError()) << "a self-signed server is refused by default";

    // A self-signed certificate is its own issuer, so the certificate file itself can serve as the
    // bundle.
    runtime().http().SetCaBundle(cert.string());
    std::string body;
    auto trusted = Get({.url = base + "/s"}, &body);
    ASSERT_TRUE(trusted);
    EXPECT_FALSE(trusted->networkError()) << trusted->errorText;
    EXPECT_EQ(body, "secure");
}

}  // namespace
