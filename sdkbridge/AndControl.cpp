#include "sdkbridge/AndControl.h"

#include <charconv>
#include <limits>
#include <utility>

#include "engine/core/Json.h"
#include "engine/core/Threads.h"
#include "engine/java/JavaError.h"
#include "engine/java/JavaPlayer.h"
#include "engine/java/JavaRunnable.h"
#include "engine/runtime/Runtime.h"

namespace Platform::And {
namespace {

// Asks the runtime's chosen platform, not the system the program was built for, so a desktop run
// with --platform android also answers true. Callers test it before they ask for the activity; a
// run on another platform therefore needs neither a Java VM nor an activity.
bool IsAndroid() {
    return Engine::Runtime::Current().platform().platform() == Engine::RuntimePlatform::Android;
}

// A new reference to Player.currentActivity; a null field is an error, since every call of the
// table needs the activity.
Engine::JavaObject LookUpActivity() {
    Engine::JavaObject activity = Engine::JavaPlayer::CurrentActivity();
    // The throw comes before AndJavaObj can assign its cache, so the cache stays null and the next
    // operation looks again; it succeeds once the activity has been set.
    if (activity.IsNull())
        throw Engine::JavaError(
            "the Android call table has no activity: org.hotboot.engine.Player.currentActivity is "
            "null (the app's activity sets it when it starts; on the desktop, run with "
            "--platform android)");
    return activity;
}

// A decoded message: the JSON object an operation reads its members from.
class Message {
public:
    // Parsing happens here, so malformed text throws as soon as a Message is made. Any well-formed
    // JSON is accepted at this point; whether it is an object is tested only when a member is
    // read.
    Message(std::string_view operation, const std::string& text)
        : _operation(operation), _value(Engine::Json::Parse(text)) {}

    // Lets a caller treat JSON null as "nothing to send". It has to be asked before Text or
    // Integer, which reject null like any other value that is not an object.
    bool IsNull() const { return _value.IsNull(); }

    // The member's text: its string content, or its digits when it is a JSON number.
    std::string Text(std::string_view member) const {
        if (!_value.IsObject())
            throw Engine::Json::DecodeError(std::string(_operation) + ": the message is " +
                                            std::string(Engine::Json::TypeName(_value.type())) +
                                            ", not a JSON object");
        std::optional<std::string> text = Engine::Json::MemberText(_value, member);
        if (!text)
            throw Engine::Json::DecodeError(std::string(_operation) +
                                            ": the message lacks the member \"" +
                                            std::string(member) + "\" (a string or a number)");
        return *std::move(text);
    }

    // The member's text as a decimal integer within the range of T.
    template <class T>
    T Integer(std::string_view member) const {
        // Going through Text lets 5 and "5" give the same result, and a missing member fails there
        // with its own message.
        const std::string text = Text(member);
        T value{};
        const char* end = text.data() + text.size();
        auto [stop, error] = std::from_chars(text.data(), end, value, 10);
        // from_chars stops at the first character it cannot use and still reports success, so the
        // end is compared too: "12x" yields 12 but stops at the x and is rejected. "1.5" fails the
        // same way, while 3000000000 read as int32_t fails as out of range. A leading space or
        // plus sign is not accepted either.
        if (text.empty() || error != std::errc{} || stop != end)
            throw Engine::Json::DecodeError(std::string(_operation) + ": the member \"" +
                                            std::string(member) + "\" is \"" + text +
                                            "\", not a decimal integer from " +
                                            std::to_string(std::numeric_limits<T>::min()) + " to " +
                                            std::to_string(std::numeric_limits<T>::max()));
        return value;
    }

private:
    // A view, not a copy: the name must outlive the Message. The callers pass string literals.
    std::string_view _operation;
    Engine::Json::Value _value;
};

}  // namespace

// Makes no Java call and leaves andJavaObj null, so an AndControl can be made before there is an
// activity.
AndControl::AndControl(std::string gbName, std::string cbName)
    : GBName(std::move(gbName)), CBName(std::move(cbName)), newStatusBarValue(2048) {}

AndControl::~AndControl() = default;

// The cache has no lock, which is why the thread is checked before it is read. Once filled it is
// not looked up again, so these operations keep using the first activity even if
// Player.currentActivity changes later.
const Engine::JavaObject& AndControl::AndJavaObj() {
    ENGINE_CHECK_MAIN_THREAD();
    if (andJavaObj.IsNull()) andJavaObj = LookUpActivity();
    return andJavaObj;
}

void AndControl::GetDeviceBrandByAnd() {
    if (IsAndroid()) AndCalls::Call(AndJavaObj(), AndCalls::GetDeviceBrand, GBName, CBName);
}

void AndControl::GetCutLauguageByAnd() {
    if (IsAndroid()) AndCalls::Call(AndJavaObj(), AndCalls::GetCutLauguage, GBName, CBName);
}

void AndControl::GetCutDeviceByAnd(const std::string& str) {
    if (IsAndroid()) AndCalls::Call(AndJavaObj(), AndCalls::openApiGetDeviceInfo, GBName, str);
}

void AndControl::InitSDKByAnd() {
    if (IsAndroid()) AndCalls::Call(AndJavaObj(), AndCalls::InitAnd, GBName, CBName);
}

void AndControl::LoginSDKByAnd() {
    if (IsAndroid()) AndCalls::Call(AndJavaObj(), AndCalls::LoginSdk);
}

void AndControl::LogoutSDKByAnd() {
    if (IsAndroid()) AndCalls::Call(AndJavaObj(), AndCalls::LogoutSdk);
}

void AndControl::ExitSDKByAnd() {
    if (IsAndroid()) AndCalls::Call(AndJavaObj(), AndCalls::ExitSdk);
}

// Real-name authentication and restarting the app have no Android call.
void AndControl::RealNameAuthSDKByAnd() {}
void AndControl::ReStartAppByAnd() {}

void AndControl::SetUserExtDataByAnd(const std::string& str) {
    if (IsAndroid()) AndCalls::Call(AndJavaObj(), AndCalls::SetUserExtData, str);
}

void AndControl::ShopingByAnd(const std::string& str) {
    if (IsAndroid()) AndCalls::Call(AndJavaObj(), AndCalls::ShopingSdk, str);
}

void AndControl::WVLoadURLLotteryByAnd(const std::string& str) {
    if (IsAndroid()) AndCalls::Call(AndJavaObj(), AndCalls::WV_LoadURL_Lottery, str);
}

void AndControl::WVLoadURLCenterByAnd(const std::string& str) {
    if (IsAndroid()) AndCalls::Call(AndJavaObj(), AndCalls::WV_LoadURL_Center, str);
}

void AndControl::WVLoadURLHomePageByAnd(const std::string& str) {
    if (IsAndroid()) AndCalls::Call(AndJavaObj(), AndCalls::WV_LoadURL_HomePage, str);
}

void AndControl::StartGetPermissionCalendarAndTips() {
    if (IsAndroid()) AndCalls::Call(AndJavaObj(), AndCalls::StartGetPermissionCalendar);
}

void AndControl::StartGetPermissionCalendar() {
    if (IsAndroid()) AndCalls::Call(AndJavaObj(), AndCalls::StartRequestPermissionCalendar);
}

void AndControl::DeleteCalendarEvent(const std::string& str) {
    if (IsAndroid()) AndCalls::Call(AndJavaObj(), AndCalls::DeleteCalendarEvent, str);
}

void AndControl::DeleteCalendarEventByTitle(const std::string& title) {
    if (IsAndroid()) AndCalls::Call(AndJavaObj(), AndCalls::DeleteCalendarEventByTitle, title);
}

void AndControl::AddCalendarEventByAnd(const std::string& str) {
    const Message message("AddCalendarEventByAnd", str);
    const std::string title = message.Text("title");
    const std::string des = message.Text("des");
    const auto time = message.Integer<int64_t>("time");
    const auto previousDate = message.Integer<int32_t>("previousDate");
    if (IsAndroid())
        AndCalls::Call(AndJavaObj(), AndCalls::AddCalendarEvent, title, des, time, previousDate);
}

void AndControl::InstallApkByAnd(const std::string& str) {
    if (IsAndroid()) AndCalls::Call(AndJavaObj(), AndCalls::InstallApk, str);
}

void AndControl::IsAppInstalledByAnd(const std::string& str) {
    if (IsAndroid()) AndCalls::Call(AndJavaObj(), AndCalls::IsAppInstalled, str);
}

void AndControl::StartAnotherAppByAnd(const std::string& str) {
    if (IsAndroid()) AndCalls::Call(AndJavaObj(), AndCalls::StartAnotherApp, str);
}

void AndControl::SetShowStatusBar() {
    if (IsAndroid()) setStatusBarValue();
}

// Main thread. The activity is looked up afresh (the cache stays as it is) and released when this
// returns, also when runOnUiThread throws; the runnable's function carries its own copy of the
// flag value, and is handed over to Java only once runOnUiThread has taken it.
void AndControl::setStatusBarValue() {
    const Engine::JavaObject activity = LookUpActivity();
    Engine::JavaRunnable runnable(
        [flags = newStatusBarValue] { setStatusBarValueInThread(flags); });
    AndCalls::Call(activity, AndCalls::runOnUiThread, runnable);
    runnable.KeepUntilRun();
}

// The activity's UI thread. Window, then activity, are released as the scope unwinds, also when
// a call throws; the error then reaches the runnable, which writes it to the error log.
void AndControl::setStatusBarValueInThread(int32_t flags) {
    const Engine::JavaObject activity = LookUpActivity();
    const auto window = AndCalls::Call(activity, AndCalls::getWindow);
    window.CallVoid("setFlags", flags, flags);
}

void AndControl::StartGetPermission() {
    if (IsAndroid()) AndCalls::Call(AndJavaObj(), AndCalls::StartGetPermission);
}

void AndControl::StartRequestPermission() {
    if (IsAndroid()) AndCalls::Call(AndJavaObj(), AndCalls::StartRequestPermission);
}

void AndControl::OpenToNotificationSetting() {
    if (IsAndroid()) AndCalls::Call(AndJavaObj(), AndCalls::OpenToNotificationSetting);
}

void AndControl::GetIsNotifyEnabled() {
    if (IsAndroid()) AndCalls::Call(AndJavaObj(), AndCalls::GetIsNotifyEnabled);
}

void AndControl::GetTTChannel() {
    if (IsAndroid()) AndCalls::Call(AndJavaObj(), AndCalls::GetTTChannel);
}

void AndControl::CopyTextToClipboard(const std::string& str) {
    if (IsAndroid()) AndCalls::Call(AndJavaObj(), AndCalls::CopyTextToClipboard, str);
}

void AndControl::SaveImageToGallery(const std::string& str) {
    if (IsAndroid()) AndCalls::Call(AndJavaObj(), AndCalls::SaveImageToGallery, str);
}

void AndControl::RefreshImageToGallery(const std::string& str) {
    if (IsAndroid()) AndCalls::Call(AndJavaObj(), AndCalls::RefreshImageToGallery, str);
}

void AndControl::wxInit(const std::string& appId) {
    if (IsAndroid()) AndCalls::Call(AndJavaObj(), AndCalls::WXInit, appId);
}

void AndControl::wxSendText(const std::string& msg) {
    const Message message("wxSendText", msg);
    if (message.IsNull()) return;
    const std::string text = message.Text("text");
    const auto scene = message.Integer<int32_t>("scene");
    if (IsAndroid()) AndCalls::Call(AndJavaObj(), AndCalls::WXSendText, text, scene);
}

void AndControl::wxSendUrl(const std::string& msg) {
    const Message message("wxSendUrl", msg);
    if (message.IsNull()) return;
    const std::string url = message.Text("url");
    const std::string title = message.Text("title");
    const std::string description = message.Text("description");
    const auto scene = message.Integer<int32_t>("scene");
    if (IsAndroid())
        AndCalls::Call(AndJavaObj(), AndCalls::WXSendUrl, url, title, description, scene);
}

void AndControl::wxSendImg(const std::string& msg) {
    const Message message("wxSendImg", msg);
    if (message.IsNull()) return;
    const std::string filePath = message.Text("filePath");
    const auto scene = message.Integer<int32_t>("scene");
    if (IsAndroid()) AndCalls::Call(AndJavaObj(), AndCalls::WXSendImg, filePath, scene);
}

// The message is parsed only to test it; the activity receives the text exactly as given.
void AndControl::ShareSdk(const std::string& msg) {
    const Message message("ShareSdk", msg);
    if (!message.IsNull() && IsAndroid()) AndCalls::Call(AndJavaObj(), AndCalls::ShareSdk, msg);
}

}  // namespace Platform::And
