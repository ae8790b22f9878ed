#pragma once
// One transfer of the engine's HTTP transport: its request, its libcurl handle and the callbacks
// libcurl calls on the network thread (body, header lines, progress), what it has gathered for
// the main thread until the next pump, and its one completion. HttpService owns the multi handle,
// the command queue and the hand-over; a transfer reaches into them through its service.
//
// Threads: the constructor, Prepare, Abort, Cancel, Deliver, FinishUnstarted and Discard run on
// the main thread; PrepareLane, Release, Completed, Resume and libcurl's callbacks on the network
// thread; EndOnStoreThread on the store thread. What crosses between them is under the service's
// mutex (_pending) or the sink's lock (the sink and _sinkClosed), or atomic (_abandoned); the
// clang-tsa build checks the locks.
//
// Owned by its HttpTransfer handle: the service's own references (its lists, the network
// thread's, a store job's) keep the object, not the transfer's run.
//
// This is the engine transport's internal: only engine/io includes it.
#include <curl/curl.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "engine/core/ThreadAnnotations.h"
#include "engine/io/HttpHeadReader.h"
#include "engine/io/HttpProxy.h"
#include "engine/io/HttpService.h"

namespace Engine {

class HttpService::Transfer final : public std::enable_shared_from_this<Transfer> {
public:
    // Main thread: takes the service's clock, CA bundle and body bound as they are now.
    Transfer(HttpService& service, HttpRequestOptions options, HttpHandlers handlers);
    // Wherever the last reference goes (mostly the network thread: HttpService::Pump retires
    // ended transfers there).
    ~Transfer();

    // Main thread, before the network thread sees the transfer. False (with the reason kept
    // for the completion) when it cannot start.
    bool Prepare();

    // Network thread: Prepare's work for a lane's transfer. False (with the reason kept) when it
    // cannot start.
    bool PrepareLane();

    // The libcurl handle and its settings for the escaped `escaped`.
    bool PrepareHandle(const std::string& escaped);

    // ---- main thread

    // Ends the transfer, with its onDone (Abort) or dropping it unrun (Cancel: its owner let go).
    void Abort();
    void Cancel();

    bool finished() const { return _finished; }
    // The URL as sent, for the main thread's results: a lane's transfer's as the caller gave it
    // (it is escaped on the network thread).
    const std::string& escapedUrl() const { return _options.lane ? _options.url : _escapedUrl; }
    // Main thread: worth waiting for within a pump — it has not ended, and either its headers
    // are not in yet or its body is small enough to follow them at once.
    // A lane's transfers are not: the network thread starts and ends them without the main
    // thread, and one may wait in its lane for a while.
    bool worthAwaiting() const {
        return !_options.lane && !_finished &&
               (!_headersSeen || (_expected && *_expected <= SmallBody));
    }
    uint64_t receivedBytes() const { return _received; }
    std::optional<uint64_t> expectedBytes() const { return _expected; }

    // Hands the main thread what the network thread has gathered since the last time, in the
    // order it happened: headers, body, progress, the end.
    void Deliver();

    void FinishUnstarted() { End(_startFailure, false); }

    // The service is going away (its network thread has ended): ends the transfer without
    // touching libcurl again.
    void Discard();

    // ---- network thread

    CURL* easy() const { return _easy; }
    const HttpLane* lane() const { return _options.lane.get(); }
    uint64_t laneOrder() const { return _options.laneOrder; }

    // Frees the libcurl handle once it has left the multi handle, and what the network thread
    // allocated for it, here on that thread rather than where the transfer is destroyed.
    void Release();

    // libcurl reported the transfer done (already removed from the multi handle). False when
    // the sink's end runs on the store thread, which then ends the transfer and gives its lane
    // place back (EndOnStoreThread).
    bool Completed(CURLcode code);

    // Store thread: the sink's end, then the transfer's, then its lane place goes back to the
    // network thread, which starts the next transfer of the lane.
    void EndOnStoreThread();

    // The sink's end, unless it was closed; a failure there fails the transfer. Under the sink's
    // lock, on the network or the store thread.
    void EndSink() REQUIRES(_sinkMutex);

    // A lane's transfer could not be set up (PrepareLane).
    void CannotStart();

    // libcurl refused to take the transfer.
    void Refused(const std::string& why);

    // Puts the transfer on the service's ready list once; the service's mutex is held.
    void MarkQueued() REQUIRES(_service._mutex);

    // Under the service's mutex, held by the service as its `_mutex` (the analysis cannot tell
    // that it is this transfer's `_service._mutex`): paused until the main thread takes the
    // body; ended.
    bool pausedForMain() const NO_THREAD_SAFETY_ANALYSIS { return _pending.paused; }
    bool endPending() const NO_THREAD_SAFETY_ANALYSIS { return _pending.done.has_value(); }

    void Resume();

private:
    // A pump waits for a transfer started inside it only while its body may follow at once.
    static constexpr uint64_t SmallBody = 256 << 10;

    // What the network thread has for the main thread; under the service's mutex.
    struct Pending {
        bool queued = false;  // on the service's ready list
        bool headers = false;
        long status = 0;
        std::optional<uint64_t> length;
        std::string data;
        uint64_t received = 0;
        bool receivedChanged = false;
        bool paused = false;
        std::optional<HttpResult> done;
    };

    bool Unstartable(std::string why);

    // Runs a handler; a failure ends the transfer with its text. False when the transfer has
    // ended (by the failure or by the handler itself).
    template <class F>
    bool Call(F&& handler);

    // Main thread: the one completion. `stopNetwork` when the network thread may still be
    // working on it: the sink is closed first (so it is never called after this returns), then
    // libcurl lets go of it.
    void End(const HttpResult& result, bool stopNetwork);

    // Network or store thread: `change(pending)` changes the pending state under the service's
    // mutex, and the transfer goes on the ready list.
    template <class F>
    void Report(F&& change) EXCLUDES(_service._mutex);

    bool HasHeader(std::string_view lowerName) const;

    // Asks the sink, `call(sink)` under its lock; false (with the reason kept) when it failed or
    // was closed.
    template <class F>
    bool AskSink(F&& call) EXCLUDES(_sinkMutex);

    static size_t OnWrite(char* data, size_t size, size_t count, void* self);

    static size_t OnHeader(char* data, size_t size, size_t count, void* self);

    // Network thread, at the end of a redirect's headers: why it may not be followed (empty:
    // it may).
    std::string RedirectRefusal() const;

    // Network thread: the error text of a body past its bound; `what` says how it was seen.
    std::string TooLarge(const std::string& what) const;

    static int OnProgress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t);

    HttpService& _service;
    const HttpRequestOptions _options;  // any thread reads it
    // Called on the network thread (or the store thread, for its end), under _sinkMutex; the
    // main thread lets go of it once the network thread has reported the end (after which it
    // never touches the sink again).
    std::shared_ptr<HttpStreamSink> _sink GUARDED_BY(_sinkMutex);
    const bool _hasSink;                // the body goes to the sink; read on any thread
    std::optional<HttpResult> _result;  // main thread: the end, once delivered
    const bool _bodyToMain;             // the body goes to onData
    // Main thread; empty and null once the transfer has ended.
    OnceCallback<void(const HttpResult&)> _onDone;
    std::shared_ptr<const HttpHandlers> _handlers;
    const std::shared_ptr<HttpClock> _clock;  // read on the network thread
    const std::string _caBundle;              // set up on the main thread, read by PrepareLane
    const uint64_t _limit;                    // of this transfer's body; any thread reads it

    // Set up on the main thread before the start (on the network thread for a lane's), then the
    // network thread's; freed there (Release) or, for one never started, wherever the transfer
    // goes.
    CURL* _easy = nullptr;
    curl_slist* _headerList = nullptr;
    ProxyChoice _proxy;
    char _errorBuffer[CURL_ERROR_SIZE]{};  // libcurl fills it; empty until then (the constructor)

    // Main thread.
    bool _finished = false;
    bool _headersSeen = false;
    long _status = 0;
    uint64_t _received = 0;
    std::optional<uint64_t> _expected;
    std::string _escapedUrl;  // the URL as sent (empty for a lane's transfer: escapedUrl())
    std::string _laneUrl;     // network thread: a lane's transfer's URL as sent
    // Why it could not start: written where it is prepared (the network thread for a lane's).
    HttpResult _startFailure;

    // Network thread (set up before it starts). _net goes on to the store thread with the job
    // that ends the sink there (EndOnStoreThread), and the network thread no longer touches it.
    std::string _sentUrl;   // escaped, as sent
    bool _secure = false;   // sent over https
    HttpOrigin _origin;     // of the sent URL, for a same-origin transfer
    std::string _location;  // the Location of the response being read
    uint64_t _bodyBase = 0;
    HttpResult _net;
    HttpResponseHead _head;  // of the response being read, for a sink
    std::string _callbackError;
    HttpClock::TimePoint _lastProgress{};
    bool _working = false;  // libcurl has begun to work the transfer
    bool _noProgress = false;
    bool _pausedForMain = false;  // paused until the main thread takes the body

    // Between the two: the sink is closed under its own lock, and the flag tells libcurl's
    // callbacks to stop.
    Mutex _sinkMutex;
    bool _sinkClosed GUARDED_BY(_sinkMutex) = false;
    std::atomic<bool> _abandoned{false};

    Pending _pending GUARDED_BY(_service._mutex);
};

}  // namespace Engine
