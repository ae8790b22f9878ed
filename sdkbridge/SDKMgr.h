#pragma once
// SDKMgr: the one component through which the app talks to the Android platform SDK. It sits on a
// scene object of the first scene (named "SDKMgr" by the app) and works both ways:
//
// - Requests. Whoever wants something of the SDK raises SdkPFAction::OnHandleSDK with a request
//   code and a message; SDKMgr is its subscriber. Every request is logged
//   (TAG_AND + " code :" + code + "  , msg: " + msg); on Android it then becomes one operation of
//   the call table (AndControl): CODE_Login only once the SDK reported its start, CODE_Open_Url
//   through the platform's URL handler as a link of the game (Engine::UrlKind::Link: web, mail,
//   phone, text message and store links, refused with one error line otherwise), tracking
//   records (CODE_UserExtData, CODE_AF) rewritten into user-ext records first (UserExtData.h).
//   Off Android the log line is all.
// - Callbacks. The Android side answers with text messages to this object's methods OnJavaCB
//   (the envelope {"code":INTEGER,"msg":"TEXT"}) and DeviceCB (the device-info answer). OnJavaCB
//   updates the login, permission, notification and channel state and the device's language
//   (for the loading screen) for the codes it knows and forwards every decoded callback to
//   SdkPFAction::OnSDKCallback, where the downloaded logic listens. The first CODE_Init_Win
//   starts the boot: it requests the channel id, reports the end of the step None to the boot
//   driver (which raises ActionMain::OnChangeGameStep with GetServerConfig at once) and requests
//   a login, in that order, before the callback is forwarded; later ones are forwarded only.
//
// Failures. A callback or device-info answer that is not what the Android side is meant to send
// (malformed JSON, a missing member, a code that is no JSON integer in 32 bits, a login record
// that does not decode) is one error line; nothing changes and nothing is forwarded. A request
// that fails on its way out (the activity's method throws, its message cannot be decoded) throws
// RequestError out of OnHandleSDK, so it reaches whoever raised the request: raised through the
// hub, that is one error line of the hub (Event.h) and the raiser goes on. A request SDKMgr makes
// itself (at creation, after the first CODE_Init_Win) that fails is one error line, and SDKMgr
// goes on with its next step, so a refused channel-id request does not keep the boot from
// starting.
//
// The access token of a login record reaches no log line: every line written here, and the text
// of every RequestError, goes through MaskAccessTokens (AccessTokenMask.h) with the tokens seen so
// far.
//
// Timing: the callbacks come through the runtime's message queue, which holds an answer that
// arrives before the first frame (the dev activity answers CODE_Init at once) until every
// component of the first scene has started (MessageQueue.h). So the first CODE_Init_Win finds
// the boot driver and the loading screen subscribed to the step it raises.
//
// Lifetime: one for the life of the app; its object survives scene loads. Instance() finds it
// while it lives (nullptr before it is created and after it is destroyed). Main thread only; the
// Android side's answers arrive through the runtime's message queue, on the main thread.
//
//   scene.CreateObject("SDKMgr")->AddComponent<SDKMgr>();   // asks the SDK to start
//   SDKMgr::Instance()->GetIsSdkLogin();
//
// Not in a namespace: the downloaded logic knows it by this name alone.
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "boot/Main.h"
#include "boot/eSdkCBCode.h"
#include "boot/eSdkHandleCode.h"
#include "engine/core/Object.h"
#include "engine/core/Subscription.h"
#include "engine/scene/Component.h"
#include "sdkbridge/SdkLoginInfo.h"

namespace Platform::And {
class AndControl;
}

class SDKMgr final : public Engine::Component {
public:
    // A request that failed on its way to the Android side. Its text names the request and what
    // failed, and holds no access token.
    class RequestError : public std::runtime_error {
    public:
        using std::runtime_error::runtime_error;
    };

    SDKMgr();
    // Reports the platform's first initialisation to `sdkInitialised` instead of the boot
    // driver's end of None (the app chooses there where the road enters).
    explicit SDKMgr(Downloader::StageDone sdkInitialised);
    ~SDKMgr() override;

    // The live dispatcher, or nullptr.
    static SDKMgr* Instance();

    // Logs the version, marks its object to survive scene loads, creates the call table for this
    // object's name and "OnJavaCB", asks the SDK to start (CODE_Init), subscribes to
    // SdkPFAction::OnHandleSDK, then asks for the notification setting (CODE_Get_Is_NotifyEnabled).
    void Awake() override;

    bool GetIsSdkLogin() const { return isSdkLogin; }
    const std::string& GetTtChannelId() const { return ttChannelId; }
    bool GetIsHaveNotifyEnabled() const { return isHaveNotifyEnabled; }
    bool GetIsHaveCalendar() const { return isHaveCalendar; }
    bool GetIsHavePermissions() const { return isHavePermissions; }
    // nullptr until the first login success; a record with every field null after a logout.
    const Platform::And::SdkLoginInfo* GetSkdLoginInfo() const {
        return _loginInfo ? &*_loginInfo : nullptr;
    }
    // The same record, for the logic, which reads and writes it in place (the tracking rewrite
    // then carries what the logic wrote).
    Platform::And::SdkLoginInfo* GetSkdLoginInfo() { return _loginInfo ? &*_loginInfo : nullptr; }
    // Null until the loading screen stores one.
    const std::optional<std::string>& GetGuestFid() const { return guestFid; }
    const std::string& GetDeviceClientVersion() const { return deviceClientVersion; }
    const std::string& GetDeviceUdid() const { return deviceUdid; }
    // The device's language as the last CODE_Lauguage answer gave it (the message, as sent);
    // "" until one arrives. The answer is forwarded to the logic all the same.
    const std::string& GetDeviceLanguage() const { return deviceLanguage; }

    // The guest identity the loading screen obtained; logged as TAG_AND + "guestFid:" + id.
    void SetGuestFid(const std::string& id);

    // The Android side's callbacks (also reachable as messages of this object's name).
    void OnJavaCB(const std::string& str);
    void DeviceCB(const std::string& str);

    // Device queries: one log line each, and on Android the call table's query, answered through
    // OnJavaCB (CODE_DeviceBrand, CODE_Lauguage) or DeviceCB. A failing call throws JavaError.
    void GetDeviceBrand();
    void GetCutLauguage();
    void GetCutDevice();

private:
    // SdkPFAction::OnHandleSDK's handler, and the dispatcher behind SDKMgr's own requests.
    void OnHandleSDK(Platform::And::eSdkHandleCode code, const std::string& msg);
    // The call table's operation for `code`, on Android.
    void Dispatch(Platform::And::eSdkHandleCode code, const std::string& msg);
    // A request of SDKMgr's own: a failure is one error line, and the caller goes on.
    void RequestOwn(Platform::And::eSdkHandleCode code);
    // The tracking rewrite with its log lines; "" for an empty message.
    std::string GetUserExtData(const std::string& msg);
    // The first CODE_Init_Win's sequence, and every callback code's effect on the state.
    void ApplyCallback(Platform::And::eSdkCBCode code, const std::string& msg,
                       std::optional<Platform::And::SdkLoginInfo> login);

    bool OnAndroid() const;
    std::string Masked(std::string_view line) const;
    void Info(std::string_view line) const;
    void Error(std::string_view line) const;

    std::unique_ptr<Platform::And::AndControl> _andControl;
    std::optional<Platform::And::SdkLoginInfo> _loginInfo;
    bool isSdkLogin = false;
    std::string ttChannelId;
    bool isHaveNotifyEnabled = false;
    bool isHaveCalendar = false;
    bool isHavePermissions = false;
    std::optional<std::string> guestFid;
    bool IsInitSdk = false;
    // Where the platform's first initialisation is reported: the boot's way out of None.
    Downloader::StageDone _sdkInitialised = Downloader::Main::DoneOf(Downloader::eGameStep::None);
    static inline Engine::Handle<SDKMgr> instance;
    std::string deviceClientVersion;
    std::string deviceUdid;
    std::string deviceLanguage;

    // The access tokens of the login records seen, kept out of every line.
    std::vector<std::string> _accessTokens;
    Engine::Subscription _onHandleSDK;
};
