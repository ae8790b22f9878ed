// The update against a second static server: nginx from Debian (scripts/setup.sh installs it),
// run on loopback ports from a configuration written for the test, serving the release folder as
// published (ServerConfig.json at the root, manifests and archives under the version). Nothing in
// the client knows which server it talks to: the update, the resume of an interrupted large
// archive (nginx sends ETag and Last-Modified and honours Range with If-Range), and HTTPS with
// HTTP/2, several files of the list sharing one connection. Skipped with a message when nginx is
// not installed.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/Md5.h"
#include "engine/io/HttpService.h"
#include "pipeline/DownLoadManager.h"
#include "pipeline/DownLoadTask.h"
#include "tests/pipeline/PipelineFixture.h"

extern char** environ;

namespace {

using Engine::Md5;
using Testing::Bytes;
using Testing::Manifest;
using Testing::ReadFileIfAny;
using Testing::WriteFile;
using Strings = std::vector<std::string>;
using namespace std::chrono_literals;

std::string FindNginx() {
    for (const char* path : {"/usr/sbin/nginx", "/usr/local/sbin/nginx", "/usr/bin/nginx"})
        if (::access(path, X_OK) == 0) return path;
    return {};
}

// A loopback port that was free a moment ago (nginx binds it itself).
int FreePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    ::close(fd);
    return port;
}

bool Accepts(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return ok;
}

// One line of the access log (the format "hb" below).
struct Served {
    std::string uri;
    int status = 0;
    uint64_t bytes = 0;
    std::string range;     // the request's Range header, "-" without one
    std::string protocol;  // "HTTP/1.1", "HTTP/2.0"
    std::string connection;
};

// nginx in the foreground, one process, on a plain and a TLS port of loopback, serving `root`;
// the archive "big" at `bigRate` bytes per second, so that a test can cut it off halfway.
class Nginx {
public:
    Nginx(const std::string& binary, const std::filesystem::path& root, size_t bigRate) {
        port = FreePort();
        tlsPort = FreePort();
        const auto d = dir.path();
        const std::string command =
            "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1"
            " -addext subjectAltName=IP:127.0.0.1 -keyout '" +
            (d / "key.pem").string() + "' -out '" + cert().string() +
            "' </dev/null >/dev/null 2>&1";
        if (std::system(command.c_str()) != 0) {
            problem = "openssl could not make a certificate (scripts/setup.sh installs openssl)";
            return;
        }
        std::filesystem::create_directories(d / "temp");
        std::ostringstream conf;
        conf << "daemon off;\nmaster_process off;\nworker_processes 1;\n"
             << "pid " << (d / "nginx.pid").string() << ";\n"
             << "error_log " << (d / "error.log").string() << " warn;\n"
             << "events { worker_connections 512; }\n"
             << "http {\n"
             << "  log_format hb '$uri $status $body_bytes_sent \"$http_range\" $server_protocol "
                "$connection';\n"
             << "  access_log " << (d / "access.log").string() << " hb;\n";
        for (const char* temp : {"client_body", "proxy", "fastcgi", "uwsgi", "scgi"})
            conf << "  " << temp << "_temp_path " << (d / "temp" / temp).string() << ";\n";
        conf << "  default_type application/octet-stream;\n"
             << "  types { application/json json; }\n"
             << "  keepalive_requests 100000;\n"
             << "  root " << root.string() << ";\n"
             << "  server {\n"
             << "    listen 127.0.0.1:" << port << ";\n"
             << "    location = /v1/AssetBundles/big { limit_rate " << bigRate << "; }\n"
             << "  }\n"
             << "  server {\n"
             << "    listen 127.0.0.1:" << tlsPort << " ssl http2;\n"
             << "    ssl_certificate " << cert().string() << ";\n"
             << "    ssl_certificate_key " << (d / "key.pem").string() << ";\n"
             << "  }\n"
             << "}\n";
        WriteFile(d / "nginx.conf", conf.str());
        const std::string prefix = d.string() + "/", file = (d / "nginx.conf").string();
        std::vector<std::string> args = {binary, "-p", prefix, "-c", file};
        std::vector<char*> argv;
        for (auto& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        if (::posix_spawn(&pid, binary.c_str(), nullptr, nullptr, argv.data(), environ) != 0) {
            pid = -1;
            problem = "nginx could not be started";
            return;
        }
        const auto until = std::chrono::steady_clock::now() + 10s;
        while (!(Accepts(port) && Accepts(tlsPort))) {
            int status = 0;
            if (::waitpid(pid, &status, WNOHANG) == pid ||
                std::chrono::steady_clock::now() > until) {
                pid = -1;
                problem = "nginx did not start: " +
                          ReadFileIfAny(d / "error.log").value_or("(no error log)");
                return;
            }
            std::this_thread::yield();  // another process is starting; it says nothing when
        }
    }
    ~Nginx() {
        if (pid <= 0) return;
        ::kill(pid, SIGTERM);
        ::waitpid(pid, nullptr, 0);
    }
    Nginx(const Nginx&) = delete;
    Nginx& operator=(const Nginx&) = delete;

    std::filesystem::path cert() const { return dir.path() / "cert.pem"; }
    std::string http() const { return "http://127.0.0.1:" + std::to_string(port); }
    std::string https() const { return "https://127.0.0.1:" + std::to_string(tlsPort); }

    std::vector<Served> Log() const {
        std::vector<Served> lines;
        std::istringstream in(ReadFileIfAny(dir.path() / "access.log").value_or(""));
        std::string line;
        while (std::getline(in, line)) {
            Served s;
            std::istringstream fields(line);
            fields >> s.uri >> s.status >> s.bytes >> s.range >> s.protocol >> s.connection;
            if (s.range.size() >= 2 && s.range.front() == '"')
                s.range = s.range.substr(1, s.range.size() - 2);
            lines.push_back(s);
        }
        return lines;
    }

    Testing::TempDir dir;
    int port = 0, tlsPort = 0;
    pid_t pid = -1;
    std::string problem;
};

// A release of a few small archives and the large "big"; W holds none of them yet.
class NginxDownLoadTest : public Testing::PipelineTest {
public:
    static constexpr size_t BigSize = 4 << 20;
    static constexpr size_t BigRate = 4 << 20;  // so a whole "big" takes about a second

    void SetUp() override {
        const std::string binary = FindNginx();
        if (binary.empty())
            GTEST_SKIP() << "nginx is not installed (scripts/setup.sh installs it); the update "
                            "against a second static server is not tested";
        nginx.emplace(binary, release.path(), BigRate);
        ASSERT_TRUE(nginx->problem.empty()) << nginx->problem;
        runtime().Service<Engine::HttpService>().SetCaBundle(nginx->cert().string());
        auto& settings = Downloader::DownLoadManager::Instance().Settings;
        settings.connectTimeout = 5s;
        settings.requestTimeout = 5s;

        std::vector<std::pair<std::string, std::string>> entries;
        unsigned seed = 0;
        for (const std::string name : {"a", "b", "c", "d", "e", "f", "big", "AssetBundles"}) {
            served[name] = Bytes(name == "big" ? BigSize : 20000, ++seed);
            served[name + ".manifest"] = "companion of " + name;
            if (name != "AssetBundles") entries.emplace_back(name, Md5::Of(served[name]));
        }
        for (auto& [name, bytes] : served)
            WriteFile(release.path() / "v1" / "AssetBundles" / name, bytes);
        remote = Manifest(entries);
        ServeManifest(remote);
        ServeExternalManifest(Manifest({}));
    }
    void TearDown() override {
        PipelineTest::TearDown();
        Downloader::DownLoadManager::DestroyInstance();
    }

    // The stages before the update, against `url`, up to DownLoadAssetBundle.
    void PrepareUpdate(const std::string& url) {
        base = url;
        PackageChannel(base);
        ServeConfig();
        Initial();
        steps.clear();
        Downloader::TimerMgr::Run(Mgr().ServerConfig()->ReadServerConfig());
        ASSERT_TRUE(UntilSteps(1));
        steps.clear();
        Mgr().Md5Config()->Run();
        ASSERT_TRUE(UntilSteps(1));
        ASSERT_EQ(steps, Strings{"DownLoadAssetBundle"});
        steps.clear();
    }
    // The update to its end: every file as served, the remote manifest adopted, no part left.
    void UpdateToTheEnd() {
        Mgr().DownLoad()->Run();
        ASSERT_TRUE(UntilSteps(1, 30s));
        EXPECT_EQ(steps, Strings{"LoadAssetBundle"});
        runtime().FinishBackgroundWork();
        EXPECT_EQ(ReadFileIfAny(W() / "MD5" / "MD5Diff.json"), remote);
        for (auto& [name, bytes] : served) {
            EXPECT_EQ(ReadFileIfAny(Local(name)), bytes) << name;
            EXPECT_FALSE(std::filesystem::exists(Local(name + ".partial"))) << name;
        }
        EXPECT_TRUE(log.Errors().empty()) << log.Errors()[0];
    }
    std::filesystem::path Local(const std::string& name) const {
        return W() / "AssetBundles" / name;
    }
    std::vector<Served> ServedArchives() const {
        std::vector<Served> out;
        for (auto& s : nginx->Log())
            if (s.uri.starts_with("/v1/AssetBundles/")) out.push_back(s);
        return out;
    }

    std::optional<Nginx> nginx;
    std::map<std::string, std::string> served;
    std::string remote;
};

TEST_F(NginxDownLoadTest, AnUpdateCutOffInALargeArchiveResumesWithARangeAndVerifies) {
    PrepareUpdate(nginx->http());
    ASSERT_FALSE(HasFatalFailure());
    Mgr().DownLoad()->Run();
    ASSERT_TRUE(PumpUntil(
        [&] {
            std::error_code none;
            return std::filesystem::file_size(Local("big.partial"), none) >= BigSize / 2 && !none;
        },
        20s));
    ASSERT_TRUE(std::filesystem::exists(Local("big.partial.validator")))
        << "nginx named the version (ETag) and accepts ranges";
    EXPECT_FALSE(std::filesystem::exists(Local("big"))) << "a part never has the final name";
    Initial();  // the update goes away halfway through "big", as a restart would
    runtime().FinishBackgroundWork();

    PrepareUpdate(nginx->http());
    ASSERT_FALSE(HasFatalFailure());
    UpdateToTheEnd();
    std::vector<Served> big;
    for (auto& s : ServedArchives())
        if (s.uri == "/v1/AssetBundles/big") big.push_back(s);
    ASSERT_FALSE(big.empty());
    const Served& last = big.back();
    EXPECT_EQ(last.status, 206) << last.range;
    EXPECT_TRUE(last.range.starts_with("bytes=")) << last.range;
    EXPECT_LE(last.bytes, BigSize / 2) << "only the rest was sent again";
    for (auto& s : ServedArchives()) EXPECT_EQ(s.protocol, "HTTP/1.1") << s.uri;
}

TEST_F(NginxDownLoadTest, OverHttpsWithHttp2TheFilesOfTheListShareOneConnection) {
    PrepareUpdate(nginx->https());
    ASSERT_FALSE(HasFatalFailure());
    UpdateToTheEnd();
    const std::vector<Served> archives = ServedArchives();
    ASSERT_EQ(archives.size(), served.size()) << "each file once";
    std::set<std::string> connections;
    for (auto& s : archives) {
        EXPECT_EQ(s.protocol, "HTTP/2.0") << s.uri;
        EXPECT_EQ(s.status, 200) << s.uri;
        connections.insert(s.connection);
    }
    EXPECT_EQ(connections.size(), 1u) << "the list's files are streams of one connection";
}

}  // namespace
