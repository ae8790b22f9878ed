#pragma once
// The engine's web request facility: one HTTP request with its method, headers (sent in the
// order they were set), an optional raw body and an optional buffering receiver, sent through
// the engine's HTTP transport and awaited as an AsyncOperation.
//
// A finished request is either a network error (no usable response: refused, reset, time-out,
// bad URL), an HTTP error (a response with status 400 or above), or a success. Error() is the
// engine's text for either. The body is a text answer to the transport: bounded by the text
// limit (HttpService::SetBodyLimits), decoded size, larger ones end as a network error. url() is
// the URL as the engine reports it — the caller's URL in its escaped form — which can differ from
// the text the caller passed in.
//
//   auto request = Engine::WebRequest::Post(url);
//   request->SetRequestHeader("content-type", "application/json");
//   request->SetRawBody(json);
//   request->UseBufferingReceiver();
//   co_await request->Send();
//   if (request->isNetworkError() || request->isHttpError()) ... else use(request->text());
//
// The request owns its transfer: letting go of the request before it completes cancels the
// transfer, and it then never completes. Main thread only.
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/AsyncOperation.h"
#include "engine/io/HttpService.h"

namespace Engine {

class WebRequest final : public AsyncOperation {
public:
    // A GET with a buffering receiver.
    static std::shared_ptr<WebRequest> Get(std::string url);
    // A POST with no body and no receiver yet.
    static std::shared_ptr<WebRequest> Post(std::string url);

    // Throws std::invalid_argument for an empty name or a name or value holding CR, LF or NUL
    // (which would let a value smuggle in headers of its own).
    void SetRequestHeader(std::string name, std::string value);
    void SetRawBody(std::string bytes) { _body = std::move(bytes); }
    void UseBufferingReceiver() { _buffering = true; }
    void SetExpect100Continue(bool on) { _expect100 = on; }
    // For a request whose headers carry credentials (the game server's): a redirect is followed
    // only within the URL's scheme, host and port, so those headers never reach another server;
    // any other fails the request as a network error that names both URLs. Off: redirects to
    // any http(s) URL are followed (never from https to http).
    void SetSameOriginRedirects(bool on) { _sameOrigin = on; }

    // Sends the request; returns itself for awaiting. A second Send does nothing.
    std::shared_ptr<WebRequest> Send();

    const std::string& url() const { return _url; }
    const std::string& method() const { return _method; }
    bool isNetworkError() const { return _networkError; }
    bool isHttpError() const { return !_networkError && _status >= 400; }
    long responseCode() const { return _status; }
    const std::string& error() const { return _error; }
    // The response body, when a buffering receiver is attached.
    const std::string& text() const { return _text; }
    void Release() {
        _text.clear();
        _text.shrink_to_fit();
    }

    WebRequest(std::string method, std::string url);

private:
    std::string _method;
    std::string _callerUrl;
    std::string _url;
    std::vector<std::pair<std::string, std::string>> _headers;
    std::optional<std::string> _body;
    bool _buffering = false;
    bool _expect100 = true;
    bool _sameOrigin = false;
    bool _sent = false;
    bool _networkError = false;
    long _status = 0;
    std::string _error;
    std::string _text;
    // While it runs; its handlers reach this request through `this`, which they may, as none
    // runs once the request is gone.
    HttpTransfer _transfer;
};

}  // namespace Engine
