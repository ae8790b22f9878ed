// eSdkCBCode: the callback codes that the platform SDK reports back and SdkPFAction.OnSDKCallback
// carries to its subscribers, the same names and numbers as the C++ Platform::And::eSdkCBCode,
// spellings CODE_Lauguage and CODE_hand_add_Storage_CB included; there is no 0.
namespace Platform.And
{
    public enum eSdkCBCode
    {
        CODE_DeviceBrand = 1,
        CODE_Lauguage = 2,
        CODE_Init_Win = 3,
        CODE_Init_Failed = 4,
        CODE_Login_Win = 5,
        CODE_Login_Failed = 6,
        CODE_Logout = 7,
        CODE_Shop_Win = 8,
        CODE_Shop_Failed = 9,
        CODE_JS_CB = 10,
        CODE_Calendar_Permissions = 11,
        CODE_IS_IN_App_Installed = 12,
        CODE_Download_Permissions = 13,
        CODE_Install_Apk_END = 14,
        CODE_IS_Notify_Enabled = 15,
        CODE_ADD_CalendarEvent_CB = 16,
        CODE_hand_add_Storage_CB = 17,
        CODE_Get_TT_Channel_Id = 18,
    }
}
