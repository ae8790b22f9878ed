// The dispatcher on the android platform, against the dev activity in a real JVM (-Xcheck:jni):
// every row of the request table reaches its Java method (the activity's record), the first
// CODE_Init_Win from the activity moves the boot, tracking records reach SetUserExtData as
// user-ext records with their log lines, and a Java exception in a request is one error line
// after which the app goes on.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "boot/Main.h"
#include "engine/core/LogText.h"
#include "sdkbridge/AndroidSession.h"
#include "sdkbridge/SDKMgr.h"
#include "tests/sdkbridge/AndroidTestSession.h"
#include "tests/sdkbridge/SdkFixture.h"
#include "tests/support/LinkCases.h"

namespace {

using Downloader::eGameStep;
using Platform::And::eSdkHandleCode;
using Platform::And::SdkPFAction;
using Testing::Envelope;
using Testing::LoginRecord;
using Testing::RequestLine;
using Testing::Tag;

// A runtime of the android platform with the dev activity as the current activity, recording
// every call to a file of the test's own.
class AndroidBase : public Testing::RuntimeTest {
public:
    // The record file is set before the fixture's Create makes the dispatcher, so InitAnd, the
    // first request, is already in it. CallsFrom(0) in the tests relies on that.
    AndroidBase() : RuntimeTest(Engine::RuntimePlatform::Android) {
        session.emplace(runtime(), Testing::SdkTestVm::Settings());
        record.path = W() / "activity.record";
        session->activity().CallVoid("setRecordFile", record.path.string());
    }
    // The session goes before the runtime it was made with. The VM's output is taken last, so that
    // whatever it prints while the session closes counts too. TakeOutput also empties the buffer,
    // so one test's output can't fail the next one.
    void TearDown() override {
        session.reset();
        RuntimeTest::TearDown();
        const std::string printed = Testing::SdkTestVm::TakeOutput();
        EXPECT_TRUE(printed.empty()) << "the JVM printed:\n" << printed;
    }

    // The dev activity's test controls ("never-answer", "throw=METHOD", ...).
    void Controls(const std::string& controls) {
        // A comma-separated list. Call it before Create when a control concerns creation itself:
        // InitAnd and GetIsNotifyEnabled are sent from there. A method made to throw is still
        // recorded.
        session->activity().CallVoid("setControls", controls);
    }
    // The recorded calls as "Method [args]" texts, from the `from`th on.
    std::vector<std::string> CallsFrom(size_t from) const {
        // The record file is read again on each call, so the result holds what the activity has
        // written by now. A `from` at or past the end gives an empty list, which is how the tests
        // see that a request made no Java call.
        std::vector<std::string> texts;
        const auto calls = record.Calls();
        for (size_t i = from; i < calls.size(); ++i)
            texts.push_back(calls[i].Find("method")->AsString() + " " +
                            Engine::Json::Write(*calls[i].Find("args")));
        return texts;
    }
    // Taken before a request, the count is the index of the first call that request will make,
    // ready to hand to CallsFrom.
    size_t CallCount() const { return record.Calls().size(); }

    // Optional so that TearDown can end the session while the runtime still exists, instead of
    // leaving it to the member's destructor.
    std::optional<Platform::And::AndroidSession> session;
    Testing::DevRecord record;
};

using SDKMgrAndroidTest = Testing::SdkFixtureOf<AndroidBase>;

const std::string CallbackLine = "  \xE5\x9B\x9E\xE8\xB0\x83 OnJavaCB str: ";
// ACTION, EXTEND_ACTION and PHYLUM come out below as eventTypeSdk, extendAction and phylum. The
// role fields were not given and nobody is logged in, so they take defaults: level 1, vip 0, role
// id 0 and an empty name.
const std::string HotUpdate = R"({"PHYLUM":"101","EXTEND_ACTION":"hotupdate","ACTION":"4"})";
const std::string HotUpdateBeforeLogin =
    R"({"eventTypeSdk":"4","extendAction":"hotupdate","phylum":"101","roleLevel":"1","vip":"0",)"
    R"("roleId":"0","roleName":"","zoneId":"1","zoneName":"1\u670D\u52A1","serverId":"100",)"
    R"("serverName":"100\u533A","balance":"","partyName":"","extra":""})";

// With "never-answer" no callback changes the dispatcher's state between the rows. The login row
// depends on it: CODE_Login calls nothing as long as no CODE_Init_Win has come.
TEST_F(SDKMgrAndroidTest, EveryRequestCodeReachesItsJavaMethodWithItsArguments) {
    Controls("never-answer");
    Create();
    EXPECT_EQ(CallsFrom(0), (std::vector<std::string>{R"(InitAnd ["SDKMgr","OnJavaCB"])",
                                                      "GetIsNotifyEnabled []"}));
    // The code is a plain int so that the table can also hold values outside the request table, 0
    // and 36. Empty `calls` means that no Java method is reached; the request's log line is still
    // expected.
    struct Case {
        int code;
        std::string msg;
        std::vector<std::string> calls;
    };
    const std::vector<Case> cases = {
        {1, "", {R"(InitAnd ["SDKMgr","OnJavaCB"])"}},
        {2, "", {}},  // no CODE_Init_Win yet
        {3, "", {"LogoutSdk []"}},
        {4, "", {"ExitSdk []"}},
        {5, R"({"order":"o-1"})", {R"(ShopingSdk ["{\"order\":\"o-1\"}"])"}},
        {6, "", {}},
        {7,
         HotUpdate,
         {"SetUserExtData [" +
          Engine::Json::Write(Engine::Json::Value::String(HotUpdateBeforeLogin)) + "]"}},
        {7, "", {}},
        {8, "", {}},
        {9,
         HotUpdate,
         {"SetUserExtData [" +
          Engine::Json::Write(Engine::Json::Value::String(HotUpdateBeforeLogin)) + "]"}},
        {10, "https://c.invalid/", {R"(WV_LoadURL_Center ["https://c.invalid/"])"}},
        {11,
         R"({"title":"t","des":"d","time":"1700000000000","previousDate":5})",
         {R"(AddCalendarEvent ["t","d",1700000000000,5])"}},
        {12, "/sdcard/a.apk", {R"(InstallApk ["/sdcard/a.apk"])"}},
        {14, "com.other", {R"(IsAppInstalled ["com.other"])"}},
        {15, "com.other", {R"(StartAnotherApp ["com.other"])"}},
        {16, "https://l.invalid/", {R"(WV_LoadURL_Lottery ["https://l.invalid/"])"}},
        {17, "", {"StartGetPermission []"}},
        {18, "", {"GetIsNotifyEnabled []"}},
        {19, "", {"OpenToNotificationSetting []"}},
        {20, "event-1", {R"(DeleteCalendarEvent ["event-1"])"}},
        {21, "https://h.invalid/", {R"(WV_LoadURL_HomePage ["https://h.invalid/"])"}},
        {22, "", {}},
        {22, "https://o.invalid/", {}},  // the platform's URL handler, not the activity
        {23, "", {"StartRequestPermission []"}},
        {24, "", {"GetTTChannel []"}},
        {25, "copy \xF0\x9F\x98\x80", {"CopyTextToClipboard [\"copy \\uD83D\\uDE00\"]"}},
        {26, "/img/a.png", {R"(SaveImageToGallery ["/img/a.png"])"}},
        {27, "wx-app-1", {R"(WXInit ["wx-app-1"])"}},
        {28, R"({"text":"hi","scene":1})", {R"(WXSendText ["hi",1])"}},
        {29,
         R"({"url":"u","title":"t","description":"d","scene":0})",
         {R"(WXSendUrl ["u","t","d",0])"}},
        {30, "", {"StartGetPermissionCalendar []"}},
        {31, "", {"StartRequestPermissionCalendar []"}},
        {32, "title-1", {R"(DeleteCalendarEventByTitle ["title-1"])"}},
        {33, "/img/b.png", {R"(RefreshImageToGallery ["/img/b.png"])"}},
        {34, R"({"filePath":"/f.png","scene":2})", {R"(WXSendImg ["/f.png",2])"}},
        {35,
         R"({"kind":"link", "url":"u"})",
         {R"(ShareSdk ["{\"kind\":\"link\", \"url\":\"u\"}"])"}},
        {0, "", {}},
        {36, "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.code) + " " + c.msg);
        // Rows share one record file and one dispatcher, so each row looks only at the calls added
        // after this count.
        const size_t before = CallCount();
        ClearJournal();
        SdkPFAction::OnHandleSDK.Raise(static_cast<eSdkHandleCode>(c.code), c.msg);
        // No pumping is needed: these calls are made on this thread inside Raise, so they are in
        // the record when it returns.
        EXPECT_EQ(CallsFrom(before), c.calls);
        EXPECT_EQ(Errors(), 0u);
        // Only the first line is compared, since some requests log more after it, such as the
        // user-ext lines of codes 7 and 9 or the OpenURL line of code 22.
        EXPECT_EQ(Journal().front(),
                  RequestLine(Downloader::ToLogText(static_cast<eSdkHandleCode>(c.code)), c.msg));
    }

    // The status bar: the call on this thread, the window's change on the activity's UI thread.
    const size_t before = CallCount();
    SdkPFAction::OnHandleSDK.Raise(eSdkHandleCode::CODE_SetShowStatusBar, "");
    // The window's change comes from another thread, so the test waits for it. Three new records
    // are awaited before the first and the last of them are checked.
    ASSERT_TRUE(PumpUntil([&] { return CallsFrom(before).size() >= 3; }));
    const auto calls = record.Calls();
    EXPECT_EQ(calls[before].Find("method")->AsString(), "runOnUiThread");
    EXPECT_EQ(calls.back().Find("method")->AsString(), "Window.setFlags");
    // The thread's name shows that the flags were not set from the thread that raised the request.
    EXPECT_EQ(calls.back().Find("thread")->AsString(), "hotboot-dev-ui");
    EXPECT_EQ(Errors(), 0u);
}

TEST_F(SDKMgrAndroidTest, OpenUrlGoesToThePlatformsHandlerOnlyWithAUrl) {
    Controls("never-answer");
    Create();
    ClearJournal();
    SdkPFAction::OnHandleSDK.Raise(eSdkHandleCode::CODE_Open_Url, "");
    // The whole journal is compared: with an empty URL the request's line stands alone and no
    // OpenURL line follows.
    EXPECT_EQ(Journal(), std::vector<std::string>{RequestLine("CODE_Open_Url")});
    SdkPFAction::OnHandleSDK.Raise(eSdkHandleCode::CODE_Open_Url, "https://o.invalid/");
    EXPECT_EQ(Journal().back(), "info: OpenURL: https://o.invalid/");
}

// The logic's requests open the game's links (mail, phone, store pages too), and nothing else.
TEST_F(SDKMgrAndroidTest, OpenUrlOpensEveryLinkSchemeAndRefusesTheOthersWithOneLine) {
    Controls("never-answer");
    Create();
    for (const Testing::LinkCase& c : Testing::LinkCases()) {
        SCOPED_TRACE(Engine::Quoted(c.url));
        log.Clear();
        SdkPFAction::OnHandleSDK.Raise(eSdkHandleCode::CODE_Open_Url, c.url);
        // The OpenURL line is expected for each case, refused links included. What tells an opened
        // link from a refused one is the error lines, which MatchesLinkCase compares with the
        // case.
        EXPECT_TRUE(log.Contains(Engine::LogLine("OpenURL: " + c.url)));
        EXPECT_TRUE(Testing::MatchesLinkCase(c, log.Errors()))
            << ::testing::PrintToString(log.Errors());
    }
}

// The road of a device: the activity's first CODE_Init_Win requests the channel, moves the boot
// and requests the login; its answers fill the state the logic reads.
TEST_F(SDKMgrAndroidTest, TheActivitysFirstInitWinMovesTheBootToGetServerConfig) {
    std::vector<std::string> started;
    // The driver gets a single stage, which only notes that it ran, so the test sees the boot move
    // without doing the real step's work.
    auto* main = scene().CreateObject("Main")->AddComponent<Downloader::Main>(
        Downloader::Main::Services{.stages = {{eGameStep::GetServerConfig,
                                               [&] { started.push_back("GetServerConfig"); }}}});
    Create();
    // No controls are set here, so the activity answers by itself. Login and channel come as
    // separate answers, and the checks below need both.
    ASSERT_TRUE(PumpUntil([&] { return sdk->GetIsSdkLogin() && !sdk->GetTtChannelId().empty(); }));
    clock().Frame();
    EXPECT_EQ(started, std::vector<std::string>{"GetServerConfig"});
    // The step has gone on to its waiting state, and `started` holds one entry: the stage ran
    // once.
    EXPECT_EQ(main->curGameStep(), eGameStep::GetServerConfigWait);

    const auto calls = CallsFrom(0);
    // Guards the index 4 and the range of four below. More calls may follow, so the count is a
    // lower bound.
    ASSERT_GE(calls.size(), 5u);
    // The order matters: the two requests of creation come first, then the channel and the login,
    // which the first CODE_Init_Win sets off.
    EXPECT_EQ(std::vector<std::string>(calls.begin(), calls.begin() + 4),
              (std::vector<std::string>{R"(InitAnd ["SDKMgr","OnJavaCB"])", "GetIsNotifyEnabled []",
                                        "GetTTChannel []", "LoginSdk []"}));
    // Only the start of the fifth call is compared: an action 4 "hotupdate" record. find returning
    // 0 means that the text begins with it.
    EXPECT_EQ(
        calls[4].find(R"(SetUserExtData ["{\"eventTypeSdk\":\"4\",\"extendAction\":\"hotupdate\")"),
        0u)
        << calls[4];

    const auto* login = sdk->GetSkdLoginInfo();
    ASSERT_NE(login, nullptr);
    EXPECT_EQ(login->uid, "dev-uid-1");
    EXPECT_EQ(login->nickName, "Dev Player");
    // Must hold before the search below: the token is dereferenced there, and an empty one would
    // be found at position 0 of every line.
    ASSERT_TRUE(login->accessToken && !login->accessToken->empty());
    EXPECT_EQ(sdk->GetTtChannelId(), "dev-channel");
    EXPECT_TRUE(sdk->GetIsHaveNotifyEnabled());

    // The dispatcher's lines are in the log, the access token in none of them.
    const auto journal = Journal();
    // Each line with the callback text adds one, as the comparison's bool counts as 0 or 1. Lines
    // starting with "forward " are left out because they show the message as the logic receives
    // it, token included.
    size_t callbacks = 0;
    for (const auto& entry : journal) {
        if (entry.starts_with("forward ")) continue;
        EXPECT_EQ(entry.find(*login->accessToken), std::string::npos) << entry;
        callbacks += entry.find(CallbackLine) != std::string::npos;
    }
    EXPECT_GE(callbacks, 4u) << "init, notifications, channel, login";
    EXPECT_NE(std::find(journal.begin(), journal.end(), "step GetServerConfig"), journal.end());
    EXPECT_NE(std::find(journal.begin(), journal.end(), RequestLine("CODE_GetTTChannel")),
              journal.end());
    EXPECT_EQ(Errors(), 0u);
}

TEST_F(SDKMgrAndroidTest, ATrackingRecordReachesSetUserExtDataAsAUserExtRecordWithItsLines) {
    Controls("never-answer");
    Create();
    // The login supplies roleId "u-7" and roleName "Nick" in the record below; without one they
    // would be "0" and empty, as in HotUpdateBeforeLogin.
    Send(Envelope(5, LoginRecord("u-7", "Nick", "tok-never-logged")));
    // EXTEND_ACTION may be missing here: with action 2 it becomes an empty extendAction, and no
    // phylum is written. With action 4, further down, its absence is an error.
    const std::string tracking = R"({"ACTION":"2","ROLE_LEVEL":"12","VIP":"3"})";
    const std::string text =
        R"({"eventTypeSdk":"2","extendAction":"","roleLevel":"12","vip":"3","roleId":"u-7",)"
        R"("roleName":"Nick","zoneId":"1","zoneName":"1\u670D\u52A1","serverId":"100",)"
        R"("serverName":"100\u533A","balance":"","partyName":"","extra":""})";
    ClearJournal();
    const size_t before = CallCount();
    SdkPFAction::OnHandleSDK.Raise(eSdkHandleCode::CODE_UserExtData, tracking);
    EXPECT_EQ(
        Journal(),
        (std::vector<std::string>{
            RequestLine("CODE_UserExtData", tracking),
            "info: " + Tag() + "SDKMgr.GetUserExtData.msg:" + tracking,
            "info: " + Tag() +
                " : \xE8\x8E\xB7\xE5\x8F\x96\xE6\x89\xA9\xE5\xB1\x95\xE4\xBF\xA1\xE6\x81\xAF\xE7"
                "\x9A\x84\xE5\x85\xB6\xE4\xBB\x96\xE6\x95\xB0\xE6\x8D\xAE:  " +
                text,
            "info: " + Tag() + " -------------------userExtData " + text,
        }));
    // The text is the same one the log shows, now quoted as the single string argument of the Java
    // call.
    EXPECT_EQ(CallsFrom(before), std::vector<std::string>{
                                     "SetUserExtData [" +
                                     Engine::Json::Write(Engine::Json::Value::String(text)) + "]"});

    // An empty record sends nothing; a bad one is one error line of the hub and sends nothing.
    ClearJournal();
    SdkPFAction::OnHandleSDK.Raise(eSdkHandleCode::CODE_AF, "");
    EXPECT_EQ(Journal(),
              (std::vector<std::string>{RequestLine("CODE_AF"),
                                        "info: " + Tag() + "SDKMgr.GetUserExtData.msg:"}));
    ClearJournal();
    // The failure leaves the dispatcher as an exception, and the hub that raised the request turns
    // it into the error line. That is why the line names the hub and the code as well as the
    // missing member.
    SdkPFAction::OnHandleSDK.Raise(eSdkHandleCode::CODE_UserExtData, R"({"ACTION":"4"})");
    ASSERT_EQ(Errors(), 1u);
    const std::string error = Journal().back();
    EXPECT_NE(error.find("SdkPFAction.OnHandleSDK"), std::string::npos) << error;
    EXPECT_NE(error.find("CODE_UserExtData"), std::string::npos) << error;
    EXPECT_NE(error.find("no EXTEND_ACTION member"), std::string::npos) << error;
    // `before` was taken ahead of the first request, so the one call is the good record's and the
    // two later requests added none.
    EXPECT_EQ(CallsFrom(before).size(), 1u) << "nothing sent";
}

TEST_F(SDKMgrAndroidTest, AJavaExceptionInARequestIsOneErrorLineAndTheAppGoesOn) {
    // Set before Create because InitAnd already has to fail during creation.
    Controls("never-answer,throw=InitAnd,throw=ShopingSdk,throw=GetTTChannel");
    Create();
    // Creation goes on past the failed InitAnd: subscribed, and the notification request made.
    EXPECT_EQ(Errors(), 1u);
    EXPECT_EQ(SdkPFAction::OnHandleSDK.SubscriberCount(), 1u);
    // InitAnd is listed although it threw: the activity records a call before it fails.
    EXPECT_EQ(CallsFrom(0), (std::vector<std::string>{R"(InitAnd ["SDKMgr","OnJavaCB"])",
                                                      "GetIsNotifyEnabled []"}));

    ClearJournal();
    SdkPFAction::OnHandleSDK.Raise(eSdkHandleCode::CODE_Shop, R"({"accessToken":"tok-in-order"})");
    const auto journal = Journal();
    ASSERT_EQ(Errors(), 1u);
    const std::string& error = journal.back();
    EXPECT_TRUE(error.starts_with("error: A handler of SdkPFAction.OnHandleSDK failed")) << error;
    EXPECT_NE(error.find("CODE_Shop"), std::string::npos) << error;
    EXPECT_NE(error.find("dev activity: ShopingSdk fails as asked"), std::string::npos) << error;
    // No login has taken place in this test, so the dispatcher can't know this token from a login
    // record. It still has to stay out of the request's line and of the error line.
    for (const auto& entry : journal) EXPECT_EQ(entry.find("tok-in-order"), std::string::npos);

    // The app goes on: the next request reaches the activity, and a failing channel request
    // keeps neither the boot nor the login from starting.
    const size_t before = CallCount();
    SdkPFAction::OnHandleSDK.Raise(eSdkHandleCode::CODE_Logout, "");
    EXPECT_EQ(CallsFrom(before), std::vector<std::string>{"LogoutSdk []"});
    ClearJournal();
    // The first CODE_Init_Win: its channel request throws, which gives the one error, and the
    // step, the login and the forwarding still follow in order.
    Send(Envelope(3, ""));
    EXPECT_EQ(Errors(), 1u);
    // Skips the logout call at index `before`; only the calls made by the CODE_Init_Win are
    // compared.
    EXPECT_EQ(CallsFrom(before + 1), (std::vector<std::string>{"GetTTChannel []", "LoginSdk []"}));
    const auto afterInit = Journal();
    EXPECT_NE(std::find(afterInit.begin(), afterInit.end(), "step GetServerConfig"),
              afterInit.end());
    EXPECT_EQ(afterInit.back(), "forward CODE_Init_Win ");
    // Nothing is checked after these frames, they only have to pass. With -Xcheck:jni a Java
    // exception left pending would make the VM print at the next JNI call, and TearDown fails on
    // that.
    clock().Frames(2);
}

TEST_F(SDKMgrAndroidTest, TheDeviceQueriesAreAnsweredThroughOnJavaCBAndDeviceCB) {
    Create();
    // Every answer of the start first, so that none is left over for a later test.
    ASSERT_TRUE(PumpUntil([&] {
        return sdk->GetIsHaveNotifyEnabled() && sdk->GetIsSdkLogin() &&
               !sdk->GetTtChannelId().empty();
    }));
    ClearJournal();
    sdk->GetDeviceBrand();
    sdk->GetCutLauguage();
    sdk->GetCutDevice();
    ASSERT_TRUE(PumpUntil([&] { return !sdk->GetDeviceUdid().empty(); }));
    // The language comes through OnJavaCB and the device info through DeviceCB, so each has its
    // own wait. The brand has none: it was asked for before the language, and its line is looked
    // for once the language's is there.
    ASSERT_TRUE(PumpUntil([&] {
        const auto journal = Journal();
        return std::find(journal.begin(), journal.end(), "forward CODE_Lauguage en") !=
               journal.end();
    }));
    EXPECT_EQ(sdk->GetDeviceUdid(), "dev-udid-1");
    EXPECT_EQ(sdk->GetDeviceClientVersion(), "1.0.0");
    const auto journal = Journal();
    EXPECT_NE(std::find(journal.begin(), journal.end(), "forward CODE_DeviceBrand hotboot-desktop"),
              journal.end());
    const auto devices = record.Calls("openApiGetDeviceInfo");
    // Stops the test before index 0 is used, and shows that the one query made one Java call.
    ASSERT_EQ(devices.size(), 1u);
    // The receiver's object and method travel as arguments, which is how this answer comes to
    // DeviceCB and not to OnJavaCB.
    EXPECT_EQ(Engine::Json::Write(*devices[0].Find("args")), R"(["SDKMgr","DeviceCB"])");
}

}  // namespace
