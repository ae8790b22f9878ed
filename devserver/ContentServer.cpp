#include "devserver/ContentServer.h"

#include <fcntl.h>
#include <linux/sockios.h>
#include <netdb.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <deque>
#include <future>
#include <map>
#include <mutex>
#include <random>
#include <thread>

#include "devserver/ContentConnection.h"
#include "engine/core/LogText.h"

namespace App {

using Serving::Clock;
using Serving::CloseSocket;
using Serving::Connection;
using Serving::ConnectionEnd;
using Serving::HeadLimit;
using Serving::PollWithStop;
using Serving::Publisher;
using Serving::t_connection;
using Serving::Wait;
using std::chrono::milliseconds;

namespace {

constexpr size_t BodyPiece = 64u << 10;    // bytes read from disk and written per step
constexpr size_t RecordLimit = 10000;      // request records kept; the oldest go first
constexpr size_t WorkerThreads = 32;       // connections served at once (a stall holds one)
constexpr size_t KeepAliveRequests = 100;  // requests per kept-alive connection
constexpr time_t KeepAliveSeconds = 5;     // idle time before a kept-alive connection closes
constexpr size_t PayloadLimit = 1u << 20;  // request bodies (only the guest identity has one)
constexpr std::string_view GuestIdentityPath = "/user/generate_fid";

// The bytes of a reply body: an open file, read piece by piece, or a short text.
class BodySource {
public:
    explicit BodySource(std::string text) : _text(std::move(text)), _size(_text.size()) {}
    BodySource(int fd, uint64_t size) : _fd(fd), _size(size) {}
    ~BodySource() {
        if (_fd >= 0) ::close(_fd);
    }
    BodySource(const BodySource&) = delete;
    BodySource& operator=(const BodySource&) = delete;

    uint64_t size() const { return _size; }

    // Reads up to `count` bytes at `offset`; the count read, or -1 when the file failed or
    // shrank under us.
    ssize_t Read(uint64_t offset, char* out, size_t count) const {
        if (_fd < 0) {
            if (offset >= _text.size()) return -1;
            const size_t n = std::min<size_t>(count, _text.size() - offset);
            std::memcpy(out, _text.data() + offset, n);
            return static_cast<ssize_t>(n);
        }
        for (;;) {
            const ssize_t got = ::pread(_fd, out, count, static_cast<off_t>(offset));
            if (got < 0 && errno == EINTR) continue;
            return got > 0 ? got : -1;
        }
    }

private:
    std::string _text;
    int _fd = -1;
    uint64_t _size;
};

// The state of one reply body as httplib's content provider pulls it: which bytes of the
// source, and how a fault shapes them (a cut after N bytes, a stall, a rate).
struct BodyTransfer {
    std::shared_ptr<BodySource> source;
    uint64_t first = 0;   // the source's first byte that is sent
    uint64_t length = 0;  // the bytes the reply carries when nothing cuts it
    std::optional<uint64_t> cut;
    bool stall = false;
    uint64_t rate = 0;
    int fd = -1;
    int stopFd = -1;
    Connection* connection = nullptr;
    uint64_t sent = 0;
    Clock::time_point started{};
    std::vector<char> buffer;

    // Writes the piece of the body at `offset`; false ends the reply (and the connection).
    bool Next(uint64_t offset, httplib::DataSink& sink) {
        if (stall) {
            connection->Publish();
            // Until the client hangs up or the server stops; POLLRDHUP ignores further requests
            // the client may send on the connection.
            PollWithStop(fd, POLLRDHUP, stopFd, milliseconds(-1));
            return false;
        }
        const uint64_t limit = cut ? std::min(*cut, length) : length;
        if (offset >= limit) {
            connection->Publish();
            return false;
        }
        size_t piece = static_cast<size_t>(std::min<uint64_t>(BodyPiece, limit - offset));
        if (rate > 0) piece = std::min<size_t>(piece, std::max<uint64_t>(1, rate / 20));
        if (sent == 0) started = Clock::now();
        buffer.resize(piece);
        const ssize_t got = source->Read(first + offset, buffer.data(), piece);
        if (got <= 0) {
            connection->Publish();
            return false;
        }
        const auto count = static_cast<uint64_t>(got);
        connection->bodyBytes += count;
        if (offset + count >= limit) connection->Publish();
        if (!sink.write(buffer.data(), static_cast<size_t>(got))) {
            connection->bodyBytes -= count;  // not sent, for a record that is still unpublished
            return false;
        }
        sent += count;
        if (rate > 0 && offset + count < limit) {
            const auto due =
                started + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(
                              static_cast<double>(sent) / static_cast<double>(rate)));
            const auto wait = std::chrono::ceil<milliseconds>(due - Clock::now());
            if (wait.count() > 0 && PollWithStop(-1, 0, stopFd, wait) == Wait::Stopped)
                return false;
        }
        return true;
    }
};

// Control bytes, spaces and non-ASCII as %XX, so a hostile path cannot forge log lines.
std::string Printable(std::string_view text) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if (c <= 0x20 || c >= 0x7f) {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// The request's headers in the order they arrived: the names come from the captured request
// head, the values from httplib's parse of it (a name sent twice takes its values in turn).
std::vector<std::pair<std::string, std::string>> OrderedHeaders(std::string_view head,
                                                                const httplib::Headers& parsed) {
    std::vector<std::pair<std::string, std::string>> ordered;
    std::map<std::string, size_t, httplib::Headers::key_compare> seen;
    size_t at = head.find('\n');
    while (at != std::string_view::npos && at + 1 < head.size()) {
        const size_t start = at + 1;
        at = head.find('\n', start);
        std::string_view line =
            head.substr(start, at == std::string_view::npos ? head.npos : at - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty()) break;
        const size_t colon = line.find(':');
        if (colon == std::string_view::npos || colon == 0) continue;
        std::string name(line.substr(0, colon));
        auto [it, end] = parsed.equal_range(name);
        for (size_t skip = seen[name]++; skip > 0 && it != end; --skip) ++it;
        if (it != end) ordered.emplace_back(std::move(name), it->second);
    }
    return ordered;
}

RequestRecord NewRecord(const httplib::Request& request, int status, const Connection& connection) {
    RequestRecord record;
    record.method = request.method;
    record.path = request.path;
    record.target = request.target;
    record.range = request.get_header_value("Range");
    record.status = status;
    record.fault = connection.fault;
    record.refusal = connection.refusal;
    record.headers = OrderedHeaders(connection.stream.captured(), request.headers);
    return record;
}

std::string LogLine(const RequestRecord& record) {
    std::string line = record.method.empty() ? std::string("(malformed request)")
                                             : record.method + " " + Printable(record.target);
    if (!record.range.empty()) line += " [Range: " + Printable(record.range) + "]";
    line +=
        " -> " + std::to_string(record.status) + ", " + std::to_string(record.bytesSent) + " bytes";
    if (!record.fault.empty()) line += ", fault " + Printable(record.fault);
    if (!record.refusal.empty()) line += ", refused: " + record.refusal;
    return line;
}

std::string NewGuestId() {
    std::random_device device;
    static const char hex[] = "0123456789abcdef";
    std::string id;
    for (int word = 0; word < 4; ++word) {
        uint32_t bits = device();
        for (int digit = 0; digit < 8; ++digit, bits >>= 4) id += hex[bits & 15];
    }
    return id;
}

bool EndsWith(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

std::string ContentTypeOf(const std::filesystem::path& path) {
    std::string extension = path.extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension == ".json" ? "application/json" : "application/octet-stream";
}

// Why binding failed, found by trying the same bind ourselves (httplib reports only false).
std::string DescribeBindFailure(const std::string& host, int port) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    if (int error = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found); error != 0)
        return "the host " + Engine::Quoted(host) + " does not resolve (" + ::gai_strerror(error) +
               "); use an address of this machine such as 127.0.0.1";
    std::string why = "the address is not available";
    const int fd =
        ::socket(found->ai_family, found->ai_socktype | SOCK_CLOEXEC, found->ai_protocol);
    if (fd >= 0) {
        int yes = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
        if (::bind(fd, found->ai_addr, found->ai_addrlen) != 0) {
            if (errno == EADDRINUSE)
                why = "the port " + service +
                      " is already in use; choose another port, or 0 for a free one";
            else if (errno == EADDRNOTAVAIL)
                why = Engine::Quoted(host) +
                      " is not an address of this machine; use one such as 127.0.0.1";
            else if (errno == EACCES)
                why =
                    "ports below 1024 need privileges; choose a port of 1024 or more, or 0 for a "
                    "free one";
            else
                why = std::strerror(errno);
        }
        ::close(fd);
    }
    ::freeaddrinfo(found);
    return why;
}

}  // namespace

// ---- the server ------------------------------------------------------------------------------

class ContentServer::Impl {
public:
    Impl(ServeOptions options, LogCallback log)
        : _options(std::move(options)), _log(std::move(log)) {}
    ~Impl() { Stop(); }

    std::optional<ServeError> Start();
    void Stop();
    bool running() const { return _running.load(); }
    int port() const { return _port.load(); }
    const std::string& host() const { return _options.host; }

    void SetFaults(std::vector<Fault> faults) {
        std::lock_guard lock(_mutex);
        _faults.clear();
        for (Fault& fault : faults) _faults.push_back({std::move(fault), 0});
    }
    std::vector<RequestRecord> Requests() const {
        std::lock_guard lock(_mutex);
        return {_requests.begin(), _requests.end()};
    }
    void ClearRequests() {
        std::lock_guard lock(_mutex);
        _requests.clear();
    }
    bool WaitForRequest(std::chrono::milliseconds timeout) {
        std::unique_lock lock(_mutex);
        const uint64_t seen = _publishedCount;
        return _published.wait_for(lock, timeout, [&] { return _publishedCount != seen; });
    }

private:
    // httplib's server with our own connection loop, so that each connection's socket, request
    // head and ending (keep alive, close, reset) are ours to control.
    class HttpServer final : public httplib::Server {
    public:
        HttpServer(const std::atomic<bool>& stopping, int stopFd, const ServeOptions& options,
                   Publisher publisher)
            : _stopping(stopping),
              _stopFd(stopFd),
              _options(options),
              _publisher(std::move(publisher)) {}

    private:
        bool process_and_close_socket(socket_t sock) override;

        const std::atomic<bool>& _stopping;
        int _stopFd;
        const ServeOptions& _options;
        Publisher _publisher;
    };

    struct ActiveFault {
        Fault fault;
        int used;
    };

    void Configure(HttpServer& server);
    void Handle(const httplib::Request& request, httplib::Response& response);
    void ServeFile(const httplib::Request& request, httplib::Response& response,
                   Connection& connection, const std::optional<Fault>& fault);
    // Opens the file of `path` below the root: 200, or the status to answer. `refusal` tells why
    // a file that is there is not served (a hidden name, not readable by others).
    int OpenUnderRoot(const std::string& path, std::shared_ptr<BodySource>& file,
                      std::string& refusal, struct stat* statOut = nullptr) const;
    void SendBody(const httplib::Request& request, httplib::Response& response,
                  Connection& connection, std::shared_ptr<BodySource> source, uint64_t first,
                  uint64_t length, const std::string& type, const Fault* shape);
    void SendText(const httplib::Request& request, httplib::Response& response,
                  Connection& connection, int status, const std::string& text);
    std::optional<Fault> TakeFault(const std::string& path);
    void Record(const httplib::Request& request, const httplib::Response& response);
    void Publish(RequestRecord&& record);

    ServeOptions _options;
    LogCallback _log;
    std::filesystem::path _root;  // canonical while running
    int _rootFd = -1;             // the root folder, opened while running

    mutable std::mutex _mutex;  // guards the faults, the records and calls of _log
    std::condition_variable _published;
    uint64_t _publishedCount = 0;
    std::vector<ActiveFault> _faults;
    std::deque<RequestRecord> _requests;

    std::mutex _runMutex;  // serialises Start and Stop
    std::unique_ptr<HttpServer> _server;
    std::thread _listener;
    int _stopPipe[2] = {-1, -1};
    std::atomic<bool> _stopping{false};
    std::atomic<bool> _running{false};
    std::atomic<int> _port{0};
};

bool ContentServer::Impl::HttpServer::process_and_close_socket(socket_t sock) {
    Connection connection(sock, _stopFd, _options, _publisher);
    t_connection = &connection;
    bool ok = true;
    for (size_t left = keep_alive_max_count_; left > 0 && !_stopping.load(); --left) {
        if (!connection.stream.WaitForRequest(std::chrono::seconds(keep_alive_timeout_sec_))) break;
        connection.BeginRequest();
        bool closed = false;
        ok = process_request(connection.stream, left == 1, closed,
                             [&connection](httplib::Request& r) {
                                 connection.ranges = std::move(r.ranges);
                                 r.ranges.clear();
                             });
        // After a request that httplib refused (malformed, too long) the rest of the stream
        // cannot be trusted to start a request.
        if (!ok || closed || !connection.handled || connection.end != ConnectionEnd::KeepAlive)
            break;
    }
    t_connection = nullptr;
    CloseSocket(sock, _stopFd, connection.end);
    return ok;
}

std::optional<ServeError> ContentServer::Impl::Start() {
    std::lock_guard runLock(_runMutex);
    if (_server) return ServeError{ServeErrorKind::AlreadyRunning, "the server is already running"};

    std::error_code error;
    const std::filesystem::path& root = _options.root;
    if (!std::filesystem::is_directory(root, error)) {
        const bool exists = std::filesystem::exists(root, error);
        return ServeError{ServeErrorKind::MissingFolder,
                          "cannot serve " + root.string() +
                              (exists ? ": it is not a folder" : ": no such folder") +
                              "; give the published release folder (the one that holds "
                              "ServerConfig.json)"};
    }
    _root = std::filesystem::canonical(root, error);
    if (error)
        return ServeError{ServeErrorKind::MissingFolder,
                          "cannot serve " + root.string() + ": " + error.message()};
    _rootFd = ::open(_root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (_rootFd < 0)
        return ServeError{ServeErrorKind::MissingFolder,
                          "cannot serve " + root.string() + ": " + std::strerror(errno)};

    if (::pipe2(_stopPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        const int pipeError = errno;
        ::close(_rootFd);
        _rootFd = -1;
        return ServeError{ServeErrorKind::CannotListen,
                          std::string("cannot create the stop pipe: ") + std::strerror(pipeError)};
    }
    _stopping.store(false);
    auto server = std::make_unique<HttpServer>(
        _stopping, _stopPipe[0], _options,
        [this](RequestRecord&& record) { Publish(std::move(record)); });
    auto listening = std::make_shared<std::promise<void>>();
    auto once = std::make_shared<std::once_flag>();
    auto announce = [listening, once] { std::call_once(*once, [&] { listening->set_value(); }); };
    std::future<void> ready = listening->get_future();
    Configure(*server);
    server->new_task_queue = [announce] {
        // httplib calls this once it is running, just before it accepts the first connection.
        announce();
        return new httplib::ThreadPool(WorkerThreads);
    };

    // A restart binds the port of the previous run, so the server comes back at the same URL.
    const int wanted = _options.port != 0 ? _options.port : _port.load();
    int bound = wanted;
    if (wanted == 0)
        bound = server->bind_to_any_port(_options.host);
    else if (!server->bind_to_port(_options.host, wanted))
        bound = -1;
    if (bound <= 0) {
        ::close(_stopPipe[0]);
        ::close(_stopPipe[1]);
        _stopPipe[0] = _stopPipe[1] = -1;
        ::close(_rootFd);
        _rootFd = -1;
        return ServeError{ServeErrorKind::CannotListen,
                          "cannot listen on " + _options.host + ":" + std::to_string(wanted) +
                              ": " + DescribeBindFailure(_options.host, wanted)};
    }
    _port.store(bound);
    _server = std::move(server);
    _listener = std::thread([server = _server.get(), announce] {
        server->listen_after_bind();
        announce();
    });
    ready.wait();
    _running.store(true);
    return std::nullopt;
}

void ContentServer::Impl::Stop() {
    std::lock_guard runLock(_runMutex);
    if (!_server) return;
    _stopping.store(true);
    const char byte = 1;
    // The pipe stays readable from now on, which ends every wait of every connection.
    [[maybe_unused]] ssize_t written = ::write(_stopPipe[1], &byte, 1);
    _server->stop();
    _listener.join();
    _server.reset();
    ::close(_rootFd);
    _rootFd = -1;
    ::close(_stopPipe[0]);
    ::close(_stopPipe[1]);
    _stopPipe[0] = _stopPipe[1] = -1;
    _running.store(false);
}

void ContentServer::Impl::Configure(HttpServer& server) {
    // Only SO_REUSEADDR: a restart may bind while old connections linger in TIME_WAIT, but
    // httplib's default SO_REUSEPORT would let two servers share a port without an error.
    server.set_socket_options([](socket_t sock) {
        int yes = 1;
        ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
    });
    // Headers and body go out in separate writes; without this, Nagle's algorithm holds the
    // second until the client's delayed ACK (~40 ms), on every response of a kept connection.
    server.set_tcp_nodelay(true);
    server.set_keep_alive_max_count(KeepAliveRequests);
    server.set_keep_alive_timeout(KeepAliveSeconds);
    server.set_payload_max_length(PayloadLimit);
    auto handle = [this](const httplib::Request& request, httplib::Response& response) {
        Handle(request, response);
    };
    // Routes match the whole path; httplib caps a request line at 8 KiB, which keeps std::regex
    // well within its stack.
    server.Get(".*", handle);
    server.Post(".*", handle);
    auto notAllowed = [this](const httplib::Request& request, httplib::Response& response) {
        response.set_header("Allow", "GET, HEAD, POST");
        Connection* connection = t_connection;
        if (!connection) {
            response.status = 405;
            return;
        }
        connection->handled = true;
        SendText(request, response, *connection, 405, "method not allowed\n");
    };
    server.Put(".*", notAllowed);
    server.Patch(".*", notAllowed);
    server.Delete(".*", notAllowed);
    server.Options(".*", notAllowed);
    server.set_exception_handler(
        [](const httplib::Request&, httplib::Response& response, std::exception_ptr failure) {
            std::string what = "unknown error";
            try {
                std::rethrow_exception(std::move(failure));
            } catch (const std::exception& ex) {
                what = ex.what();
            } catch (...) {
            }
            response.status = 500;
            response.set_content("internal error: " + what + "\n", "text/plain");
        });
    // httplib refuses a request whose head our stream cut off; the answer says why.
    server.set_error_handler(httplib::Server::HandlerWithResponse(
        [](const httplib::Request&, httplib::Response& response) {
            Connection* connection = t_connection;
            if (!connection || !connection->stream.headTooLong())
                return httplib::Server::HandlerResponse::Unhandled;
            response.status = 431;
            response.set_content(
                "the request head is longer than " + std::to_string(HeadLimit) + " bytes\n",
                "text/plain; charset=utf-8");
            connection->end = ConnectionEnd::Close;
            return httplib::Server::HandlerResponse::Handled;
        }));
    server.set_logger([this](const httplib::Request& request, const httplib::Response& response) {
        Record(request, response);
    });
}

std::optional<Fault> ContentServer::Impl::TakeFault(const std::string& path) {
    std::lock_guard lock(_mutex);
    for (ActiveFault& active : _faults) {
        if (path.compare(0, active.fault.prefix.size(), active.fault.prefix) != 0) continue;
        if (active.fault.times && active.used >= *active.fault.times) continue;
        ++active.used;
        return active.fault;
    }
    return std::nullopt;
}

void ContentServer::Impl::Handle(const httplib::Request& request, httplib::Response& response) {
    Connection* connection = t_connection;
    if (!connection) {
        response.status = 500;
        return;
    }
    connection->handled = true;
    const std::optional<Fault> fault = TakeFault(request.path);
    if (fault) connection->fault = ToString(*fault);
    if (fault && fault->delay.count() > 0 &&
        PollWithStop(-1, 0, _stopPipe[0], fault->delay) == Wait::Stopped) {
        connection->end = ConnectionEnd::Close;
        SendText(request, response, *connection, 503, "the server is stopping\n");
        return;
    }
    if (fault && fault->status) {
        SendText(request, response, *connection, *fault->status,
                 "injected " + std::to_string(*fault->status) + "\n");
        return;
    }
    if (request.method == "POST") {
        if (request.path == GuestIdentityPath || EndsWith(request.path, GuestIdentityPath)) {
            auto body = std::make_shared<BodySource>(R"({"code":200,"data":{"fid":")" +
                                                     NewGuestId() + "\"}}");
            const uint64_t size = body->size();
            response.status = 200;
            SendBody(request, response, *connection, std::move(body), 0, size, "application/json",
                     fault ? &*fault : nullptr);
        } else {
            SendText(request, response, *connection, 404, "not found\n");
        }
        return;
    }
    ServeFile(request, response, *connection, fault);
}

int ContentServer::Impl::OpenUnderRoot(const std::string& path, std::shared_ptr<BodySource>& file,
                                       std::string& refusal, struct stat* statOut) const {
    if (path.empty() || path[0] != '/' || path.find('\0') != std::string::npos) return 400;
    std::filesystem::path relative;
    size_t start = 0;
    while (start <= path.size()) {
        size_t slash = path.find('/', start);
        if (slash == std::string::npos) slash = path.size();
        const std::string_view segment(path.data() + start, slash - start);
        start = slash + 1;
        if (segment.empty() || segment == ".") continue;
        if (segment == "..") return 404;  // never walk up, even when it would stay inside
        // A release holds no hidden names; ".git", ".env" or a publish's stage beside its
        // release are what a folder picks up, never what is meant to be served.
        if (segment.starts_with('.')) {
            refusal = "a hidden name";
            return 404;
        }
        relative /= std::string(segment);
    }
    if (relative.empty()) return 404;  // the folder itself; there are no listings

    // Each segment is opened below the one before, starting from the root folder opened at
    // Start, and none may be a link: nothing swapped in between a check and the open can lead
    // out of the folder, since there is no check apart from the open.
    int dir = ::openat(_rootFd, ".", O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return 404;
    std::vector<std::string> segments;
    for (const auto& part : relative) segments.push_back(part.string());
    for (size_t i = 0; i + 1 < segments.size(); ++i) {
        const int next =
            ::openat(dir, segments[i].c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        ::close(dir);
        if (next < 0) return 404;
        dir = next;
    }
    // O_NONBLOCK: a FIFO put in the folder must not hang the worker on open.
    const int fd = ::openat(dir, segments.back().c_str(),
                            O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW);
    const int openError = errno;
    ::close(dir);
    if (fd < 0) return openError == EACCES ? 403 : 404;
    // What was opened is served only when it is a regular file.
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return 404;
    }
    // A file its owner keeps from others (a key, a private note) is not for the network either,
    // although the server's own user may read it.
    if ((info.st_mode & S_IROTH) == 0) {
        ::close(fd);
        refusal = "not readable by others";
        return 404;
    }
    file = std::make_shared<BodySource>(fd, static_cast<uint64_t>(info.st_size));
    if (statOut) *statOut = info;
    return 200;
}

void ContentServer::Impl::ServeFile(const httplib::Request& request, httplib::Response& response,
                                    Connection& connection, const std::optional<Fault>& fault) {
    std::shared_ptr<BodySource> file;
    struct stat info {};
    const int opened = OpenUnderRoot(request.path, file, connection.refusal, &info);
    if (opened == 400) return SendText(request, response, connection, 400, "bad path\n");
    if (opened == 403)
        return SendText(request, response, connection, 403, "cannot read the file\n");
    if (opened != 200) return SendText(request, response, connection, 404, "not found\n");

    const uint64_t size = file->size();
    const std::string type = ContentTypeOf(request.path);
    const bool ranges = !(fault && fault->noRange);
    // Validators, so that a client can resume an interrupted download with If-Range: the ETag
    // changes whenever the file's size or modification time does.
    const int64_t mtimeNs =
        static_cast<int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    char etag[64];
    std::snprintf(etag, sizeof etag, "\"%llx-%llx\"", static_cast<unsigned long long>(size),
                  static_cast<unsigned long long>(mtimeNs));
    char lastModified[64] = {};
    struct tm gmt {};
    if (::gmtime_r(&info.st_mtim.tv_sec, &gmt))
        std::strftime(lastModified, sizeof lastModified, "%a, %d %b %Y %H:%M:%S GMT", &gmt);
    response.set_header("ETag", etag);
    if (lastModified[0]) response.set_header("Last-Modified", lastModified);
    if (ranges) response.set_header("Accept-Ranges", "bytes");
    // A Range with an If-Range that names another version of the file gets the whole file.
    const std::string ifRange = request.get_header_value("If-Range");
    const bool sameVersion = ifRange.empty() || ifRange == etag || ifRange == lastModified;
    // One range is answered; several are answered with the whole file, which HTTP allows.
    if (connection.ranges.size() != 1 || !ranges || !sameVersion) {
        response.status = 200;
        return SendBody(request, response, connection, std::move(file), 0, size, type,
                        fault ? &*fault : nullptr);
    }
    const auto [from, to] = connection.ranges.front();
    uint64_t first = 0;
    uint64_t last = 0;
    bool satisfiable = size > 0;
    if (from < 0 && to < 0) {
        satisfiable = false;
    } else if (from < 0) {  // bytes=-n: the last n bytes
        satisfiable = satisfiable && to > 0;
        first = size - std::min<uint64_t>(size, static_cast<uint64_t>(std::max<ssize_t>(to, 0)));
        last = size - 1;
    } else {
        first = static_cast<uint64_t>(from);
        last = to < 0 ? size - 1 : std::min<uint64_t>(static_cast<uint64_t>(to), size - 1);
        satisfiable = satisfiable && first < size && (to < 0 || from <= to);
    }
    if (!satisfiable) {
        response.set_header("Content-Range", "bytes */" + std::to_string(size));
        return SendText(request, response, connection, 416, "range not satisfiable\n");
    }
    response.status = 206;
    response.set_header("Content-Range", "bytes " + std::to_string(first) + "-" +
                                             std::to_string(last) + "/" + std::to_string(size));
    SendBody(request, response, connection, std::move(file), first, last - first + 1, type,
             fault ? &*fault : nullptr);
}

void ContentServer::Impl::SendText(const httplib::Request& request, httplib::Response& response,
                                   Connection& connection, int status, const std::string& text) {
    response.status = status;
    auto body = std::make_shared<BodySource>(text);
    const uint64_t size = body->size();
    SendBody(request, response, connection, std::move(body), 0, size, "text/plain; charset=utf-8",
             nullptr);
}

void ContentServer::Impl::SendBody(const httplib::Request& request, httplib::Response& response,
                                   Connection& connection, std::shared_ptr<BodySource> source,
                                   uint64_t first, uint64_t length, const std::string& type,
                                   const Fault* shape) {
    connection.pending = NewRecord(request, response.status, connection);
    if (request.method == "HEAD") {
        shape = nullptr;  // no body to shape, and nothing follows the headers
        connection.Publish();
    }
    auto transfer = std::make_shared<BodyTransfer>();
    transfer->source = std::move(source);
    transfer->first = first;
    transfer->length = length;
    transfer->fd = connection.stream.socket();
    transfer->stopFd = _stopPipe[0];
    transfer->connection = &connection;
    if (shape) {
        transfer->stall = shape->stall;
        transfer->rate = shape->rate;
        if (shape->drop) {
            transfer->cut = shape->drop;
            connection.end = ConnectionEnd::Reset;
        } else if (shape->truncate) {
            transfer->cut = shape->truncate;
            connection.end = ConnectionEnd::Close;
        }
    }
    if (shape && shape->noLength) {
        response.set_chunked_content_provider(
            type, [transfer](size_t offset, httplib::DataSink& sink) {
                if (!transfer->stall && offset >= transfer->length) {
                    transfer->connection->Publish();
                    sink.done();
                    return true;
                }
                return transfer->Next(offset, sink);
            });
    } else if (length == 0) {
        // httplib takes a provider of length 0 for one without a length; an empty text body
        // gets "Content-Length: 0" instead.
        response.set_content(std::string(), type);
        connection.Publish();
    } else {
        response.set_content_provider(static_cast<size_t>(length), type,
                                      [transfer](size_t offset, size_t, httplib::DataSink& sink) {
                                          return transfer->Next(offset, sink);
                                      });
    }
}

// httplib's logger, called once a response is written or has failed: publishes the record when
// the body did not (the client left mid-body), or builds it for replies httplib makes on its own
// (400 for a malformed request, 413, 414, 416 for a malformed Range).
void ContentServer::Impl::Record(const httplib::Request& request,
                                 const httplib::Response& response) {
    Connection* connection = t_connection;
    if (!connection) return;  // every request runs on a connection of ours
    if (!connection->pending && !connection->published)
        connection->pending = NewRecord(request, response.status, *connection);
    if (connection->pending) connection->pending->status = response.status;
    connection->Publish();
}

void ContentServer::Impl::Publish(RequestRecord&& record) {
    const std::string line = LogLine(record);
    std::lock_guard lock(_mutex);
    _requests.push_back(std::move(record));
    if (_requests.size() > RecordLimit) _requests.pop_front();
    ++_publishedCount;
    _published.notify_all();
    if (_log) _log(line);
}

// ---- the public face -------------------------------------------------------------------------

ContentServer::ContentServer(ServeOptions options, LogCallback log)
    : _impl(std::make_unique<Impl>(std::move(options), std::move(log))) {}

ContentServer::~ContentServer() = default;

std::optional<ServeError> ContentServer::Start() { return _impl->Start(); }
void ContentServer::Stop() { _impl->Stop(); }
bool ContentServer::running() const { return _impl->running(); }
int ContentServer::port() const { return _impl->port(); }

std::string ContentServer::baseUrl() const {
    const std::string& host = _impl->host();
    const bool ipv6 = host.find(':') != std::string::npos;
    return "http://" + (ipv6 ? "[" + host + "]" : host) + ":" + std::to_string(port());
}

void ContentServer::SetFaults(std::vector<Fault> faults) { _impl->SetFaults(std::move(faults)); }
void ContentServer::ClearFaults() { _impl->SetFaults({}); }
std::vector<RequestRecord> ContentServer::Requests() const { return _impl->Requests(); }
void ContentServer::ClearRequests() { _impl->ClearRequests(); }

bool ContentServer::WaitForRequest(std::chrono::milliseconds timeout) {
    return _impl->WaitForRequest(timeout);
}

}  // namespace App
