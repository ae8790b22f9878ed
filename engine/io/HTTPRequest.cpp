#include "engine/io/HTTPRequest.h"

#include <optional>
#include <utility>

#include "engine/core/Log.h"
#include "engine/core/Threads.h"
#include "engine/io/HttpService.h"
#include "engine/runtime/Runtime.h"

namespace Engine {
namespace {

// Cuts a body into fragments on the network thread and hands them to the request's sink;
// whole fragments, and the body's last piece when nothing waits before it (all of a small file),
// go straight from libcurl's buffer, without a copy.
class FragmentCutter final : public HttpStreamSink {
public:
    FragmentCutter(std::shared_ptr<HTTPFragmentSink> sink, size_t size)
        : _sink(std::move(sink)), _size(size) {}

    std::string OnHead(const HttpResponseHead& head) override {
        _partial.clear();  // a followed redirect's body is not this one's
        _received = 0;
        _length = head.length;
        return _sink->OnResponseHead(head);
    }

    std::string OnBody(std::string_view bytes) override {
        _received += bytes.size();
        const bool last = _length && _received == *_length;
        while (!bytes.empty()) {
            if (_partial.empty() && (bytes.size() >= _size || last)) {
                const std::string_view piece = bytes.substr(0, _size);
                if (auto error = _sink->OnFragment(piece); !error.empty()) return error;
                bytes.remove_prefix(piece.size());
                continue;
            }
            const size_t take = std::min(_size - _partial.size(), bytes.size());
            _partial.append(bytes.substr(0, take));
            bytes.remove_prefix(take);
            if (_partial.size() == _size)
                if (auto error = HandOverPartial(); !error.empty()) return error;
        }
        return {};
    }

    std::string OnComplete() override {
        if (!_partial.empty())
            if (auto error = HandOverPartial(); !error.empty()) return error;
        std::string().swap(_partial);  // freed on the thread that filled it
        return _sink->OnEnd();
    }

    bool EndsOnStoreThread() const override { return _sink->EndsOnStoreThread(); }

private:
    std::string HandOverPartial() {
        std::string error = _sink->OnFragment(_partial);
        _partial.clear();
        return error;
    }

    std::shared_ptr<HTTPFragmentSink> _sink;
    size_t _size;
    std::string _partial;
    uint64_t _received = 0;           // of the body being read
    std::optional<uint64_t> _length;  // its announced length
};

}  // namespace

std::string HTTPFragmentSink::OnResponseHead(const HttpResponseHead& head) {
    return OnResponse(static_cast<int>(head.status));
}

const char* NameOf(HTTPRequestStates state) {
    switch (state) {
        case HTTPRequestStates::Initial:
            return "Initial";
        case HTTPRequestStates::Queued:
            return "Queued";
        case HTTPRequestStates::Processing:
            return "Processing";
        case HTTPRequestStates::Finished:
            return "Finished";
        case HTTPRequestStates::Error:
            return "Error";
        case HTTPRequestStates::Aborted:
            return "Aborted";
        case HTTPRequestStates::ConnectionTimedOut:
            return "ConnectionTimedOut";
        case HTTPRequestStates::TimedOut:
            return "TimedOut";
    }
    return nullptr;
}

HTTPRequest::HTTPRequest(std::string uri, FinishedCallback onFinished)
    : _uri(std::move(uri)),
      _onFinished(onFinished ? std::make_shared<const FinishedCallback>(std::move(onFinished))
                             : nullptr) {}

// The transfer goes with its handle, which cancels it without running any of its handlers.
HTTPRequest::~HTTPRequest() = default;

void HTTPRequest::SetMaxConnectionPerServer(long count) {
    ENGINE_CHECK_MAIN_THREAD();
    Runtime::Current().Service<Engine::HttpService>().SetMaxConnectionsPerServer(count);
}

void HTTPRequest::Send() {
    ENGINE_CHECK_MAIN_THREAD();
    if (_state != HTTPRequestStates::Initial) return;
    _state = HTTPRequestStates::Queued;
    HttpRequestOptions options{
        .url = _uri,
        .headers = Headers,
        .connectTimeout = ConnectTimeout,
        .noProgressTimeout = Timeout,
        .lane = Lane,
        .laneOrder = LaneOrder,
        .bodyKind = Bound == BodyBound::TextFile ? HttpBodyKind::TextFile : HttpBodyKind::Archive};
    // The handlers reach the request through a weak reference (two plain words, no allocation):
    // the request's owner may destroy it at any time, inside a callback too.
    const WeakRef<HTTPRequest> ref = _anchor.Ref();
    HttpHandlers handlers;
    if (UseStreaming && FragmentSink) {
        handlers.sink = std::make_shared<FragmentCutter>(FragmentSink, FragmentSize());
    } else {
        handlers.onData = [ref](std::string_view bytes) {
            if (HTTPRequest* request = ref.Get()) request->OnData(bytes);
        };
    }
    handlers.onHeaders = [ref](long status) {
        HTTPRequest* const request = ref.Get();
        if (!request) return;
        request->_state = HTTPRequestStates::Processing;
        request->_response._status = static_cast<int>(status);
        if (const auto expected = request->_transfer.expectedBytes())
            request->_length = static_cast<int64_t>(*expected);
    };
    handlers.onProgress = [ref](uint64_t received) {
        HTTPRequest* const request = ref.Get();
        if (!request || !request->OnDownloadProgress) return;
        // The callback may Clear() or destroy this request or set another callback: it runs from
        // here, and goes back only when none of that happened (moved, not copied: a copy
        // allocates).
        ProgressCallback progress = std::exchange(request->OnDownloadProgress, nullptr);
        const uint64_t clears = request->_clears;
        progress(*request, static_cast<int64_t>(received), request->_length);
        if (!ref.Get()) return;
        if (request->_clears == clears && !request->OnDownloadProgress)
            request->OnDownloadProgress = std::move(progress);
    };
    handlers.onDone = [ref](const HttpResult& result) {
        HTTPRequest* const request = ref.Get();
        if (!request) return;
        request->_transfer = {};  // ended: its memory goes now
        if (result.shutdown) {
            request->_state = HTTPRequestStates::Aborted;
            request->Clear();  // nothing is delivered into a runtime that is going away
            return;
        }
        if (result.outcome == HttpResult::Outcome::Completed) {
            request->_state = HTTPRequestStates::Finished;
            request->_response._streamingFinished = true;
            if (!request->_partial.empty())
                request->_response._fragments.push_back(std::move(request->_partial));
            request->_partial.clear();
        } else {
            request->_exception = result.errorText;
            request->_state =
                result.outcome == HttpResult::Outcome::Aborted ? HTTPRequestStates::Aborted
                : result.timeOut == HttpResult::TimeOut::Connect
                    ? HTTPRequestStates::ConnectionTimedOut
                : result.timeOut != HttpResult::TimeOut::None ? HTTPRequestStates::TimedOut
                                                              : HTTPRequestStates::Error;
            request->_partial.clear();
        }
        request->Deliver();  // the last the request does: its callback may destroy it
    };
    // The transfer may end inside Start (a service that has shut down): its end has run then,
    // and the request may be gone, so the handle is kept only while the request lives and the
    // transfer has not ended.
    HttpTransfer transfer = Runtime::Current().Service<Engine::HttpService>().Start(
        std::move(options), std::move(handlers));
    if (ref.Get() && !transfer.finished()) _transfer = std::move(transfer);
}

void HTTPRequest::OnData(std::string_view bytes) {
    const size_t size = FragmentSize();
    while (!bytes.empty()) {
        const size_t take = std::min(size - _partial.size(), bytes.size());
        _partial.append(bytes.substr(0, take));
        bytes.remove_prefix(take);
        if (_partial.size() == size) _response._fragments.push_back(std::exchange(_partial, {}));
    }
    if (!_response._fragments.empty() && UseStreaming) Deliver();
}

void HTTPRequest::Deliver() {
    if (!_onFinished) return;
    const auto callback = _onFinished;  // the callback may Clear() or destroy this request
    const WeakRef<HTTPRequest> ref = _anchor.Ref();
    try {
        (*callback)(*this, &_response);
    } catch (const std::exception& ex) {
        Log::Error(ref.Get() ? "The finished-callback of the request for " + _uri +
                                   " failed: " + ex.what()
                             : std::string("The finished-callback of a request that its owner "
                                           "let go of failed: ") +
                                   ex.what());
    }
}

void HTTPRequest::Abort() {
    ENGINE_CHECK_MAIN_THREAD();
    _transfer.Abort();
}

void HTTPRequest::Clear() {
    ENGINE_CHECK_MAIN_THREAD();
    _onFinished = nullptr;
    OnDownloadProgress = nullptr;
    ++_clears;
    _response._fragments.clear();
    _partial.clear();
}

}  // namespace Engine
