#include "engine/io/HttpService.h"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <charconv>
#include <mutex>
#include <stdexcept>

#include "engine/core/Log.h"
#include "engine/core/LogText.h"
#include "engine/core/Threads.h"
#include "engine/core/WorkerThread.h"
#include "engine/io/HttpProxy.h"

namespace Engine {
namespace {

using Clock = std::chrono::steady_clock;

void GlobalInit() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK)
            throw std::runtime_error("libcurl could not be initialised");
    });
}

CURLM* Multi(void* p) { return static_cast<CURLM*>(p); }

class SteadyHttpClock final : public HttpClock {
public:
    TimePoint Now() const override { return Clock::now(); }
};

// A body handed to the main thread waits in memory until the next pump; past this much the
// network thread pauses the transfer until the main thread has taken it.
constexpr size_t MainThreadBufferLimit = 4 << 20;
// A pump waits for a transfer started inside it only while its body may follow at once.
constexpr uint64_t SmallBody = 256 << 10;
// Receive buffer of a transfer whose body goes to a sink: fewer, larger pieces.
constexpr long SinkReceiveBuffer = 256 << 10;

// How a time-out's error text ends: what the person who reads it can do.
constexpr const char* TimeOutAdvice = "; check the network connection and that the server answers";

// A time-out in the words of an error text: which bound it was. An unset one stands for
// libcurl's own (`builtInMs`; 0 where it has none, for a time-out libcurl does not classify).
std::string TimeOutText(const char* which, std::chrono::milliseconds limit, long builtInMs) {
    const long ms = limit.count() > 0 ? static_cast<long>(limit.count()) : builtInMs;
    if (ms == 0) return std::string(" (a time-out)") + TimeOutAdvice;
    return std::string(" (the ") + which + " time-out of " + std::to_string(ms) + " ms)" +
           TimeOutAdvice;
}

template <class F>
std::string TextOfFailure(F&& f) {
    try {
        return f();
    } catch (const std::exception& ex) {
        return ex.what()[0] ? ex.what() : "a stream handler failed";
    }
}

bool MustEscape(unsigned char c) {
    if (c <= 0x20 || c >= 0x7F) return true;
    switch (c) {
        case '"':
        case '<':
        case '>':
        case '\\':
        case '^':
        case '`':
        case '{':
        case '|':
        case '}':
            return true;
        default:
            return false;
    }
}

// The head fields a sink is told, read from the header lines as they come.
struct HeadReader : HttpResponseHead {
    void Read(std::string_view line) {
        const size_t colon = line.find(':');
        if (colon == std::string_view::npos) return;
        const std::string_view name = line.substr(0, colon);
        std::string_view value = line.substr(colon + 1);
        while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
            value.remove_prefix(1);
        while (!value.empty() && (value.back() == ' ' || value.back() == '\t'))
            value.remove_suffix(1);
        if (Is(name, "etag")) {
            etag = value;
        } else if (Is(name, "last-modified")) {
            lastModified = value;
        } else if (Is(name, "accept-ranges")) {
            acceptsRanges = Is(value, "bytes");
        } else if (Is(name, "content-range")) {
            // "bytes START-END/TOTAL" (TOTAL may be "*"), or a 416's "bytes */TOTAL"
            if (!value.starts_with("bytes ")) return;
            value.remove_prefix(6);
            uint64_t start = 0, total = 0;
            const char* end = value.data() + value.size();
            if (value.starts_with("*/")) {
                auto [afterTotal, totalError] = std::from_chars(value.data() + 2, end, total);
                if (totalError == std::errc() && afterTotal == end) rangeTotal = total;
                return;
            }
            auto [afterStart, startError] = std::from_chars(value.data(), end, start);
            if (startError != std::errc() || afterStart == end || *afterStart != '-') return;
            rangeStart = start;
            const size_t slash = value.find('/');
            if (slash == std::string_view::npos) return;
            auto [afterTotal, totalError] = std::from_chars(value.data() + slash + 1, end, total);
            if (totalError == std::errc() && afterTotal == end) rangeTotal = total;
        }
    }
    static bool Is(std::string_view text, std::string_view lower) {
        if (text.size() != lower.size()) return false;
        for (size_t i = 0; i < text.size(); ++i)
            if (std::tolower(static_cast<unsigned char>(text[i])) != lower[i]) return false;
        return true;
    }
};

// Scheme, host and port of a URL (the port filled in from the scheme when not given), lower
// case; what two URLs must share to be the same origin.
struct Origin {
    std::string scheme, host, port;
    bool operator==(const Origin&) const = default;
};

std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Where `location` (a Location header, maybe relative) leads from `base`, and its origin;
// nullopt when it is no URL.
std::optional<std::pair<std::string, Origin>> Resolve(const std::string& base,
                                                      const std::string& location) {
    CURLU* handle = curl_url();
    if (!handle) return std::nullopt;
    std::optional<std::pair<std::string, Origin>> result;
    auto part = [&](CURLUPart which, unsigned flags, std::string& out) {
        char* text = nullptr;
        const bool ok = curl_url_get(handle, which, &text, flags) == CURLUE_OK && text;
        if (ok) out = Lower(text);
        curl_free(text);
        return ok;
    };
    if (curl_url_set(handle, CURLUPART_URL, base.c_str(), 0) == CURLUE_OK &&
        curl_url_set(handle, CURLUPART_URL, location.c_str(), CURLU_URLENCODE) == CURLUE_OK) {
        std::pair<std::string, Origin> r;
        char* text = nullptr;
        if (curl_url_get(handle, CURLUPART_URL, &text, 0) == CURLUE_OK && text) r.first = text;
        curl_free(text);
        if (!r.first.empty() && part(CURLUPART_SCHEME, 0, r.second.scheme) &&
            part(CURLUPART_HOST, 0, r.second.host) &&
            part(CURLUPART_PORT, CURLU_DEFAULT_PORT, r.second.port))
            result = std::move(r);
    }
    curl_url_cleanup(handle);
    return result;
}

// Recycles the memory of transfers: a list of small files starts thousands of them a second on
// the main thread and lets go of them on the network thread, and a block of this size, freed on
// another thread, is slow for the allocator to hand out again. The blocks of ended transfers
// wait here (up to a bound) for the next ones. Any thread.
template <class T>
class RecyclingAllocator {
public:
    using value_type = T;
    RecyclingAllocator() = default;
    template <class U>
    RecyclingAllocator(const RecyclingAllocator<U>&) {}

    T* allocate(size_t n) {
        if (n == 1) {
            Blocks& blocks = Kept();
            std::lock_guard lock(blocks.mutex);
            if (!blocks.free.empty()) {
                void* block = blocks.free.back();
                blocks.free.pop_back();
                return static_cast<T*>(block);
            }
        }
        return std::allocator<T>().allocate(n);
    }
    void deallocate(T* p, size_t n) {
        if (n == 1) {
            Blocks& blocks = Kept();
            std::lock_guard lock(blocks.mutex);
            if (blocks.free.size() < KeptAtMost) {
                blocks.free.push_back(p);
                return;
            }
        }
        std::allocator<T>().deallocate(p, n);
    }
    template <class U>
    bool operator==(const RecyclingAllocator<U>&) const {
        return true;
    }

private:
    static constexpr size_t KeptAtMost = 512;
    struct Blocks {
        std::mutex mutex;
        std::vector<void*> free;
    };
    // One set per block type, for the life of the process (never destroyed at exit: a transfer
    // may end after static destruction has begun).
    static Blocks& Kept() {
        static Blocks* blocks = new Blocks;
        return *blocks;
    }
};

std::optional<Origin> OriginOf(const std::string& url) {
    auto resolved = Resolve(url, url);
    if (!resolved) return std::nullopt;
    return resolved->second;
}

}  // namespace

std::optional<std::string> HttpService::EscapeUrl(const std::string& url) {
    static const char hex[] = "0123456789ABCDEF";
    std::string escaped;
    escaped.reserve(url.size());
    for (unsigned char c : url) {
        if (MustEscape(c)) {
            escaped += '%';
            escaped += hex[c >> 4];
            escaped += hex[c & 15];
        } else {
            escaped += static_cast<char>(c);
        }
    }
    CURLU* handle = curl_url();
    if (!handle) return std::nullopt;
    std::optional<std::string> result;
    if (curl_url_set(handle, CURLUPART_URL, escaped.c_str(), 0) == CURLUE_OK) {
        char* text = nullptr;
        if (curl_url_get(handle, CURLUPART_URL, &text, 0) == CURLUE_OK && text) result = text;
        curl_free(text);
    }
    curl_url_cleanup(handle);
    return result;
}

class HttpService::Transfer final : public HttpTransfer,
                                    public std::enable_shared_from_this<Transfer> {
public:
    Transfer(HttpService& service, HttpRequestOptions options, HttpHandlers handlers)
        : _service(service),
          _options(std::move(options)),
          _sink(std::move(handlers.sink)),
          _bodyToMain(!_sink && handlers.onData),
          _onDone(std::move(handlers.onDone)),
          _handlers(std::make_shared<const HttpHandlers>(std::move(handlers))),
          _clock(service._clock),
          _caBundle(service._caBundle),
          _limit(_options.bodyKind == HttpBodyKind::Archive ? service._limits.archive
                                                            : service._limits.text) {
        _errorBuffer[0] = '\0';
    }

    ~Transfer() override {
        if (_easy) curl_easy_cleanup(_easy);
        if (_headerList) curl_slist_free_all(_headerList);
    }

    // Main thread, before the network thread sees the transfer. False (with the reason kept
    // for the completion) when it cannot start.
    bool Prepare() {
        if (_options.lane) {
            // A lane's transfer is escaped and gets its libcurl handle on the network thread when
            // it is added (PrepareLane): a list hands many to the transport in one frame.
            return true;
        }
        auto url = EscapeUrl(_options.url);
        if (!url) return Unstartable(Quoted(_options.url) + " is not a valid URL");
        _escapedUrl = *url;
        return PrepareHandle(_escapedUrl);
    }

    // Network thread: Prepare's work for a lane's transfer. False (with the reason kept) when it
    // cannot start.
    bool PrepareLane() {
        auto url = EscapeUrl(_options.url);
        if (!url) return Unstartable(Quoted(_options.url) + " is not a valid URL");
        _laneUrl = std::move(*url);
        return PrepareHandle(_laneUrl);
    }

    // The libcurl handle and its settings for the escaped `escaped`.
    bool PrepareHandle(const std::string& escaped) {
        const std::string* url = &escaped;
        _easy = curl_easy_init();
        if (!_easy) return Unstartable("libcurl could not create a transfer");
        CURL* e = _easy;
        curl_easy_setopt(e, CURLOPT_URL, url->c_str());
        curl_easy_setopt(e, CURLOPT_PRIVATE, this);
        curl_easy_setopt(e, CURLOPT_ERRORBUFFER, _errorBuffer);
        curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
        // Redirects: never from https down to plain http (the header callback refuses them with
        // a line of its own first; libcurl is told as well); a POST stays a POST; credentials
        // that libcurl knows of (none are set) never go to another host. Custom headers do go
        // along with libcurl's own following, so a request whose headers are credentials
        // follows only within its origin (checked in the header callback).
        _secure = url->starts_with("https:");
        _sentUrl = *url;
        curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, _secure ? "https" : "http,https");
        curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(e, CURLOPT_MAXREDIRS, 10L);
        curl_easy_setopt(e, CURLOPT_POSTREDIR, static_cast<long>(CURL_REDIR_POST_ALL));
        curl_easy_setopt(e, CURLOPT_UNRESTRICTED_AUTH, 0L);
        if (_options.redirects == HttpRedirects::SameOrigin) {
            auto origin = OriginOf(*url);
            if (!origin) return Unstartable(Quoted(_options.url) + " is not a valid URL");
            _origin = std::move(*origin);
        }
        curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
        if (!_caBundle.empty()) curl_easy_setopt(e, CURLOPT_CAINFO, _caBundle.c_str());
        // The proxy is chosen here, not by libcurl, so that a failure can name the one in use;
        // an empty one makes libcurl go direct and ignore the environment.
        _proxy = ChooseProxy(*url, ProcessEnvironment());
        curl_easy_setopt(e, CURLOPT_PROXY, _proxy.proxy.c_str());
        curl_easy_setopt(e, CURLOPT_NOPROXY, _proxy.noProxy.c_str());
        // A text answer may come compressed (its bound applies to the decoded bytes); an archive
        // is compressed already and is taken exactly as stored, with no Accept-Encoding.
        if (_options.bodyKind == HttpBodyKind::Text)
            curl_easy_setopt(e, CURLOPT_ACCEPT_ENCODING, "");
        else
            curl_easy_setopt(e, CURLOPT_HTTP_CONTENT_DECODING, 0L);
        // Transfers of a lane go to one server together: over TLS, where the server may offer
        // HTTP/2, they wait to share one connection instead of opening one each. (Plain http is
        // HTTP/1.1 here, and a wait would only hold the next until the first has its answer.)
        if (_options.lane && url->starts_with("https:")) curl_easy_setopt(e, CURLOPT_PIPEWAIT, 1L);
        if (_sink) curl_easy_setopt(e, CURLOPT_BUFFERSIZE, SinkReceiveBuffer);
        curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &Transfer::OnWrite);
        curl_easy_setopt(e, CURLOPT_WRITEDATA, this);
        curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &Transfer::OnHeader);
        curl_easy_setopt(e, CURLOPT_HEADERDATA, this);
        curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, &Transfer::OnProgress);
        curl_easy_setopt(e, CURLOPT_XFERINFODATA, this);
        curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
        if (_options.connectTimeout.count() > 0)
            curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS,
                             static_cast<long>(_options.connectTimeout.count()));
        if (_options.totalTimeout.count() > 0)
            curl_easy_setopt(e, CURLOPT_TIMEOUT_MS,
                             static_cast<long>(_options.totalTimeout.count()));
        if (_options.resumeFrom > 0)
            curl_easy_setopt(e, CURLOPT_RESUME_FROM_LARGE,
                             static_cast<curl_off_t>(_options.resumeFrom));

        if (_options.method == "GET") {
            curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
        } else if (_options.method == "POST") {
            curl_easy_setopt(e, CURLOPT_POST, 1L);
        } else if (_options.method == "HEAD") {
            curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
        } else {
            curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, _options.method.c_str());
        }
        if (_options.body) {
            curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE,
                             static_cast<curl_off_t>(_options.body->size()));
            curl_easy_setopt(e, CURLOPT_POSTFIELDS, _options.body->data());
        } else if (_options.method == "POST") {
            curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(0));
            curl_easy_setopt(e, CURLOPT_POSTFIELDS, "");
        }

        for (auto& [name, value] : _options.headers) {
            std::string line = value.empty() ? name + ";" : name + ": " + value;
            _headerList = curl_slist_append(_headerList, line.c_str());
        }
        if (!_options.expect100Continue) _headerList = curl_slist_append(_headerList, "Expect:");
        if (_options.method == "POST" && !_options.body && !HasHeader("content-type"))
            _headerList = curl_slist_append(_headerList, "Content-Type:");
        curl_easy_setopt(e, CURLOPT_HTTPHEADER, _headerList);
        return true;
    }

    // ---- main thread

    void Abort() override {
        ENGINE_CHECK_MAIN_THREAD();
        if (_finished) return;
        HttpResult result;
        result.outcome = HttpResult::Outcome::Aborted;
        result.errorText = "the request was aborted";
        result.effectiveUrl = escapedUrl();
        result.bodyBytes = _received;
        result.contentLength = _expected;
        End(std::move(result), true);
    }

    bool finished() const override { return _finished; }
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
    uint64_t receivedBytes() const override { return _received; }
    std::optional<uint64_t> expectedBytes() const override { return _expected; }

    // Hands the main thread what the network thread has gathered since the last time, in the
    // order it happened: headers, body, progress, the end.
    void Deliver() {
        Pending taken;
        bool resume = false;
        {
            std::lock_guard lock(_service._mutex);
            _pending.queued = false;
            if (_finished) return;
            taken.headers = std::exchange(_pending.headers, false);
            taken.status = _pending.status;
            taken.length = _pending.length;
            taken.data.swap(_pending.data);
            taken.received = _pending.received;
            taken.receivedChanged = std::exchange(_pending.receivedChanged, false);
            taken.done = std::exchange(_pending.done, std::nullopt);
            resume = std::exchange(_pending.paused, false);
        }
        if (resume) _service.Send({.kind = Command::Kind::Resume, .transfer = shared_from_this()});
        auto keepAlive = shared_from_this();
        // The handlers are called through a reference of their own: one that aborts its own
        // transfer lets go of the transfer's handlers, and must still be able to use its captures
        // until it returns. (A reference, not a copy of each: copying a handler allocates.)
        const std::shared_ptr<const HttpHandlers> handlers = _handlers;
        if (!handlers) return;
        if (taken.headers) {
            _headersSeen = true;
            _expected = taken.length;
            _status = taken.status;
            if (handlers->onHeaders && !Call([&] { handlers->onHeaders(taken.status); })) return;
        }
        if (!taken.data.empty() && handlers->onData && !Call([&] { handlers->onData(taken.data); }))
            return;
        if (taken.receivedChanged) {
            _received = taken.received;
            if (handlers->onProgress && !Call([&] { handlers->onProgress(taken.received); }))
                return;
        }
        if (!taken.done) return;
        End(*taken.done, false);
        // The network thread is done with the transfer (its end was its last call of the sink):
        // the sink, made on this thread, goes here; the result, made on the network thread, goes
        // there with the transfer. Memory is cheapest to free on the thread that allocated it.
        _sink.reset();
        _result = std::move(taken.done);
    }

    void FinishUnstarted() { End(_startFailure, false); }

    // The service is going away (its network thread has ended): ends the transfer without
    // touching libcurl again.
    void Discard() {
        HttpResult result;
        result.outcome = HttpResult::Outcome::Aborted;
        result.shutdown = true;
        result.errorText = "the engine shut down";
        End(std::move(result), false);
    }

    // ---- network thread

    CURL* easy() const { return _easy; }
    const HttpLane* lane() const { return _options.lane.get(); }
    uint64_t laneOrder() const { return _options.laneOrder; }

    // Frees the libcurl handle once it has left the multi handle, and what the network thread
    // allocated for it, here on that thread rather than where the transfer is destroyed.
    void Release() {
        if (_easy) curl_easy_cleanup(_easy);
        _easy = nullptr;
        if (_headerList) curl_slist_free_all(std::exchange(_headerList, nullptr));
        std::string().swap(_laneUrl);
        std::string().swap(_location);
        _head = {};
    }

    // libcurl reported the transfer done (already removed from the multi handle). False when
    // the sink's end runs on the store thread, which then ends the transfer and gives its lane
    // place back (EndOnStoreThread).
    bool Completed(CURLcode code) {
        if (_abandoned.load()) return true;  // the main thread has ended it already
        HttpResult& r = _net;
        long status = 0;
        curl_easy_getinfo(_easy, CURLINFO_RESPONSE_CODE, &status);
        r.status = status;
        // The URL as sent, not where redirects led: the owner knows its answer by it.
        r.effectiveUrl = _sentUrl;
        if (code == CURLE_OK) {
            r.outcome = HttpResult::Outcome::Completed;
            if (_sink) {
                std::lock_guard sinkLock(_sinkMutex);
                if (!_sinkClosed && _sink->EndsOnStoreThread()) {
                    _service._store->Post(
                        [self = shared_from_this()] { self->EndOnStoreThread(); });
                    return false;
                }
                EndSink();
            }
        } else {
            r.outcome = HttpResult::Outcome::NetworkError;
            if (_noProgress) {
                r.timeOut = HttpResult::TimeOut::NoProgress;
            } else if (code == CURLE_OPERATION_TIMEDOUT) {
                double connected = 0;
                curl_easy_getinfo(_easy, CURLINFO_CONNECT_TIME, &connected);
                r.timeOut =
                    connected > 0 ? HttpResult::TimeOut::Total : HttpResult::TimeOut::Connect;
            }
            if (!_callbackError.empty())
                r.errorText = _callbackError;
            else if (_errorBuffer[0])
                r.errorText = _errorBuffer;
            else
                r.errorText = curl_easy_strerror(code);
            // libcurl's words give the time but not which bound it was.
            if (r.timeOut == HttpResult::TimeOut::Connect)
                r.errorText += TimeOutText("connect", _options.connectTimeout, 300000);
            else if (r.timeOut == HttpResult::TimeOut::Total)
                r.errorText += TimeOutText("total", _options.totalTimeout, 0);
            // A failure of the network, not of a handler of ours: say which way it went.
            if (!_proxy.proxy.empty() && (_callbackError.empty() || _noProgress))
                r.errorText += " (through the proxy " + _proxy.shown + " set by " +
                               _proxy.variable +
                               "; check that proxy, or list the host in no_proxy to go direct)";
        }
        Report([&] { _pending.done = std::move(r); });
        return true;
    }

    // Store thread: the sink's end, then the transfer's, then its lane place goes back to the
    // network thread, which starts the next transfer of the lane.
    void EndOnStoreThread() {
        {
            std::lock_guard sinkLock(_sinkMutex);
            EndSink();
        }
        if (!_abandoned.load()) Report([&] { _pending.done = std::move(_net); });
        if (lane())
            _service.SendFromStore(
                {.kind = Command::Kind::LeaveLane, .transfer = shared_from_this()});
    }

    // The sink's end, unless it was closed; a failure there fails the transfer. Under the sink's
    // lock, on the network or the store thread.
    void EndSink() {
        if (_sinkClosed) return;
        std::string error = TextOfFailure([&] { return _sink->OnComplete(); });
        if (error.empty()) return;
        _net.outcome = HttpResult::Outcome::NetworkError;
        _net.errorText = std::move(error);
    }

    // A lane's transfer could not be set up (PrepareLane).
    void CannotStart() {
        _net = _startFailure;
        Report([&] { _pending.done = _net; });
    }

    // libcurl refused to take the transfer.
    void Refused(const std::string& why) {
        _net.outcome = HttpResult::Outcome::NetworkError;
        _net.errorText = "libcurl refused the transfer: " + why;
        _net.effectiveUrl = escapedUrl();
        Report([&] { _pending.done = _net; });
    }

    // Puts the transfer on the service's ready list once; the service's mutex is held.
    void MarkQueued() {
        if (_pending.queued) return;
        _pending.queued = true;
        _service._ready.push_back(shared_from_this());
        _service._readyChanged.notify_one();
        _service._runtime.WakeMainThread();
    }

    // Under the service's mutex: paused until the main thread takes the body; ended.
    bool pausedForMain() const { return _pending.paused; }
    bool endPending() const { return _pending.done.has_value(); }

    void Resume() {
        if (!_easy || _abandoned.load()) return;
        _pausedForMain = false;
        _lastProgress = _clock->Now();
        curl_easy_pause(_easy, CURLPAUSE_CONT);
    }

private:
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

    bool Unstartable(std::string why) {
        _startFailure.outcome = HttpResult::Outcome::NetworkError;
        _startFailure.errorText = std::move(why);
        _startFailure.effectiveUrl = escapedUrl();
        return false;
    }

    // Runs a handler; a failure ends the transfer with its text. False when the transfer has
    // ended (by the failure or by the handler itself).
    template <class F>
    bool Call(F&& handler) {
        try {
            handler();
        } catch (const std::exception& ex) {
            HttpResult result;
            result.outcome = HttpResult::Outcome::NetworkError;
            result.errorText = ex.what();
            result.status = _status;
            result.effectiveUrl = escapedUrl();
            result.bodyBytes = _received;
            End(std::move(result), true);
        }
        return !_finished;
    }

    // Main thread: the one completion. `stopNetwork` when the network thread may still be
    // working on it: the sink is closed first (so it is never called after this returns), then
    // libcurl lets go of it.
    void End(const HttpResult& result, bool stopNetwork) {
        if (_finished) return;
        _finished = true;
        auto keepAlive = shared_from_this();
        if (stopNetwork) {
            {
                std::lock_guard sinkLock(_sinkMutex);
                _sinkClosed = true;
            }
            _abandoned.store(true);
            _service.Send({.kind = Command::Kind::Remove, .transfer = keepAlive});
        }
        _service.Forget(*this);
        // Let go here, on the main thread, where the captures were made.
        const std::shared_ptr<const HttpHandlers> handlers = std::move(_handlers);
        OnceCallback<void(const HttpResult&)> onDone = std::move(_onDone);
        if (!onDone) return;
        try {
            std::move(onDone)(result);
        } catch (const std::exception& ex) {
            Log::Error(std::string("An HTTP completion handler failed: ") + ex.what());
        }
    }

    // Network thread: changes the pending state and puts the transfer on the ready list.
    template <class F>
    void Report(F&& change) {
        std::lock_guard lock(_service._mutex);
        change();
        MarkQueued();
        _service._readyChanged.notify_all();  // also when it was queued already
    }

    bool HasHeader(std::string_view lowerName) const {
        for (auto& [name, value] : _options.headers) {
            if (name.size() != lowerName.size()) continue;
            bool same = true;
            for (size_t i = 0; i < name.size() && same; ++i)
                same = std::tolower(static_cast<unsigned char>(name[i])) == lowerName[i];
            if (same) return true;
        }
        return false;
    }

    // Asks the sink; false (with the reason kept) when it failed or was closed.
    template <class F>
    bool AskSink(F&& call) {
        std::lock_guard sinkLock(_sinkMutex);
        if (_sinkClosed) return false;
        std::string error = TextOfFailure(call);
        if (error.empty()) return true;
        _callbackError = std::move(error);
        return false;
    }

    static size_t OnWrite(char* data, size_t size, size_t count, void* self) {
        auto* t = static_cast<Transfer*>(self);
        const size_t n = size * count;
        if (t->_abandoned.load()) return 0;
        if (t->_bodyBase + t->_net.bodyBytes + n > t->_limit) {
            t->_callbackError = t->TooLarge("went on past that bound; it was cut off there");
            return 0;
        }
        if (t->_sink && !t->AskSink([&] { return t->_sink->OnBody(std::string_view(data, n)); }))
            return 0;  // ends the transfer as failed
        t->_lastProgress = t->_clock->Now();
        std::lock_guard lock(t->_service._mutex);
        if (t->_bodyToMain) {
            if (t->_pending.data.size() >= MainThreadBufferLimit) {
                t->_pending.paused = true;
                t->_pausedForMain = true;
                t->_service._readyChanged.notify_all();
                return CURL_WRITEFUNC_PAUSE;
            }
            t->_pending.data.append(data, n);
        }
        t->_net.bodyBytes += n;
        t->_pending.received = t->_net.bodyBytes;
        t->_pending.receivedChanged = true;
        t->MarkQueued();
        return n;
    }

    static size_t OnHeader(char* data, size_t size, size_t count, void* self) {
        auto* t = static_cast<Transfer*>(self);
        const size_t n = size * count;
        std::string_view line(data, n);
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
        if (line.starts_with("HTTP/")) {
            t->_net.statusLine = std::string(line);  // the last response's (after redirects)
            t->_net.contentLength.reset();
            t->_head = {};
            t->_location.clear();
        } else if (!line.empty()) {
            if (t->_sink) t->_head.Read(line);
            if (const size_t colon = line.find(':');
                colon != std::string_view::npos &&
                HeadReader::Is(line.substr(0, colon), "location")) {
                std::string_view value = line.substr(colon + 1);
                while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
                    value.remove_prefix(1);
                t->_location = std::string(value);
            }
        }
        if (line.empty()) {
            curl_off_t length = -1;
            if (curl_easy_getinfo(t->_easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) ==
                    CURLE_OK &&
                length >= 0)
                t->_net.contentLength = static_cast<uint64_t>(length);
            long status = 0;
            curl_easy_getinfo(t->_easy, CURLINFO_RESPONSE_CODE, &status);
            if (status >= 300 && status < 400 && !t->_location.empty()) {
                // libcurl follows this one once the header callback lets it.
                if (std::string refusal = t->RedirectRefusal(); !refusal.empty()) {
                    t->_callbackError = std::move(refusal);
                    return 0;
                }
                return n;
            }
            if (status >= 200) {
                // A resumed archive's bound is on the whole: the part it has plus this one.
                t->_bodyBase = status == 206 ? t->_options.resumeFrom : 0;
                // A HEAD announces the length of a body it never sends.
                if (t->_options.method != "HEAD" && t->_net.contentLength &&
                    t->_bodyBase + *t->_net.contentLength > t->_limit) {
                    t->_callbackError = t->TooLarge(
                        "announced " + std::to_string(t->_bodyBase + *t->_net.contentLength) +
                        " bytes; it was refused at its headers");
                    return 0;
                }
                // The main thread hears first: a sink may take a while (creating a file on a
                // busy disk), and a pump may be waiting for the first news of this transfer.
                t->Report([&] {
                    t->_pending.headers = true;
                    t->_pending.status = status;
                    t->_pending.length = t->_net.contentLength;
                });
                t->_head.status = status;
                t->_head.length = t->_net.contentLength;
                if (t->_sink && !t->AskSink([&] { return t->_sink->OnHead(t->_head); })) return 0;
            }
        }
        return n;
    }

    // Network thread, at the end of a redirect's headers: why it may not be followed (empty:
    // it may).
    std::string RedirectRefusal() const {
        char* current = nullptr;
        std::string from = _sentUrl;
        if (curl_easy_getinfo(_easy, CURLINFO_EFFECTIVE_URL, &current) == CURLE_OK && current)
            from = current;
        auto target = Resolve(from, _location);
        // A hostile Location may be of any length: the line shows its start.
        const std::string shown =
            _location.size() > 300 ? Quoted(_location.substr(0, 300)) + "..." : Quoted(_location);
        const std::string head = "the server answered " + _sentUrl + " with a redirect to " +
                                 shown + ", which was not followed: ";
        if (!target) return head + "it is no URL";
        if (target->second.scheme != "http" && target->second.scheme != "https")
            return head + "only http and https are followed";
        // From where this hop starts: a chain that reached https never goes back to http.
        if ((_secure || from.starts_with("https:")) && target->second.scheme != "https")
            return head +
                   "it leads from https to plain http, where anyone on the way can read "
                   "and change the answer; the server should redirect to https";
        if (_options.redirects == HttpRedirects::SameOrigin && target->second != _origin)
            return head +
                   "this request's headers are credentials for the server it was sent to "
                   "and never go to another scheme, host or port; that server should answer "
                   "it itself";
        return {};
    }

    // Network thread: the error text of a body past its bound; `what` says how it was seen.
    std::string TooLarge(const std::string& what) const {
        const bool archive = _options.bodyKind == HttpBodyKind::Archive;
        const char* kind = archive                                       ? "archives"
                           : _options.bodyKind == HttpBodyKind::TextFile ? "text files"
                                                                         : "text answers";
        return std::string("the answer from ") + _sentUrl + " is larger than the bound of " +
               std::to_string(_limit) + " bytes for " + kind + " and " + what +
               "; if it is meant to be that large, raise the setting " +
               (archive ? "archiveLimit (hotboot run --archive-limit)"
                        : "textAnswerLimit (hotboot run --text-limit)");
    }

    static int OnProgress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
        auto* t = static_cast<Transfer*>(self);
        if (t->_abandoned.load()) return 1;
        // The no-progress clock starts when libcurl first works the transfer: time spent queued
        // for a connection (the per-server limit) is no silence of the server, nor is a pause
        // while the main thread has not yet taken the body.
        const auto now = t->_clock->Now();
        if (!t->_working || t->_pausedForMain) {
            t->_working = true;
            t->_lastProgress = now;
            return 0;
        }
        const auto limit = t->_options.noProgressTimeout;
        if (limit.count() > 0 && now - t->_lastProgress > limit) {
            t->_noProgress = true;
            t->_callbackError = "no data arrived for " + std::to_string(limit.count()) +
                                " ms, the no-progress time-out, so the transfer was given up: the "
                                "connection may have dropped (as when a device changes networks)" +
                                std::string(TimeOutAdvice);
            return 1;
        }
        return 0;
    }

    HttpService& _service;
    const HttpRequestOptions _options;
    // Called on the network thread; the main thread lets go of it once the network thread has
    // reported the end (after which it never touches the sink again).
    std::shared_ptr<HttpStreamSink> _sink;
    std::optional<HttpResult> _result;  // main thread: the end, once delivered
    const bool _bodyToMain;             // the body goes to onData
    // Main thread; empty and null once the transfer has ended.
    OnceCallback<void(const HttpResult&)> _onDone;
    std::shared_ptr<const HttpHandlers> _handlers;
    const std::shared_ptr<HttpClock> _clock;  // read on the network thread
    const std::string _caBundle;
    const uint64_t _limit;  // of this transfer's body

    // Set up on the main thread before the start, then the network thread's.
    CURL* _easy = nullptr;
    curl_slist* _headerList = nullptr;
    ProxyChoice _proxy;
    char _errorBuffer[CURL_ERROR_SIZE];  // libcurl fills it; empty until then (the constructor)

    // Main thread.
    bool _finished = false;
    bool _headersSeen = false;
    long _status = 0;
    uint64_t _received = 0;
    std::optional<uint64_t> _expected;
    std::string _escapedUrl;   // the URL as sent (empty for a lane's transfer: escapedUrl())
    std::string _laneUrl;      // network thread: a lane's transfer's URL as sent
    HttpResult _startFailure;  // why it could not start

    // Network thread (set up before it starts).
    std::string _sentUrl;   // escaped, as sent
    bool _secure = false;   // sent over https
    Origin _origin;         // of the sent URL, for a same-origin transfer
    std::string _location;  // the Location of the response being read
    uint64_t _bodyBase = 0;
    HttpResult _net;
    HeadReader _head;  // of the response being read, for a sink
    std::string _callbackError;
    HttpClock::TimePoint _lastProgress{};
    bool _working = false;  // libcurl has begun to work the transfer
    bool _noProgress = false;
    bool _pausedForMain = false;  // paused until the main thread takes the body

    // Between the two: the sink is closed under its own lock, and the flag tells libcurl's
    // callbacks to stop.
    std::mutex _sinkMutex;
    bool _sinkClosed = false;
    std::atomic<bool> _abandoned{false};

    Pending _pending;  // under the service's mutex
};

HttpService::HttpService(Runtime& runtime)
    : _runtime(runtime), _clock(std::make_shared<SteadyHttpClock>()) {
    GlobalInit();
    _multi = curl_multi_init();
    if (!_multi) throw std::runtime_error("libcurl could not create its transfer set");
    SetCaBundle(runtime.caBundle());
    _limits = {.text = runtime.textAnswerLimit(), .archive = runtime.archiveLimit()};
    _clock->SetWake([multi = _multi] { curl_multi_wakeup(Multi(multi)); });
    _store = std::make_unique<WorkerThread>("hb-store");
    _network = std::thread([this] {
        Threads::NameThisThread("hb-network");
        NetworkLoop();
    });
    runtime.AddPump(this);
}

HttpService::~HttpService() {
    Shutdown();
    curl_multi_cleanup(Multi(_multi));
}

void HttpService::Shutdown() {
    ENGINE_CHECK_MAIN_THREAD();
    if (_shutDown) return;
    _runtime.RemovePump(this);
    {
        std::lock_guard lock(_mutex);
        _stopping = true;
    }
    curl_multi_wakeup(Multi(_multi));
    _network.join();
    // Ends of sinks not begun yet are dropped: their transfers end as aborted below, and
    // nothing of them has a name yet.
    _store.reset();
    _clock->SetWake({});
    // Every transfer ends with exactly one completion, also now, and also one that a completion
    // starts meanwhile; the owners drop their state.
    while (activeTransfers() > 0) {
        for (auto& t : std::vector(_transfers))
            if (t) t->Discard();
        for (auto& t : std::exchange(_failedToStart, {})) t->Discard();
    }
    _shutDown = true;
    _ready.clear();
    _commands.clear();
    _retired.clear();
}

void HttpService::Send(Command command) {
    bool wake = false;
    {
        std::lock_guard lock(_mutex);
        if (_stopping) return;
        // One wake-up per batch: the network thread takes every queued command at once. Within a
        // pump, the pump's end wakes it once for all the commands its handlers queued.
        wake = _commands.empty() && !_inPump;
        _commands.push_back(std::move(command));
    }
    if (wake) curl_multi_wakeup(Multi(_multi));
}

void HttpService::SendFromStore(Command command) {
    bool wake = false;
    {
        std::lock_guard lock(_mutex);
        if (_stopping) return;
        wake = _commands.empty();
        _commands.push_back(std::move(command));
    }
    if (wake) curl_multi_wakeup(Multi(_multi));
}

void HttpService::SetMaxConnectionsPerServer(long count) {
    ENGINE_CHECK_MAIN_THREAD();
    Send({.kind = Command::Kind::MaxHostConnections, .value = count});
}

size_t HttpService::activeTransfers() const {
    ENGINE_CHECK_MAIN_THREAD();
    return _transfers.size() - _forgotten + _failedToStart.size();
}

void HttpService::Forget(const Transfer& transfer) {
    // Transfers end mostly in the order they started: the one ending is found near the front.
    auto at = std::find_if(_transfers.begin(), _transfers.end(),
                           [&](const auto& t) { return t.get() == &transfer; });
    if (at == _transfers.end()) return;
    at->reset();
    // The gaps are closed now and then, not for each transfer (a list has hundreds started).
    if (++_forgotten >= 64 && _forgotten * 2 >= _transfers.size()) {
        std::erase(_transfers, nullptr);
        _forgotten = 0;
    }
}

std::shared_ptr<HttpTransfer> HttpService::Start(HttpRequestOptions options,
                                                 HttpHandlers handlers) {
    ENGINE_CHECK_MAIN_THREAD();
    auto transfer = std::allocate_shared<Transfer>(RecyclingAllocator<Transfer>(), *this,
                                                   std::move(options), std::move(handlers));
    if (_shutDown) {
        transfer->Discard();  // the engine is gone: nothing would ever deliver it
        return transfer;
    }
    if (_inPump) _awaited.push_back(transfer);
    if (!transfer->Prepare()) {
        _failedToStart.push_back(transfer);
        return transfer;
    }
    _transfers.push_back(transfer);
    Send({.kind = Command::Kind::Add, .transfer = transfer});
    return transfer;
}

void HttpService::RunCommands(std::vector<Command>& commands) {
    for (Command& command : commands) {
        auto& t = command.transfer;
        switch (command.kind) {
            case Command::Kind::Add:
                if (!t->easy() && !t->PrepareLane()) {
                    t->CannotStart();
                    break;
                }
                if (const HttpLane* lane = t->lane()) {
                    LaneQueue& queue = _lanes[lane];
                    if (queue.running < lane->limit()) {
                        ++queue.running;
                        if (!AddToMulti(t)) LeaveLane(t);
                    } else {
                        auto at = std::upper_bound(
                            queue.waiting.begin(), queue.waiting.end(), t->laneOrder(),
                            [](uint64_t order, auto& w) { return order < w->laneOrder(); });
                        queue.waiting.insert(at, t);
                    }
                } else {
                    AddToMulti(t);
                }
                break;
            case Command::Kind::Remove:
                if (auto at = std::find(_inMulti.begin(), _inMulti.end(), t);
                    at != _inMulti.end()) {
                    curl_multi_remove_handle(Multi(_multi), t->easy());
                    t->Release();
                    _inMulti.erase(at);
                    LeaveLane(t);
                } else if (const HttpLane* lane = t->lane()) {
                    if (auto queue = _lanes.find(lane); queue != _lanes.end()) {
                        std::erase(queue->second.waiting, t);
                        t->Release();
                        if (queue->second.running == 0 && queue->second.waiting.empty())
                            _lanes.erase(queue);
                    }
                }
                break;
            case Command::Kind::Resume:
                if (std::find(_inMulti.begin(), _inMulti.end(), t) != _inMulti.end()) t->Resume();
                break;
            case Command::Kind::LeaveLane:
                LeaveLane(t);
                break;
            case Command::Kind::MaxHostConnections:
                curl_multi_setopt(Multi(_multi), CURLMOPT_MAX_HOST_CONNECTIONS, command.value);
                break;
        }
    }
    commands.clear();
}

bool HttpService::AddToMulti(const std::shared_ptr<Transfer>& t) {
    if (CURLMcode added = curl_multi_add_handle(Multi(_multi), t->easy()); added != CURLM_OK) {
        t->Refused(curl_multi_strerror(added));
        return false;
    }
    _inMulti.push_back(t);
    return true;
}

void HttpService::LeaveLane(const std::shared_ptr<Transfer>& t) {
    const HttpLane* lane = t->lane();
    if (!lane) return;
    auto queue = _lanes.find(lane);
    if (queue == _lanes.end()) return;
    LaneQueue& q = queue->second;
    if (q.running > 0) --q.running;
    // The next of the lane starts here and now, on the network thread.
    while (q.running < lane->limit() && !q.waiting.empty()) {
        auto next = q.waiting.front();
        q.waiting.erase(q.waiting.begin());
        ++q.running;
        if (!AddToMulti(next)) --q.running;
    }
    if (q.running == 0 && q.waiting.empty()) _lanes.erase(queue);
}

void HttpService::NetworkLoop() {
    std::vector<Command> commands;
    std::vector<std::shared_ptr<Transfer>> retired;
    for (;;) {
        {
            std::lock_guard lock(_mutex);
            if (_stopping) break;
            commands.swap(_commands);
            retired.swap(_retired);
        }
        retired.clear();  // the last reference, mostly: destroyed here
        RunCommands(commands);
        int running = 0;
        curl_multi_perform(Multi(_multi), &running);
        int left = 0;
        while (CURLMsg* message = curl_multi_info_read(Multi(_multi), &left)) {
            if (message->msg != CURLMSG_DONE) continue;
            CURL* easy = message->easy_handle;
            const CURLcode code = message->data.result;
            curl_multi_remove_handle(Multi(_multi), easy);
            auto at = std::find_if(_inMulti.begin(), _inMulti.end(),
                                   [easy](auto& t) { return t->easy() == easy; });
            if (at == _inMulti.end()) continue;
            auto t = *at;
            _inMulti.erase(at);
            const bool ended = t->Completed(code);
            t->Release();
            if (ended) LeaveLane(t);
        }
        // Sleeps until a socket is ready, libcurl's next time-out, or a command's wake-up.
        curl_multi_poll(Multi(_multi), nullptr, 0, 1000, nullptr);
    }
    for (auto& t : _inMulti) {
        curl_multi_remove_handle(Multi(_multi), t->easy());
        t->Release();
    }
    _inMulti.clear();
    for (auto& [lane, queue] : _lanes)
        for (auto& t : queue.waiting) t->Release();
    _lanes.clear();
}

void HttpService::Pump() {
    ENGINE_CHECK_MAIN_THREAD();
    // Transfers started by the handlers called here (the next file of a list) are waited for,
    // within the budget, as long as they may end at once: a small file is delivered in this same
    // frame; a large one goes on streaming in later frames once its length is known.
    const auto start = Clock::now();
    const auto deadline = start + _waitBudget;
    // News of a lane's transfers (a download list's files) is handed over only within the
    // frame's share for work that can wait (Runtime::DeferrableWorkDeadline), at least one each
    // pump; the rest waits for the next frame, in order. Their bodies go to sinks, so the
    // network thread goes on meanwhile.
    const auto laneDeadline = _runtime.DeferrableWorkDeadline();
    bool laneDelivered = false;
    // The pump's lists are members that keep their room from frame to frame (a frame that
    // hands over many files would otherwise allocate them anew).
    std::vector<std::shared_ptr<Transfer>>& deferred = _deferred;
    std::vector<std::shared_ptr<Transfer>>& ready = _delivering;
    // Ended transfers go to the network thread to be destroyed there: the main thread does not
    // pay for freeing what the network thread allocated for each of a list's files.
    std::vector<std::shared_ptr<Transfer>>& retired = _retiring;
    _inPump = true;
    auto awaiting = [this] {
        return std::any_of(_awaited.begin(), _awaited.end(),
                           [](auto& t) { return t->worthAwaiting(); });
    };
    for (;;) {
        for (auto& t : std::exchange(_failedToStart, {})) t->FinishUnstarted();
        {
            std::unique_lock lock(_mutex);
            if (_ready.empty() && _failedToStart.empty() && awaiting()) {
                // The transfers waited for must reach the network thread first.
                if (!_commands.empty()) curl_multi_wakeup(Multi(_multi));
                _readyChanged.wait_until(lock, deadline, [this] { return !_ready.empty(); });
            }
            ready.swap(_ready);
        }
        if (ready.empty() && _failedToStart.empty()) break;
        for (auto& t : ready) {
            if (t->lane() && laneDelivered && (!deferred.empty() || Clock::now() >= laneDeadline)) {
                deferred.push_back(std::move(t));
                continue;
            }
            laneDelivered = laneDelivered || t->lane();
            t->Deliver();
            if (t->finished()) retired.push_back(std::move(t));
        }
        ready.clear();
        if (!awaiting() || Clock::now() >= deadline) break;
    }
    if (!deferred.empty()) {
        std::lock_guard lock(_mutex);
        _ready.insert(_ready.begin(), std::make_move_iterator(deferred.begin()),
                      std::make_move_iterator(deferred.end()));
        deferred.clear();
    }
    _inPump = false;
    _awaited.clear();
    bool commandsQueued = false;
    {
        std::lock_guard lock(_mutex);
        commandsQueued = !_commands.empty();
        // They go at the network thread's next wake-up (their sinks are gone already).
        if (_stopping) {
            // destroyed here, below
        } else if (_retired.empty()) {
            _retired.swap(retired);
        } else {
            _retired.insert(_retired.end(), std::make_move_iterator(retired.begin()),
                            std::make_move_iterator(retired.end()));
        }
    }
    retired.clear();
    if (commandsQueued) curl_multi_wakeup(Multi(_multi));
}

void HttpService::WaitForActivity(std::chrono::milliseconds timeout) {
    std::unique_lock lock(_mutex);
    _readyChanged.wait_for(lock, timeout, [this] { return !_ready.empty(); });
}

bool HttpService::WaitForPausedTransfer(std::chrono::milliseconds timeout) {
    ENGINE_CHECK_MAIN_THREAD();
    std::unique_lock lock(_mutex);
    auto any = [this](auto which) { return std::any_of(_ready.begin(), _ready.end(), which); };
    _readyChanged.wait_for(lock, timeout, [&] {
        return any([](auto& t) { return t->pausedForMain() || t->endPending(); });
    });
    return any([](auto& t) { return t->pausedForMain(); });
}

void HttpService::SetClock(std::shared_ptr<HttpClock> clock) {
    ENGINE_CHECK_MAIN_THREAD();
    _clock->SetWake({});
    _clock = clock ? std::move(clock) : std::make_shared<SteadyHttpClock>();
    if (!_shutDown) _clock->SetWake([multi = _multi] { curl_multi_wakeup(Multi(multi)); });
}

HttpClock::TimePoint ManualHttpClock::Now() const {
    std::lock_guard lock(_mutex);
    ++_reads;
    _wasRead.notify_all();
    return _now;
}

void ManualHttpClock::SetWake(std::function<void()> wake) {
    std::lock_guard lock(_mutex);
    _wake = std::move(wake);
}

void ManualHttpClock::Advance(std::chrono::milliseconds by) {
    std::lock_guard lock(_mutex);
    _now += by;
    if (_wake) _wake();
}

bool ManualHttpClock::AwaitRead(std::chrono::milliseconds limit) {
    std::unique_lock lock(_mutex);
    const uint64_t before = _reads;
    if (_wake) _wake();
    return _wasRead.wait_for(lock, limit, [&] { return _reads > before; });
}

}  // namespace Engine
