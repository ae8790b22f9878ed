/*
 * Collects the settings of one HTTP request, hands them to the runtime's HttpService, and turns
 * the transfer's callbacks into the request's final state. Setters fill members, Send copies them
 * into the transfer's options, and the two handlers write text, status and error back before
 * Complete wakes the waiters.
 */
#include "engine/io/WebRequest.h"

#include <stdexcept>

#include "engine/core/LogText.h"
#include "engine/core/Threads.h"
#include "engine/io/HttpService.h"
#include "engine/runtime/Runtime.h"

namespace Engine {

WebRequest::WebRequest(std::string method, std::string url)
    : _method(std::move(method)), _callerUrl(std::move(url)) {
    // Falls back to the caller's text when escaping yields nothing. Only url() shows this form;
    // Send passes the unescaped _callerUrl on.
    _url = HttpService::EscapeUrl(_callerUrl).value_or(_callerUrl);
}

std::shared_ptr<WebRequest> WebRequest::Get(std::string url) {
    ENGINE_CHECK_MAIN_THREAD();
    auto request = std::make_shared<WebRequest>("GET", std::move(url));
    request->UseBufferingReceiver();
    return request;
}

std::shared_ptr<WebRequest> WebRequest::Post(std::string url) {
    ENGINE_CHECK_MAIN_THREAD();
    return std::make_shared<WebRequest>("POST", std::move(url));
}

void WebRequest::SetRequestHeader(std::string name, std::string value) {
    ENGINE_CHECK_MAIN_THREAD();
    auto unsafe = [](const std::string& text) {
        // The explicit length 3 keeps the NUL in the search set; built from the bare literal, the
        // string would end before it.
        return text.find_first_of(std::string("\r\n\0", 3)) != std::string::npos;
    };
    // A colon is refused in the name alone, so a value such as "a:b" passes.
    if (name.empty() || unsafe(name) || unsafe(value) || name.find(':') != std::string::npos)
        throw std::invalid_argument(
            "the request header " + Quoted(name) +
            " has an empty or unsafe name or value (CR, LF, NUL or ':' in the name)");
    _headers.emplace_back(std::move(name), std::move(value));
}

std::shared_ptr<WebRequest> WebRequest::Send() {
    ENGINE_CHECK_MAIN_THREAD();
    auto self = std::static_pointer_cast<WebRequest>(AsyncOperation::shared_from_this());
    if (_sent) return self;
    _sent = true;
    // These are copies, so a header or body set after Send does not reach this transfer.
    HttpRequestOptions options{
        .method = _method,
        .url = _callerUrl,
        .headers = _headers,
        .body = _body,
        .expect100Continue = _expect100,
        .redirects = _sameOrigin ? HttpRedirects::SameOrigin : HttpRedirects::Follow};
    _transfer = Runtime::Current().Service<Engine::HttpService>().Start(
        std::move(options), {.onData =
                                 [this](std::string_view bytes) {
                                     // The flag is read for each chunk; without a receiver the
                                     // bytes are dropped.
                                     if (_buffering) _text.append(bytes);
                                 },
                             .onDone =
                                 [this](const HttpResult& result) {
                                     _transfer = {};  // ended: its memory goes now
                                     _status = result.status;
                                     if (!result.effectiveUrl.empty()) _url = result.effectiveUrl;
                                     if (result.networkError()) {
                                         _networkError = true;
                                         _error = result.errorText;
                                         // Drops a partly received body, so a network error leaves
                                         // no text.
                                         _text.clear();
                                     } else if (result.httpError()) {
                                         // The body stays readable here. With status 404 and no
                                         // status line, the error is "HTTP status 404".
                                         _error =
                                             result.statusLine.empty()
                                                 ? "HTTP status " + std::to_string(result.status)
                                                 : result.statusLine;
                                     }
                                     Complete();  // its waiters may let go of it
                                 }});
    return self;
}

}  // namespace Engine
