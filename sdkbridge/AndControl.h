#pragma once
// AndControl: the boundary to the Android side of the platform SDK (the app's activity, in
// Java). One public instance method of the current activity per operation, called through its
// row of sdkbridge/AndCalls.def with the row's argument list: strings as java.lang.String, 64-bit
// integers as long, 32-bit integers as int. The answers come back as text messages that the
// activity sends through the player class's sendMessage to the scene object `GBName`, method
// `CBName` (SDKMgr's OnJavaCB and DeviceCB).
//
// Off Android every operation returns without effect; the operations that decode their message
// (AddCalendarEventByAnd, wxSendText, wxSendUrl, wxSendImg, ShareSdk) decode it first on every
// platform, so a malformed message fails everywhere. Failures are thrown: Engine::JavaError when
// the activity cannot be obtained, has no such method with that parameter list, or the method
// throws; Engine::Json::DecodeError when a decoded message is malformed, lacks a member or has an
// integer member that is not a decimal integer in range. Nothing is retried and no state changes
// on a failure.
//
// SDKMgr owns the only instance for the life of the app. Main thread only, except the second
// half of the status-bar change, which runs on the activity's UI thread and touches only the
// Java objects it obtains itself.
//
//   Platform::And::AndControl control("SDKMgr", "OnJavaCB");
//   control.InitSDKByAnd();                     // activity.InitAnd("SDKMgr", "OnJavaCB")
#include <cstdint>
#include <string>

#include "engine/java/JavaObject.h"
#include "sdkbridge/AndCalls.h"

namespace Platform::And {

class AndControl {
public:
    AndControl(std::string gbName, std::string cbName);
    ~AndControl();
    AndControl(const AndControl&) = delete;
    AndControl& operator=(const AndControl&) = delete;

    // Device queries: answered to GBName/CBName (CODE_DeviceBrand, CODE_Lauguage), and the
    // device-info answer to the method named `str` of GBName.
    void GetDeviceBrandByAnd();
    void GetCutLauguageByAnd();
    void GetCutDeviceByAnd(const std::string& str);

    void InitSDKByAnd();
    void LoginSDKByAnd();
    void LogoutSDKByAnd();
    void ExitSDKByAnd();
    void RealNameAuthSDKByAnd();  // no call on any platform
    void SetUserExtDataByAnd(const std::string& str);
    void ShopingByAnd(const std::string& str);
    void ReStartAppByAnd();  // no call on any platform
    void WVLoadURLLotteryByAnd(const std::string& str);
    void WVLoadURLCenterByAnd(const std::string& str);
    void WVLoadURLHomePageByAnd(const std::string& str);
    // "StartGetPermissionCalendar" and "StartRequestPermissionCalendar" respectively.
    void StartGetPermissionCalendarAndTips();
    void StartGetPermissionCalendar();
    void DeleteCalendarEvent(const std::string& str);
    void DeleteCalendarEventByTitle(const std::string& title);
    // {"title", "des", "time" (64-bit), "previousDate" (32-bit)} → AddCalendarEvent(String,
    // String, long, int). An integer member may be a JSON integer or a string of its digits.
    void AddCalendarEventByAnd(const std::string& str);
    void InstallApkByAnd(const std::string& str);
    void IsAppInstalledByAnd(const std::string& str);
    void StartAnotherAppByAnd(const std::string& str);
    // runOnUiThread(runnable); on the UI thread getWindow().setFlags(2048, 2048).
    void SetShowStatusBar();
    void StartGetPermission();
    void StartRequestPermission();
    void OpenToNotificationSetting();
    void GetIsNotifyEnabled();
    void GetTTChannel();
    void CopyTextToClipboard(const std::string& str);
    void SaveImageToGallery(const std::string& str);
    void RefreshImageToGallery(const std::string& str);
    void wxInit(const std::string& appId);
    // {"text", "scene"} → WXSendText(String, int); JSON null: no call.
    void wxSendText(const std::string& msg);
    // {"url", "title", "description", "scene"} → WXSendUrl(String, String, String, int).
    void wxSendUrl(const std::string& msg);
    // {"filePath", "scene"} → WXSendImg(String, int).
    void wxSendImg(const std::string& msg);
    // The exact text, when it parses to something other than JSON null.
    void ShareSdk(const std::string& msg);

    // The cached activity, for tests: null until the first operation that needed it.
    const Engine::JavaObject& cachedActivity() const { return andJavaObj; }

private:
    // The current activity, looked up once and cached (Player.currentActivity).
    const Engine::JavaObject& AndJavaObj();
    void setStatusBarValue();
    // On the UI thread, from the runnable that setStatusBarValue hands over. Static, with the
    // flag value copied into the runnable: Java may run it after this AndControl has ended.
    static void setStatusBarValueInThread(int32_t flags);

    std::string GBName;
    std::string CBName;
    Engine::JavaObject andJavaObj;
    int32_t newStatusBarValue;
};

}  // namespace Platform::And
