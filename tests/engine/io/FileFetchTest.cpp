#include <gtest/gtest.h>

#include "engine/io/FileFetch.h"
#include "tests/support/LocalHttpServer.h"
#include "tests/support/TestRuntime.h"

namespace {

using Testing::WriteFile;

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

}  // namespace
