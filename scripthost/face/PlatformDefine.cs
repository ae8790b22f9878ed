// PlatformDefine: the constants shared by the boot layer, the platform SDK bridge and this logic,
// every one of the C++ Platform::And::PlatformDefine with the same name and value: the log-line
// prefix TAG_AND, the keys of a tracking record, the tracking event names and numbers, the result
// words of the SDK side and the values of a record's ACTION member.
//
//   Debug.Log(PlatformDefine.TAG_AND + "Version: " + Define.VersionUpdateAnd);
namespace Platform.And
{
    public static class PlatformDefine
    {
        // "Qelvan_SDK", one blank and the full-width colon U+FF1A, nothing after it.
        public const string TAG_AND = "Qelvan_SDK \uFF1A";

        // Keys of a tracking record. ROLE_LEVEL and VIP are optional members.
        public const string ACTION = "ACTION";
        public const string ROLE_LEVEL = "ROLE_LEVEL";
        public const string VIP = "VIP";
        public const string PHYLUM = "PHYLUM";
        public const string EXTEND_ACTION = "EXTEND_ACTION";

        // Tracking event names (EXTEND_ACTION) and numbers (PHYLUM).
        public const string uncompress = "uncompress";
        public const string uncompress_result = "uncompress_result";
        public const string hotupdate = "hotupdate";
        public const string hotupdate_num = "101";
        public const string hotupdate_result = "hotupdate_result";
        public const string hotupdate_result_num = "102";
        public const string game_init = "game_init";
        public const string game_init_num = "103";
        public const string game_init_result = "game_init_result";
        public const string game_init_result_num = "104";
        public const string loading_bg_click = "loading_bg_click";
        public const string loading_bg_click_num = "105";

        // Result words of the SDK side.
        public const string ClassField_OK = "ok";
        public const string ClassField_Fail = "fail";
        public const string ClassField_Pass = "pass";

        // Values of the ACTION member of a tracking record.
        public const string ACTION_CREATE_ROLE = "1";
        public const string ACTION_ENTER_SERVER = "2";
        public const string ACTION_LEVEL_UP = "3";
        public const string ACTION_CUSTOMER = "4";
    }
}
