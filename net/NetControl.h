#pragma once
// The JSON-over-HTTP client. Requests come as NetAction.OnGet / NetAction.OnPost events (from
// the loading screen and the downloaded logic); each runs as its own routine on the timer
// service and ends in exactly one answer event: NetAction.OnResMessage (the URL as the engine
// reports it, and the response text) on success, NetAction.OnResErrorMessage (the URL as the
// caller passed it) on a network error, an HTTP status of 400 or above, or a request that
// cannot be built. No retries and no time-out of its own. No answer is raised inside the raise
// of its request (one whose request cannot be built comes in the next frame), so a handler may
// send its next request from an answer without nesting.
//
// A sender that needs the answer of its own request (the loading screen's guest identity) makes
// it with PostRequest instead of raising NetAction.OnPost: the request is the same (the same log
// lines, headers, routine and answer events on the hub), and its NetReply carries the answer of
// that request only, however many others to the same URL are in flight.
//
// The POST log line never shows an access token: the header JSON is logged with the value of
// access_token replaced by "***" (and not at all when it cannot be read).
// One instance per process (Instance()); main thread only. Its subscriptions are members, so
// they end with it; its request routines are static and reach nothing of it.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/Routine.h"
#include "engine/core/Subscription.h"
#include "engine/core/WeakAnchor.h"
#include "engine/io/WebRequest.h"
#include "net/NetReply.h"

namespace Downloader {

class NetControl {
public:
    static NetControl& Instance();
    // Ends the instance and its subscriptions (tests).
    static void DestroyInstance();

    // Subscribes Get and Post to NetAction.OnGet and NetAction.OnPost.
    void Initial();
    // Removes both subscriptions.
    void Destroy();
    // Whether the client serves requests: Initial has been called and Destroy not since.
    bool serving() const { return !_subscriptions.empty(); }

    void Get(const std::string& strUrl);
    void Post(const std::string& strUrl, const std::string& strJson, const std::string& headerJson);
    // Sends the POST as Post does and returns its answer, which completes once, just before the
    // answer event of this request is raised on the hub. nullptr, and nothing sent or logged,
    // while the client does not serve requests (see serving()).
    std::shared_ptr<NetReply> PostRequest(const std::string& strUrl, const std::string& strJson,
                                          const std::string& headerJson);

    // The POST request for `strUrl` with the headers of `headerJson`, not yet sent. Throws
    // Engine::Json::DecodeError when the header JSON cannot be read.
    static std::shared_ptr<Engine::WebRequest> GeneratorPostWebRequest(
        const std::string& strUrl, const std::string& headerJson);

    // The header JSON as the log may show it.
    static std::string MaskedHeaderJson(const std::string& headerJson);

    ~NetControl();

    // Its hub handlers carry it, so that a raise under way skips them once it has gone.
    Engine::OwnerId ownerTag() const { return _anchor.ownerTag(); }

private:
    static Engine::Routine GetRoutine(std::string strUrl);
    // Logs and starts one POST: the one way both Post and PostRequest send.
    static std::shared_ptr<NetReply> Send(const std::string& strUrl, const std::string& strJson,
                                          const std::string& headerJson);
    static Engine::Routine PostRoutine(std::string strUrl, std::string strJson,
                                       std::string headerJson, std::shared_ptr<NetReply> reply);
    // Hands the answer to the sender that holds `reply`; a sender's failure is one error line
    // and never keeps the answer from the hub's receivers.
    static void Answer(NetReply& reply, const std::string& strUrl,
                       const std::function<void(NetReply&)>& complete);

    // Kept until the process ends and never destroyed at exit: nothing is torn down then.
    static inline NetControl* _instance = nullptr;

    // Every call of Initial adds its two; they end with the instance at the latest.
    std::vector<Engine::Subscription> _subscriptions;
    Engine::WeakAnchor<NetControl> _anchor{this};
};

}  // namespace Downloader
