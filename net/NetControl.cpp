/*
 * Turns request events of the hub into HTTP requests and their outcomes back into answer events.
 * Initial ties Get and Post to the hub; Post and PostRequest both pass through Send, which logs
 * the request, makes the NetReply and starts PostRoutine. The routine builds the request, waits
 * for it, completes the reply and then raises the hub event. A routine already started works from
 * its own copies, so it runs on after Destroy or DestroyInstance.
 */
#include "net/NetControl.h"

#include "boot/NetAction.h"
#include "boot/PlatformDefine.h"
#include "boot/TimerMgr.h"
#include "engine/core/Json.h"
#include "engine/core/Log.h"
#include "engine/core/Threads.h"
#include "net/PostHeaderData.h"

namespace Downloader {

using Engine::Log;
using Platform::And::PlatformDefine;

// The instance made here has no subscriptions yet: until Initial runs, hub events do not reach it
// and PostRequest returns nullptr. The main-thread check is what lets the creation go without a
// lock.
NetControl& NetControl::Instance() {
    ENGINE_CHECK_MAIN_THREAD();
    if (!_instance) _instance = new NetControl();
    return *_instance;
}

// Harmless when there is no instance. A later Instance() makes a new one, which needs its own
// Initial.
void NetControl::DestroyInstance() {
    ENGINE_CHECK_MAIN_THREAD();
    delete _instance;
    _instance = nullptr;
}

NetControl::~NetControl() = default;

// Call it once before each Destroy: a second call adds another pair, and one OnPost event would
// then reach Post twice.
void NetControl::Initial() {
    ENGINE_CHECK_MAIN_THREAD();
    _subscriptions.push_back(NetAction::OnGet.Subscribe(this, &NetControl::Get));
    _subscriptions.push_back(NetAction::OnPost.Subscribe(this, &NetControl::Post));
}

// Emptying the list also turns serving() false, so PostRequest refuses from here on. Requests in
// flight are not cancelled and still raise their answers.
void NetControl::Destroy() {
    ENGINE_CHECK_MAIN_THREAD();
    _subscriptions.clear();
}

void NetControl::Get(const std::string& strUrl) { TimerMgr::Run(GetRoutine(strUrl)); }

// Works on the parsed JSON rather than on the text, so spacing and escapes cannot hide the member.
// For example, {"access_token":"abc","appid":"7"} is logged with "***" in place of "abc". An empty
// token stays visible, which shows that none was given; a token that is no string is masked too.
std::string NetControl::MaskedHeaderJson(const std::string& headerJson) {
    ENGINE_CHECK_MAIN_THREAD();
    if (headerJson.empty()) return headerJson;
    try {
        Engine::Json::Value header = Engine::Json::Parse(headerJson);
        if (!header.IsObject()) return Engine::Json::Write(header);
        // The loop does not stop at the first match, so a repeated access_token would be masked as
        // well.
        for (auto& member : header.Members())
            if (member.name == "access_token" &&
                !(member.value.IsString() && member.value.AsString().empty()))
                member.value = Engine::Json::Value::String("***");
        return Engine::Json::Write(header);
    } catch (const Engine::Json::DecodeError&) {
        // Text that cannot be parsed may still contain a token, so a fixed phrase is returned and
        // not the text itself.
        return "(unreadable header JSON, not shown)";
    }
}

void NetControl::Post(const std::string& strUrl, const std::string& strJson,
                      const std::string& headerJson) {
    // The returned reply is dropped: the routine holds its own share, and this caller hears of the
    // outcome through the hub.
    Send(strUrl, strJson, headerJson);
}

std::shared_ptr<NetReply> NetControl::PostRequest(const std::string& strUrl,
                                                  const std::string& strJson,
                                                  const std::string& headerJson) {
    ENGINE_CHECK_MAIN_THREAD();
    if (!serving()) return nullptr;
    return Send(strUrl, strJson, headerJson);
}

std::shared_ptr<NetReply> NetControl::Send(const std::string& strUrl, const std::string& strJson,
                                           const std::string& headerJson) {
    ENGINE_CHECK_MAIN_THREAD();
    Log::Info(PlatformDefine::TAG_AND + "CS_NetMod: " + strUrl + " ,Post Value: " + strJson +
              " ,headerJson: " + MaskedHeaderJson(headerJson));
    // The routine waits at least once before it answers, so the caller receives the reply while it
    // is still incomplete and can attach its handler in time.
    auto reply = std::make_shared<NetReply>();
    TimerMgr::Run(PostRoutine(strUrl, strJson, headerJson, reply));
    return reply;
}

// Completing a reply can run the sender's own code inside this call. Catching its exception here
// lets PostRoutine go on to the hub event and to Release.
void NetControl::Answer(NetReply& reply, const std::string& strUrl,
                        const std::function<void(NetReply&)>& complete) {
    try {
        complete(reply);
    } catch (const std::exception& error) {
        Log::Error(PlatformDefine::TAG_AND + "NetMod: the sender of " + strUrl +
                   " failed on its answer: " + error.what());
    }
}

std::shared_ptr<Engine::WebRequest> NetControl::GeneratorPostWebRequest(
    const std::string& strUrl, const std::string& headerJson) {
    // An empty header text means the record's defaults and is no error; it must not reach the JSON
    // reader.
    const PostHeaderData header = headerJson.empty()
                                      ? PostHeaderData()
                                      : Engine::Json::ReadRecord<PostHeaderData>(headerJson);
    auto request = Engine::WebRequest::Post(strUrl);
    request->SetRequestHeader("content-type", header.contentType);
    // An empty token sends no access_token header at all, while the other headers are set whatever
    // their value.
    if (!header.access_token.empty())
        request->SetRequestHeader("access_token", header.access_token);
    request->SetRequestHeader("platform", header.platform);
    request->SetRequestHeader("version", header.version);
    request->SetRequestHeader("appid", header.appid);
    // The body goes out at once, without waiting for an interim 100 reply from the server.
    request->SetExpect100Continue(false);
    // The headers are the game server's credentials: they never follow a redirect elsewhere.
    request->SetSameOriginRedirects(true);
    return request;
}

// The strings are taken by value because the routine outlives the call that starts it: references
// would dangle after the first co_await.
Engine::Routine NetControl::PostRoutine(std::string strUrl, std::string strJson,
                                        std::string headerJson, std::shared_ptr<NetReply> reply) {
    std::shared_ptr<Engine::WebRequest> request;
    // Carries the error text out of the catch block, since C++ does not allow co_await inside a
    // handler.
    std::string unusable;
    try {
        request = GeneratorPostWebRequest(strUrl, headerJson);
    } catch (const std::exception& error) {
        unusable = error.what();
    }
    if (!request) {
        // The request cannot be made; its sender still gets its one answer, in a later frame
        // like every other answer: this step runs inside the sender's OnPost raise, and a sender
        // that posts again on error would otherwise nest one raise inside the other.
        Log::Error(PlatformDefine::TAG_AND + "strUrl: " + strUrl + " ,strJson : " + strJson);
        Log::Error(PlatformDefine::TAG_AND +
                   "NetMod Post Error : the header JSON cannot be used: " + unusable);
        co_await Engine::NextFrame{};
        Answer(*reply, strUrl, [&](NetReply& answer) { answer.Fail(strUrl); });
        if (NetAction::OnResErrorMessage.HasSubscribers())
            NetAction::OnResErrorMessage.Raise(strUrl);
        co_return;
    }
    if (!strJson.empty()) request->SetRawBody(strJson);
    request->UseBufferingReceiver();
    co_await request->Send();
    if (request->isNetworkError() || request->isHttpError()) {
        Log::Error(PlatformDefine::TAG_AND + "strUrl: " + strUrl + " ,strJson : " + strJson);
        Log::Error(PlatformDefine::TAG_AND + "NetMod Post Error : " + request->error());
        Answer(*reply, strUrl, [&](NetReply& answer) { answer.Fail(strUrl); });
        if (NetAction::OnResErrorMessage.HasSubscribers())
            NetAction::OnResErrorMessage.Raise(strUrl);
    } else {
        const std::string text = request->text();
        Log::Info(PlatformDefine::TAG_AND + "SC_strUrl: " + strUrl +
                  "\xEF\xBC\x8CNetMod Post Success : " + text);
        Answer(*reply, strUrl, [&](NetReply& answer) { answer.Succeed(request->url(), text); });
        if (NetAction::OnResMessage.HasSubscribers())
            NetAction::OnResMessage.Raise(request->url(), text);
    }
    // Comes last because the hub event above still reads request->url().
    request->Release();
}

// A GET has no NetReply and sets no headers here, so the hub event is its one answer.
Engine::Routine NetControl::GetRoutine(std::string strUrl) {
    auto request = Engine::WebRequest::Get(strUrl);
    co_await request->Send();
    if (request->isNetworkError() || request->isHttpError()) {
        Log::Error("NetMod Get Error : " + request->error() + "  URL:" + strUrl);
        if (NetAction::OnResErrorMessage.HasSubscribers())
            NetAction::OnResErrorMessage.Raise(strUrl);
    } else {
        const std::string text = request->text();
        Log::Info("NetMod Get Success : " + text + "  URL:" + strUrl);
        if (NetAction::OnResMessage.HasSubscribers())
            NetAction::OnResMessage.Raise(request->url(), text);
    }
    request->Release();
}

}  // namespace Downloader
