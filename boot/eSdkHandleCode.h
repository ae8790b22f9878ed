#pragma once
// eSdkHandleCode: the request codes that SdkPFAction::OnHandleSDK carries to the platform SDK
// dispatcher, one per kind of request (login, payment, tracking record, calendar, sharing ...).
//
// The downloaded game logic passes these values across the interpreter boundary and log lines
// show them by name, so every name and value here is a fixed contract. All names carry the
// prefix CODE_ except value 33, RefreshImageToGallery, which never had it. There is no
// value 0; a value without a name is logged as its number (see EnumText.h).
#include <cstdint>

namespace Platform::And {

enum class eSdkHandleCode : int32_t {
    CODE_Init = 1,
    CODE_Login = 2,
    CODE_Logout = 3,
    CODE_Exit = 4,
    CODE_Shop = 5,
    CODE_RealNameAuth = 6,
    CODE_UserExtData = 7,
    CODE_ReStartApp = 8,
    CODE_AF = 9,
    CODE_WV_LoadURL_Center = 10,
    CODE_AddCalendarEvent = 11,
    CODE_InstallApk = 12,
    CODE_SetShowStatusBar = 13,
    CODE_IsAppInstalled = 14,
    CODE_StartAnotherApp = 15,
    CODE_WV_LoadURL_Lottery = 16,
    CODE_Start_Get_Permission = 17,
    CODE_Get_Is_NotifyEnabled = 18,
    CODE_Open_ToNotificationSetting = 19,
    CODE_DeleteCalendarEvent = 20,
    CODE_WV_LoadURL_HomePage = 21,
    CODE_Open_Url = 22,
    CODE_StartRequestPermission = 23,
    CODE_GetTTChannel = 24,
    CODE_CopyTextToClipboard = 25,
    CODE_SaveImageToGallery = 26,
    CODE_WXInit = 27,
    CODE_WXSendText = 28,
    CODE_WXSendUrl = 29,
    CODE_Start_Get_Permission_Calendar_Tips = 30,
    CODE_Start_Get_Permission_Calendar = 31,
    CODE_DeleteCalendarEventByTitle = 32,
    RefreshImageToGallery = 33,
    CODE_WXSendImg = 34,
    CODE_ShareSdk = 35,
};

}  // namespace Platform::And
