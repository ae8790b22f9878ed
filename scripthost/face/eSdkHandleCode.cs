// eSdkHandleCode: the request codes that SdkPFAction.OnHandleSDK carries to the platform SDK
// dispatcher, the same names and numbers as the C++ Platform::And::eSdkHandleCode. All names
// carry the prefix CODE_ except 33, RefreshImageToGallery, which never had it; there is no 0.
namespace Platform.And
{
    public enum eSdkHandleCode
    {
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
    }
}
