/*
 * Exercises a small HTTP content server over real loopback sockets: which files it serves or
 * refuses, byte ranges and validators, injected faults, time-outs, its request records and log
 * lines. Most tests share a fixture that writes a small release folder, starts a server in this
 * process and then asks it through httplib, or through a raw socket where the exact bytes of the
 * request matter. The limit tests start their own server with short time-outs, and two groups
 * check the fault and argument parsers without any socket. The last group runs the real binary as
 * a child process and judges it by its output, its log and its exit status.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <httplib.h>

#include <poll.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <mutex>
#include <regex>
#include <thread>

#include "app/CommandLine.h"
#include "app/ServeCommand.h"
#include "devserver/ContentServer.h"
#include "tests/support/TestRuntime.h"

namespace {

using Testing::ReadFile;
using Testing::WriteFile;

using namespace std::chrono_literals;

// Bytes that differ from offset to offset, so a body from the wrong place shows.
std::string Pattern(size_t size) {
    std::string bytes(size, '\0');
    // Within 251 bytes the step of 7 runs through all 26 letters before one repeats, and i / 251
    // shifts the sequence by one letter per block. So a body read from a wrong power-of-two offset
    // shows: offset 0 gives 'a', while offset 4096 gives (28672 + 16) % 26 = 10, which is 'k'.
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
    return bytes;
}

// Sends `request` exactly as given on a fresh connection and returns everything the server
// sent until it closed. For requests that a client library would tidy up first.
std::string RawExchange(int port, const std::string& request) {
    // A failed connect or an incomplete send gives an empty reply, which then fails the caller's
    // comparison of the status line. Callers normally send "Connection: close", because the read
    // loop ends only when the server closes or nothing arrives for 5 seconds.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    timeval timeout{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
    std::string reply;
    // MSG_NOSIGNAL turns a write to a connection the server has already closed into an error
    // return; without it SIGPIPE would end the whole test process.
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
        ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) ==
            static_cast<ssize_t>(request.size())) {
        char buffer[4096];
        ssize_t got = 0;
        // Zero means the server closed and a negative result means an error or the receive
        // time-out. Both end the loop and keep what has arrived so far.
        while ((got = ::recv(fd, buffer, sizeof(buffer), 0)) > 0)
            reply.append(buffer, static_cast<size_t>(got));
    }
    ::close(fd);
    return reply;
}

// What a client received: the status and headers when they arrived, the body pieces, the error.
struct Fetched {
    // The defaults stand for an exchange that never got anywhere: a status of 0 means no response
    // headers arrived, so it can't be mistaken for an HTTP answer.
    httplib::Error error = httplib::Error::Unknown;
    int status = 0;
    httplib::Headers headers;
    std::string body;
    // Counts the calls of the body callback, not the server's writes: TCP may join or split what
    // the server sent.
    size_t pieces = 0;

    // An absent header and an empty one both give "", so a test that must tell them apart counts
    // the entries in headers instead.
    std::string header(const std::string& name) const {
        auto it = headers.find(name);
        return it == headers.end() ? std::string() : it->second;
    }
};

// The order of the members matters. root is built from dir, and the server comes last so that it
// is destroyed first, while the mutex and the vector its log callback writes to still exist.
class ContentServerTest : public ::testing::Test {
protected:
    // The files are in place before the server starts. No port is named, so every test must ask
    // server.port() for the one in use.
    void SetUp() override {
        std::filesystem::create_directories(root / "v1" / "AssetBundles");
        WriteFile(root / "ServerConfig.json", config);
        WriteFile(root / "v1" / "AssetBundles" / "ui.ab", bundle);
        WriteFile(root / "empty.json", "");
        WriteFile(dir.path() / "secret.txt", "top secret");  // next to the root, not in it
        auto error = server.Start();
        ASSERT_FALSE(error) << error->message;
    }

    // Each call makes a new client for the port the server has now. The read time-out turns a
    // server that never answers into a failed request instead of a test that hangs.
    httplib::Client Client(std::chrono::milliseconds readTimeout = 5s) {
        httplib::Client client("127.0.0.1", server.port());
        client.set_read_timeout(readTimeout);
        return client;
    }

    // The callbacks collect the status, headers and body as they arrive. A plain Get() gives no
    // response at all when the transfer breaks off, so the tests of cut and stalled bodies could
    // not see how much came through.
    Fetched Fetch(const std::string& path, const httplib::Headers& headers = {},
                  std::chrono::milliseconds readTimeout = 5s) {
        Fetched out;
        auto result = Client(readTimeout)
                          .Get(
                              path, headers,
                              [&](const httplib::Response& response) {
                                  out.status = response.status;
                                  out.headers = response.headers;
                                  return true;
                              },
                              [&](const char* data, size_t size) {
                                  out.body.append(data, size);
                                  ++out.pieces;
                                  return true;
                              });
        // Read after the transfer has ended: status 200 together with an error here means the
        // answer began but did not complete.
        out.error = result.error();
        return out;
    }

    // Replaces the server's whole fault list, keeping the order of the texts, since the first
    // match wins. The ASSERT leaves only this helper: after a text that does not parse, the test
    // goes on with the faults the server had before.
    void SetFaults(std::initializer_list<const char*> texts) {
        std::vector<App::Fault> faults;
        for (const char* text : texts) {
            auto parsed = App::ParseFault(text);
            ASSERT_TRUE(parsed) << parsed.error();
            faults.push_back(*parsed);
        }
        server.SetFaults(std::move(faults));
    }

    App::RequestRecord LastRecord() const {
        const auto records = server.Requests();
        if (records.empty()) {
            // ASSERT_ macros need a function that returns void, so the failure is added by hand
            // and a blank record is returned for the caller's checks to go on with.
            ADD_FAILURE() << "no request was recorded";
            return {};
        }
        return records.back();
    }

    std::vector<std::string> Lines() {
        // The server logs from its own threads, so the copy is made under the lock that the log
        // callback takes as well.
        std::lock_guard lock(linesMutex);
        return lines;
    }

    Testing::TempDir dir;
    const std::filesystem::path root = dir.path() / "release";
    const std::string config = R"({"version":"v1"})";
    const std::string bundle = Pattern(100000);
    std::mutex linesMutex;
    std::vector<std::string> lines;
    App::ContentServer server{{.root = root}, [this](std::string_view line) {
                                  std::lock_guard lock(linesMutex);
                                  lines.emplace_back(line);
                              }};
};

// A query string plays no part in finding the file, and the type follows from the name: JSON for
// .json, plain bytes for .ab. An empty file is an ordinary 200 with length 0, not a missing one.
TEST_F(ContentServerTest, ServesFilesWithTheirLengthAndType) {
    auto client = Client();
    auto json = client.Get("/ServerConfig.json");
    ASSERT_TRUE(json) << httplib::to_string(json.error());
    EXPECT_EQ(json->status, 200);
    EXPECT_EQ(json->body, config);
    EXPECT_EQ(json->get_header_value("Content-Length"), std::to_string(config.size()));
    EXPECT_EQ(json->get_header_value("Content-Type"), "application/json");

    auto archive = client.Get("/v1/AssetBundles/ui.ab?cacheBust=17");
    ASSERT_TRUE(archive);
    EXPECT_EQ(archive->status, 200);
    EXPECT_EQ(archive->body, bundle);
    EXPECT_EQ(archive->get_header_value("Content-Type"), "application/octet-stream");

    auto empty = client.Get("/empty.json");
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->status, 200);
    EXPECT_EQ(empty->get_header_value("Content-Length"), "0");

    // A folder is answered exactly like a name that does not exist: no listing, and no hint that
    // /v1 is there.
    for (const char* path : {"/missing.json", "/v1", "/"}) {
        SCOPED_TRACE(path);
        auto missing = client.Get(path);
        ASSERT_TRUE(missing);
        EXPECT_EQ(missing->status, 404);
        EXPECT_EQ(missing->body, "not found\n");
    }
}

TEST_F(ContentServerTest, HeadGivesTheLengthWithoutTheBody) {
    auto head = Client().Head("/v1/AssetBundles/ui.ab");
    ASSERT_TRUE(head);
    EXPECT_EQ(head->status, 200);
    EXPECT_EQ(head->get_header_value("Content-Length"), "100000");
    EXPECT_EQ(head->get_header_value("Accept-Ranges"), "bytes");
    EXPECT_TRUE(head->body.empty());
    // bytesSent counts body bytes only, so a HEAD leaves it at 0 although the header announces
    // 100000.
    EXPECT_EQ(LastRecord().bytesSent, 0u);
}

TEST_F(ContentServerTest, AnswersByteRanges) {
    struct Case {
        std::string path;
        std::string range;
        int status;
        std::string contentRange;
        // first and length mark the slice of the bundle that must come back. They are compared
        // only for answers below 300, so the 416 rows leave them at 0.
        size_t first;
        size_t length;
    };
    const std::string ab = "/v1/AssetBundles/ui.ab";
    const Case cases[] = {
        {ab, "bytes=0-9", 206, "bytes 0-9/100000", 0, 10},
        {ab, "bytes=7-7", 206, "bytes 7-7/100000", 7, 1},
        {ab, "bytes=99990-", 206, "bytes 99990-99999/100000", 99990, 10},
        {ab, "bytes=-10", 206, "bytes 99990-99999/100000", 99990, 10},
        {ab, "bytes=99995-200000", 206, "bytes 99995-99999/100000", 99995, 5},
        {ab, "bytes=-200000", 206, "bytes 0-99999/100000", 0, 100000},
        {ab, "bytes=0-1,5-6", 200, "", 0, 100000},  // several ranges: the whole file
        {ab, "bytes=100000-", 416, "bytes */100000", 0, 0},
        {ab, "bytes=-0", 416, "bytes */100000", 0, 0},
        {"/empty.json", "bytes=0-", 416, "bytes */0", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path + " " + c.range);
        auto result = Client().Get(c.path, {{"Range", c.range}});
        ASSERT_TRUE(result);
        EXPECT_EQ(result->status, c.status);
        EXPECT_EQ(result->get_header_value("Content-Range"), c.contentRange);
        if (c.status < 300) {
            EXPECT_EQ(result->get_header_value("Content-Length"), std::to_string(c.length));
            // Compared inside EXPECT_TRUE so that a mismatch does not print two bodies of up to
            // 100000 bytes.
            EXPECT_TRUE(result->body == bundle.substr(c.first, c.length));
        }
    }
}

// Validators for resuming: a Range with an If-Range that names this version is answered, one that
// names another (the file changed) or a norange fault gets the whole file.
TEST_F(ContentServerTest, SendsValidatorsAndHonoursIfRange) {
    const std::string ab = "/v1/AssetBundles/ui.ab";
    auto whole = Client().Get(ab);
    ASSERT_TRUE(whole);
    const std::string etag = whole->get_header_value("ETag");
    const std::string date = whole->get_header_value("Last-Modified");
    ASSERT_TRUE(etag.starts_with('"') && etag.ends_with('"')) << etag;
    EXPECT_TRUE(date.ends_with(" GMT")) << date;
    struct Case {
        std::string ifRange;
        int status;
    };
    // The entity tag and the date must both be taken exactly as the server sent them. The "W/"
    // form fails although it holds the same tag, because If-Range needs a strong validator. A
    // match gives the 100000 - 10 = 99990 bytes from offset 10, anything else the whole file.
    for (const Case& c :
         {Case{etag, 206}, Case{date, 206}, Case{"\"other\"", 200}, Case{"W/" + etag, 200}}) {
        SCOPED_TRACE(c.ifRange);
        auto result = Client().Get(ab, {{"Range", "bytes=10-"}, {"If-Range", c.ifRange}});
        ASSERT_TRUE(result);
        EXPECT_EQ(result->status, c.status);
        EXPECT_EQ(result->body.size(), c.status == 206 ? 100000u - 10 : 100000u);
    }
    // The new content differs in length as well as in write time, so the old tag must no longer
    // fit, and a client that resumes can't join halves of two versions.
    WriteFile(root / "v1" / "AssetBundles" / "ui.ab", bundle + "x");
    auto changed = Client().Get(ab, {{"Range", "bytes=10-"}, {"If-Range", etag}});
    ASSERT_TRUE(changed);
    EXPECT_NE(changed->get_header_value("ETag"), etag);
    EXPECT_EQ(changed->status, 200) << "another version: the whole file";

    // With this fault the server acts like one that knows no ranges: it ignores the Range header
    // and leaves out Accept-Ranges, which get_header_value reports as "".
    App::Fault noRange;
    noRange.prefix = ab;
    noRange.noRange = true;
    server.SetFaults({noRange});
    auto ignored = Client().Get(ab, {{"Range", "bytes=10-"}});
    ASSERT_TRUE(ignored);
    EXPECT_EQ(ignored->status, 200);
    EXPECT_EQ(ignored->get_header_value("Accept-Ranges"), "");
}

TEST_F(ContentServerTest, RefusesEveryPathThatLeavesTheFolder) {
    // Four links, to a folder and a file on each side of the root. The inner two show that the
    // rule is about links as such and not about where they lead.
    std::filesystem::create_directory_symlink(dir.path(), root / "outside");
    std::filesystem::create_symlink(dir.path() / "secret.txt", root / "escape.txt");
    std::filesystem::create_symlink(root / "ServerConfig.json", root / "inside.json");
    std::filesystem::create_directory_symlink(root / "v1", root / "linked");
    struct Case {
        std::string target;
        int status;
    };
    // The same climb is spelled plainly, with encoded dots in either case and with an encoded
    // slash, so a check made before decoding would miss some of them. A name with an encoded zero
    // byte is a malformed request, hence 400 and not 404.
    const Case cases[] = {
        {"/../secret.txt", 404},
        {"/%2e%2e/secret.txt", 404},
        {"/v1/%2E%2E/%2e%2e/secret.txt", 404},
        {"/%2e%2e%2fsecret.txt", 404},
        {"/v1/../ServerConfig.json", 404},  // no walking up, even to a file inside
        {"/outside/secret.txt", 404},
        {"/escape.txt", 404},
        {"/ServerConfig.json%00.png", 400},
        {"/inside.json", 404},  // links are never followed, not even one that stays inside
        {"/linked/AssetBundles/ui.ab", 404},  // nor a link to a folder inside
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        const std::string reply = RawExchange(
            server.port(), "GET " + c.target + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
        // "HTTP/1.1 " is 9 characters and the code 3, so the first 12 hold the version and the
        // status. An empty reply makes substr(0, 12) an empty string, which fails the comparison
        // without throwing.
        EXPECT_EQ(reply.substr(0, 12), "HTTP/1.1 " + std::to_string(c.status)) << reply;
        EXPECT_EQ(reply.find("top secret"), std::string::npos);
    }
}

// What a folder picks up besides the release (a checkout's .git, an .env, a key kept from other
// users) is never served, however the path is spelled; the log line says why it was refused.
TEST_F(ContentServerTest, ServesNeitherHiddenNamesNorFilesOthersCannotRead) {
    WriteFile(root / ".env", "TOKEN=top secret");
    WriteFile(root / ".git" / "config", "top secret");
    WriteFile(root / "v1" / ".staging" / "ui.ab", "top secret");
    WriteFile(root / "v1" / "AssetBundles" / ".ui.ab.swp", "top secret");
    WriteFile(root / "v1" / "AssetBundles" / "release.key", "top secret");
    // Mode 0600 here and 0440 for group.ab below. The server runs as the owner and could open
    // both, so what gets them refused is the missing read bit for others, not a failed open.
    std::filesystem::permissions(
        root / "v1" / "AssetBundles" / "release.key",
        std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    WriteFile(root / "v1" / "AssetBundles" / "group.ab", "top secret");
    std::filesystem::permissions(
        root / "v1" / "AssetBundles" / "group.ab",
        std::filesystem::perms::owner_read | std::filesystem::perms::group_read);
    struct Case {
        std::string target;
        int status;
        std::string why;  // the end of the log line
    };
    const Case cases[] = {
        {"/.env", 404, ", refused: a hidden name"},
        {"/.git/config", 404, ", refused: a hidden name"},
        {"/%2egit/config", 404, ", refused: a hidden name"},
        {"/./.env", 404, ", refused: a hidden name"},
        {"/v1/.staging/ui.ab", 404, ", refused: a hidden name"},
        {"/v1/AssetBundles/.ui.ab.swp", 404, ", refused: a hidden name"},
        {"/v1/AssetBundles/release.key", 404, ", refused: not readable by others"},
        {"/v1/AssetBundles/group.ab", 404, ", refused: not readable by others"},
        {"/v1/./AssetBundles/ui.ab", 200, " bytes"},  // "." names the folder itself
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        // HEAD has to be refused like GET, or its status and length would still tell that the file
        // exists. In the one served row both log lines end in " bytes", whatever the number before
        // it.
        for (const char* method : {"GET", "HEAD"}) {
            const std::string reply =
                RawExchange(server.port(), std::string(method) + " " + c.target +
                                               " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
            EXPECT_EQ(reply.substr(0, 12), "HTTP/1.1 " + std::to_string(c.status)) << reply;
            EXPECT_EQ(reply.find("top secret"), std::string::npos);
            const auto logged = Lines();
            ASSERT_FALSE(logged.empty());
            EXPECT_TRUE(logged.back().ends_with(c.why)) << logged.back();
            // The record's refusal text is filled exactly for the refused rows, so it agrees with
            // the reason in the log.
            EXPECT_EQ(LastRecord().refusal.empty(), c.status == 200);
        }
    }
}

// A link swapped in for a file between any check and the open: the open itself refuses links,
// so the file outside is never served, whatever the timing.
TEST_F(ContentServerTest, ALinkSwappedInWhileServingNeverLeadsOut) {
    const auto target = root / "v1" / "AssetBundles" / "swap.ab";
    const auto real = root / "v1" / "real.tmp";
    const auto link = root / "v1" / "link.tmp";
    std::atomic<bool> done{false};
    // Both versions are made under other names and renamed into place. A rename replaces the
    // target in one step, and replaces a link itself rather than the file it points to, so a
    // request finds either a complete "inside" or a link, never a half-written file.
    std::thread swapper([&] {
        for (int i = 0; !done.load(); ++i) {
            WriteFile(real, "inside");
            std::filesystem::rename(real, target);
            // create_symlink fails if the name is taken, so a leftover link is removed first;
            // having none to remove is no error.
            std::error_code ignored;
            std::filesystem::remove(link, ignored);
            std::filesystem::create_symlink(dir.path() / "secret.txt", link);
            std::filesystem::rename(link, target);
        }
    });
    auto client = Client();
    // Which of the two a request meets depends on thread timing, so the test demands no number for
    // either, only that every request got an answer and none showed the outside file.
    int served = 0, refused = 0;
    for (int i = 0; i < 1000; ++i) {
        auto reply = client.Get("/v1/AssetBundles/swap.ab");
        ASSERT_TRUE(reply);
        ASSERT_EQ(reply->body.find("top secret"), std::string::npos) << "request " << i;
        (reply->status == 200 ? served : refused) += 1;
        if (reply->status == 200) {
            EXPECT_EQ(reply->body, "inside");
        }
    }
    // The thread works on locals of this test by reference, so it must be stopped and joined
    // before they go out of scope.
    done.store(true);
    swapper.join();
    EXPECT_EQ(served + refused, 1000);
}

TEST_F(ContentServerTest, ARequestHeadOverTheLimitIsAnswered431AndTheServerGoesOn) {
    struct Case {
        const char* name;
        std::string headers;
    };
    std::string many;
    // These lines are 8 to 12 bytes each and 132,890 together: no single one is long, so only a
    // limit on the whole head can refuse them. The other case passes 65536 with one line of more
    // than 102,400 bytes.
    for (int i = 0; i < 12000; ++i) many += "X-" + std::to_string(i) + ": v\r\n";
    const Case cases[] = {
        {"one long header", "X-Long: " + std::string(100 * 1024, 'a') + "\r\n"},
        {"many short ones", many},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string reply = RawExchange(
            server.port(), "GET /ServerConfig.json HTTP/1.1\r\nHost: x\r\n" + c.headers + "\r\n");
        EXPECT_EQ(reply.substr(0, 12), "HTTP/1.1 431") << reply.substr(0, 200);
        EXPECT_NE(reply.find("longer than 65536 bytes"), std::string::npos);
    }
    // A head just under the limit is served.
    std::string fits;  // 56,000 bytes in lines that httplib takes (at most 8 KiB each)
    // One line is 8 + 2 + 7990 + 2 = 8002 bytes, under the 8192 allowed for a line. Seven make
    // 56,014, and with the request line and the other headers the head is 56,077 bytes, under
    // 65,536.
    for (int i = 0; i < 7; ++i)
        fits += "X-Fits-" + std::to_string(i) + ": " + std::string(7990, 'a') + "\r\n";
    const std::string reply = RawExchange(
        server.port(),
        "GET /ServerConfig.json HTTP/1.1\r\nHost: x\r\nConnection: close\r\n" + fits + "\r\n");
    EXPECT_EQ(reply.substr(0, 12), "HTTP/1.1 200") << reply.substr(0, 200);
    EXPECT_EQ(Fetch("/ServerConfig.json").status, 200);
}

// Clients that send their request a byte at a time (or half of it, then nothing) hold a worker
// only until the request time-out; more of them than there are workers do not lock anyone out.
TEST(ContentServerLimitsTest, SlowClientsAreCutOffAtTheRequestTimeOut) {
    Testing::TempDir dir;
    WriteFile(dir.path() / "ServerConfig.json", "{}");
    App::ContentServer server({.root = dir.path(), .requestTimeout = 300ms});
    ASSERT_FALSE(server.Start());
    // Uses EXPECT and not ASSERT because the lambda returns a value. The caller owns the socket
    // and closes it.
    auto connect = [&] {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(server.port()));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
        return fd;
    };
    // Forty half-sent requests: more than the server's workers.
    std::vector<int> stalled;
    for (int i = 0; i < 40; ++i) {
        stalled.push_back(connect());
        // The blank line that ends a request head is missing, so the server has to go on waiting
        // for the rest.
        const std::string half = "GET /ServerConfig.json HTTP/1.1\r\nHost: x\r\n";
        ::send(stalled.back(), half.data(), half.size(), MSG_NOSIGNAL);
    }
    // One that trickles a byte every 20 ms, which no per-read time-out would ever end.
    const int trickling = connect();
    const auto start = std::chrono::steady_clock::now();
    // 445 bytes in all. At one byte per 20 ms the request would take nearly 9 seconds, far beyond
    // both the server's 300 ms and the 5 seconds checked below, so only a cut by the server can
    // end the loop early.
    const std::string request =
        "GET /ServerConfig.json HTTP/1.1\r\nX-Slow: " + std::string(400, 'a') + "\r\n\r\n";
    size_t sent = 0;
    for (; sent < request.size(); ++sent) {
        // Once the server has closed, a send fails here. The poll below sets the pace and also
        // notices the close, since a closed connection counts as readable.
        if (::send(trickling, request.data() + sent, 1, MSG_NOSIGNAL) != 1) break;
        pollfd wait{trickling, POLLIN, 0};
        if (::poll(&wait, 1, 20) > 0) break;  // the server answered or closed
    }
    const auto cutAfter = std::chrono::steady_clock::now() - start;
    EXPECT_LT(sent, request.size()) << "the trickle was never cut off";
    EXPECT_LT(cutAfter, 5s);

    // Meanwhile an ordinary client is served.
    httplib::Client client("127.0.0.1", server.port());
    client.set_read_timeout(5s);
    const auto asked = std::chrono::steady_clock::now();
    auto reply = client.Get("/ServerConfig.json");
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 200);
    EXPECT_LT(std::chrono::steady_clock::now() - asked, 5s);
    for (int fd : stalled) ::close(fd);
    ::close(trickling);
}

// A client that asks for a large file and then hardly reads holds its connection only for as
// long as it takes each piece of the reply within the reply time-out.
TEST(ContentServerLimitsTest, AClientThatStopsReadingIsDroppedAtTheReplyTimeOut) {
    Testing::TempDir dir;
    // 16 MiB is meant to be far more than the socket buffers of both ends hold. With a small file
    // the server could hand everything to the kernel and finish without the client reading a byte.
    const std::string big(16u << 20, 'b');
    WriteFile(dir.path() / "big.ab", big);
    App::ContentServer server({.root = dir.path(), .replyTimeout = 300ms});
    ASSERT_FALSE(server.Start());
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Set before connecting, because the size of the receive window is agreed on while the
    // connection is made.
    int small = 4096;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof(small));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(server.port()));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    const std::string request = "GET /big.ab HTTP/1.1\r\nHost: x\r\n\r\n";
    ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    // Never read: the server's record comes when it gives up on the client.
    ASSERT_TRUE(server.WaitForRequest(10s));
    const auto records = server.Requests();
    ASSERT_EQ(records.size(), 1u);
    // The status stays 200 because the headers went out before the client was dropped; only
    // bytesSent shows that the body is incomplete.
    EXPECT_EQ(records[0].status, 200);
    EXPECT_LT(records[0].bytesSent, big.size());
    ::close(fd);
}

// Names become one path segment each on the client's side; the server decodes them back.
TEST_F(ContentServerTest, APercentEncodedNameIsServedUnderItsDecodedName) {
    WriteFile(root / "v1" / "AssetBundles" / "a?b#c %2e", "odd name");
    // %3F, %23 and %20 stand for '?', '#' and a space, and %25 for '%', so the tail decodes to a
    // literal "%2e". A second round of decoding would turn that into "." and miss the file.
    const Fetched fetched = Fetch("/v1/AssetBundles/a%3Fb%23c%20%252e");
    EXPECT_EQ(fetched.status, 200);
    EXPECT_EQ(fetched.body, "odd name");
}

TEST_F(ContentServerTest, GuestIdentityAnswersAFreshIdEachTime) {
    auto client = Client();
    // Matches the whole body, so an extra member or a space fails too. The one group captures the
    // id, 32 lower-case hex digits.
    const std::regex shape(R"re(\{"code":200,"data":\{"fid":"([0-9a-f]{32})"\}\})re");
    std::vector<std::string> ids;
    for (const char* path : {"/user/generate_fid", "/api/v2/user/generate_fid"}) {
        SCOPED_TRACE(path);
        auto reply = client.Post(path, "{}", "application/json");
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->status, 200);
        EXPECT_EQ(reply->get_header_value("Content-Type"), "application/json");
        std::smatch match;
        ASSERT_TRUE(std::regex_match(reply->body, match, shape)) << reply->body;
        ids.push_back(match[1]);
    }
    EXPECT_NE(ids[0], ids[1]);

    // The identity paths match exactly: a longer path is just an unknown one. PUT gets 405 even
    // for a file that exists.
    auto other = client.Post("/user/generate_fid/more", "", "application/json");
    ASSERT_TRUE(other);
    EXPECT_EQ(other->status, 404);
    auto put = client.Put("/ServerConfig.json", "{}", "application/json");
    ASSERT_TRUE(put);
    EXPECT_EQ(put->status, 405);
}

TEST_F(ContentServerTest, StatusAndDelayFaultsAnswerInsteadOfTheFile) {
    SetFaults({"/ServerConfig.json:status=500", "/v1/:delay=20"});
    auto client = Client();
    auto failed = client.Get("/ServerConfig.json");
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->status, 500);
    // The body names the injected status, which tells it apart from an error of the server's own.
    // A delay, in contrast, leaves the answer as it was and shows only in the record.
    EXPECT_EQ(failed->body, "injected 500\n");

    auto delayed = client.Get("/v1/AssetBundles/ui.ab");
    ASSERT_TRUE(delayed);
    EXPECT_EQ(delayed->status, 200);
    EXPECT_TRUE(delayed->body == bundle);
    EXPECT_EQ(LastRecord().fault, "/v1/:delay=20");
}

TEST_F(ContentServerTest, CutFaultsDeclareTheLengthAndSendLess) {
    struct Case {
        const char* fault;
        size_t sent;
    };
    // Each cut must look like a broken transfer: status 200, then an error on the client's side.
    // With a declared length the client misses bytes; without one the chunked body lacks its
    // closing chunk. drop=0 sends the headers and no body at all.
    const Case cases[] = {
        {"/v1/:drop=1000", 1000},
        {"/v1/:truncate=500", 500},
        {"/v1/:nolength,truncate=700", 700},
        {"/v1/:drop=0", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        SetFaults({c.fault});
        const Fetched got = Fetch("/v1/AssetBundles/ui.ab");
        EXPECT_EQ(got.status, 200);
        EXPECT_NE(got.error, httplib::Error::Success);
        EXPECT_EQ(got.body.size(), c.sent);
        EXPECT_TRUE(got.body == bundle.substr(0, got.body.size()));
        EXPECT_EQ(LastRecord().bytesSent, c.sent);
    }
}

TEST_F(ContentServerTest, NoLengthFaultSendsTheWholeBodyChunked) {
    SetFaults({"/v1/:nolength"});
    const Fetched got = Fetch("/v1/AssetBundles/ui.ab");
    // Without a length the client relies on the closing chunk to know that the body is complete,
    // so Success shows that it arrived.
    EXPECT_EQ(got.error, httplib::Error::Success);
    EXPECT_EQ(got.headers.count("Content-Length"), 0u);
    EXPECT_EQ(got.header("Transfer-Encoding"), "chunked");
    EXPECT_TRUE(got.body == bundle);
}

TEST_F(ContentServerTest, RateFaultStillDeliversEveryByteInPieces) {
    SetFaults({"/v1/:rate=20000"});  // 1000-byte pieces, 50 ms apart
    const Fetched got = Fetch("/v1/AssetBundles/ui.ab", {{"Range", "bytes=0-2999"}});
    EXPECT_EQ(got.error, httplib::Error::Success);
    EXPECT_EQ(got.status, 206);
    EXPECT_TRUE(got.body == bundle.substr(0, 3000));
    // 3000 bytes go out as three pieces, but the client may receive two of them in one read, so
    // only two are demanded.
    EXPECT_GE(got.pieces, 2u);
}

TEST_F(ContentServerTest, StallSendsHeadersThenNothingUntilTheClientGivesUp) {
    SetFaults({"/v1/:stall"});
    // The client's own 200 ms time-out ends this request, hence the Read error. The length is
    // still announced, so the client knows that it is missing a body.
    const Fetched got = Fetch("/v1/AssetBundles/ui.ab", {}, 200ms);
    EXPECT_EQ(got.status, 200);
    EXPECT_EQ(got.header("Content-Length"), "100000");
    EXPECT_EQ(got.error, httplib::Error::Read);
    EXPECT_TRUE(got.body.empty());
}

TEST_F(ContentServerTest, StopReturnsPromptlyDuringAStall) {
    SetFaults({"/v1/:stall"});
    // Set once the headers are in, so that Stop() is called while the request is inside the stall
    // and not before it has reached the server.
    std::promise<void> headersArrived;
    std::thread stalled([&] {
        // The client would wait 60 seconds, so an end within the 5 seconds below can only come
        // from Stop().
        auto client = Client(60s);
        auto result = client.Get(
            "/v1/AssetBundles/ui.ab",
            [&](const httplib::Response&) {
                headersArrived.set_value();
                return true;
            },
            [](const char*, size_t) { return true; });
        EXPECT_NE(result.error(), httplib::Error::Success);
    });
    // On a failure the thread is still joined below: Stop() ends a request that is stuck.
    EXPECT_EQ(headersArrived.get_future().wait_for(10s), std::future_status::ready)
        << "the stalled answer's headers did not arrive within 10 s";
    const auto started = std::chrono::steady_clock::now();
    server.Stop();
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
    stalled.join();
    EXPECT_FALSE(server.running());
}

TEST_F(ContentServerTest, FaultsMatchByPrefixInOrderAndRunOutAfterTimes) {
    // The list is searched from the front and a used-up fault is passed over. The config file thus
    // meets 503 twice, then the catch-all's single 502, then the real file. ui.ab matches two
    // prefixes and gets the earlier one's 404.
    SetFaults({"/ServerConfig.json:status=503,times=2", "/v1/AssetBundles/:status=404",
               "/v1/:status=500", "/:status=502,times=1"});
    auto client = Client();
    auto status = [&](const char* path) {
        auto result = client.Get(path);
        // -1 stands for no answer at all and matches none of the expected codes.
        return result ? result->status : -1;
    };
    // Two failures, then the next matching fault (once), then normal service.
    EXPECT_EQ(status("/ServerConfig.json"), 503);
    EXPECT_EQ(status("/ServerConfig.json"), 503);
    EXPECT_EQ(status("/ServerConfig.json"), 502);
    EXPECT_EQ(status("/ServerConfig.json"), 200);
    EXPECT_EQ(status("/v1/AssetBundles/ui.ab"), 404);
    // No such file exists; a status fault answers before the file matters.
    EXPECT_EQ(status("/v1/MD5/MD5Diff.json"), 500);

    server.ClearFaults();
    EXPECT_EQ(status("/v1/AssetBundles/ui.ab"), 200);
}

TEST_F(ContentServerTest, RecordsEveryRequestWithItsHeadersInOrder) {
    SetFaults({"/v1/:truncate=3"});
    // Sent raw because httplib keeps headers in a map sorted without regard to case, which would
    // lose the order. The two spellings of Z-Last show that a repeated header is kept as a
    // separate entry, in its own spelling and place.
    const std::string reply = RawExchange(server.port(),
                                          "GET /ServerConfig.json?cb=1 HTTP/1.1\r\n"
                                          "Host: cdn.example\r\n"
                                          "Z-Last: z\r\n"
                                          "Range: bytes=0-3\r\n"
                                          "A-First: a\r\n"
                                          "z-last: again\r\n"
                                          "Connection: close\r\n"
                                          "\r\n");
    EXPECT_EQ(reply.substr(0, 12), "HTTP/1.1 206");
    Fetch("/v1/AssetBundles/ui.ab");

    const auto records = server.Requests();
    ASSERT_EQ(records.size(), 2u);
    const App::RequestRecord& first = records[0];
    EXPECT_EQ(first.method, "GET");
    EXPECT_EQ(first.path, "/ServerConfig.json");
    EXPECT_EQ(first.target, "/ServerConfig.json?cb=1");
    EXPECT_EQ(first.range, "bytes=0-3");
    EXPECT_EQ(first.status, 206);
    EXPECT_EQ(first.bytesSent, 4u);
    EXPECT_EQ(first.fault, "");
    const std::vector<std::pair<std::string, std::string>> headers = {
        {"Host", "cdn.example"}, {"Z-Last", "z"},     {"Range", "bytes=0-3"},
        {"A-First", "a"},        {"z-last", "again"}, {"Connection", "close"}};
    EXPECT_EQ(first.headers, headers);
    EXPECT_EQ(records[1].fault, "/v1/:truncate=3");

    const auto logged = Lines();
    ASSERT_EQ(logged.size(), 2u);
    // The log shows the target with its query string, and the Range and fault parts only where the
    // request had them.
    EXPECT_EQ(logged[0], "GET /ServerConfig.json?cb=1 [Range: bytes=0-3] -> 206, 4 bytes");
    EXPECT_EQ(logged[1], "GET /v1/AssetBundles/ui.ab -> 200, 3 bytes, fault /v1/:truncate=3");

    server.ClearRequests();
    EXPECT_TRUE(server.Requests().empty());
}

TEST_F(ContentServerTest, ComesBackOnTheSamePortAfterStop) {
    const int port = server.port();
    server.Stop();
    EXPECT_EQ(Client().Get("/ServerConfig.json").error(), httplib::Error::Connection);
    auto error = server.Start();
    ASSERT_FALSE(error) << error->message;
    // Although no port was named, the restart takes the earlier one again, so a client that knows
    // the address can go on after an outage.
    EXPECT_EQ(server.port(), port);
    auto back = Client().Get("/ServerConfig.json");
    ASSERT_TRUE(back);
    EXPECT_EQ(back->status, 200);
}

TEST_F(ContentServerTest, StartSaysWhyItCannotServe) {
    // Constructing a server with a bad folder is no error; Start() reports it, with a kind for
    // code to test and a message for people. The second server asks for the port the fixture's
    // server holds.
    App::ContentServer missing({.root = dir.path() / "nowhere"});
    auto error = missing.Start();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind, App::ServeErrorKind::MissingFolder);
    EXPECT_NE(error->message.find("nowhere: no such folder"), std::string::npos) << error->message;

    App::ContentServer taken({.root = root, .port = server.port()});
    error = taken.Start();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind, App::ServeErrorKind::CannotListen);
    EXPECT_NE(error->message.find("already in use"), std::string::npos) << error->message;
}

TEST_F(ContentServerTest, StreamsLargeFilesAndOffsetsPastFourGiB) {
    // Sparse files: 64 MiB sent whole, 5 GiB asked for by range; neither fills the disk.
    const uint64_t big = 64ull << 20;
    const uint64_t huge = 5ull << 30;
    for (auto [name, size] : {std::pair{"big.ab", big}, std::pair{"huge.ab", huge}}) {
        const int fd = ::open((root / name).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(size)), 0);
        // ftruncate sets the size without writing data, and only the last 4 bytes are real; the
        // rest reads as zeros.
        ASSERT_EQ(::pwrite(fd, "MARK", 4, static_cast<off_t>(size - 4)), 4);
        ::close(fd);
    }
    uint64_t received = 0;
    std::string tail;
    auto result = Client().Get("/big.ab", [&](const char* data, size_t size) {
        received += size;
        // Keeps the last 4 bytes across piece borders: "xxMA" plus "RK" is 6 long, so substr(2)
        // leaves "MARK". Taking at least 4 before subtracting keeps the unsigned result from
        // wrapping while fewer than 4 bytes have arrived.
        tail = (tail + std::string(data, size)).substr(std::max<size_t>(tail.size() + size, 4) - 4);
        return true;
    });
    EXPECT_EQ(result.error(), httplib::Error::Success);
    EXPECT_EQ(received, big);
    EXPECT_EQ(tail, "MARK");

    const std::string end = std::to_string(huge - 1);
    // The range starts at 5368709116. Cut to 32 bits that would be 1073741820, inside the empty
    // part of the file, so the answer would be zeros instead of "MARK".
    auto last = Client().Get("/huge.ab", {{"Range", "bytes=" + std::to_string(huge - 4) + "-"}});
    ASSERT_TRUE(last);
    EXPECT_EQ(last->status, 206);
    EXPECT_EQ(last->body, "MARK");
    EXPECT_EQ(last->get_header_value("Content-Range"),
              "bytes " + std::to_string(huge - 4) + "-" + end + "/" + std::to_string(huge));
}

TEST(FaultTextTest, ParsesGoodFaultsAndSaysWhatIsWrongWithBadOnes) {
    struct Good {
        std::string text;
        std::string canonical;
    };
    // ToString writes the kinds in a fixed order with times last, whatever order they were given
    // in. Records and log lines name a fault by such a text, so comparisons with them need this
    // form.
    const Good good[] = {
        {"/ServerConfig.json:status=500", "/ServerConfig.json:status=500"},
        {"/v1/AssetBundles/:drop=1000,times=2", "/v1/AssetBundles/:drop=1000,times=2"},
        {"/:times=3,delay=250", "/:delay=250,times=3"},
        {"/v1/:rate=1000,nolength,truncate=10", "/v1/:truncate=10,nolength,rate=1000"},
        {"/a:b/:stall", "/a:b/:stall"},  // a ':' in the prefix; the kinds follow the last one
        {"/:status=404,delay=5", "/:status=404,delay=5"},
    };
    for (const Good& g : good) {
        SCOPED_TRACE(g.text);
        auto parsed = App::ParseFault(g.text);
        ASSERT_TRUE(parsed) << parsed.error();
        EXPECT_EQ(App::ToString(*parsed), g.canonical);
    }
    auto parsed = App::ParseFault("/v1/:drop=1000,times=2");
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->prefix, "/v1/");
    EXPECT_EQ(parsed->drop, 1000u);
    EXPECT_EQ(parsed->times, 2);

    struct Bad {
        std::string text;
        std::string fragment;
    };
    // Besides spelling and ranges, the parser refuses combinations that contradict each other,
    // such as a rate for a stall that sends no body, and a times with nothing to repeat. Every
    // message also shows the expected form, "PREFIX:kind".
    const Bad bad[] = {
        {"/ServerConfig.json", "no ':'"},
        {"ServerConfig.json:status=500", "must start with '/'"},
        {"/x:", "no fault kind"},
        {"/x:status", "\"status\" needs a whole number"},
        {"/x:status=5xx", "needs a whole number"},
        {"/x:status=200", "400..599"},
        {"/x:drop=-1", "needs a whole number"},
        {"/x:stall=1", "\"stall\" takes no value"},
        {"/x:explode", "unknown kind \"explode\""},
        {"/x:times=2", "times needs a fault kind"},
        {"/x:times=0,stall", "times must be 1 or more"},
        {"/x:rate=0", "at least 1 byte per second"},
        {"/x:drop=1,drop=2", "\"drop\" is given twice"},
        {"/x:drop=1,,stall", "an empty kind"},
        {"/x:status=500,drop=10", "combines only with delay"},
        {"/x:stall,truncate=5", "exclude each other"},
        {"/x:stall,rate=10", "a rate means nothing"},
    };
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.text);
        auto rejected = App::ParseFault(b.text);
        EXPECT_FALSE(rejected);
        EXPECT_NE(rejected.error().find(b.fragment), std::string::npos) << rejected.error();
        EXPECT_NE(rejected.error().find("PREFIX:kind"), std::string::npos);
    }
}

TEST(ServeCommandTest, ParsesArgumentsAndSaysWhatIsWrong) {
    auto parsed = App::ParseServeArguments({"release", "--host", "0.0.0.0", "--port", "8080",
                                            "--fault", "/:status=500", "--fault", "/v1/:stall"});
    ASSERT_TRUE(parsed) << parsed.error();
    EXPECT_EQ(parsed->serve.root, std::filesystem::path("release"));
    EXPECT_EQ(parsed->serve.host, "0.0.0.0");
    EXPECT_EQ(parsed->serve.port, 8080);
    ASSERT_EQ(parsed->faults.size(), 2u);
    EXPECT_TRUE(parsed->faults[1].stall);

    auto defaults = App::ParseServeArguments({"release"});
    ASSERT_TRUE(defaults);
    EXPECT_EQ(defaults->serve.host, "127.0.0.1");
    // Port 0 lets the system choose a free one, so the defaults listen on this machine only and
    // can't collide with another server.
    EXPECT_EQ(defaults->serve.port, 0);

    struct Case {
        std::vector<std::string> args;
        std::string fragment;
    };
    // "80x" must fail as a whole instead of being read as 80, and 65536 is the first number past
    // the 16 bits of a port. A bad fault keeps the fault parser's reason behind the option's name.
    const Case cases[] = {
        {{}, "which folder?"},
        {{"a", "b"}, "one folder only"},
        {{"a", "--port"}, "--port needs a value"},
        {{"a", "--port", "65536"}, "expected a port number 0..65535"},
        {{"a", "--port", "80x"}, "expected a port number"},
        {{"a", "--host", ""}, "--host needs an address"},
        {{"a", "--fault", "/x"}, "--fault fault \"/x\": no ':'"},
        {{"a", "--verbose"}, "unknown option \"--verbose\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fragment);
        auto rejected = App::ParseServeArguments(c.args);
        EXPECT_FALSE(rejected);
        EXPECT_NE(rejected.error().find(c.fragment), std::string::npos) << rejected.error();
    }
    EXPECT_TRUE(App::AsksForHelp({"a", "--help"}));
    for (const char* topic :
         {"--host", "--port", "--fault", "truncate=N", "times=N", "may not read (no o+r"})
        EXPECT_NE(App::ServeHelpText().find(topic), std::string::npos) << topic;
}

// The real binary, end to end.
class ServeProcessTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(root);
        WriteFile(root / "ServerConfig.json", "{}");
        // A skip in SetUp also keeps the test body from running, so the tests can use binary
        // without checking it for null.
        if (!binary) GTEST_SKIP() << "HOTBOOT_BINARY is not set (ctest sets it)";
    }
    // Waits for the command to end, so it suits only calls that exit by themselves. args goes to
    // the shell as it is, and callers quote their paths. Each call overwrites both output files,
    // so they must be read before the next one. -1 means the process did not exit normally.
    int Run(const std::string& args) {
        const std::string command = std::string(binary) + " serve " + args + " >'" +
                                    (dir.path() / "stdout").string() + "' 2>'" +
                                    stderrPath.string() + "'";
        const int status = std::system(command.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    Testing::TempDir dir;
    const std::filesystem::path root = dir.path() / "release";
    const std::filesystem::path stderrPath = dir.path() / "stderr";
    const char* binary = std::getenv("HOTBOOT_BINARY");
};

TEST_F(ServeProcessTest, ServesUntilTerminatedAndExitsZero) {
    int out[2];
    // O_CLOEXEC closes both original pipe ends when the child starts the binary, while the copy
    // made by dup2 stays open as its stdout. The parent closes its own write end too; otherwise
    // reading would wait forever if the child died without printing.
    ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    // If the binary can't be started, the child leaves through _exit, so it neither goes on with
    // the tests nor runs the parent's exit handlers.
    if (pid == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        const int err = ::open(stderrPath.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
        ::dup2(err, STDERR_FILENO);
        ::execl(binary, binary, "serve", root.c_str(), "--port", "0", "--fault",
                "/missing:status=503", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(out[1]);
    FILE* stdoutOfServer = ::fdopen(out[0], "r");
    char line[1024] = {};
    // Blocks until the server prints its first line, which doubles as the sign that it is
    // listening and tells which port it got.
    const bool gotLine = std::fgets(line, sizeof(line), stdoutOfServer) != nullptr;
    std::fclose(stdoutOfServer);

    const std::string prefix = "serving " + root.string() + " on http://127.0.0.1:";
    int port = 0;
    // rfind with position 0 tests for a prefix, and atoi stops at the first character after the
    // digits. Any other line leaves the port at 0, which skips the requests but still ends the
    // child below.
    if (gotLine && std::string(line).rfind(prefix, 0) == 0) port = std::atoi(line + prefix.size());
    if (port > 0) {
        httplib::Client client("127.0.0.1", port);
        auto config = client.Get("/ServerConfig.json");
        ASSERT_TRUE(config);
        EXPECT_EQ(config->status, 200);
        auto injected = client.Get("/missing");
        ASSERT_TRUE(injected);
        EXPECT_EQ(injected->status, 503);
    }
    ::kill(pid, SIGTERM);
    // The child is ended and waited for before gotLine is asserted, so a server that printed
    // nothing is not left running. After the wait its log file is complete too.
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(gotLine);
    EXPECT_GT(port, 0) << line;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    const std::string log = ReadFile(stderrPath);
    EXPECT_NE(log.find("GET /ServerConfig.json -> 200, 2 bytes"), std::string::npos) << log;
    // "injected 503" with its line break is 13 bytes. The path names no file, so the answer can
    // only come from the fault given on the command line.
    EXPECT_NE(log.find("GET /missing -> 503, 13 bytes, fault /missing:status=503"),
              std::string::npos)
        << log;
}

TEST_F(ServeProcessTest, FailuresExitWithAStatusAndAMessage) {
    // The exit status tells the kinds of failure apart: 1 when the server can't serve (no folder,
    // port taken), 2 when the arguments are wrong.
    EXPECT_EQ(Run("'" + (dir.path() / "nowhere").string() + "'"), 1);
    EXPECT_NE(ReadFile(stderrPath).find("no such folder"), std::string::npos)
        << ReadFile(stderrPath);

    // A server in this process holds the port for as long as holder lives, so the binary is sure
    // to find it taken.
    App::ContentServer holder({.root = root});
    ASSERT_FALSE(holder.Start());
    EXPECT_EQ(Run("'" + root.string() + "' --port " + std::to_string(holder.port())), 1);
    EXPECT_NE(ReadFile(stderrPath).find("already in use"), std::string::npos)
        << ReadFile(stderrPath);

    EXPECT_EQ(Run("'" + root.string() + "' --fault /x:bogus"), 2);
    EXPECT_NE(ReadFile(stderrPath).find("unknown kind \"bogus\""), std::string::npos)
        << ReadFile(stderrPath);

    // Help that was asked for is a success and goes to stdout, whereas the failures above write to
    // stderr.
    EXPECT_EQ(Run("--help"), 0);
    EXPECT_NE(ReadFile(dir.path() / "stdout").find("--fault FAULT"), std::string::npos);
}

}  // namespace
