#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <iterator>
#include <optional>
#include <semaphore>

#include "engine/io/FileFetch.h"
#include "engine/io/HttpService.h"
#include "tests/support/LocalHttpServer.h"
#include "tests/support/TestRuntime.h"

namespace {

using Testing::WriteFile;

using namespace std::chrono_literals;

class FileFetchTest : public Testing::RuntimeTest {
public:
    std::shared_ptr<Engine::FileFetch> FetchAndWait(const std::string& url) {
        auto fetch = runtime().Service<Engine::FileFetcher>().Fetch(url);
        EXPECT_FALSE(fetch->IsDone()) << "a fetch never completes inside the call";
        EXPECT_TRUE(PumpUntil([&] { return fetch->IsDone(); }));
        return fetch;
    }
};

TEST_F(FileFetchTest, ReadsFilesInWByFileUrlAndPackagedFilesByPath) {
    WriteFile(W() / "MD5" / "MD5Diff.json", "{\"a\":1}");
    WriteFile(P() / "cdn_config.json", "packaged \xE6\x9C\x8D");
    EXPECT_EQ(FetchAndWait("file://" + (W() / "MD5" / "MD5Diff.json").string())->Text(),
              "{\"a\":1}");
    auto packaged = FetchAndWait((P() / "cdn_config.json").string());
    EXPECT_EQ(packaged->Text(), "packaged \xE6\x9C\x8D");
    EXPECT_TRUE(packaged->Error().empty());
    packaged->Release();
    EXPECT_TRUE(packaged->Text().empty());
}

TEST_F(FileFetchTest, AMissingFileOrFolderOrOtherSchemeGivesNoTextAndSaysWhy) {
    const std::string missing = (W() / "nothing.json").string();
    struct Case {
        std::string url;
        std::string fragment;
    };
    const Case cases[] = {
        {"file://" + missing, missing + " (opening it: No such file or directory)"},
        {W().string(), "it is a folder"},
        {"ftp://example/x", "only file:// and http(s):// URLs are supported"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        auto fetch = FetchAndWait(c.url);
        EXPECT_TRUE(fetch->Text().empty());
        EXPECT_NE(fetch->Error().find(c.fragment), std::string::npos) << fetch->Error();
    }
}

TEST_F(FileFetchTest, HttpGivesTheBodyAlsoForAnErrorStatusAndNothingWhenUnreachable) {
    Testing::LocalHttpServer<> local;
    local.server.Get("/ok", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("remote text", "text/plain");
    });
    local.server.Get("/missing", [](const httplib::Request&, httplib::Response& res) {
        res.status = 404;
        res.set_content("error page", "text/html");
    });
    local.server.set_keep_alive_max_count(1);  // no kept connection delays the stop below
    const std::string base = local.Start();

    auto ok = FetchAndWait(base + "/ok");
    EXPECT_EQ(ok->Text(), "remote text");
    EXPECT_EQ(ok->status(), 200);
    EXPECT_TRUE(ok->Error().empty());
    EXPECT_FALSE(ok->isHttpError());

    auto missing = FetchAndWait(base + "/missing");
    EXPECT_EQ(missing->Text(), "error page")
        << "an error page with a body is content to the caller";
    EXPECT_EQ(missing->Error(), "HTTP/1.1 404 Not Found");
    EXPECT_TRUE(missing->isHttpError());

    local.Stop();
    auto refused = FetchAndWait(base + "/ok");
    EXPECT_TRUE(refused->Text().empty());
    EXPECT_FALSE(refused->Error().empty());
    EXPECT_FALSE(refused->isHttpError());
}

// A server that took the request and then went silent (a connection whose NAT mapping was
// dropped when a phone changed networks looks the same): before its answer's head, or after it.
// The fetch ends at its no-progress time-out, by default too, as a network error that says so;
// measured on the transport's clock, which the test moves.
TEST_F(FileFetchTest, AFetchFromAServerThatGoesSilentEndsAtItsNoProgressTimeOut) {
    std::counting_semaphore<> release{0};  // lets the handlers end
    Testing::LocalHttpServer<> local;
    local.server.Get("/silent", [&](const httplib::Request&, httplib::Response& res) {
        (void)release.try_acquire_for(10s);
        res.set_content("late", "text/plain");
    });
    local.server.Get("/stall", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content_provider(100, "application/json", [&](size_t, size_t, httplib::DataSink&) {
            (void)release.try_acquire_for(10s);
            return false;
        });
    });
    const std::string base = local.Start();
    auto netClock = std::make_shared<Engine::ManualHttpClock>();
    runtime().Service<Engine::HttpService>().SetClock(netClock);

    struct Case {
        const char* path;
        std::optional<Engine::FetchTimeouts> timeouts;  // none: the defaults
        std::chrono::milliseconds limit;
    };
    const Case cases[] = {
        {"/silent", std::nullopt, 20s},
        {"/stall", std::nullopt, 20s},
        {"/stall", Engine::FetchTimeouts{.noProgress = 1500ms}, 1500ms},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " " + std::to_string(c.limit.count()) + " ms");
        auto& fetcher = runtime().Service<Engine::FileFetcher>();
        auto fetch =
            c.timeouts ? fetcher.Fetch(base + c.path, *c.timeouts) : fetcher.Fetch(base + c.path);
        ASSERT_TRUE(netClock->AwaitRead()) << "the network thread has started the silence clock";
        netClock->Advance(c.limit);
        ASSERT_TRUE(netClock->AwaitRead());
        EXPECT_TRUE(netClock->AwaitRead(2s)) << "not given up at exactly the time-out";
        clock().Frame();
        EXPECT_FALSE(fetch->IsDone()) << fetch->Error();
        netClock->Advance(1ms);
        ASSERT_TRUE(PumpUntil([&] { return fetch->IsDone(); }));
        EXPECT_TRUE(fetch->Text().empty());
        EXPECT_FALSE(fetch->isHttpError());
        EXPECT_TRUE(fetch->Error().starts_with("no data arrived for " +
                                               std::to_string(c.limit.count()) +
                                               " ms, the no-progress time-out"))
            << fetch->Error();
        EXPECT_TRUE(
            fetch->Error().ends_with("check the network connection and that the server "
                                     "answers"))
            << fetch->Error();
    }
    // Only now: a handler may start after its client has gone, and must not take the release
    // meant for another.
    release.release(static_cast<std::ptrdiff_t>(std::size(cases)));
}

// A fetch owns its transfer: letting go of it before it completes ends the transfer there, the
// server sees the connection end, and nothing of the fetch runs afterwards (its completion
// callbacks went with it).
TEST_F(FileFetchTest, LettingGoOfAFetchOfAUrlCancelsItsTransfer) {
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
    auto& http = runtime().Service<Engine::HttpService>();
    bool completed = false;
    auto fetch = runtime().Service<Engine::FileFetcher>().Fetch(base + "/endless");
    fetch->OnComplete([&] { completed = true; });
    ASSERT_TRUE(PumpUntil([&] { return sending.load(); }));
    clock().Frames(2);  // some of the body reaches the fetch
    EXPECT_EQ(http.activeTransfers(), 1u);
    fetch.reset();
    EXPECT_EQ(http.activeTransfers(), 0u);
    EXPECT_TRUE(PumpUntil([&] { return cut.load(); })) << "the server did not see the end";
    clock().Frames(3);
    EXPECT_FALSE(completed);
}

}  // namespace
