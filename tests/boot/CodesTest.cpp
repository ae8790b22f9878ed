// The shared codes and constants are a contract with the downloaded logic and the SDK side:
// every name, value and log text is checked against a table written out here, so a renamed,
// renumbered or misspelled entry fails.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "boot/Define.h"
#include "boot/EnumText.h"
#include "boot/PlatformDefine.h"
#include "boot/eGameStep.h"
#include "boot/eSdkCBCode.h"
#include "boot/eSdkHandleCode.h"

namespace {

using Downloader::eGameStep;
using Downloader::ToLogText;
using Platform::And::eSdkCBCode;
using Platform::And::eSdkHandleCode;
using Platform::And::PlatformDefine;

// One row of an expected table. The enumerator is written as code, its number and name as plain
// literals, so the header is compared with something it did not produce. Renaming an enumerator
// stops the build here; renumbering it fails at run time.
template <class E>
struct NamedValue {
    E value;
    int32_t number;
    const char* name;
};

// Checks that each enumerator has its number, and that NameOf and ToLogText give its name.
template <class E>
void ExpectNamedValues(const std::vector<NamedValue<E>>& table) {
    // Expectations let the loop go on after a mismatch, so one run lists every wrong number or
    // text up to the first number that has no name.
    for (const auto& entry : table) {
        SCOPED_TRACE(entry.name);
        EXPECT_EQ(static_cast<int32_t>(entry.value), entry.number);
        // The lookup starts from the written number, not from the enumerator, so it shows which
        // name that number yields. No using declaration covers NameOf: it is found through the
        // namespace of the enumeration.
        const char* name = NameOf(static_cast<E>(entry.number));
        // A null name ends this function, so the later rows of that table go unchecked in that
        // run.
        ASSERT_NE(name, nullptr);
        EXPECT_STREQ(name, entry.name);
        EXPECT_EQ(ToLogText(entry.value), entry.name);
    }
}

// Numbers run from 0 to 13 without a gap. A step added as 14 needs a row here and a change in the
// tests below, which expect 14 to have no name.
TEST(CodesTest, EveryGameStepHasItsValueAndName) {
    // The enumeration is named in the call because a braced list gives the compiler nothing to
    // deduce it from.
    ExpectNamedValues<eGameStep>({
        {eGameStep::None, 0, "None"},
        {eGameStep::CopyStreamFile, 1, "CopyStreamFile"},
        {eGameStep::CopyStreamFileWait, 2, "CopyStreamFileWait"},
        {eGameStep::GetServerConfig, 3, "GetServerConfig"},
        {eGameStep::GetServerConfigWait, 4, "GetServerConfigWait"},
        {eGameStep::CompareMd5Config, 5, "CompareMd5Config"},
        {eGameStep::CompareMd5ConfigWait, 6, "CompareMd5ConfigWait"},
        {eGameStep::DownLoadAssetBundle, 7, "DownLoadAssetBundle"},
        {eGameStep::DownLoadAssetBundleWait, 8, "DownLoadAssetBundleWait"},
        {eGameStep::LoadAssetBundle, 9, "LoadAssetBundle"},
        {eGameStep::LoadAssetBundleWait, 10, "LoadAssetBundleWait"},
        {eGameStep::AppDomainInital, 11, "AppDomainInital"},
        {eGameStep::AppDomainInitalWait, 12, "AppDomainInitalWait"},
        {eGameStep::GamingLoop, 13, "GamingLoop"},
    });
}

// These codes start at 1 and end at 35, so 0 and 36 are the nearest values without a name.
// Extending the enumeration means moving the upper bound in ValuesWithoutNameAreLoggedAsNumbers as
// well.
TEST(CodesTest, EverySdkHandleCodeHasItsValueAndName) {
    ExpectNamedValues<eSdkHandleCode>({
        {eSdkHandleCode::CODE_Init, 1, "CODE_Init"},
        {eSdkHandleCode::CODE_Login, 2, "CODE_Login"},
        {eSdkHandleCode::CODE_Logout, 3, "CODE_Logout"},
        {eSdkHandleCode::CODE_Exit, 4, "CODE_Exit"},
        {eSdkHandleCode::CODE_Shop, 5, "CODE_Shop"},
        {eSdkHandleCode::CODE_RealNameAuth, 6, "CODE_RealNameAuth"},
        {eSdkHandleCode::CODE_UserExtData, 7, "CODE_UserExtData"},
        {eSdkHandleCode::CODE_ReStartApp, 8, "CODE_ReStartApp"},
        {eSdkHandleCode::CODE_AF, 9, "CODE_AF"},
        {eSdkHandleCode::CODE_WV_LoadURL_Center, 10, "CODE_WV_LoadURL_Center"},
        {eSdkHandleCode::CODE_AddCalendarEvent, 11, "CODE_AddCalendarEvent"},
        {eSdkHandleCode::CODE_InstallApk, 12, "CODE_InstallApk"},
        {eSdkHandleCode::CODE_SetShowStatusBar, 13, "CODE_SetShowStatusBar"},
        {eSdkHandleCode::CODE_IsAppInstalled, 14, "CODE_IsAppInstalled"},
        {eSdkHandleCode::CODE_StartAnotherApp, 15, "CODE_StartAnotherApp"},
        {eSdkHandleCode::CODE_WV_LoadURL_Lottery, 16, "CODE_WV_LoadURL_Lottery"},
        {eSdkHandleCode::CODE_Start_Get_Permission, 17, "CODE_Start_Get_Permission"},
        {eSdkHandleCode::CODE_Get_Is_NotifyEnabled, 18, "CODE_Get_Is_NotifyEnabled"},
        {eSdkHandleCode::CODE_Open_ToNotificationSetting, 19, "CODE_Open_ToNotificationSetting"},
        {eSdkHandleCode::CODE_DeleteCalendarEvent, 20, "CODE_DeleteCalendarEvent"},
        {eSdkHandleCode::CODE_WV_LoadURL_HomePage, 21, "CODE_WV_LoadURL_HomePage"},
        {eSdkHandleCode::CODE_Open_Url, 22, "CODE_Open_Url"},
        {eSdkHandleCode::CODE_StartRequestPermission, 23, "CODE_StartRequestPermission"},
        {eSdkHandleCode::CODE_GetTTChannel, 24, "CODE_GetTTChannel"},
        {eSdkHandleCode::CODE_CopyTextToClipboard, 25, "CODE_CopyTextToClipboard"},
        {eSdkHandleCode::CODE_SaveImageToGallery, 26, "CODE_SaveImageToGallery"},
        {eSdkHandleCode::CODE_WXInit, 27, "CODE_WXInit"},
        {eSdkHandleCode::CODE_WXSendText, 28, "CODE_WXSendText"},
        {eSdkHandleCode::CODE_WXSendUrl, 29, "CODE_WXSendUrl"},
        {eSdkHandleCode::CODE_Start_Get_Permission_Calendar_Tips, 30,
         "CODE_Start_Get_Permission_Calendar_Tips"},
        {eSdkHandleCode::CODE_Start_Get_Permission_Calendar, 31,
         "CODE_Start_Get_Permission_Calendar"},
        {eSdkHandleCode::CODE_DeleteCalendarEventByTitle, 32, "CODE_DeleteCalendarEventByTitle"},
        {eSdkHandleCode::RefreshImageToGallery, 33, "RefreshImageToGallery"},
        {eSdkHandleCode::CODE_WXSendImg, 34, "CODE_WXSendImg"},
        {eSdkHandleCode::CODE_ShareSdk, 35, "CODE_ShareSdk"},
    });
}

// Callback codes are numbered independently of the handle codes: CODE_Logout is 7 here but 3 in
// eSdkHandleCode. A bare number therefore means nothing until it is known which enumeration it
// belongs to.
TEST(CodesTest, EverySdkCallbackCodeHasItsValueAndName) {
    ExpectNamedValues<eSdkCBCode>({
        {eSdkCBCode::CODE_DeviceBrand, 1, "CODE_DeviceBrand"},
        {eSdkCBCode::CODE_Lauguage, 2, "CODE_Lauguage"},
        {eSdkCBCode::CODE_Init_Win, 3, "CODE_Init_Win"},
        {eSdkCBCode::CODE_Init_Failed, 4, "CODE_Init_Failed"},
        {eSdkCBCode::CODE_Login_Win, 5, "CODE_Login_Win"},
        {eSdkCBCode::CODE_Login_Failed, 6, "CODE_Login_Failed"},
        {eSdkCBCode::CODE_Logout, 7, "CODE_Logout"},
        {eSdkCBCode::CODE_Shop_Win, 8, "CODE_Shop_Win"},
        {eSdkCBCode::CODE_Shop_Failed, 9, "CODE_Shop_Failed"},
        {eSdkCBCode::CODE_JS_CB, 10, "CODE_JS_CB"},
        {eSdkCBCode::CODE_Calendar_Permissions, 11, "CODE_Calendar_Permissions"},
        {eSdkCBCode::CODE_IS_IN_App_Installed, 12, "CODE_IS_IN_App_Installed"},
        {eSdkCBCode::CODE_Download_Permissions, 13, "CODE_Download_Permissions"},
        {eSdkCBCode::CODE_Install_Apk_END, 14, "CODE_Install_Apk_END"},
        {eSdkCBCode::CODE_IS_Notify_Enabled, 15, "CODE_IS_Notify_Enabled"},
        {eSdkCBCode::CODE_ADD_CalendarEvent_CB, 16, "CODE_ADD_CalendarEvent_CB"},
        {eSdkCBCode::CODE_hand_add_Storage_CB, 17, "CODE_hand_add_Storage_CB"},
        {eSdkCBCode::CODE_Get_TT_Channel_Id, 18, "CODE_Get_TT_Channel_Id"},
    });
}

// Casting the bare number 33 checks the text without relying on the enumerator. A rule that put
// CODE_ before each name would break this entry.
TEST(CodesTest, RefreshImageToGalleryIsLoggedWithoutPrefix) {
    EXPECT_EQ(ToLogText(static_cast<eSdkHandleCode>(33)), "RefreshImageToGallery");
}

// Values without a name print as their decimal number; extremes must not reach past a table.
TEST(CodesTest, ValuesWithoutNameAreLoggedAsNumbers) {
    struct Case {
        std::string text;
        const char* expected;
    };
    // The rows probe just outside each range: 0 and 36 for handle codes 1 to 35, 0 and 19 for
    // callback codes 1 to 18, 14 for steps 0 to 13. Negative values matter because a signed check
    // of the upper bound alone would let -1 through to a table index. INT32_MIN has no positive
    // counterpart in 32 bits, so formatting it by negation would overflow.
    const std::vector<Case> cases = {
        {ToLogText(static_cast<eSdkHandleCode>(0)), "0"},
        {ToLogText(static_cast<eSdkHandleCode>(36)), "36"},
        {ToLogText(static_cast<eSdkHandleCode>(-1)), "-1"},
        {ToLogText(static_cast<eSdkHandleCode>(INT32_MIN)), "-2147483648"},
        {ToLogText(static_cast<eSdkHandleCode>(INT32_MAX)), "2147483647"},
        {ToLogText(static_cast<eSdkCBCode>(0)), "0"},
        {ToLogText(static_cast<eSdkCBCode>(19)), "19"},
        {ToLogText(static_cast<eSdkCBCode>(-1)), "-1"},
        {ToLogText(static_cast<eSdkCBCode>(INT32_MIN)), "-2147483648"},
        {ToLogText(static_cast<eGameStep>(14)), "14"},
        {ToLogText(static_cast<eGameStep>(-1)), "-1"},
        {ToLogText(static_cast<eGameStep>(INT32_MAX)), "2147483647"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(c.text, c.expected);
    }
    // A null from NameOf is how a value without a name is told apart; ToLogText must give the
    // decimal number for the same values.
    EXPECT_EQ(NameOf(static_cast<eSdkHandleCode>(0)), nullptr);
    EXPECT_EQ(NameOf(static_cast<eSdkCBCode>(19)), nullptr);
    EXPECT_EQ(NameOf(static_cast<eGameStep>(14)), nullptr);
}

// Evaluated by the compiler, so both functions must stay usable in constant expressions; the test
// below covers more values at run time.
static_assert(Downloader::IsActionStep(eGameStep::GetServerConfig));
static_assert(Downloader::WaitStepOf(eGameStep::LoadAssetBundle) == eGameStep::LoadAssetBundleWait);

// The odd steps 1..11 are action steps, and each one's wait step is named after it.
TEST(CodesTest, ActionStepsAndTheirWaitSteps) {
    for (int32_t n = 0; n <= 13; ++n) {
        SCOPED_TRACE(n);
        const auto step = static_cast<eGameStep>(n);
        // 13 is odd too, but GamingLoop has no wait step, so the upper limit of 11 is needed
        // beside the parity test.
        const bool isAction = n % 2 == 1 && n <= 11;
        EXPECT_EQ(Downloader::IsActionStep(step), isAction);
        // WaitStepOf gives the next number for any step in this range, action step or not: 3
        // becomes 4, and 13 becomes 14, which has no name. Ask IsActionStep first if the result
        // has to be a wait step.
        EXPECT_EQ(static_cast<int32_t>(Downloader::WaitStepOf(step)), n + 1);
        if (isAction) {
            EXPECT_EQ(ToLogText(Downloader::WaitStepOf(step)), ToLogText(step) + "Wait");
        }
    }
    // Apart from 14 and INT32_MIN these are odd, so a parity test without range limits would
    // accept them.
    for (int32_t n : {-1, 14, 15, INT32_MIN, INT32_MAX}) {
        SCOPED_TRACE(n);
        EXPECT_FALSE(Downloader::IsActionStep(static_cast<eGameStep>(n)));
    }
    // The successor of the largest value wraps instead of overflowing.
    EXPECT_EQ(static_cast<int32_t>(Downloader::WaitStepOf(static_cast<eGameStep>(INT32_MAX))),
              INT32_MIN);
}

TEST(CodesTest, LogTagEndsWithBlankAndFullWidthColon) {
    // The colon is given as its three UTF-8 bytes, so the check does not depend on the encoding of
    // this source file.
    EXPECT_EQ(PlatformDefine::TAG_AND, "Qelvan_SDK \xEF\xBC\x9A");
    // Size counts bytes, not characters: ten for the name, one for the blank and three for the
    // colon.
    EXPECT_EQ(PlatformDefine::TAG_AND.size(), 14U);
    // Nothing may follow the colon; its last byte must also be the last of the tag.
    EXPECT_EQ(PlatformDefine::TAG_AND.back(), '\x9A');
}

TEST(CodesTest, PlatformDefineValues) {
    struct Case {
        std::string_view field;
        std::string_view actual;
        std::string_view expected;
    };
    // The fields ending in _num hold the numbers 101 to 105 and the ACTION_ fields 1 to 4, both as
    // text. The records expected in MainTest carry the same strings: hotupdate goes with 101, and
    // ACTION is 4 there.
    const std::vector<Case> cases = {
        {"ACTION", PlatformDefine::ACTION, "ACTION"},
        {"ROLE_LEVEL", PlatformDefine::ROLE_LEVEL, "ROLE_LEVEL"},
        {"VIP", PlatformDefine::VIP, "VIP"},
        {"PHYLUM", PlatformDefine::PHYLUM, "PHYLUM"},
        {"EXTEND_ACTION", PlatformDefine::EXTEND_ACTION, "EXTEND_ACTION"},
        {"uncompress", PlatformDefine::uncompress, "uncompress"},
        {"uncompress_result", PlatformDefine::uncompress_result, "uncompress_result"},
        {"hotupdate", PlatformDefine::hotupdate, "hotupdate"},
        {"hotupdate_num", PlatformDefine::hotupdate_num, "101"},
        {"hotupdate_result", PlatformDefine::hotupdate_result, "hotupdate_result"},
        {"hotupdate_result_num", PlatformDefine::hotupdate_result_num, "102"},
        {"game_init", PlatformDefine::game_init, "game_init"},
        {"game_init_num", PlatformDefine::game_init_num, "103"},
        {"game_init_result", PlatformDefine::game_init_result, "game_init_result"},
        {"game_init_result_num", PlatformDefine::game_init_result_num, "104"},
        {"loading_bg_click", PlatformDefine::loading_bg_click, "loading_bg_click"},
        {"loading_bg_click_num", PlatformDefine::loading_bg_click_num, "105"},
        {"ClassField_OK", PlatformDefine::ClassField_OK, "ok"},
        {"ClassField_Fail", PlatformDefine::ClassField_Fail, "fail"},
        {"ClassField_Pass", PlatformDefine::ClassField_Pass, "pass"},
        {"ACTION_CREATE_ROLE", PlatformDefine::ACTION_CREATE_ROLE, "1"},
        {"ACTION_ENTER_SERVER", PlatformDefine::ACTION_ENTER_SERVER, "2"},
        {"ACTION_LEVEL_UP", PlatformDefine::ACTION_LEVEL_UP, "3"},
        {"ACTION_CUSTOMER", PlatformDefine::ACTION_CUSTOMER, "4"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.field);
        EXPECT_EQ(c.actual, c.expected);
    }
}

// The version is text, so it is compared with "3" and not with the number.
TEST(CodesTest, PackageVersionIsThree) { EXPECT_EQ(Downloader::Define::VersionUpdateAnd, "3"); }

}  // namespace
