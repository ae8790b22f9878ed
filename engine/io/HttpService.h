#pragma once
// The engine's HTTP transport: one libcurl multi handle driven by a network thread of its own, so
// that sockets are read as fast as the network delivers, whatever the frame rate and whatever
// the main thread is doing. What the code above sees still happens on the main thread: headers,
// body pieces, progress and completions are handed over in the frame's network pump, in the
// order they happened. Connections are kept and reused between transfers to the same server.
// Certificate verification is always on; a CA bundle file can be set for private servers and
// tests. Proxies come from the usual environment variables (http_proxy, https_proxy, all_proxy,
// no_proxy; see HttpProxy.h), except for loopback, which is always reached directly; a network
// error of a transfer that went through a proxy names the proxy (never its credentials).
//
// A consumer that must keep up with the network (a large download that writes and hashes its
// body) takes the body on the network thread instead, through an HttpStreamSink, whose end may
// run on the service's store thread so that the network thread goes on meanwhile; the main
// thread then sees only headers, progress and the completion.
//
// Whoever starts a transfer owns it: Start returns a move-only HttpTransfer, and destroying it
// cancels the transfer. Nothing else keeps a transfer running, so handlers may capture their
// owner's `this` when the owner holds the handle.
//
// This is the layer the file fetch, the web request facility and the streamed HTTP client are
// built on; the boot layer uses those, not this. Main thread only, except the sinks and the
// clocks; the threads and the hand-over between them: engine/core/Threads.h.
//
//   _transfer = http.Start({.url = "https://cdn/x"},
//                          {.onData = [this](std::string_view bytes) { /* a piece */ },
//                           .onDone = [this](const HttpResult& r) { /* ended */ }});
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/core/OnceCallback.h"
#include "engine/core/ThreadAnnotations.h"
#include "engine/runtime/Runtime.h"

namespace Engine {

class HttpLane;
class HttpTransfer;
class WorkerThread;

// Which redirects a transfer follows. Never one from https to plain http, whatever the policy.
enum class HttpRedirects {
    // Any http(s) target (CDNs send their clients elsewhere). The request's headers go along
    // to the new host (libcurl's way), so such a request carries no credentials.
    Follow,
    // Only to the same scheme, host and port: a request that carries credentials of its own in
    // its headers (the game server's) keeps them within that origin; a POST stays a POST.
    SameOrigin,
};

// What the body of a transfer is, for its size bound (HttpService::SetBodyLimits) and its
// encoding: a text answer (configuration, manifest, reply) may come compressed and is bounded
// by its decoded size; an archive is taken as the server's bytes, never decoded. A text file
// (a small file stored beside the archives: a companion, the set file) is taken as the server's
// bytes like an archive and bounded like a text answer.
enum class HttpBodyKind { Text, Archive, TextFile };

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
    // Asks for the body from this byte on (a Range request); 0 asks for all of it.
    uint64_t resumeFrom = 0;
    // Transfers of one lane run at most its limit at once; the others wait on the network thread
    // and start there, lowest `laneOrder` first (then in start order), the moment one of the lane
    // ends, without waiting for the main thread. None: the transfer starts at once.
    std::shared_ptr<HttpLane> lane{};
    uint64_t laneOrder = 0;
    HttpRedirects redirects = HttpRedirects::Follow;
    HttpBodyKind bodyKind = HttpBodyKind::Text;
};

// The largest body the service takes of each kind. A larger one is refused at its headers when
// its length is announced, and cut off where it passes the bound otherwise (an endless answer),
// as a network error whose text names the URL, the bound and the setting that sets it.
struct HttpBodyLimits {
    uint64_t text = 16ull << 20;    // decoded bytes of a text answer
    uint64_t archive = 2ull << 30;  // bytes of an archive (a resumed one: as a whole)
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
    std::string errorText;     // why a network error happened (libcurl's or a handler's words)
    std::string effectiveUrl;  // the URL as sent, in its escaped form
    uint64_t bodyBytes = 0;
    std::optional<uint64_t> contentLength;

    bool networkError() const { return outcome != Outcome::Completed; }
    bool httpError() const { return outcome == Outcome::Completed && status >= 400; }
};

// The parts of a response's head that a consumer that resumes or checks a body needs.
struct HttpResponseHead {
    long status = 0;
    std::optional<uint64_t> length;  // of this response's body
    std::string etag;                // the validators, as the server sent them (empty: none)
    std::string lastModified;
    bool acceptsRanges = false;  // "Accept-Ranges: bytes"
    // For a 206: where the body starts in the whole, and the whole's size when the server knows
    // it; for a 416 ("bytes */TOTAL"), the whole's size alone.
    std::optional<uint64_t> rangeStart;
    std::optional<uint64_t> rangeTotal;
};

// A limit on how many transfers run at once, shared by the transfers started with it (a download
// list's files). Keeps nothing but the limit on the caller's side; the service keeps the queue.
// Any thread.
class HttpLane {
public:
    explicit HttpLane(size_t limit) : _limit(limit > 0 ? limit : 1) {}
    size_t limit() const { return _limit; }

private:
    const size_t _limit;
};

// Takes a response on the network thread, as it arrives. The calls come in this order and never
// overlap: OnHeaders (again for each response when redirects are followed; the body belongs to
// the last), OnBody for each piece, then OnComplete when the transfer ended well (not after a
// failure or an abort). A non-empty text returned from any of them ends the transfer as a
// network error with that text. Once the transfer has ended on the main thread (its end was
// delivered, or its handle aborted, cancelled or destroyed), the sink is never called again. The
// sink must not wait for the main thread, and may be destroyed on either thread.
class HttpStreamSink {
public:
    virtual ~HttpStreamSink() = default;
    virtual std::string OnHeaders(long status, std::optional<uint64_t> length) {
        (void)status;
        (void)length;
        return {};
    }
    // The same moment with the whole head; by default OnHeaders.
    virtual std::string OnHead(const HttpResponseHead& head) {
        return OnHeaders(head.status, head.length);
    }
    virtual std::string OnBody(std::string_view bytes) = 0;
    virtual std::string OnComplete() { return {}; }
    // Asked right before OnComplete: true has OnComplete run on the service's store thread
    // instead of the network thread, for an end that takes a while (storing a whole body kept in
    // memory), so that the network thread goes on with the other transfers meanwhile. The
    // transfer ends, and keeps its place in its lane, until OnComplete has returned.
    virtual bool EndsOnStoreThread() const { return false; }
};

// What a transfer reports to its owner. All handlers but the sink run on the main thread, in the
// network pump, in this order: onHeaders once the response's headers are in (status >= 200),
// then onData with the body's pieces (unless a sink takes the body; an empty onData drops it),
// onProgress with the count of body bytes received so far whenever it grew, and onDone (a
// once-callback) last. onDone runs exactly once for each transfer that ends while its owner holds
// it (completed, failed, aborted, shut down); a transfer whose handle is let go of first never
// runs it: the owner is gone, and onDone is destroyed unrun with the other handlers. A handler
// that throws ends the transfer as a network error with the exception's text (onDone's failure is
// only logged). Any handler may destroy its own transfer's handle, or its owner, while it runs.
struct HttpHandlers {
    std::function<void(long status)> onHeaders{};
    std::function<void(std::string_view bytes)> onData{};
    std::function<void(uint64_t received)> onProgress{};
    OnceCallback<void(const HttpResult&)> onDone{};
    std::shared_ptr<HttpStreamSink> sink{};
};

// The time the network thread measures a transfer's silence against (the no-progress time-out).
// The service reads the steady clock unless it is given another one (HttpService::SetClock).
class HttpClock {
public:
    using TimePoint = std::chrono::steady_clock::time_point;
    virtual ~HttpClock() = default;
    // Network thread.
    virtual TimePoint Now() const = 0;
    // The service that reads this clock hands it a way to wake its network thread, and an empty
    // one when it lets go of the clock; a clock that jumps calls it, so that a time-out that has
    // come due fires at once instead of at the next socket event.
    // NOLINTNEXTLINE(performance-unnecessary-value-param): the clocks that use it keep it
    virtual void SetWake(std::function<void()> /*wake*/) {}
};

// Time for tests: it stands still until Advance moves it. Any thread.
//
//   auto clock = std::make_shared<Engine::ManualHttpClock>();
//   runtime.Service<Engine::HttpService>().SetClock(clock);                    // transfers started
//   from now on read it clock->Advance(std::chrono::milliseconds(150)); clock->AwaitRead(); // the
//   network thread has seen the new time
class ManualHttpClock final : public HttpClock {
public:
    TimePoint Now() const override;
    void SetWake(std::function<void()> wake) override;

    // Moves the time on and wakes the network thread.
    void Advance(std::chrono::milliseconds by);
    // Wakes the network thread and waits until it has read the time once more: it has then
    // looked at a transfer at the current time. False when that did not happen within `limit`
    // of real time (no transfer left to look at).
    bool AwaitRead(std::chrono::milliseconds limit = std::chrono::seconds(10));

private:
    mutable Mutex _mutex;
    mutable std::condition_variable _wasRead;
    mutable uint64_t _reads GUARDED_BY(_mutex) = 0;
    TimePoint _now GUARDED_BY(_mutex){};
    std::function<void()> _wake GUARDED_BY(_mutex);
};

class HttpService final : public FramePump {
public:
    explicit HttpService(Runtime& runtime);
    ~HttpService() override;
    HttpService(const HttpService&) = delete;
    HttpService& operator=(const HttpService&) = delete;

    // Starts a transfer (main thread) and hands its owner the handle; letting go of the handle
    // cancels it. A URL that cannot be parsed completes as a network error in the next pump,
    // never inside this call. A transfer still running at Shutdown ends with Aborted and
    // `shutdown`, also one started by a completion during it; one started after it ends so at
    // once, inside this call.
    [[nodiscard]] HttpTransfer Start(HttpRequestOptions options, HttpHandlers handlers);

    // Hands over what the network thread has for the main thread. When a handler has started a
    // new transfer (the next file of a list), waits for more within the wait budget, so that a
    // list of small files is not paced by the frame rate. The news of lanes' transfers is handed
    // over within the frame's share for work that can wait (Runtime::DeferrableWorkDeadline),
    // at least one each pump; what is left waits for the next pump, in order, so that a frame
    // stays within its budget however many files of a list end at once.
    void Pump() override;

    // Stops the network thread and ends every transfer (the destructor does it; the runtime calls
    // it first, while the service is still reachable for the completions that run in it).
    void Shutdown();

    // Sleeps until the network thread has something for the main thread or `timeout` passes
    // (tests that wait for real I/O; never called from inside a frame).
    void WaitForActivity(std::chrono::milliseconds timeout);

    // Waits until the network thread holds a transfer paused because the main thread has not
    // taken its body yet; false when none is once `timeout` has passed or a transfer has ended
    // (tests of slow frames; never called from inside a frame).
    bool WaitForPausedTransfer(std::chrono::milliseconds timeout);

    // Waits until `count` transfers have ended on the network thread and wait for a pump to hand
    // their ends over; false when fewer have once `timeout` has passed (tests of many ends in one
    // frame; never called from inside a frame).
    bool WaitForEnds(size_t count, std::chrono::milliseconds timeout);

    // The clock no-progress time-outs are measured against, for transfers started from now on
    // (the steady clock unless set, or when set to null).
    void SetClock(std::shared_ptr<HttpClock> clock);

    // The bounds for transfers started from now on (the runtime's settings unless set).
    void SetBodyLimits(HttpBodyLimits limits) { _limits = limits; }
    const HttpBodyLimits& bodyLimits() const { return _limits; }

    // A CA bundle file used to verify servers (empty: the system's store).
    void SetCaBundle(std::string path) { _caBundle = std::move(path); }
    // At most this many connections to one server at a time (0: no limit); waiting transfers
    // queue inside libcurl.
    void SetMaxConnectionsPerServer(long count);
    // How long one pump may wait for the answers to transfers started inside it (0: never).
    void SetWaitBudget(std::chrono::microseconds budget) { _waitBudget = budget; }

    size_t activeTransfers() const;

    // The caller's URL in the escaped form the service sends: characters that may not appear in
    // a URL (blanks, non-ASCII bytes, ...) percent-encoded, everything else kept. nullopt when
    // the text is not a URL at all.
    static std::optional<std::string> EscapeUrl(const std::string& url);

private:
    class Transfer;
    friend class Transfer;
    friend class HttpTransfer;

    struct Command {
        enum class Kind { Add, Remove, Resume, LeaveLane, MaxHostConnections } kind;
        std::shared_ptr<Transfer> transfer{};
        long value = 0;
    };

    // Main thread: queues a command and wakes the network thread.
    void Send(Command command) EXCLUDES(_mutex);
    void SendFromStore(Command command) EXCLUDES(_mutex);  // the same from the store thread
    void NetworkLoop() EXCLUDES(_mutex);                   // the network thread
    void RunCommands(std::vector<Command>& commands);      // network thread

    Runtime& _runtime;
    // CURLM*: set up by the constructor; then the network thread's alone, but for
    // curl_multi_wakeup (any thread) and its cleanup in the destructor once that thread has ended.
    void* _multi;
    // Main thread: the settings transfers take with them when they start.
    std::string _caBundle;
    HttpBodyLimits _limits;
    std::chrono::microseconds _waitBudget{500};
    std::shared_ptr<HttpClock> _clock;  // main thread; each transfer keeps the one it started with

    // Main thread.
    // Started, onDone not yet delivered, in start order; null where one has ended since the
    // gaps were last closed (_forgotten of them).
    std::vector<std::shared_ptr<Transfer>> _transfers;
    size_t _forgotten = 0;
    void Forget(const Transfer& transfer);  // it has ended
    std::vector<std::shared_ptr<Transfer>> _failedToStart;
    bool _inPump = false;
    bool _shutDown = false;
    std::vector<std::shared_ptr<Transfer>> _awaited;  // started by handlers during this pump
    std::vector<std::shared_ptr<Transfer>> _delivering, _deferred, _retiring;  // Pump's lists

    // Network thread.
    struct LaneQueue {
        size_t running = 0;
        std::vector<std::shared_ptr<Transfer>> waiting;  // by laneOrder, then start order
    };
    bool AddToMulti(const std::shared_ptr<Transfer>& transfer);  // false: refused
    void LeaveLane(const std::shared_ptr<Transfer>& transfer);   // it left the multi handle
    std::vector<std::shared_ptr<Transfer>> _inMulti;
    std::unordered_map<const HttpLane*, LaneQueue> _lanes;

    // Shared between the main, network and store threads.
    mutable Mutex _mutex;
    std::condition_variable _readyChanged;                             // waited on under _mutex
    std::vector<std::shared_ptr<Transfer>> _ready GUARDED_BY(_mutex);  // news for the main thread
    std::vector<Command> _commands GUARDED_BY(_mutex);
    // Ended transfers the main thread has let go of, destroyed on the network thread.
    std::vector<std::shared_ptr<Transfer>> _retired GUARDED_BY(_mutex);
    bool _stopping GUARDED_BY(_mutex) = false;

    // Ends sinks that ask for it (HttpStreamSink::EndsOnStoreThread): made before the network
    // thread, which posts to it; destroyed by Shutdown (main thread) once that thread has ended.
    std::unique_ptr<WorkerThread> _store;
    std::thread _network;  // last: starts after the rest is ready
};

// The owner's hold on one transfer: move-only, empty when made by default or moved from. Whoever
// starts a transfer keeps this for as long as it wants the transfer to run; letting go of it
// (destroying it, assigning another over it, Cancel) cancels the transfer the way Abort does —
// no handler runs afterwards, its sink is never called again once that call returns, libcurl
// lets go of it (a connection with a body still coming is closed; one whose answer was in goes
// back for the next transfer) — but onDone is dropped unrun, with the other handlers, on the main
// thread: they belong to an owner that is going away. Abort is for an owner that stays and wants
// its one onDone. A handle may be let go of inside its own transfer's handlers, and may outlive
// the service (after Shutdown every transfer has ended). Main thread.
//
//   _transfer = http.Start(options, {.onDone = [this](const HttpResult& r) { Ended(r); }});
//   _transfer.Abort();  // Ended(Aborted) runs in here
//   _transfer = {};     // or a destructor: Ended never runs
class HttpTransfer {
public:
    HttpTransfer() = default;
    HttpTransfer(HttpTransfer&& other) noexcept = default;
    HttpTransfer& operator=(HttpTransfer&& other) noexcept;
    HttpTransfer(const HttpTransfer&) = delete;
    HttpTransfer& operator=(const HttpTransfer&) = delete;
    ~HttpTransfer() { Cancel(); }

    // Ends the transfer: its onDone runs once with Aborted, inside this call (when it has not
    // ended already), and nothing more is delivered. The handle keeps the ended transfer.
    void Abort();
    // Ends the transfer without its onDone (when it has not ended already) and empties the handle.
    void Cancel() noexcept;

    explicit operator bool() const { return static_cast<bool>(_transfer); }
    // True once the transfer has ended (and for an empty handle).
    bool finished() const;
    // Bytes of the body received so far, and the announced length when known, as the main
    // thread has been told (0 and none for an empty handle).
    uint64_t receivedBytes() const;
    std::optional<uint64_t> expectedBytes() const;

private:
    friend class HttpService;
    explicit HttpTransfer(std::shared_ptr<HttpService::Transfer> transfer)
        : _transfer(std::move(transfer)) {}

    // The service keeps references of its own while the network thread works on the transfer,
    // but only this one keeps it running.
    std::shared_ptr<HttpService::Transfer> _transfer;
};

}  // namespace Engine
