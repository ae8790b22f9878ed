#pragma once
// NetReply: the answer of one request of the JSON client, for the one who made it. It is what
// NetAction's answer events carry for that request, and no other request's: the sender holds it
// (NetControl::PostRequest) and waits on it, with OnComplete or co_await, instead of filtering the
// hub's answers of every request by URL. It completes exactly once, when the answer is known and
// just before the client raises the answer on the hub (NetAction.OnResMessage or
// NetAction.OnResErrorMessage), so a sender learns of its answer at the moment the hub's
// receivers do. A request that never ends (the client's runtime goes first) never completes.
//
//   std::shared_ptr<NetReply> reply = NetControl::Instance().PostRequest(url, "", header);
//   reply->OnComplete([reply = std::weak_ptr(reply)] { if (auto r = reply.lock()) use(*r); });
//
// Shared ownership: the client's request routine and the sender hold it. Main thread only.
#include <string>
#include <utility>

#include "engine/core/AsyncOperation.h"

namespace Downloader {

class NetReply final : public Engine::AsyncOperation {
public:
    // Whether the request ended with a response of status below 400 (NetAction.OnResMessage);
    // otherwise it failed (NetAction.OnResErrorMessage) and text() is empty.
    bool succeeded() const { return _succeeded; }
    // On success the URL as the engine reports it, on failure the URL as the sender passed it:
    // what the hub's answer event carries.
    const std::string& url() const { return _url; }
    // The response text of a success.
    const std::string& text() const { return _text; }

    // The client's side: records the answer and completes the operation.
    void Succeed(std::string url, std::string text) {
        _succeeded = true;
        _url = std::move(url);
        _text = std::move(text);
        Complete();
    }
    void Fail(std::string url) {
        _url = std::move(url);
        Complete();
    }

private:
    bool _succeeded = false;
    std::string _url;
    std::string _text;
};

}  // namespace Downloader
