/*
 * Gets the device's guest identity to the SDK dispatcher, from the preference store when a record
 * is there and from the game server otherwise. GuestIdentityStep makes that choice;
 * SendGetFidMessage posts the request, and its completion callback leads to OnReply, which sorts
 * the answer with ReadGuestReply. Stored and received records both pass DecodeGuest before
 * SetGuestFid sees them. The preference key is the only lasting state: it is written only after a
 * good reply, so a start that ends without one leaves the next start free to ask again.
 */
#include "loading/GuestIdentity.h"

#include <memory>

#include "boot/PlatformDefine.h"
#include "boot/SdkPFAction.h"
#include "engine/core/Json.h"
#include "engine/core/Log.h"
#include "engine/core/LogText.h"
#include "engine/core/Object.h"
#include "engine/core/Threads.h"
#include "engine/io/Preferences.h"
#include "engine/runtime/Runtime.h"
#include "loading/GuestReply.h"
#include "net/NetControl.h"
#include "net/NetReply.h"
#include "net/PostHeaderData.h"
#include "pipeline/AssetBundleMgr.h"
#include "sdkbridge/SDKMgr.h"

namespace Downloader {

using Engine::Log;
using Platform::And::eSdkHandleCode;
using Platform::And::PlatformDefine;
using Platform::And::SdkPFAction;

namespace {

constexpr std::string_view GuestIdentityPath = "user/generate_fid";

Engine::Preferences& Prefs() { return Engine::Runtime::Current().Service<Engine::Preferences>(); }

}  // namespace

// Gives no URL both before the remote configuration is read and when it names no game server;
// SayWhyNoRequest tells the two apart. The path is appended as it is, so serverUrl has to end with
// its slash: one ending in "/game/" gives "/game/user/generate_fid", while "/game" would give
// "/gameuser/generate_fid".
std::optional<std::string> GuestIdentity::GuestIdentityUrl() {
    const Path* path = AssetBundleMgr::Instance().PathConfig();
    if (!path || !path->RemoteAssetBundleConfig) return std::nullopt;
    // Without a game server there is nobody to ask; "user/generate_fid" alone is no URL.
    const std::string& serverUrl = TextOf(path->RemoteAssetBundleConfig->serverUrl);
    if (serverUrl.empty()) return std::nullopt;
    return serverUrl + std::string(GuestIdentityPath);
}

// Version and appid are filled in only once the remote configuration is there; before that they
// keep the record's own defaults. SendGetFidMessage calls this only after it has a URL, which
// already needs that configuration.
std::string GuestIdentity::GetPostHeaderJson() const {
    PostHeaderData header;
    header.access_token = "";
    if (const Path* path = AssetBundleMgr::Instance().PathConfig();
        path && path->RemoteAssetBundleConfig) {
        header.version = TextOf(path->RemoteAssetBundleConfig->version);
        header.appid = TextOf(path->RemoteAssetBundleConfig->productId);
    }
    return Engine::Json::WriteRecord(header);
}

// Builds the event as a JSON object and raises it to the SDK side as text. With no subscriber it
// returns before building anything, and the event is dropped, not kept for later.
void GuestIdentity::SendTrackingEvent(const std::string& name) {
    if (!SdkPFAction::OnHandleSDK.HasSubscribers()) return;
    Engine::Json::Value record = Engine::Json::Value::Object();
    record.Add(PlatformDefine::EXTEND_ACTION, Engine::Json::Value::String(name));
    record.Add(PlatformDefine::PHYLUM, Engine::Json::Value::String(""));
    record.Add(PlatformDefine::ACTION,
               Engine::Json::Value::String(std::string(PlatformDefine::ACTION_CUSTOMER)));
    SdkPFAction::OnHandleSDK.Raise(eSdkHandleCode::CODE_UserExtData, Engine::Json::Write(record));
}

void GuestIdentity::SetGuestFid(const std::string& fid) {
    // The dispatcher may be absent from the scene. That is only a warning, because the stored
    // record brings the identity back here at a later start.
    if (SDKMgr* sdk = SDKMgr::Instance()) {
        sdk->SetGuestFid(fid);
    } else {
        Log::Warn(PlatformDefine::TAG_AND +
                  "LoadingUI: there is no SDK dispatcher (SDKMgr) in the scene to take the guest "
                  "identity; it stays in the preference store and is handed over at the next "
                  "start that has one");
    }
}

void GuestIdentity::GuestIdentityStep() {
    ENGINE_CHECK_MAIN_THREAD();
    Engine::Preferences& prefs = Prefs();
    const std::string key = PP_GenerateFid;
    // The presence of the key decides, not whether its text can be read. A damaged record
    // therefore logs an error at each start and is never replaced by a request: a new identity
    // would silently take the place of the one the device had.
    if (prefs.HasKey(key)) {
        auto record = DecodeGuest(prefs.GetString(key));
        if (record) {
            // DecodeGuest refuses a record without a fid, so a record that decodes can be
            // dereferenced here.
            SetGuestFid(*record->fid);
        } else {
            Log::Error(PlatformDefine::TAG_AND + "LoadingUI: the stored guest identity (" + key +
                       ") cannot be read: " + record.error() +
                       "; no identity is handed over and none is requested; delete the key " + key +
                       " from " + Engine::Quoted(prefs.file()) +
                       " to ask the game server for a new one");
        }
        return;
    }
    // Without a game server to ask no request starts, so none is tracked as started.
    if (!GuestIdentityUrl()) {
        SayWhyNoRequest();
        return;
    }
    SendTrackingEvent("brel_guest_fid_start");
    SendGetFidMessage();
}

void GuestIdentity::SayWhyNoRequest() {
    const Path* path = AssetBundleMgr::Instance().PathConfig();
    // This is reached only when GuestIdentityUrl gave nothing, so a configuration that is present
    // here must have an empty serverUrl.
    if (path && path->RemoteAssetBundleConfig) {
        // A game may well have no game server: nothing is wrong, so it is one info line.
        Log::Info(PlatformDefine::TAG_AND +
                  "LoadingUI: no guest identity is asked for: the server configuration names no "
                  "game server (serverUrl); a game with one adds \"serverUrl\" (with its trailing "
                  "slash) to ServerConfig.json");
        return;
    }
    Log::Error(PlatformDefine::TAG_AND +
               "LoadingUI: no guest identity request is sent: the remote server configuration has "
               "not been read yet, so there is no serverUrl to send it to; the boot asks at "
               "CompareMd5Config, once the configuration is read");
}

void GuestIdentity::SendGetFidMessage() {
    ENGINE_CHECK_MAIN_THREAD();
    // The URL is worked out again because this method is public and can be called without
    // GuestIdentityStep before it.
    const std::optional<std::string> url = GuestIdentityUrl();
    NetControl& client = NetControl::Instance();
    // This comes before the URL check, so a client that is not serving ends the call without a log
    // line, even when there is no URL either.
    if (!client.serving()) return;
    if (!url) {
        SayWhyNoRequest();
        return;
    }
    const std::shared_ptr<NetReply> reply = client.PostRequest(*url, "", GetPostHeaderJson());
    if (!reply) return;
    // The reply holds its callbacks until it completes: the callback holds the reply weakly and
    // this component by handle, so neither keeps the other alive.
    reply->OnComplete(
        [self = Engine::Handle<GuestIdentity>(this), answer = std::weak_ptr<NetReply>(reply)] {
            // Both have to be alive still. If the component was destroyed while the request was
            // under way, the answer is dropped and nothing is stored.
            GuestIdentity* guest = self.Get();
            const std::shared_ptr<NetReply> done = answer.lock();
            if (guest && done) guest->OnReply(*done);
        });
}

// Acts on the kind that ReadGuestReply found. Only a Success whose record decodes hands over and
// stores an identity; the other paths leave the preference key unset.
void GuestIdentity::OnReply(const NetReply& answer) {
    ENGINE_CHECK_MAIN_THREAD();
    // A failed request reaches the hub's error event only: no tracking event, no identity.
    if (!answer.succeeded()) return;
    const std::string& strUrl = answer.url();
    const GuestReply reply = ReadGuestReply(answer.text());
    switch (reply.kind) {
        // These two end without a log line or a tracking event.
        case GuestReply::Kind::Nothing:
        case GuestReply::Kind::NoData:
            return;
        case GuestReply::Kind::NotJson:
            Log::Error(PlatformDefine::TAG_AND + "LoadingUI: the guest identity reply from " +
                       Engine::Quoted(strUrl) + " is not JSON (" + reply.problem +
                       "); no identity is stored, and the next start asks again");
            return;
        case GuestReply::Kind::BadCode:
            Log::Error(PlatformDefine::TAG_AND + "LoadingUI: the guest identity reply from " +
                       Engine::Quoted(strUrl) +
                       " has a code that is not an integer; it is left alone, no identity is "
                       "stored, and the next start asks again");
            return;
        case GuestReply::Kind::Success: {
            // Sent before the record is decoded, so the event counts replies with code 200 and a
            // data member, including those whose identity is refused just below.
            SendTrackingEvent("brel_guest_fid_win");
            // A data member of null arrives as an empty text, which DecodeGuest refuses with "it
            // is empty".
            auto record = DecodeGuest(reply.dataText);
            if (!record) {
                Log::Info(PlatformDefine::TAG_AND + " Msg_SC_GuestDto");
                Log::Error(PlatformDefine::TAG_AND + "LoadingUI: the guest identity reply from " +
                           Engine::Quoted(strUrl) +
                           " gives no identity this device keeps: " + record.error() +
                           "; none is stored or handed over, and the next start asks again");
                return;
            }
            SetGuestFid(*record->fid);
            // The whole data text is stored, not just the fid, because GuestIdentityStep runs the
            // stored text through DecodeGuest again. It is the text that was accepted above, so
            // the same checks pass at the next start.
            Prefs().SetString(PP_GenerateFid, reply.dataText);
            return;
        }
        case GuestReply::Kind::Failure:
            SendTrackingEvent("brel_guest_fid_fail");
            return;
    }
}

}  // namespace Downloader
