#pragma once
// GuestIdentity: the guest identity of this device, a component beside the loading screen on its
// object (LoadingUI adds it). It is not the screen: it draws nothing, and the screen only tells
// it when the boot reaches CompareMd5Config (GuestIdentityStep, inside the screen's step handler
// and before the screen's progress change).
//
// At that step the identity stored under "PP_GenerateFid" is handed to the SDK dispatcher
// (SDKMgr); without one the game server is asked for one with a JSON POST to
// serverUrl + "user/generate_fid" (NetControl::PostRequest). A game whose configuration names no
// game server asks nobody: the step is one info line, with no request and no tracking event. The
// reply of that request, and no other, comes back on the request's own NetReply: a reply to another
// request, the downloaded logic's to the same URL included, never reaches this component. A
// successful reply's `data` is handed over and stored, and every later start reads it back without
// asking.
//
//   LoadingUI* screen = LoadingUI::Create(scene);   // adds the screen's GuestIdentity
//   screen->gameObject().GetComponent<GuestIdentity>()->SendGetFidMessage();
//
// Main thread only: the step inside the raise of ActionMain.OnChangeGameStep, the reply inside
// the JSON client's answer, just before the answer is raised on NetAction. A reply that comes
// after the component has gone does nothing.
#include <optional>
#include <string>

#include "engine/scene/Component.h"

namespace Downloader {

class NetReply;

class GuestIdentity final : public Engine::Component {
public:
    // The preference key of the stored identity: the `data` text of the successful reply.
    static constexpr const char* PP_GenerateFid = "PP_GenerateFid";

    // The step of CompareMd5Config: the stored identity, or a request for one.
    void GuestIdentityStep();

    // Sends the guest identity request, when the JSON client serves requests (NetControl's
    // Initial; without it nothing is sent and nothing is reported).
    void SendGetFidMessage();

private:
    // The reply of this component's own request.
    void OnReply(const NetReply& reply);

    std::string GetPostHeaderJson() const;
    // serverUrl + "user/generate_fid" of the remote configuration; nullopt before it is read
    // and when it names no serverUrl.
    static std::optional<std::string> GuestIdentityUrl();
    // One line on why no request can be sent (no URL): an info line for a game without a game
    // server, an error before the configuration is read.
    static void SayWhyNoRequest();
    // Hands the identity to the SDK dispatcher (SDKMgr).
    static void SetGuestFid(const std::string& fid);
    // Sends a tracking event of the guest identity step.
    static void SendTrackingEvent(const std::string& name);
};

}  // namespace Downloader
