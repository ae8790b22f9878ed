#pragma once
// ContentServer: the development and test stand-in for the static server or CDN that hosts a
// published release folder (ServerConfig.json, <version>/MD5/*.json, <version>/AssetBundles/*).
// It serves GET and HEAD of the files under one folder (lengths, single byte ranges, JSON or
// octet-stream types), answers the guest identity request, keeps a log of every request and can
// inject network faults per path prefix, so that the client's download code is tested against
// refused connections, error statuses, resets, stalls, short bodies, slow links and missing
// lengths. It is not a production server: no TLS, no caching headers, no directory listings.
//
// Paths are URL-decoded and must stay inside the folder: a ".." segment, a symlink anywhere on
// the path (links are never followed: each segment is opened below the last without following
// one, so a link swapped in between cannot lead out), or what is not a regular file is 404; a
// NUL byte or a path not starting with '/' is 400. Only what is meant for everyone is served: a
// path with a segment that starts with "." (".git", ".env") and a file that is not readable by
// others (mode without o+r) are 404 too, and the request's log line says why. What one client can
// hold is bounded: a request head of more than 64 KiB is answered 431, a request must arrive whole
// within 10 s of its first byte (ServeOptions::requestTimeout), an idle kept-alive connection
// closes after 5 s, and a client that takes less than a 64 KiB piece of a reply in 30 s is dropped
// (ServeOptions::replyTimeout). One byte range is answered with
// 206 (416 when it cannot be satisfied); several are answered with the whole file, as HTTP allows.
// Methods other than GET, HEAD and POST get 405.
//
// Threads: Start() binds synchronously and serves on background threads; every public method
// may be called from any thread while it runs. The log callback is called on server threads,
// one line at a time. Stop() (and the destructor) returns promptly even while a stalled, delayed
// or throttled response is in progress. After Stop() the server can be started again; it then
// binds the port it had before, so a client sees "the server came back" at the same URL.
//
//   App::ContentServer server({.root = releaseDir});
//   if (auto error = server.Start()) return Fail(error->message);
//   server.SetFaults({*App::ParseFault("/v1/AssetBundles/:drop=1000,times=2")});
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/core/ParseResult.h"

namespace App {

struct ServeOptions {
    std::filesystem::path root;
    std::string host = "127.0.0.1";
    int port = 0;  // 0: an ephemeral port; ContentServer::port() tells the bound one
    // The time a request (head and body) has to arrive, from its first byte.
    std::chrono::milliseconds requestTimeout{10000};
    // The time a client has to take each piece (64 KiB) of a reply.
    std::chrono::milliseconds replyTimeout{30000};
};

// A fault applies to requests whose URL-decoded path starts with `prefix`. A request takes the
// first fault of the list that matches and still has uses left. `status` and `delay` apply to
// every such request; the body kinds (stall, drop, truncate, noLength, rate) shape only the body
// of a successful GET (a file or a guest identity), never an error reply or a HEAD.
struct Fault {
    std::string prefix;
    std::optional<int> status;           // answer this status with a short text body
    std::chrono::milliseconds delay{0};  // wait this long before answering
    bool stall = false;                  // send the headers, then nothing until the client leaves
    std::optional<uint64_t> drop;        // send this many body bytes, then reset the connection
    std::optional<uint64_t> truncate;    // send this many body bytes, then close cleanly
    bool noLength = false;               // send the body chunked, without Content-Length
    bool noRange = false;      // answer every GET with the whole file, without Accept-Ranges
    uint64_t rate = 0;         // body bytes per second; 0: as fast as possible
    std::optional<int> times;  // apply to the first N matching requests only
};

// Parses "PREFIX:kind[=value][,kind[=value]...][,times=N]", e.g. "/ServerConfig.json:status=500"
// or "/v1/AssetBundles/:drop=1000,times=2". The kinds are status=N, delay=MS, stall, drop=N,
// truncate=N, nolength, norange and rate=BYTES_PER_SECOND.
Engine::ParseResult<Fault> ParseFault(std::string_view text);

// The fault in the text form ParseFault reads.
std::string ToString(const Fault& fault);

// What the fault syntax is, for help texts and error messages.
std::string FaultSyntaxText();

// One request as the server saw it.
struct RequestRecord {
    std::string method;
    std::string path;    // URL-decoded, without the query
    std::string target;  // as sent, with the query
    std::string range;   // the Range header, or empty
    int status = 0;
    uint64_t bytesSent = 0;  // body bytes written to the client
    std::string fault;       // the fault applied, in its text form, or empty
    std::string refusal;     // why a file that is there was answered 404, or empty
    std::vector<std::pair<std::string, std::string>> headers;  // in the order received
};

enum class ServeErrorKind { MissingFolder, CannotListen, AlreadyRunning };

struct ServeError {
    ServeErrorKind kind;
    std::string message;  // what failed and what to do
};

class ContentServer {
public:
    using LogCallback = std::function<void(std::string_view line)>;

    explicit ContentServer(ServeOptions options, LogCallback log = {});
    ~ContentServer();
    ContentServer(const ContentServer&) = delete;
    ContentServer& operator=(const ContentServer&) = delete;

    // Binds and starts serving; nothing on success. Connections are accepted once it returns.
    [[nodiscard]] std::optional<ServeError> Start();
    // Stops serving and closes every connection; a no-op when not running.
    void Stop();
    bool running() const;
    // The bound port (also after Stop, for a restart); 0 before the first Start.
    int port() const;
    // "http://HOST:PORT" with no trailing slash.
    std::string baseUrl() const;

    // Replaces the fault list (the use counts of `times` start again) or empties it.
    void SetFaults(std::vector<Fault> faults);
    void ClearFaults();

    // The newest 10000 requests, oldest first. A request's record is in the list before its
    // client can see the end of the response (or the cut of a fault), so a test that has its
    // response can read the record at once.
    std::vector<RequestRecord> Requests() const;
    void ClearRequests();
    // Waits until the next request has been recorded, or `timeout`; false on the time-out.
    bool WaitForRequest(std::chrono::milliseconds timeout);

private:
    class Impl;
    std::unique_ptr<Impl> _impl;
};

}  // namespace App
