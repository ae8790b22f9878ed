#include "engine/io/HttpServiceTransfer.h"

#include <cctype>
#include <filesystem>

#include "engine/core/Log.h"
#include "engine/core/LogText.h"
#include "engine/core/WorkerThread.h"

namespace Engine {
namespace {

// A body handed to the main thread waits in memory until the next pump; past this much the
// network thread pauses the transfer until the main thread has taken it.
constexpr size_t MainThreadBufferLimit = 4 << 20;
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

// The bundle file of the system's certificates that libcurl reads by default, when there is one
// (a libcurl built with a folder only, or whose file is missing, keeps its own defaults).
const std::string& SystemBundle() {
    static const std::string bundle = [] {
        std::string file;
        if (CURL* easy = curl_easy_init()) {
            char* text = nullptr;
            if (curl_easy_getinfo(easy, CURLINFO_CAINFO, &text) == CURLE_OK && text) file = text;
            curl_easy_cleanup(easy);
        }
        std::error_code error;
        return !file.empty() && std::filesystem::is_regular_file(file, error) ? file
                                                                              : std::string();
    }();
    return bundle;
}

}  // namespace

HttpService::Transfer::Transfer(HttpService& service, HttpRequestOptions options,
                                HttpHandlers handlers)
    : _service(service),
      _options(std::move(options)),
      _sink(std::move(handlers.sink)),
      _hasSink(_sink != nullptr),
      _bodyToMain(!_hasSink && handlers.onData),
      _onDone(std::move(handlers.onDone)),
      _handlers(std::make_shared<const HttpHandlers>(std::move(handlers))),
      _clock(service._clock),
      _caBundle(service._caBundle),
      _limit(_options.bodyKind == HttpBodyKind::Archive ? service._limits.archive
                                                        : service._limits.text) {
    _errorBuffer[0] = '\0';
}

HttpService::Transfer::~Transfer() {
    if (_easy) curl_easy_cleanup(_easy);
    if (_headerList) curl_slist_free_all(_headerList);
}

bool HttpService::Transfer::Prepare() {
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

bool HttpService::Transfer::PrepareLane() {
    auto url = EscapeUrl(_options.url);
    if (!url) return Unstartable(Quoted(_options.url) + " is not a valid URL");
    _laneUrl = std::move(*url);
    return PrepareHandle(_laneUrl);
}

bool HttpService::Transfer::PrepareHandle(const std::string& escaped) {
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
    if (!_caBundle.empty()) {
        curl_easy_setopt(e, CURLOPT_CAINFO, _caBundle.c_str());
    } else if (const std::string& system = SystemBundle(); !system.empty()) {
        // The system's store from its bundle file alone, not also from the folder of the same
        // certificates beside it: libcurl then keeps the store it read for the transport's next
        // connections, which would otherwise each read the whole bundle again inside their
        // handshakes (milliseconds apiece).
        curl_easy_setopt(e, CURLOPT_CAINFO, system.c_str());
        curl_easy_setopt(e, CURLOPT_CAPATH, nullptr);
    }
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
    if (_hasSink) curl_easy_setopt(e, CURLOPT_BUFFERSIZE, SinkReceiveBuffer);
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
        curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(_options.totalTimeout.count()));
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
        std::string line = name;
        line += value.empty() ? ";" : ": ";
        line += value;
        _headerList = curl_slist_append(_headerList, line.c_str());
    }
    if (!_options.expect100Continue) _headerList = curl_slist_append(_headerList, "Expect:");
    if (_options.method == "POST" && !_options.body && !HasHeader("content-type"))
        _headerList = curl_slist_append(_headerList, "Content-Type:");
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, _headerList);
    return true;
}

void HttpService::Transfer::Abort() {
    ENGINE_CHECK_MAIN_THREAD();
    if (_finished) return;
    HttpResult result;
    result.outcome = HttpResult::Outcome::Aborted;
    result.errorText = "the request was aborted";
    result.effectiveUrl = escapedUrl();
    result.bodyBytes = _received;
    result.contentLength = _expected;
    End(result, true);
}

void HttpService::Transfer::Cancel() {
    ENGINE_CHECK_MAIN_THREAD();
    if (_finished) return;
    // Let go of unrun, here on the main thread where it was made; End then finds none to run.
    OnceCallback<void(const HttpResult&)> dropped = std::move(_onDone);
    HttpResult result;
    result.outcome = HttpResult::Outcome::Aborted;
    result.errorText = "the request's owner let go of it";
    End(result, true);
}

void HttpService::Transfer::Deliver() {
    Pending taken;
    bool resume = false;
    {
        MutexLock lock(_service._mutex);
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
        if (handlers->onProgress && !Call([&] { handlers->onProgress(taken.received); })) return;
    }
    if (!taken.done) return;
    End(*taken.done, false);
    // The network thread is done with the transfer (its end was its last call of the sink):
    // the sink, made on this thread, goes here; the result, made on the network thread, goes
    // there with the transfer. Memory is cheapest to free on the thread that allocated it.
    std::shared_ptr<HttpStreamSink> sink;
    {
        MutexLock sinkLock(_sinkMutex);
        sink = std::move(_sink);
    }
    sink.reset();
    _result = std::move(taken.done);
}

void HttpService::Transfer::Discard() {
    HttpResult result;
    result.outcome = HttpResult::Outcome::Aborted;
    result.shutdown = true;
    result.errorText = "the engine shut down";
    End(result, false);
}

void HttpService::Transfer::Release() {
    if (_easy) curl_easy_cleanup(_easy);
    _easy = nullptr;
    if (_headerList) curl_slist_free_all(std::exchange(_headerList, nullptr));
    std::string().swap(_laneUrl);
    std::string().swap(_location);
    _head = {};
}

bool HttpService::Transfer::Completed(CURLcode code) {
    if (_abandoned.load()) return true;  // the main thread has ended it already
    HttpResult& r = _net;
    long status = 0;
    curl_easy_getinfo(_easy, CURLINFO_RESPONSE_CODE, &status);
    r.status = status;
    // The URL as sent, not where redirects led: the owner knows its answer by it.
    r.effectiveUrl = _sentUrl;
    if (code == CURLE_OK) {
        r.outcome = HttpResult::Outcome::Completed;
        if (_hasSink) {
            MutexLock sinkLock(_sinkMutex);
            if (!_sinkClosed && _sink->EndsOnStoreThread()) {
                _service._store->Post([self = shared_from_this()] { self->EndOnStoreThread(); });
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
            r.timeOut = connected > 0 ? HttpResult::TimeOut::Total : HttpResult::TimeOut::Connect;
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
            r.errorText += " (through the proxy " + _proxy.shown + " set by " + _proxy.variable +
                           "; check that proxy, or list the host in no_proxy to go direct)";
    }
    Report([&](Pending& pending) { pending.done = std::move(r); });
    return true;
}

void HttpService::Transfer::EndOnStoreThread() {
    {
        MutexLock sinkLock(_sinkMutex);
        EndSink();
    }
    if (!_abandoned.load()) Report([&](Pending& pending) { pending.done = std::move(_net); });
    if (lane())
        _service.SendFromStore({.kind = Command::Kind::LeaveLane, .transfer = shared_from_this()});
}

void HttpService::Transfer::EndSink() {
    if (_sinkClosed) return;
    HttpStreamSink& sink = *_sink;
    std::string error = TextOfFailure([&] { return sink.OnComplete(); });
    if (error.empty()) return;
    _net.outcome = HttpResult::Outcome::NetworkError;
    _net.errorText = std::move(error);
}

void HttpService::Transfer::CannotStart() {
    _net = _startFailure;
    Report([&](Pending& pending) { pending.done = _net; });
}

void HttpService::Transfer::Refused(const std::string& why) {
    _net.outcome = HttpResult::Outcome::NetworkError;
    _net.errorText = "libcurl refused the transfer: " + why;
    _net.effectiveUrl = escapedUrl();
    Report([&](Pending& pending) { pending.done = _net; });
}

void HttpService::Transfer::MarkQueued() {
    if (_pending.queued) return;
    _pending.queued = true;
    _service._ready.push_back(shared_from_this());
    _service._readyChanged.notify_one();
    _service._runtime.WakeMainThread();
}

void HttpService::Transfer::Resume() {
    if (!_easy || _abandoned.load()) return;
    _pausedForMain = false;
    _lastProgress = _clock->Now();
    curl_easy_pause(_easy, CURLPAUSE_CONT);
}

bool HttpService::Transfer::Unstartable(std::string why) {
    _startFailure.outcome = HttpResult::Outcome::NetworkError;
    _startFailure.errorText = std::move(why);
    _startFailure.effectiveUrl = escapedUrl();
    return false;
}

template <class F>
bool HttpService::Transfer::Call(F&& handler) {
    try {
        handler();
    } catch (const std::exception& ex) {
        HttpResult result;
        result.outcome = HttpResult::Outcome::NetworkError;
        result.errorText = ex.what();
        result.status = _status;
        result.effectiveUrl = escapedUrl();
        result.bodyBytes = _received;
        End(result, true);
    }
    return !_finished;
}

void HttpService::Transfer::End(const HttpResult& result, bool stopNetwork) {
    if (_finished) return;
    _finished = true;
    auto keepAlive = shared_from_this();
    if (stopNetwork) {
        {
            MutexLock sinkLock(_sinkMutex);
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

template <class F>
void HttpService::Transfer::Report(F&& change) {
    MutexLock lock(_service._mutex);
    change(_pending);
    MarkQueued();
    _service._readyChanged.notify_all();  // also when it was queued already
}

bool HttpService::Transfer::HasHeader(std::string_view lowerName) const {
    for (auto& [name, value] : _options.headers) {
        if (name.size() != lowerName.size()) continue;
        bool same = true;
        for (size_t i = 0; i < name.size() && same; ++i)
            same = std::tolower(static_cast<unsigned char>(name[i])) == lowerName[i];
        if (same) return true;
    }
    return false;
}

template <class F>
bool HttpService::Transfer::AskSink(F&& call) {
    MutexLock sinkLock(_sinkMutex);
    if (_sinkClosed) return false;
    HttpStreamSink& sink = *_sink;
    std::string error = TextOfFailure([&] { return call(sink); });
    if (error.empty()) return true;
    _callbackError = std::move(error);
    return false;
}

size_t HttpService::Transfer::OnWrite(char* data, size_t size, size_t count, void* self) {
    auto* t = static_cast<Transfer*>(self);
    const size_t n = size * count;
    if (t->_abandoned.load()) return 0;
    if (t->_bodyBase + t->_net.bodyBytes + n > t->_limit) {
        t->_callbackError = t->TooLarge("went on past that bound; it was cut off there");
        return 0;
    }
    if (t->_hasSink &&
        !t->AskSink([&](HttpStreamSink& sink) { return sink.OnBody(std::string_view(data, n)); }))
        return 0;  // ends the transfer as failed
    t->_lastProgress = t->_clock->Now();
    MutexLock lock(t->_service._mutex);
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

size_t HttpService::Transfer::OnHeader(char* data, size_t size, size_t count, void* self) {
    auto* t = static_cast<Transfer*>(self);
    const size_t n = size * count;
    const std::string_view line = HeaderLineText(std::string_view(data, n));
    if (IsStatusLine(line)) {
        t->_net.statusLine = std::string(line);  // the last response's (after redirects)
        t->_net.contentLength.reset();
        t->_head = {};
        t->_location.clear();
    } else if (!line.empty()) {
        if (t->_hasSink) ReadHeaderLine(t->_head, line);
        if (const auto location = LocationOf(line)) t->_location = std::string(*location);
    }
    if (line.empty()) {
        curl_off_t length = -1;
        if (curl_easy_getinfo(t->_easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK &&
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
            t->Report([&](Pending& pending) {
                pending.headers = true;
                pending.status = status;
                pending.length = t->_net.contentLength;
            });
            t->_head.status = status;
            t->_head.length = t->_net.contentLength;
            if (t->_hasSink &&
                !t->AskSink([&](HttpStreamSink& sink) { return sink.OnHead(t->_head); }))
                return 0;
        }
    }
    return n;
}

std::string HttpService::Transfer::RedirectRefusal() const {
    char* current = nullptr;
    std::string from = _sentUrl;
    if (curl_easy_getinfo(_easy, CURLINFO_EFFECTIVE_URL, &current) == CURLE_OK && current)
        from = current;
    return Engine::RedirectRefusal({.sentUrl = _sentUrl,
                                    .from = std::move(from),
                                    .location = _location,
                                    .secure = _secure,
                                    .policy = _options.redirects,
                                    .origin = _origin});
}

std::string HttpService::Transfer::TooLarge(const std::string& what) const {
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

int HttpService::Transfer::OnProgress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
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

HttpTransfer& HttpTransfer::operator=(HttpTransfer&& other) noexcept {
    if (this != &other) {
        // Taken first: the cancelled transfer's handlers may reach this handle while they go.
        std::shared_ptr<HttpService::Transfer> next = std::move(other._transfer);
        Cancel();
        _transfer = std::move(next);
    }
    return *this;
}

void HttpTransfer::Abort() {
    if (_transfer) _transfer->Abort();
}

void HttpTransfer::Cancel() noexcept {
    // Emptied first: a handler of this transfer that its end lets go of may own this handle.
    if (const std::shared_ptr<HttpService::Transfer> transfer = std::move(_transfer))
        transfer->Cancel();
}

bool HttpTransfer::finished() const { return !_transfer || _transfer->finished(); }

uint64_t HttpTransfer::receivedBytes() const { return _transfer ? _transfer->receivedBytes() : 0; }

std::optional<uint64_t> HttpTransfer::expectedBytes() const {
    return _transfer ? _transfer->expectedBytes() : std::nullopt;
}

}  // namespace Engine
