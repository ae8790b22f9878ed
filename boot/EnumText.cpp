// Names of the enumeration values for log lines. Each table is a switch over the declared
// values, so an unknown value (made with static_cast from any 32-bit number) falls through to
// nullptr and no lookup can go out of bounds; with no default label the compiler also reports
// a value that was added to an enumeration without a name here.
#include "boot/EnumText.h"

namespace Downloader {

// The returned pointer is to a string literal, so it stays valid for the whole run and no caller
// frees it. ToLogText reaches this overload through argument lookup, which is why it sits in the
// same namespace as eGameStep; moved elsewhere, the enumeration would no longer satisfy NamedEnum.
const char* NameOf(eGameStep step) {
    // The labels use the enumerators and not their numbers, so renumbering the enumeration needs
    // no change here. Renaming an enumerator breaks the build at its label, but the string beside
    // it is unchecked and has to be edited by hand.
    switch (step) {
        case eGameStep::None:
            // None is a named value like the others: ToLogText prints "None" for it, not its
            // number.
            return "None";
        case eGameStep::CopyStreamFile:
            return "CopyStreamFile";
        case eGameStep::CopyStreamFileWait:
            // The name of a step is also the beginning of its Wait step's name, so a log search
            // for "CopyStreamFile" finds the lines of both.
            return "CopyStreamFileWait";
        case eGameStep::GetServerConfig:
            return "GetServerConfig";
        case eGameStep::GetServerConfigWait:
            return "GetServerConfigWait";
        case eGameStep::CompareMd5Config:
            return "CompareMd5Config";
        case eGameStep::CompareMd5ConfigWait:
            return "CompareMd5ConfigWait";
        case eGameStep::DownLoadAssetBundle:
            return "DownLoadAssetBundle";
        case eGameStep::DownLoadAssetBundleWait:
            return "DownLoadAssetBundleWait";
        case eGameStep::LoadAssetBundle:
            return "LoadAssetBundle";
        case eGameStep::LoadAssetBundleWait:
            return "LoadAssetBundleWait";
        case eGameStep::AppDomainInital:
            // Spelled exactly as the enumerator is, because the log shows the declared spelling.
            return "AppDomainInital";
        case eGameStep::AppDomainInitalWait:
            return "AppDomainInitalWait";
        case eGameStep::GamingLoop:
            return "GamingLoop";
    }
    // Without this return, a value matching no label would run off the end of a non-void function,
    // which is undefined behaviour. ToLogText tests for the null and prints the decimal number
    // instead.
    return nullptr;
}

}  // namespace Downloader

namespace Platform::And {

// Takes the request codes; the overload below takes the callback codes, and the argument's type
// alone picks between them. A plain integer has to be cast to the right enumeration first.
const char* NameOf(eSdkHandleCode code) {
    switch (code) {
        case eSdkHandleCode::CODE_Init:
            return "CODE_Init";
        case eSdkHandleCode::CODE_Login:
            return "CODE_Login";
        case eSdkHandleCode::CODE_Logout:
            // The callback enumeration has a CODE_Logout too and gives the same text, so a log
            // line must say by itself whether it means a request or a callback.
            return "CODE_Logout";
        case eSdkHandleCode::CODE_Exit:
            return "CODE_Exit";
        case eSdkHandleCode::CODE_Shop:
            return "CODE_Shop";
        case eSdkHandleCode::CODE_RealNameAuth:
            return "CODE_RealNameAuth";
        case eSdkHandleCode::CODE_UserExtData:
            return "CODE_UserExtData";
        case eSdkHandleCode::CODE_ReStartApp:
            return "CODE_ReStartApp";
        case eSdkHandleCode::CODE_AF:
            return "CODE_AF";
        case eSdkHandleCode::CODE_WV_LoadURL_Center:
            return "CODE_WV_LoadURL_Center";
        case eSdkHandleCode::CODE_AddCalendarEvent:
            return "CODE_AddCalendarEvent";
        case eSdkHandleCode::CODE_InstallApk:
            return "CODE_InstallApk";
        case eSdkHandleCode::CODE_SetShowStatusBar:
            return "CODE_SetShowStatusBar";
        case eSdkHandleCode::CODE_IsAppInstalled:
            return "CODE_IsAppInstalled";
        case eSdkHandleCode::CODE_StartAnotherApp:
            return "CODE_StartAnotherApp";
        case eSdkHandleCode::CODE_WV_LoadURL_Lottery:
            return "CODE_WV_LoadURL_Lottery";
        case eSdkHandleCode::CODE_Start_Get_Permission:
            // This text also begins the two calendar permission names further down, so a search
            // for it matches all three codes.
            return "CODE_Start_Get_Permission";
        case eSdkHandleCode::CODE_Get_Is_NotifyEnabled:
            return "CODE_Get_Is_NotifyEnabled";
        case eSdkHandleCode::CODE_Open_ToNotificationSetting:
            return "CODE_Open_ToNotificationSetting";
        case eSdkHandleCode::CODE_DeleteCalendarEvent:
            return "CODE_DeleteCalendarEvent";
        case eSdkHandleCode::CODE_WV_LoadURL_HomePage:
            return "CODE_WV_LoadURL_HomePage";
        case eSdkHandleCode::CODE_Open_Url:
            return "CODE_Open_Url";
        case eSdkHandleCode::CODE_StartRequestPermission:
            return "CODE_StartRequestPermission";
        case eSdkHandleCode::CODE_GetTTChannel:
            return "CODE_GetTTChannel";
        case eSdkHandleCode::CODE_CopyTextToClipboard:
            return "CODE_CopyTextToClipboard";
        case eSdkHandleCode::CODE_SaveImageToGallery:
            return "CODE_SaveImageToGallery";
        case eSdkHandleCode::CODE_WXInit:
            return "CODE_WXInit";
        case eSdkHandleCode::CODE_WXSendText:
            return "CODE_WXSendText";
        case eSdkHandleCode::CODE_WXSendUrl:
            return "CODE_WXSendUrl";
        case eSdkHandleCode::CODE_Start_Get_Permission_Calendar_Tips:
            return "CODE_Start_Get_Permission_Calendar_Tips";
        case eSdkHandleCode::CODE_Start_Get_Permission_Calendar:
            return "CODE_Start_Get_Permission_Calendar";
        case eSdkHandleCode::CODE_DeleteCalendarEventByTitle:
            return "CODE_DeleteCalendarEventByTitle";
        case eSdkHandleCode::RefreshImageToGallery:
            // The enumerator has no CODE_ prefix, so the text has none either; a log filter on
            // "CODE_" misses this request.
            return "RefreshImageToGallery";
        case eSdkHandleCode::CODE_WXSendImg:
            return "CODE_WXSendImg";
        case eSdkHandleCode::CODE_ShareSdk:
            return "CODE_ShareSdk";
    }
    // For example, 36 matches no label, so the result is null and ToLogText goes on to
    // std::to_string, giving "36".
    return nullptr;
}

// Same contract as the request overload: a literal the caller must not free, or null for a value
// without a name.
const char* NameOf(eSdkCBCode code) {
    switch (code) {
        case eSdkCBCode::CODE_DeviceBrand:
            return "CODE_DeviceBrand";
        case eSdkCBCode::CODE_Lauguage:
            // Keeps the enumerator's own spelling, so search the log for this form.
            return "CODE_Lauguage";
        case eSdkCBCode::CODE_Init_Win:
            return "CODE_Init_Win";
        case eSdkCBCode::CODE_Init_Failed:
            return "CODE_Init_Failed";
        case eSdkCBCode::CODE_Login_Win:
            return "CODE_Login_Win";
        case eSdkCBCode::CODE_Login_Failed:
            return "CODE_Login_Failed";
        case eSdkCBCode::CODE_Logout:
            return "CODE_Logout";
        case eSdkCBCode::CODE_Shop_Win:
            return "CODE_Shop_Win";
        case eSdkCBCode::CODE_Shop_Failed:
            return "CODE_Shop_Failed";
        case eSdkCBCode::CODE_JS_CB:
            return "CODE_JS_CB";
        case eSdkCBCode::CODE_Calendar_Permissions:
            return "CODE_Calendar_Permissions";
        case eSdkCBCode::CODE_IS_IN_App_Installed:
            return "CODE_IS_IN_App_Installed";
        case eSdkCBCode::CODE_Download_Permissions:
            return "CODE_Download_Permissions";
        case eSdkCBCode::CODE_Install_Apk_END:
            return "CODE_Install_Apk_END";
        case eSdkCBCode::CODE_IS_Notify_Enabled:
            return "CODE_IS_Notify_Enabled";
        case eSdkCBCode::CODE_ADD_CalendarEvent_CB:
            return "CODE_ADD_CalendarEvent_CB";
        case eSdkCBCode::CODE_hand_add_Storage_CB:
            return "CODE_hand_add_Storage_CB";
        case eSdkCBCode::CODE_Get_TT_Channel_Id:
            return "CODE_Get_TT_Channel_Id";
    }
    // Callers other than ToLogText must check for this null before building a std::string from the
    // result.
    return nullptr;
}

}  // namespace Platform::And
