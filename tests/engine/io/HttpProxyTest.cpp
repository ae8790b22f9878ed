#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "engine/io/HttpProxy.h"
#include "engine/io/HttpService.h"
#include "tests/support/LocalHttpServer.h"
#include "tests/support/TestRuntime.h"

namespace {

using Engine::ChooseProxy;
using Engine::HttpResult;
using Env = std::map<std::string, std::string>;

Engine::Environment From(const Env& env) {
    return [env](const char* name) -> std::optional<std::string> {
        auto it = env.find(name);
        if (it == env.end()) return std::nullopt;
        return it->second;
    };
}

TEST(HttpProxyTest, TheUsualVariablesChooseTheProxyAndLoopbackAlwaysGoesDirect) {
    struct Case {
        std::string url;
        Env env;
        std::string proxy;  // empty: direct
        std::string variable;
    };
    const std::string p = "http://proxy.test:3128";
    const Case cases[] = {
        {"http://cdn.test/a", {}, "", ""},
        {"http://cdn.test/a", {{"http_proxy", p}}, p, "http_proxy"},
        {"http://cdn.test/a", {{"HTTP_PROXY", p}}, "", ""},  // never trusted (CGI)
        {"https://cdn.test/a", {{"HTTPS_PROXY", p}}, p, "HTTPS_PROXY"},
        {"https://cdn.test/a", {{"https_proxy", p}, {"HTTPS_PROXY", "other:1"}}, p, "https_proxy"},
        {"https://cdn.test/a", {{"http_proxy", p}}, "", ""},
        {"http://cdn.test/a", {{"all_proxy", p}}, p, "all_proxy"},
        {"https://cdn.test/a", {{"ALL_PROXY", p}}, p, "ALL_PROXY"},
        {"http://cdn.test/a", {{"http_proxy", " "}, {"all_proxy", p}}, p, "all_proxy"},
        // no_proxy: names with their subdomains, a leading dot, "*", addresses and ranges.
        {"http://cdn.test/a", {{"http_proxy", p}, {"no_proxy", "x.test, cdn.test"}}, "", ""},
        {"http://a.cdn.test/a", {{"http_proxy", p}, {"no_proxy", ".cdn.test"}}, "", ""},
        {"http://CDN.Test/a", {{"http_proxy", p}, {"no_proxy", "cdn.test"}}, "", ""},
        {"http://notcdn.test/a", {{"http_proxy", p}, {"no_proxy", "cdn.test"}}, p, "http_proxy"},
        {"http://cdn.test/a", {{"http_proxy", p}, {"NO_PROXY", "cdn.test"}}, "", ""},
        {"http://cdn.test/a", {{"http_proxy", p}, {"no_proxy", "*"}}, "", ""},
        {"http://10.1.2.3/a", {{"http_proxy", p}, {"no_proxy", "10.0.0.0/8"}}, "", ""},
        {"http://11.1.2.3/a", {{"http_proxy", p}, {"no_proxy", "10.0.0.0/8"}}, p, "http_proxy"},
        {"http://[fd00::1]/a", {{"http_proxy", p}, {"no_proxy", "fd00::/8"}}, "", ""},
        {"http://192.168.1.9/a", {{"http_proxy", p}, {"no_proxy", "192.168.1.9"}}, "", ""},
        // Loopback, whatever no_proxy says.
        {"http://127.0.0.1:8000/a", {{"http_proxy", p}}, "", ""},
        {"http://127.4.5.6/a", {{"http_proxy", p}, {"no_proxy", "cdn.test"}}, "", ""},
        {"http://localhost:8000/a", {{"http_proxy", p}, {"no_proxy", ""}}, "", ""},
        {"https://LOCALHOST/a", {{"all_proxy", p}}, "", ""},
        {"http://[::1]:8000/a", {{"http_proxy", p}}, "", ""},
    };
    for (const Case& c : cases) {
        std::string trace = c.url;
        for (auto& [name, value] : c.env) trace.append(" ").append(name).append("=").append(value);
        SCOPED_TRACE(trace);
        const auto choice = ChooseProxy(c.url, From(c.env));
        EXPECT_EQ(choice.proxy, c.proxy);
        EXPECT_EQ(choice.variable, c.variable);
    }
}

TEST(HttpProxyTest, MessagesShowTheProxyWithoutCredentialsAndLibcurlKeepsLoopbackDirect) {
    struct Case {
        std::string proxy;
        std::string shown;
    };
    const Case cases[] = {
        {"http://proxy.test:3128", "http://proxy.test:3128"},
        {"http://user:s3cret@proxy.test:3128/", "http://proxy.test:3128"},
        {"proxy.test:3128", "http://proxy.test:3128"},
        {"socks5h://user:s3cret@proxy.test", "socks5h://proxy.test"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.proxy);
        const auto choice = ChooseProxy("http://cdn.test/a", From({{"http_proxy", c.proxy}}));
        EXPECT_EQ(choice.proxy, c.proxy) << "libcurl gets the credentials";
        EXPECT_EQ(choice.shown, c.shown);
    }
    // libcurl's own list decides for redirects: the user's hosts plus loopback, or "*" alone.
    EXPECT_EQ(ChooseProxy("http://cdn.test/a", From({})).noProxy, "localhost,127.0.0.0/8,::1");
    EXPECT_EQ(ChooseProxy("http://cdn.test/a", From({{"no_proxy", "a.test,b.test"}})).noProxy,
              "a.test,b.test,localhost,127.0.0.0/8,::1");
    EXPECT_EQ(ChooseProxy("http://cdn.test/a", From({{"NO_PROXY", " * "}})).noProxy, "*");
}

// Sets environment variables for one test and puts the old values back afterwards; every proxy
// variable starts unset, whatever the machine's environment holds.
class ScopedEnvironment {
public:
    explicit ScopedEnvironment(const Env& values) {
        for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY",
                                 "all_proxy", "ALL_PROXY", "no_proxy", "NO_PROXY"}) {
            const char* old = std::getenv(name);
            _saved.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
            ::unsetenv(name);
        }
        for (auto& [name, value] : values) ::setenv(name.c_str(), value.c_str(), 1);
    }
    ~ScopedEnvironment() {
        for (auto& [name, value] : _saved) {
            if (value)
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
    }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> _saved;
};

// The transport with a proxy in the environment. The "proxy" is a second loopback server that
// records what reaches it; the far host is a name that never resolves (".invalid"), so nothing
// leaves the machine.
class HttpProxyTransportTest : public Testing::RuntimeTest {
public:
    std::optional<HttpResult> Get(const std::string& url, std::string* body = nullptr) {
        std::optional<HttpResult> result;
        auto transfer = runtime().Service<Engine::HttpService>().Start(
            {.url = url, .connectTimeout = std::chrono::seconds(5)},
            {.onData =
                 [body](std::string_view bytes) {
                     if (body) body->append(bytes);
                 },
             .onDone = [&](const HttpResult& r) { result = r; }});
        EXPECT_TRUE(PumpUntil([&] { return result.has_value(); }));
        return result;
    }
};

TEST_F(HttpProxyTransportTest, FarHostsGoThroughTheProxyAndLoopbackNever) {
    Testing::LocalHttpServer<> local;
    local.server.Get("/direct", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("direct", "text/plain");
    });
    local.server.set_keep_alive_max_count(1);  // no kept connection delays the stop
    const std::string base = local.Start();
    // The proxy sends every far request on to loopback (a redirect); libcurl's own no-proxy
    // list must keep that second hop direct too.
    Testing::RawHttpCapture proxy("HTTP/1.1 302 Found\r\nLocation: " + base +
                                  "/direct\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    ScopedEnvironment env({{"http_proxy", "http://127.0.0.1:" + std::to_string(proxy.port())},
                           {"no_proxy", "unrelated.test"}});

    for (const std::string& url :
         {base + "/direct", "http://localhost:" + std::to_string(local.port) + "/direct"}) {
        SCOPED_TRACE(url);
        std::string body;
        auto result = Get(url, &body);
        ASSERT_TRUE(result);
        EXPECT_EQ(result->status, 200);
        EXPECT_EQ(body, "direct");
    }
    EXPECT_TRUE(proxy.Requests().empty()) << proxy.Requests().at(0);

    std::string body;
    auto result = Get("http://content.invalid/v1/a", &body);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 200) << result->errorText;
    EXPECT_EQ(body, "direct") << "followed the proxy's redirect to loopback, directly";
    const auto seen = proxy.Requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_TRUE(seen[0].starts_with("GET http://content.invalid/v1/a HTTP/1.1\r\n")) << seen[0];
}

TEST_F(HttpProxyTransportTest, AConnectionErrorNamesTheProxyButNotItsCredentials) {
    int closedPort = 0;
    {
        Testing::RawHttpCapture gone;
        closedPort = gone.port();
    }
    const std::string proxy = "127.0.0.1:" + std::to_string(closedPort);
    ScopedEnvironment env({{"http_proxy", "http://agent:s3cret@" + proxy}});
    auto result = Get("http://content.invalid/v1/a");
    ASSERT_TRUE(result);
    EXPECT_TRUE(result->networkError());
    EXPECT_NE(result->errorText.find("through the proxy http://" + proxy + " set by http_proxy"),
              std::string::npos)
        << result->errorText;
    EXPECT_EQ(result->errorText.find("s3cret"), std::string::npos) << result->errorText;
    EXPECT_EQ(result->errorText.find("agent"), std::string::npos) << result->errorText;
}

}  // namespace
