#pragma once
// The streamed HTTP client: one GET whose body arrives in fragments, for downloads too large to
// hold in memory. The finished-callback runs several times for one request: with each batch of
// fragments as they arrive, and once more when the request ends (IsStreamingFinished() on the
// response, or a failed state). The download-progress callback runs whenever the number of
// received bytes changes. All callbacks come on the main thread, from the frame's network pump.
//
//   _request = std::make_unique<Engine::HTTPRequest>(url, [](HTTPRequest& r, HTTPResponse* res)
//   {
//       if (res) for (auto& fragment : res->GetStreamedFragments()) Append(fragment);
//       if (res && res->IsStreamingFinished()) Done();
//       if (r.State() >= HTTPRequestStates::Error) Failed(NameOf(r.State()));
//   });
//   _request->UseStreaming = true;
//   _request->Send();
//
// Whoever makes a request owns it: destroying it cancels the request in flight (the transport
// aborts it, and no callback runs afterwards), and nothing else keeps it alive. Its callbacks may
// destroy it (drop their owner's hold on it) while they run.
//
// A body too fast or too large to pass through the main thread (a content archive) goes to a
// FragmentSink instead: the fragments are cut and handed to it on the transport's network
// thread, and the finished-callback runs only when the request ends.
//
// The body is an archive to the transport: taken as the server stores it (no content encoding is
// asked for or decoded) and bounded by the archive limit (HttpService::SetBodyLimits), or by the
// text limit for a small text file (Bound); a larger one fails the request (state Error) with a
// text that names the URL, the bound and its setting.
//
// Time-outs: ConnectTimeout bounds the connection set-up; Timeout is a no-progress time-out — the
// request fails when no body byte has arrived for that long — so a large file on a slow link that
// still moves is never cut off.
// Main thread only, except the FragmentSink.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/core/WeakAnchor.h"
#include "engine/io/HttpService.h"

namespace Engine {

enum class HTTPRequestStates : int32_t {
    Initial = 0,
    Queued = 1,
    Processing = 2,
    Finished = 3,
    Error = 4,
    Aborted = 5,
    ConnectionTimedOut = 6,
    TimedOut = 7,
};
// "Initial", "Queued", ... as the states are named in log lines; nullptr for other values.
const char* NameOf(HTTPRequestStates state);

// Takes a streamed body's fragments on the transport's network thread. Calls come in order and
// never overlap: OnResponse when the response's headers are in (again after each followed
// redirect; the body belongs to the last), OnFragment for each fragment of StreamFragmentSize
// bytes (the last may be shorter), OnEnd once the whole body has arrived. A non-empty text
// returned fails the request (state Error, Exception() that text). Nothing is called after
// Abort() has returned. It must not touch main-thread state or wait for the main thread.
class HTTPFragmentSink {
public:
    virtual ~HTTPFragmentSink() = default;
    virtual std::string OnResponse(int status) {
        (void)status;
        return {};
    }
    // The same moment with the response's validators and range (HttpService.h); by default
    // OnResponse.
    virtual std::string OnResponseHead(const HttpResponseHead& head);
    virtual std::string OnFragment(std::string_view fragment) = 0;
    virtual std::string OnEnd() { return {}; }
    // True (asked right before the end) has the last fragment and OnEnd called on the
    // transport's store thread rather than its network thread (HttpStreamSink::EndsOnStoreThread).
    virtual bool EndsOnStoreThread() const { return false; }
};

class HTTPResponse {
public:
    int StatusCode() const { return _status; }
    // The fragments that arrived since the last callback; taking them empties the list.
    std::vector<std::string> GetStreamedFragments() { return std::exchange(_fragments, {}); }
    bool IsStreamingFinished() const { return _streamingFinished; }

private:
    friend class HTTPRequest;
    int _status = 0;
    std::vector<std::string> _fragments;
    bool _streamingFinished = false;
};

class HTTPRequest {
public:
    using FinishedCallback = std::function<void(HTTPRequest& request, HTTPResponse* response)>;
    using ProgressCallback =
        std::function<void(HTTPRequest& request, int64_t downloaded, int64_t length)>;

    HTTPRequest(std::string uri, FinishedCallback onFinished);
    ~HTTPRequest();
    HTTPRequest(const HTTPRequest&) = delete;
    HTTPRequest& operator=(const HTTPRequest&) = delete;

    std::chrono::milliseconds ConnectTimeout{std::chrono::seconds(20)};
    std::chrono::milliseconds Timeout{std::chrono::seconds(20)};
    bool UseStreaming = false;
    size_t StreamFragmentSize = 4096;
    // The engine keeps no response cache, so every request reaches the network whatever this
    // says. It adds no header either: caches on the way (a CDN) may still answer with their copy,
    // which is right for URLs that name what they serve (an archive's URL carries its version).
    bool DisableCache = false;
    ProgressCallback OnDownloadProgress;
    // With streaming on: takes the fragments off the main thread (see HTTPFragmentSink); the
    // response's fragment list then stays empty.
    std::shared_ptr<HTTPFragmentSink> FragmentSink;
    // Which bound the body is held to: an archive's (HttpService::SetBodyLimits), or — for a small
    // text file stored beside the archives (a companion, the set file) — a text answer's, the
    // body still taken as the server's bytes.
    enum class BodyBound { Archive, TextFile };
    BodyBound Bound = BodyBound::Archive;
    // Sent with the request, in this order (a Range and its If-Range, for a resumed download).
    std::vector<std::pair<std::string, std::string>> Headers;
    // Requests of one lane run at most its limit at once; the others wait on the transport's
    // network thread, lowest LaneOrder first, and start there as soon as one of the lane ends
    // (see HttpRequestOptions). None: the request starts at once.
    std::shared_ptr<HttpLane> Lane;
    uint64_t LaneOrder = 0;

    // Starts the request; it runs until it ends, is aborted or is destroyed.
    void Send();
    // Ends the request in flight; its finished-callback runs once more with the state Aborted.
    void Abort();
    // Forgets the request's callbacks and buffers; after Abort, nothing more is delivered.
    void Clear();

    HTTPRequestStates State() const { return _state; }
    const std::string& Uri() const { return _uri; }
    // A short description of a failure (empty when none).
    const std::string& Exception() const { return _exception; }

    // At most this many connections to one server at a time (process-wide, on the engine's
    // HTTP transport).
    static void SetMaxConnectionPerServer(long count);

private:
    void OnData(std::string_view bytes);
    size_t FragmentSize() const { return StreamFragmentSize > 0 ? StreamFragmentSize : 4096; }
    void Deliver();

    std::string _uri;
    // Shared, so that a call holds it without copying the callback (which allocates) while the
    // callback may Clear() the request.
    std::shared_ptr<const FinishedCallback> _onFinished;
    uint64_t _clears = 0;  // how often Clear() ran
    HTTPRequestStates _state = HTTPRequestStates::Initial;
    std::string _exception;
    HTTPResponse _response;
    std::string _partial;  // the fragment being filled
    int64_t _length = -1;
    HttpTransfer _transfer;  // while in flight; destroyed with the request, which cancels it
    // The transport's handlers reach the request through it: none does anything once the request
    // is gone. Last: destroyed first.
    WeakAnchor<HTTPRequest> _anchor{this};
};

}  // namespace Engine
