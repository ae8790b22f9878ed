#pragma once
// The engine's HTTP transport: one libcurl multi handle, driven from the frame loop's network
// pump, on the main thread. Every transfer's data and completion callbacks run inside the pump,
// so the code above never sees another thread. Connections are kept and reused between
// transfers to the same server. Certificate verification is always on; a CA bundle file can be
// set for private servers and tests.
//
// This is the layer the file fetch, the web request facility and the streamed HTTP client are
// built on; the boot layer uses those, not this.
//
//   auto transfer = http.Start({.url = "https://cdn/x"},
//                              [](std::string_view bytes) { /* a piece of the body */ },
//                              [](const HttpResult& r) { /* finished, failed or aborted */ });
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/Runtime.h"

namespace Engine {

struct HttpRequestOptions {
    std::string method = "GET";
    std::string
        url{};  // as the caller gives it; escaped by the service (see HttpService::EscapeUrl)
    std::vector<std::pair<std::string, std::string>> headers{};  // sent in this order
    std::optional<std::string> body{};                           // raw bytes; none sends no body
    bool expect100Continue = false;
    std::chrono::milliseconds connectTimeout{0};  // 0: libcurl's default
    // Aborts when no body byte arrives for this long (0: never). A slow transfer that still
    // moves is never cut off.
    std::chrono::milliseconds noProgressTimeout{0};
    // Aborts after this long in total (0: never).
    std::chrono::milliseconds totalTimeout{0};
    bool bypassCache = false;  // asks caches on the way for a fresh copy
    // Asks for the body from this byte on (a Range request); 0 asks for all of it.
    uint64_t resumeFrom = 0;
};

struct HttpResult {
    enum class Outcome { Completed, NetworkError, Aborted };
    // What ended a network error, when it was a time-out.
    enum class TimeOut { None, Connect, NoProgress, Total };
    Outcome outcome = Outcome::Completed;
    TimeOut timeOut = TimeOut::None;
    // Aborted because the engine shuts down: drop the transfer's state, start nothing new.
    bool shutdown = false;
    long status = 0;           // the HTTP status when a response arrived, else 0
    std::string statusLine;    // e.g. "HTTP/1.1 404 Not Found"
    std::string errorText;     // why a network error happened (libcurl's words)
    std::string effectiveUrl;  // the URL as sent, in its escaped form
    uint64_t bodyBytes = 0;
    std::optional<uint64_t> contentLength;

    bool networkError() const { return outcome != Outcome::Completed; }
    bool httpError() const { return outcome == Outcome::Completed && status >= 400; }
};

// A transfer in flight. Destroying the last reference does not stop it; Abort() does.
class HttpTransfer {
public:
    virtual ~HttpTransfer() = default;
    // Ends the transfer; its done callback runs once with Aborted: inside this call, or, when
    // called from inside a data callback, as soon as libcurl hands control back in this pump.
    virtual void Abort() = 0;
    virtual bool finished() const = 0;
    // Bytes of the body received so far, and the announced length when known.
    virtual uint64_t receivedBytes() const = 0;
    virtual std::optional<uint64_t> expectedBytes() const = 0;
};

class HttpService final : public FramePump {
public:
    using DataCallback = std::function<void(std::string_view)>;
    using DoneCallback = std::function<void(const HttpResult&)>;
    using HeadersCallback = std::function<void(long status)>;

    explicit HttpService(Runtime& runtime);
    ~HttpService() override;
    HttpService(const HttpService&) = delete;
    HttpService& operator=(const HttpService&) = delete;

    // Starts a transfer. `onData` receives the body piece by piece (it may be empty: the body is
    // then dropped); `onHeaders` runs once the response's headers are in, before its first
    // body byte; `onDone` runs exactly once, after the last `onData`. A URL that cannot be
    // parsed completes as a network error in the next pump, never inside this call.
    //
    // A transfer still running when the service is destroyed ends with Aborted and `shutdown`.
    //
    // `onData` and `onHeaders` run while libcurl is working: they may start and abort
    // transfers (those take effect once libcurl hands control back, still in this pump), but
    // must not wait. `onDone` runs outside libcurl.
    std::shared_ptr<HttpTransfer> Start(HttpRequestOptions options, DataCallback onData,
                                        DoneCallback onDone, HeadersCallback onHeaders = {});

    void Pump() override;

    // Sleeps until network activity or `timeout`, whichever comes first (the real-time runner's
    // idle time and tests that wait for real I/O; never called from inside a frame).
    void WaitForActivity(std::chrono::milliseconds timeout);

    // A CA bundle file used to verify servers (empty: the system's store).
    void SetCaBundle(std::string path) { _caBundle = std::move(path); }
    // At most this many connections to one server at a time (0: no limit); waiting transfers
    // queue inside libcurl.
    void SetMaxConnectionsPerServer(long count);

    size_t activeTransfers() const;

    // The caller's URL in the escaped form the service sends: characters that may not appear in
    // a URL (blanks, non-ASCII bytes, ...) percent-encoded, everything else kept. nullopt when
    // the text is not a URL at all.
    static std::optional<std::string> EscapeUrl(const std::string& url);

private:
    class Transfer;
    friend class Transfer;

    Runtime& _runtime;
    void* _multi;  // CURLM*
    std::string _caBundle;
    std::vector<std::shared_ptr<Transfer>> _transfers;
    std::vector<std::shared_ptr<Transfer>> _failedToStart;
    std::vector<std::shared_ptr<Transfer>> _startAfterPerform;
    bool _inPerform = false;
};

}  // namespace Engine
