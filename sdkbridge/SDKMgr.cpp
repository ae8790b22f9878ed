#include "sdkbridge/SDKMgr.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <limits>
#include <utility>
#include <variant>

#include "boot/Define.h"
#include "boot/EnumText.h"
#include "boot/PlatformDefine.h"
#include "boot/SdkPFAction.h"
#include "engine/core/Json.h"
#include "engine/core/Log.h"
#include "engine/core/Threads.h"
#include "engine/java/JavaError.h"
#include "engine/runtime/Runtime.h"
#include "engine/scene/GameObject.h"
#include "engine/scene/Scene.h"
#include "sdkbridge/AccessTokenMask.h"
#include "sdkbridge/AndControl.h"
#include "sdkbridge/UserExtData.h"

using Downloader::eGameStep;
using Downloader::ToLogText;
using Engine::Json::DecodeError;
using Engine::Json::Value;
using Platform::And::eSdkCBCode;
using Platform::And::eSdkHandleCode;
using Platform::And::PlatformDefine;
using Platform::And::SdkLoginInfo;
using Platform::And::SdkPFAction;

namespace {

// The log lines' fixed texts, spelled as UTF-8 bytes like TAG_AND, so that they do not depend on
// the compiler's character set options.
const std::string VersionLabel = "Define.VersionUpdateAnd\xEF\xBC\x9A";  // "…：" (U+FF1A)
const std::string OnJavaCBLabel =
    "  \xE5\x9B\x9E\xE8\xB0\x83 OnJavaCB str: ";  // "  回调 OnJavaCB str: "
const std::string DeviceCBLabel =
    "  \xE5\x9B\x9E\xE8\xB0\x83 DeviceCB  str: ";             // "  回调 DeviceCB  str: "
const std::string CallLabel = "  \xE8\xB0\x83\xE7\x94\xA8 ";  // "  调用 "
// " : 获取扩展信息的其他数据:  "
const std::string OtherDataLabel =
    " : \xE8\x8E\xB7\xE5\x8F\x96\xE6\x89\xA9\xE5\xB1\x95\xE4\xBF\xA1\xE6\x81\xAF\xE7\x9A\x84\xE5"
    "\x85\xB6\xE4\xBB\x96\xE6\x95\xB0\xE6\x8D\xAE:  ";

constexpr const char* EnvelopeShape = R"({"code":INTEGER,"msg":"TEXT"})";

// Looks at how the number is spelled, not at its value: "12" and "-5" pass, while "12.0" and "1e2"
// are refused although they are whole numbers. It expects the text of a JSON number and does not
// check for other characters.
bool PlainInteger(std::string_view text) {
    return text.find_first_of(".eE") == std::string_view::npos;
}

// A callback envelope as decoded, before anything is acted on.
struct Envelope {
    int32_t code = 0;
    std::string msg;
};
struct Dropped {};  // an empty text, or a JSON null: stop without a word
struct NullMsg {};  // msg is JSON null: reported by its own line
struct Failed {
    std::string reason;
};
using Decoded = std::variant<Dropped, NullMsg, Failed, Envelope>;

// Runs its checks in a fixed order, and the first that fails decides the outcome. The code is
// checked before msg, so a bad code together with a null msg gives Failed, not NullMsg. Members
// other than code and msg are not looked at.
Decoded DecodeEnvelope(const std::string& str) {
    if (str.empty()) return Dropped{};
    Value root;
    try {
        root = Engine::Json::Parse(str);
    } catch (const DecodeError& error) {
        return Failed{error.what()};
    }
    if (root.IsNull()) return Dropped{};
    if (!root.IsObject())
        return Failed{"it is " + std::string(Engine::Json::TypeName(root.type())) +
                      ", not an object"};

    const Value* code = root.Find("code");
    if (!code) return Failed{"it has no code member"};
    if (!code->IsNumber())
        return Failed{"its code is " + std::string(Engine::Json::TypeName(code->type())) +
                      ", not a JSON integer"};
    const std::string& codeText = code->NumberText();
    if (!PlainInteger(codeText))
        return Failed{"its code " + codeText + " is not written as an integer"};
    // Parsed into 64 bits so that a value just past the 32-bit range can still be compared:
    // 2147483648 parses and then fails the upper limit. A number too long even for 64 bits fails
    // through the error code instead, and the end check refuses text that was only partly read.
    int64_t value = 0;
    const auto [end, error] =
        std::from_chars(codeText.data(), codeText.data() + codeText.size(), value);
    if (error != std::errc() || end != codeText.data() + codeText.size() ||
        value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max())
        return Failed{"its code " + codeText + " is outside the 32-bit range"};

    const Value* msg = root.Find("msg");
    if (!msg) return Failed{"it has no msg member"};
    if (msg->IsNull()) return NullMsg{};
    if (msg->IsString()) return Envelope{static_cast<int32_t>(value), msg->AsString()};
    // An integer msg is accepted as its own digits, so {"code":5,"msg":1} yields the text "1",
    // just as "msg":"1" would. The permission callbacks, which compare with "1", therefore work
    // with either spelling. A msg of 1.5 falls through to the failure below.
    if (msg->IsNumber() && PlainInteger(msg->NumberText()))
        return Envelope{static_cast<int32_t>(value), msg->NumberText()};
    return Failed{"its msg is " + std::string(Engine::Json::TypeName(msg->type())) +
                  ", not a string"};
}

// The match is exact: "1" is true, while "01", "true", a padded " 1" and the empty text are all
// false.
bool IsOneAndNotEmpty(const std::string& msg) { return !msg.empty() && msg == "1"; }

}  // namespace

SDKMgr::SDKMgr() {
    ExposeMessage("OnJavaCB", [this](const std::string& str) { OnJavaCB(str); });
    ExposeMessage("DeviceCB", [this](const std::string& str) { DeviceCB(str); });
}

SDKMgr::SDKMgr(Downloader::StageDone sdkInitialised) : SDKMgr() {
    if (sdkInitialised) _sdkInitialised = std::move(sdkInitialised);
}

// Defined here and not in the header because the header only forward-declares AndControl, and the
// unique_ptr member needs the complete type to destroy it.
SDKMgr::~SDKMgr() = default;

SDKMgr* SDKMgr::Instance() { return instance.Get(); }

// The order of steps matters: the call table must exist before the first request, since Dispatch
// dereferences it. SDKMgr's own requests call OnHandleSDK directly, so CODE_Init can go out before
// the subscription is made.
void SDKMgr::Awake() {
    ENGINE_CHECK_MAIN_THREAD();
    Info(PlatformDefine::TAG_AND + VersionLabel + Downloader::Define::VersionUpdateAnd);
    instance = Engine::Handle<SDKMgr>(this);
    gameObject().scene().DontDestroyOnLoad(&gameObject());
    // A table that already exists is kept, so running this again would not replace it.
    if (!_andControl)
        _andControl = std::make_unique<Platform::And::AndControl>(gameObject().name(), "OnJavaCB");
    RequestOwn(eSdkHandleCode::CODE_Init);
    _onHandleSDK = SdkPFAction::OnHandleSDK.Subscribe(this, &SDKMgr::OnHandleSDK);
    RequestOwn(eSdkHandleCode::CODE_Get_Is_NotifyEnabled);
}

bool SDKMgr::OnAndroid() const {
    return Engine::Runtime::Current().platform().platform() == Engine::RuntimePlatform::Android;
}

// Masks with the tokens known at the moment of the call, so a token has to be added to
// _accessTokens before the first line that could contain it is written.
std::string SDKMgr::Masked(std::string_view line) const {
    return Platform::And::MaskAccessTokens(line, _accessTokens);
}

void SDKMgr::Info(std::string_view line) const { Engine::Log::Info(Masked(line)); }
void SDKMgr::Error(std::string_view line) const { Engine::Log::Error(Masked(line)); }

// The stored value counts as set even when id is empty, so after this call GetGuestFid holds a
// string, possibly "", and no longer null.
void SDKMgr::SetGuestFid(const std::string& id) {
    ENGINE_CHECK_MAIN_THREAD();
    guestFid = id;
    Info(PlatformDefine::TAG_AND + "guestFid:" + id);
}

// The request is logged before the platform test, so it leaves a line off Android too. Every
// exception Dispatch lets out leaves here as a RequestError whose text is already masked. The
// handlers run from the specific types to the general one, so that each failure gets its own
// wording.
void SDKMgr::OnHandleSDK(eSdkHandleCode code, const std::string& msg) {
    ENGINE_CHECK_MAIN_THREAD();
    Info(PlatformDefine::TAG_AND + " code :" + ToLogText(code) + "  , msg: " + msg);
    if (!OnAndroid()) return;
    const std::string request = PlatformDefine::TAG_AND + "the request " + ToLogText(code);
    try {
        Dispatch(code, msg);
    } catch (const Engine::JavaError& error) {
        throw RequestError(Masked(request + " failed in the Android activity: " + error.what() +
                                  "; it is dropped, not retried, and the app goes on"));
    } catch (const DecodeError& error) {
        throw RequestError(Masked(request + " has a message it cannot use: " + error.what() +
                                  "; it is dropped and nothing is sent to the Android side"));
    } catch (const std::exception& error) {
        throw RequestError(Masked(request + " failed: " + error.what() + "; it is dropped"));
    }
}

// Calls the handler directly instead of raising the event, so no subscription is needed and other
// subscribers do not see these requests. Swallowing the exception is what lets Awake and the
// CODE_Init_Win sequence carry on to their next step.
void SDKMgr::RequestOwn(eSdkHandleCode code) {
    try {
        OnHandleSDK(code, "");
    } catch (const std::exception& error) {
        Error(error.what());
    }
}

void SDKMgr::Dispatch(eSdkHandleCode code, const std::string& msg) {
    auto& call = *_andControl;
    switch (code) {
        // The codes that go straight to one operation (sdkbridge/SdkRoutes.def).
#define SDK_ROUTE_Message(operation) call.operation(msg)
#define SDK_ROUTE_None(operation) call.operation()
#define SDK_ROUTE(code, operation, message) \
    case eSdkHandleCode::code:              \
        return SDK_ROUTE_##message(operation);
#include "sdkbridge/SdkRoutes.def"
#undef SDK_ROUTE
#undef SDK_ROUTE_None
#undef SDK_ROUTE_Message
        // The codes with rules of their own.
        case eSdkHandleCode::CODE_Login:
            if (IsInitSdk) call.LoginSDKByAnd();
            return;
        case eSdkHandleCode::CODE_UserExtData:
        case eSdkHandleCode::CODE_AF:
            if (std::string result = GetUserExtData(msg); !result.empty()) {
                Info(PlatformDefine::TAG_AND + " -------------------userExtData " + result);
                call.SetUserExtDataByAnd(result);
            }
            return;
        case eSdkHandleCode::CODE_Open_Url:
            if (!msg.empty())
                Engine::Runtime::Current().platform().OpenURL(msg, Engine::UrlKind::Link);
            return;
    }
    // Any other value: the log line was all.
}

std::string SDKMgr::GetUserExtData(const std::string& msg) {
    Info(PlatformDefine::TAG_AND + "SDKMgr" + ".GetUserExtData.msg:" + msg);
    if (msg.empty()) return {};
    // The login is passed as a pointer because its absence matters: before any login or logout it
    // is null and the record gets default role values, while after a logout it points to a record
    // of null fields, which are written as JSON nulls.
    std::string result = Platform::And::UserExtDataOf(msg, GetSkdLoginInfo());
    Info(PlatformDefine::TAG_AND + OtherDataLabel + result);
    return result;
}

void SDKMgr::OnJavaCB(const std::string& str) {
    ENGINE_CHECK_MAIN_THREAD();
    // Decoded before the line is written, so that a login record's token is known to the mask
    // even where the envelope spells it in a way the key rule does not catch.
    Decoded decoded = DecodeEnvelope(str);
    // Filled only for CODE_Login_Win. It travels beside the envelope so that the record is decoded
    // once, here, and then moved into the state by ApplyCallback.
    std::optional<SdkLoginInfo> login;
    if (auto* envelope = std::get_if<Envelope>(&decoded);
        envelope && envelope->code == static_cast<int32_t>(eSdkCBCode::CODE_Login_Win)) {
        try {
            login = Engine::Json::ReadRecord<SdkLoginInfo>(envelope->msg);
            // A token is stored once, so repeated logins with the same token do not grow the list,
            // and an empty one is skipped. Tokens are not removed at logout, so a late message
            // that still carries an old one is masked as well.
            if (login->accessToken && !login->accessToken->empty() &&
                std::find(_accessTokens.begin(), _accessTokens.end(), *login->accessToken) ==
                    _accessTokens.end())
                _accessTokens.push_back(*login->accessToken);
        } catch (const DecodeError& error) {
            // This assignment destroys the Envelope that the pointer `envelope` refers to, so the
            // pointer must not be used after it. `login` is still empty, because ReadRecord threw
            // before the value was assigned.
            decoded = Failed{std::string("its CODE_Login_Win message is not a login record (") +
                             error.what() +
                             "); the Android side sends the record's JSON text as a string, and "
                             "the login state stays as it was"};
        }
    }

    // Written before the outcome is examined, so dropped and failed callbacks also leave their raw
    // text, masked, in the log.
    Info(PlatformDefine::TAG_AND + OnJavaCBLabel + str);
    if (std::holds_alternative<Dropped>(decoded)) return;
    if (std::holds_alternative<NullMsg>(decoded)) {
        Info(PlatformDefine::TAG_AND + " error OnJavaCB:date[msg] = null ");
        return;
    }
    if (const auto* failed = std::get_if<Failed>(&decoded)) {
        Error(PlatformDefine::TAG_AND +
              "OnJavaCB: a callback is dropped, nothing changes and "
              "nothing is forwarded: " +
              failed->reason + "; the Android side sends " + EnvelopeShape);
        return;
    }
    // This get cannot throw: the other three alternatives have each returned above.
    auto& envelope = std::get<Envelope>(decoded);
    const auto code = static_cast<eSdkCBCode>(envelope.code);
    // The state changes before the callback is forwarded, so a listener that reacts to
    // CODE_Login_Win already finds GetIsSdkLogin() true and the new record in place. `login` is
    // moved from here and must not be read afterwards.
    ApplyCallback(code, envelope.msg, std::move(login));
    if (SdkPFAction::OnSDKCallback.HasSubscribers())
        SdkPFAction::OnSDKCallback.Raise(code, envelope.msg);
}

void SDKMgr::ApplyCallback(eSdkCBCode code, const std::string& msg,
                           std::optional<SdkLoginInfo> login) {
    switch (code) {
        case eSdkCBCode::CODE_Init_Win:
            if (!IsInitSdk) {
                RequestOwn(eSdkHandleCode::CODE_GetTTChannel);
                IsInitSdk = true;
                _sdkInitialised(Downloader::eStageOutcome::Done);
                RequestOwn(eSdkHandleCode::CODE_Login);
            }
            return;
        case eSdkCBCode::CODE_Login_Win:
            _loginInfo = std::move(login);
            isSdkLogin = true;
            return;
        case eSdkCBCode::CODE_Logout:
            _loginInfo = SdkLoginInfo{};
            isSdkLogin = false;
            return;
        case eSdkCBCode::CODE_Calendar_Permissions:
            isHaveCalendar = IsOneAndNotEmpty(msg);
            return;
        case eSdkCBCode::CODE_Download_Permissions:
            isHavePermissions = IsOneAndNotEmpty(msg);
            return;
        case eSdkCBCode::CODE_IS_Notify_Enabled:
            isHaveNotifyEnabled = !msg.empty() && msg == "YES";
            return;
        case eSdkCBCode::CODE_hand_add_Storage_CB:
            isHavePermissions = true;
            return;
        case eSdkCBCode::CODE_Get_TT_Channel_Id:
            ttChannelId = msg;
            return;
        case eSdkCBCode::CODE_Lauguage:
            // Kept for the loading screen, which speaks the player's language.
            deviceLanguage = msg;
            return;
        case eSdkCBCode::CODE_DeviceBrand:
        case eSdkCBCode::CODE_Init_Failed:
        case eSdkCBCode::CODE_Login_Failed:
        case eSdkCBCode::CODE_Shop_Win:
        case eSdkCBCode::CODE_Shop_Failed:
        case eSdkCBCode::CODE_JS_CB:
        case eSdkCBCode::CODE_IS_IN_App_Installed:
        case eSdkCBCode::CODE_Install_Apk_END:
        case eSdkCBCode::CODE_ADD_CalendarEvent_CB:
            return;  // forwarded only
    }
    // A code without a name: forwarded unchanged as well.
}

// The answer is JSON inside JSON: jsonString is a string whose text is itself an object, so it is
// parsed twice. An empty text or an inner null ends quietly, while any other mismatch is reported
// and dropped.
void SDKMgr::DeviceCB(const std::string& str) {
    ENGINE_CHECK_MAIN_THREAD();
    Info(PlatformDefine::TAG_AND + DeviceCBLabel + str);
    if (str.empty()) return;
    std::string udid;
    std::string clientVersion;
    try {
        const Value outer = Engine::Json::Parse(str);
        const Value* jsonString = outer.IsObject() ? outer.Find("jsonString") : nullptr;
        if (!jsonString || !jsonString->IsString())
            throw DecodeError("it has no jsonString member that is a string");
        const Value inner = Engine::Json::Parse(jsonString->AsString());
        if (inner.IsNull()) return;
        // Throws on a missing member so that both reads share the one catch block below and its
        // error line.
        auto member = [&inner](const char* name) {
            auto text = Engine::Json::MemberText(inner, name);
            if (!text)
                throw DecodeError(std::string("its jsonString has no ") + name +
                                  " member that is a string");
            return *std::move(text);
        };
        udid = member("udid");
        clientVersion = member("clientVersion");
    } catch (const DecodeError& error) {
        Error(
            PlatformDefine::TAG_AND +
            "DeviceCB: a device-info answer is dropped, udid and clientVersion stay as they "
            "were: " +
            error.what() +
            R"(; the Android side sends {"jsonString":"{\"udid\":\"...\",\"clientVersion\":\"...\"}"})");
        return;
    }
    // Assigned only after both members were read, so the two values change together: an answer
    // with a udid but no clientVersion changes neither.
    deviceUdid = std::move(udid);
    deviceClientVersion = std::move(clientVersion);
}

// Goes to the call table directly, without OnHandleSDK, so a failure is neither logged here nor
// wrapped as a RequestError. On Android, Awake must have run first, since it creates the table.
void SDKMgr::GetDeviceBrand() {
    ENGINE_CHECK_MAIN_THREAD();
    Info(PlatformDefine::TAG_AND + CallLabel + "GetDeviceBrand");
    if (OnAndroid()) _andControl->GetDeviceBrandByAnd();
}

void SDKMgr::GetCutLauguage() {
    ENGINE_CHECK_MAIN_THREAD();
    Info(PlatformDefine::TAG_AND + CallLabel + "GetCutLauguage");
    if (OnAndroid()) _andControl->GetCutLauguageByAnd();
}

void SDKMgr::GetCutDevice() {
    ENGINE_CHECK_MAIN_THREAD();
    Info(PlatformDefine::TAG_AND + CallLabel + "GetCutDevice");
    // Names its own callback method, because this answer has a different shape from the envelope
    // OnJavaCB expects.
    if (OnAndroid()) _andControl->GetCutDeviceByAnd("DeviceCB");
}
