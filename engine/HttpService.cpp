/*
 * Runs HTTP requests on one libcurl multi handle. Start wraps the options and an easy handle in a
 * Transfer; Pump lets libcurl work the transfers, whose static callbacks pass headers and body on
 * to the owner, and Finish then gives the result to the done callback once. _transfers holds the
 * transfers in play, _failedToStart those whose failure is still to be reported,
 * _startAfterPerform those started while libcurl was running. _inPerform marks that time: Start
 * and Abort then only note the wish, and Pump carries it out afterwards. Start, Abort and Pump
 * take no lock on this state, so they must not run concurrently.
 */
#include "engine/HttpService.h"

#include <curl/curl.h>

#include <algorithm>
#include <mutex>
#include <stdexcept>

#include "engine/Log.h"

namespace Engine {
namespace {

using Clock = std::chrono::steady_clock;

void GlobalInit() {
    // If the initialisation throws, call_once leaves the flag unset, so the next HttpService tries
    // again instead of going on without libcurl.
    static std::once_flag once;
    std::call_once(once, [] {
        if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK)
            throw std::runtime_error("libcurl could not be initialised");
    });
}

CURLM* Multi(void* p) { return static_cast<CURLM*>(p); }

// True for control bytes, space, DEL, every byte of a non-ASCII UTF-8 character and the listed
// punctuation. '%' is not among them, so sequences that are already escaped stay as they are and
// are not escaped twice.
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

}  // namespace

// Escapes byte by byte, then has libcurl parse the text and write it out again, which also rejects
// a URL without a scheme. The path "/a b" becomes "/a%20b": the space is 0x20, its high half gives
// '2' and its low half '0'. Gives nullopt when libcurl does not accept the URL.
std::optional<std::string> HttpService::EscapeUrl(const std::string& url) {
    static const char hex[] = "0123456789ABCDEF";
    std::string escaped;
    escaped.reserve(url.size());
    // The bytes must be unsigned: a negative char would pass the range test wrongly and index hex
    // out of bounds.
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
        // The text belongs to libcurl's allocator, so it is copied into result and released with
        // curl_free, not free or delete.
        curl_free(text);
    }
    curl_url_cleanup(handle);
    return result;
}

// One request. It must be owned by a shared_ptr, because Finish and Pump call shared_from_this.
// libcurl keeps raw pointers to this object and its members, so the easy handle must be out of the
// multi handle before the object dies.
class HttpService::Transfer final : public HttpTransfer,
                                    public std::enable_shared_from_this<Transfer> {
public:
    Transfer(HttpService& service, HttpRequestOptions options, DataCallback onData,
             DoneCallback onDone, HeadersCallback onHeaders)
        : _service(service),
          _options(std::move(options)),
          _onData(std::move(onData)),
          _onDone(std::move(onDone)),
          _onHeaders(std::move(onHeaders)) {
        _errorBuffer[0] = '\0';
    }

    ~Transfer() override {
        // The easy handle goes first because it still refers to the header list, which libcurl
        // does not copy.
        if (_easy) curl_easy_cleanup(_easy);
        if (_headerList) curl_slist_free_all(_headerList);
    }

    // Sets the transfer up; false (with the reason in the result) when it cannot start.
    bool Prepare() {
        auto url = EscapeUrl(_options.url);
        if (!url) return Fail("'" + _options.url + "' is not a valid URL");
        _result.effectiveUrl = *url;
        _easy = curl_easy_init();
        if (!_easy) return Fail("libcurl could not create a transfer");
        CURL* e = _easy;
        curl_easy_setopt(e, CURLOPT_URL, url->c_str());
        // Pump reads this pointer back from a finished easy handle to find its Transfer.
        curl_easy_setopt(e, CURLOPT_PRIVATE, this);
        curl_easy_setopt(e, CURLOPT_ERRORBUFFER, _errorBuffer);
        // Both the first URL and the redirect targets are limited to HTTP and HTTPS, so a redirect
        // cannot lead to another scheme such as file.
        curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(e, CURLOPT_MAXREDIRS, 10L);
        // Keeps libcurl from using signals for its timeouts, which would not suit a process with
        // several threads.
        curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
        if (!_service._caBundle.empty())
            curl_easy_setopt(e, CURLOPT_CAINFO, _service._caBundle.c_str());
        curl_easy_setopt(e, CURLOPT_ACCEPT_ENCODING, "");
        curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &Transfer::OnWrite);
        curl_easy_setopt(e, CURLOPT_WRITEDATA, this);
        curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &Transfer::OnHeader);
        curl_easy_setopt(e, CURLOPT_HEADERDATA, this);
        curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, &Transfer::OnProgress);
        curl_easy_setopt(e, CURLOPT_XFERINFODATA, this);
        // libcurl calls the progress function only when NOPROGRESS is off. Without this line
        // neither the no-progress limit nor an abort during a silent transfer would take effect.
        curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
        // A timeout of zero is not passed on, which leaves libcurl's own default: a built-in limit
        // for connecting, and none for the whole transfer.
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
            // NOBODY rather than a custom verb: with only the word changed to HEAD, libcurl would
            // wait for a body that does not come.
            curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
        } else {
            // This changes only the word on the request line. A PUT with a body is sent the way
            // POST sends one, through the POSTFIELDS below, but under the name PUT.
            curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, _options.method.c_str());
        }
        if (_options.body) {
            curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE,
                             static_cast<curl_off_t>(_options.body->size()));
            // libcurl does not copy these bytes. They live in _options, which must stay unchanged
            // until the transfer has ended.
            curl_easy_setopt(e, CURLOPT_POSTFIELDS, _options.body->data());
        } else if (_options.method == "POST") {
            // A POST without a body needs an explicit size of 0; otherwise libcurl would try to
            // fetch the data through its read callback.
            curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(0));
            curl_easy_setopt(e, CURLOPT_POSTFIELDS, "");
        }

        for (auto& [name, value] : _options.headers) {
            // In libcurl's header list "Name:" removes a header, while "Name;" sends it with an
            // empty value. A header given with an empty value therefore takes the second form.
            std::string line = value.empty() ? name + ";" : name + ": " + value;
            _headerList = curl_slist_append(_headerList, line.c_str());
        }
        // The bare name stops libcurl from adding "Expect: 100-continue" by itself and waiting for
        // the server's go-ahead before a larger body.
        if (!_options.expect100Continue) _headerList = curl_slist_append(_headerList, "Expect:");
        if (_options.bypassCache) {
            _headerList = curl_slist_append(_headerList, "Cache-Control: no-cache");
            _headerList = curl_slist_append(_headerList, "Pragma: no-cache");
        }
        if (_options.method == "POST" && !_options.body && !HasHeader("content-type"))
            _headerList = curl_slist_append(_headerList, "Content-Type:");
        curl_easy_setopt(e, CURLOPT_HTTPHEADER, _headerList);
        _lastProgress = Clock::now();
        return true;
    }

    // Ends the transfer and calls the done callback before returning, except while libcurl is
    // running. libcurl does not allow a handle to be removed from inside its callbacks, so then
    // only the flag is set; OnWrite or OnProgress stops the transfer, or Pump calls Abort again
    // after the perform.
    void Abort() override {
        if (_finished) return;
        if (_service._inPerform) {
            _abortRequested = true;  // the callbacks end it once libcurl gives control back
            return;
        }
        curl_multi_remove_handle(Multi(_service._multi), _easy);
        _result.outcome = HttpResult::Outcome::Aborted;
        _result.errorText = "the request was aborted";
        Finish();
    }

    bool finished() const override { return _finished; }
    bool abortRequested() const { return _abortRequested; }
    uint64_t receivedBytes() const override { return _result.bodyBytes; }
    std::optional<uint64_t> expectedBytes() const override { return _result.contentLength; }

    CURL* easy() const { return _easy; }

    // libcurl reported the transfer done (already removed from the multi handle).
    void Completed(CURLcode code) {
        // Completed means that a response arrived, whatever its status: a 404 also ends here, with
        // status 404.
        if (code == CURLE_OK) {
            long status = 0;
            curl_easy_getinfo(_easy, CURLINFO_RESPONSE_CODE, &status);
            _result.status = status;
            _result.outcome = HttpResult::Outcome::Completed;
        } else if (_abortRequested && _callbackError.empty()) {
            _result.outcome = HttpResult::Outcome::Aborted;
            _result.errorText = "the request was aborted";
        } else {
            _result.outcome = HttpResult::Outcome::NetworkError;
            long status = 0;
            curl_easy_getinfo(_easy, CURLINFO_RESPONSE_CODE, &status);
            _result.status = status;
            if (_noProgress) {
                _result.timeOut = HttpResult::TimeOut::NoProgress;
            } else if (code == CURLE_OPERATION_TIMEDOUT) {
                // A connect time of 0 means the connection was never made. With a connect limit of
                // 5000 ms and a server that does not answer, the result is Connect; once
                // connected, running out of time is Total.
                double connected = 0;
                curl_easy_getinfo(_easy, CURLINFO_CONNECT_TIME, &connected);
                _result.timeOut =
                    connected > 0 ? HttpResult::TimeOut::Total : HttpResult::TimeOut::Connect;
            }
            if (!_callbackError.empty())
                _result.errorText = _callbackError;
            else if (_errorBuffer[0])
                _result.errorText = _errorBuffer;
            else
                _result.errorText = curl_easy_strerror(code);
        }
        char* effective = nullptr;
        if (curl_easy_getinfo(_easy, CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK && effective)
            _result.effectiveUrl = effective;
        Finish();
    }

    // Only records the failure; the done callback is not called until FinishUnstarted. Returns
    // false so that Prepare can return it directly.
    bool Fail(std::string why) {
        _result.outcome = HttpResult::Outcome::NetworkError;
        _result.errorText = std::move(why);
        return false;
    }

    void FinishUnstarted() { Finish(); }

    // The service is going away: ends the transfer without touching libcurl again.
    void Discard() {
        // The shutdown flag lets the owner tell this end from an abort it asked for itself.
        _result.outcome = HttpResult::Outcome::Aborted;
        _result.shutdown = true;
        _result.errorText = "the engine shut down";
        Finish();
    }

private:
    // The single way to the done callback. _finished is set first, so an Abort or a second Finish
    // from inside the callback does nothing.
    void Finish() {
        if (_finished) return;
        _finished = true;
        // Erasing the list entry may drop the last other reference; this one keeps the object
        // alive until the callback has returned.
        auto keepAlive = shared_from_this();
        auto& list = _service._transfers;
        list.erase(std::remove(list.begin(), list.end(), keepAlive), list.end());
        if (_onDone) {
            // Moving the callback out releases what it captured once it has run, even if someone
            // still holds the transfer, and so breaks a cycle between owner and transfer.
            auto done = std::move(_onDone);
            _onDone = nullptr;
            _onData = nullptr;
            try {
                done(_result);
            } catch (const std::exception& ex) {
                Log::Error(std::string("An HTTP completion handler failed: ") + ex.what());
            }
        }
    }

    // Compares without regard to case, but only the stored name is lowered: lowerName must be
    // given in lower case, as in "content-type".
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

    // libcurl treats any return value other than n as a write error and ends the transfer.
    // Exceptions are caught here because they must not pass through libcurl's C code; the text is
    // kept for Completed.
    static size_t OnWrite(char* data, size_t size, size_t count, void* self) {
        auto* t = static_cast<Transfer*>(self);
        const size_t n = size * count;
        if (t->_abortRequested) return 0;
        t->_result.bodyBytes += n;
        t->_lastProgress = Clock::now();
        if (!t->_onData) return n;
        try {
            t->_onData(std::string_view(data, n));
        } catch (const std::exception& ex) {
            t->_callbackError = ex.what();
            return 0;  // ends the transfer as failed
        }
        return n;
    }

    // Called for each header line. A status line starts a new response and clears the length of
    // the one before, and the blank line ends its headers. Interim 1xx responses do not reach
    // _onHeaders, but redirects do: 302 followed by 200 gives two calls.
    static size_t OnHeader(char* data, size_t size, size_t count, void* self) {
        auto* t = static_cast<Transfer*>(self);
        const size_t n = size * count;
        std::string_view line(data, n);
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
        if (line.starts_with("HTTP/")) {
            t->_result.statusLine =
                std::string(line);  // the last response's line (after redirects)
            t->_result.contentLength.reset();
        } else if (line.empty()) {
            // libcurl reports -1 when the length is unknown, for example with a chunked body;
            // contentLength then stays empty.
            curl_off_t length = -1;
            if (curl_easy_getinfo(t->_easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) ==
                    CURLE_OK &&
                length >= 0)
                t->_result.contentLength = static_cast<uint64_t>(length);
            long status = 0;
            curl_easy_getinfo(t->_easy, CURLINFO_RESPONSE_CODE, &status);
            if (t->_onHeaders && status >= 200) {
                try {
                    t->_onHeaders(status);
                } catch (const std::exception& ex) {
                    t->_callbackError = ex.what();
                    return 0;
                }
            }
        }
        return n;
    }

    // A non-zero return makes libcurl end the transfer. Only OnWrite moves _lastProgress on, so
    // waiting for the first body byte counts as silence too: with a limit of 10000 ms and the last
    // data at 3 s, the first call after 13 s gives up. A limit of 0 turns the check off.
    static int OnProgress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
        auto* t = static_cast<Transfer*>(self);
        if (t->_abortRequested) return 1;
        // The no-progress clock starts when libcurl first works the transfer: time spent queued
        // for a connection (the per-server limit) is no silence of the server.
        if (!t->_working) {
            t->_working = true;
            t->_lastProgress = Clock::now();
        }
        const auto limit = t->_options.noProgressTimeout;
        if (limit.count() > 0 && Clock::now() - t->_lastProgress > limit) {
            t->_noProgress = true;
            t->_callbackError = "no data arrived for " + std::to_string(limit.count()) +
                                " ms; the transfer was given up";
            return 1;
        }
        return 0;
    }

    HttpService& _service;
    HttpRequestOptions _options;
    DataCallback _onData;
    DoneCallback _onDone;
    HeadersCallback _onHeaders;
    CURL* _easy = nullptr;
    curl_slist* _headerList = nullptr;
    // libcurl writes its message here during the transfer, so the buffer must live as long as the
    // easy handle.
    char _errorBuffer[CURL_ERROR_SIZE];
    HttpResult _result;
    // Why one of the callbacks ended the transfer; when set, it replaces libcurl's own error text.
    std::string _callbackError;
    Clock::time_point _lastProgress;
    bool _finished = false;
    bool _abortRequested = false;
    bool _noProgress = false;
    bool _working = false;  // libcurl has begun to work the transfer
};

HttpService::HttpService(Runtime& runtime) : _runtime(runtime) {
    GlobalInit();
    _multi = curl_multi_init();
    if (!_multi) throw std::runtime_error("libcurl could not create its transfer set");
}

HttpService::~HttpService() {
    _runtime.RemovePump(this);
    // The handles leave the multi handle before any owner is called, since an owner may drop its
    // last reference and thereby free the easy handle.
    for (auto& t : _transfers) curl_multi_remove_handle(Multi(_multi), t->easy());
    // Every transfer ends with exactly one completion, also now; the owners drop their state.
    for (auto& t : std::vector(_transfers)) t->Discard();
    // Discard runs over copies, both here and above, because Finish erases from _transfers while
    // the loop is going.
    for (auto& t : std::exchange(_failedToStart, {})) t->Discard();
    _transfers.clear();
    _startAfterPerform.clear();
    curl_multi_cleanup(Multi(_multi));
}

void HttpService::SetMaxConnectionsPerServer(long count) {
    // Transfers above this number wait inside libcurl for a free connection; 0 means no limit.
    curl_multi_setopt(Multi(_multi), CURLMOPT_MAX_HOST_CONNECTIONS, count);
}

// Transfers that failed to start count until Pump has reported them, so a caller waiting for zero
// does not miss their completion.
size_t HttpService::activeTransfers() const { return _transfers.size() + _failedToStart.size(); }

// Does not call onDone itself, even when the request cannot start: such a transfer waits in
// _failedToStart for the next Pump. The caller thus has the returned handle before its callback
// runs.
std::shared_ptr<HttpTransfer> HttpService::Start(HttpRequestOptions options, DataCallback onData,
                                                 DoneCallback onDone, HeadersCallback onHeaders) {
    auto transfer = std::make_shared<Transfer>(*this, std::move(options), std::move(onData),
                                               std::move(onDone), std::move(onHeaders));
    if (!transfer->Prepare()) {
        _failedToStart.push_back(transfer);
        return transfer;
    }
    if (_inPerform) {
        // Started from a data callback: added once libcurl hands control back.
        _transfers.push_back(transfer);
        _startAfterPerform.push_back(transfer);
        return transfer;
    }
    CURLMcode added = curl_multi_add_handle(Multi(_multi), transfer->easy());
    if (added != CURLM_OK) {
        transfer->Fail(std::string("libcurl refused the transfer: ") + curl_multi_strerror(added));
        _failedToStart.push_back(transfer);
        return transfer;
    }
    _transfers.push_back(transfer);
    return transfer;
}

void HttpService::Pump() {
    // Completions may start new transfers (the next file of a list): perform again so that
    // they get going in this same frame, within a small time budget.
    const auto budgetEnd = Clock::now() + std::chrono::milliseconds(2);
    // The time budget is checked at the end of a round, so at least one round runs. The limit of
    // 16 bounds a handler that starts a new, quickly ending request each time.
    for (int round = 0; round < 16; ++round) {
        // The list is taken over first because a done callback may call Start, which can add
        // another failure while this loop runs.
        auto failed = std::move(_failedToStart);
        _failedToStart.clear();
        for (auto& t : failed) t->FinishUnstarted();

        if (_transfers.empty() && _failedToStart.empty()) return;
        int running = 0;
        _inPerform = true;
        curl_multi_perform(Multi(_multi), &running);
        _inPerform = false;

        // Asks for another round, so that requests begun by the callbacks above or during the
        // perform get worked in this same call.
        bool completed = !failed.empty() || !_startAfterPerform.empty();
        for (auto& t : std::exchange(_startAfterPerform, {})) {
            if (t->finished()) continue;  // aborted before it could start
            if (CURLMcode added = curl_multi_add_handle(Multi(_multi), t->easy());
                added != CURLM_OK) {
                t->Fail(std::string("libcurl refused the transfer: ") + curl_multi_strerror(added));
                t->FinishUnstarted();
            }
        }
        int left = 0;
        while (CURLMsg* message = curl_multi_info_read(Multi(_multi), &left)) {
            if (message->msg != CURLMSG_DONE) continue;
            // The handle and the code are copied out first: the message is no longer valid once
            // its handle has been removed.
            CURL* easy = message->easy_handle;
            CURLcode code = message->data.result;
            Transfer* raw = nullptr;
            curl_easy_getinfo(easy, CURLINFO_PRIVATE, &raw);
            curl_multi_remove_handle(Multi(_multi), easy);
            if (raw) {
                // Completed takes the transfer out of _transfers, which may hold the last
                // reference.
                auto keep = raw->shared_from_this();
                keep->Completed(code);
            }
            completed = true;
        }
        // Aborts asked for from inside libcurl's callbacks, for transfers it did not end itself.
        for (auto& t : std::vector(_transfers))
            if (t->abortRequested() && !t->finished()) t->Abort();
        if (!completed || Clock::now() >= budgetEnd) return;
    }
}

// Blocks until a socket of the transfers is ready or the timeout has passed; it moves no data
// itself, so a Pump must follow. With no transfers it waits the full time.
void HttpService::WaitForActivity(std::chrono::milliseconds timeout) {
    curl_multi_poll(Multi(_multi), nullptr, 0, static_cast<int>(timeout.count()), nullptr);
}

}  // namespace Engine
