// The dispatcher on the desktop platform: creation, every callback code's effect and forwarding,
// malformed callbacks and device-info answers, the first CODE_Init_Win, requests that stop at
// their log line, and the access token in no line. Callbacks arrive as the platform delivers
// them: posted to the message queue, delivered by a frame of the manual clock.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "boot/Main.h"
#include "sdkbridge/SDKMgr.h"
#include "tests/sdkbridge/SdkFixture.h"

namespace {

using Platform::And::eSdkHandleCode;
using Platform::And::SdkPFAction;
using Testing::Envelope;
using Testing::FreshState;
using Testing::LoginRecord;
using Testing::RequestLine;
using Testing::StateOf;
using Testing::Tag;

using SDKMgrTest = Testing::SdkFixtureOf<Testing::RuntimeTest>;

// Looked for anywhere in a line, since the level and the tag stand before it. JournalWithout drops
// the lines that contain it, leaving what a callback caused.
const std::string CallbackLine =
    "  \xE5\x9B\x9E\xE8\xB0\x83 OnJavaCB str: ";  // "  回调 OnJavaCB str: "

// The dispatcher must not exist before Create, or the journal and the subscriber count below would
// include another one's.
TEST_F(SDKMgrTest, CreationLogsTheVersionAsksTheSdkToStartSubscribesAndAsksForNotifications) {
    EXPECT_EQ(SDKMgr::Instance(), nullptr);
    EXPECT_FALSE(SdkPFAction::OnHandleSDK.HasSubscribers());
    Create();
    // The whole journal is compared, so the order is fixed too: the version, the request to start,
    // then the notification request. The "3" is a literal of its own because a hex escape takes in
    // every hex digit that follows it.
    EXPECT_EQ(Journal(), (std::vector<std::string>{
                             "info: " + Tag() + "Define.VersionUpdateAnd\xEF\xBC\x9A" + "3",
                             RequestLine("CODE_Init"),
                             RequestLine("CODE_Get_Is_NotifyEnabled"),
                         }));
    EXPECT_EQ(SDKMgr::Instance(), sdk);
    EXPECT_TRUE(sdk->gameObject().survivesSceneLoad());
    EXPECT_EQ(SdkPFAction::OnHandleSDK.SubscriberCount(), 1u);
    EXPECT_EQ(StateOf(*sdk), FreshState());

    sdk->SetGuestFid("fid-9");
    EXPECT_EQ(Journal().back(), "info: " + Tag() + "guestFid:fid-9");
    EXPECT_EQ(sdk->GetGuestFid(), "fid-9");

    // The checks come one frame after Destroy. The subscription has to go with the object, or a
    // later Raise would call into a dispatcher that no longer exists.
    scene().Destroy(&sdk->gameObject());
    clock().Frame();
    EXPECT_EQ(SDKMgr::Instance(), nullptr) << "a destroyed dispatcher is not handed out";
    EXPECT_FALSE(SdkPFAction::OnHandleSDK.HasSubscribers());
}

TEST_F(SDKMgrTest, OffAndroidEveryRequestIsItsLogLineAndNothingElse) {
    Create();
    // `logged` is the name expected in the request's line. Values outside the request table, here
    // 0, 36 and -5, are logged as their number.
    struct Case {
        int code;
        const char* logged;
        const char* msg;
    };
    // The messages are not parsed on this platform: "not even JSON" and "{" give the same single
    // line as a good record. Code 22 has a URL here and still no OpenURL line.
    const std::vector<Case> cases = {
        {0, "0", "x"},
        {1, "CODE_Init", ""},
        {2, "CODE_Login", ""},
        {5, "CODE_Shop", R"({"order":"o-1"})"},
        {6, "CODE_RealNameAuth", ""},
        {7, "CODE_UserExtData", R"({"ACTION":"4","EXTEND_ACTION":"hotupdate","PHYLUM":"101"})"},
        {8, "CODE_ReStartApp", ""},
        {9, "CODE_AF", "not even JSON"},
        {13, "CODE_SetShowStatusBar", ""},
        {22, "CODE_Open_Url", "https://example.invalid/"},
        {33, "RefreshImageToGallery", "/tmp/a.png"},
        {35, "CODE_ShareSdk", "{"},
        {36, "36", ""},
        {-5, "-5", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.logged);
        ClearJournal();
        SdkPFAction::OnHandleSDK.Raise(static_cast<eSdkHandleCode>(c.code), c.msg);
        // An exact comparison with one element, so an additional line, an error included, fails
        // the case.
        EXPECT_EQ(Journal(), std::vector<std::string>{RequestLine(c.logged, c.msg)});
    }
}

// Every callback code's effect on the dispatcher's state and what the logic receives. Each case
// runs on a fresh dispatcher: the envelopes of `before`, then `envelope`; the journal and the
// state are those after `envelope`.
TEST_F(SDKMgrTest, EveryCallbackCodeChangesItsStateAndIsForwarded) {
    const std::string record = LoginRecord("u-1", "Nick", "tok-abcdef");
    // The text that StateOf gives after the login. Fields missing from the record show as null,
    // not as empty strings.
    const std::string recordState =
        R"(login:yes record:{"productId":"p","channelId":"c","accessToken":"tok-abcdef","uid":"u-1",)"
        R"("channel":null,"channelUid":null,"nickName":"Nick","serverArea":null} tt: notify:0 )"
        R"(calendar:0 permissions:0 udid: version: guest:null)";
    // After a logout the record is still there with each field null, and "login:no" is what says
    // that nobody is logged in.
    const std::string loggedOut =
        R"(login:no record:{"productId":null,"channelId":null,"accessToken":null,"uid":null,)"
        R"("channel":null,"channelUid":null,"nickName":null,"serverArea":null} tt: notify:0 )"
        R"(calendar:0 permissions:0 udid: version: guest:null)";
    // Gives a copy of the state with the first `from` replaced, so that a case names only what it
    // changes. `from` has to occur in the state: otherwise find returns npos and replace throws
    // std::out_of_range.
    auto with = [](std::string state, const std::string& from, const std::string& to) {
        return state.replace(state.find(from), from.size(), to);
    };
    const std::string fresh = FreshState();
    // An empty `forwarded` skips the comparison of the exact text; the loop still requires that
    // the second line is a forward.
    struct Case {
        const char* name;
        std::vector<std::string> before;
        std::string envelope;
        std::string state;
        std::string forwarded;
    };
    // Code 3 has tests of its own, because its first arrival adds requests and a step to the
    // journal, while each case here gives two lines. Codes 13 and 17 write the same permissions
    // flag: 17 sets it even with the message "0", and 13 sets it only with "1". Flags compare the
    // exact text, so "01" and "yes" clear them. An integer msg is taken as its text, so -42
    // becomes the channel id "-42".
    const std::vector<Case> cases = {
        {"1 device brand",
         {},
         Envelope(1, "hotboot-desktop"),
         fresh,
         "forward CODE_DeviceBrand hotboot-desktop"},
        {"2 language", {}, Envelope(2, "en"), fresh, "forward CODE_Lauguage en"},
        {"4 init failed", {}, Envelope(4, "no"), fresh, "forward CODE_Init_Failed no"},
        {"5 login", {}, Envelope(5, record), recordState, "forward CODE_Login_Win " + record},
        {"5 login: the record's JSON may name fields in any order and others besides",
         {},
         Envelope(5, R"({"extra":1,"nickName":"Nick","uid":"u-1","channelId":"c",)"
                     R"("productId":"p","accessToken":"tok-abcdef"})"),
         recordState,
         ""},
        {"6 login failed after a login keeps it",
         {Envelope(5, record)},
         Envelope(6, "x"),
         recordState,
         "forward CODE_Login_Failed x"},
        {"7 logout after a login: an empty record, not none",
         {Envelope(5, record)},
         Envelope(7, ""),
         loggedOut,
         "forward CODE_Logout "},
        {"8 shop win", {}, Envelope(8, "order"), fresh, "forward CODE_Shop_Win order"},
        {"9 shop failed", {}, Envelope(9, ""), fresh, "forward CODE_Shop_Failed "},
        {"10 js", {}, Envelope(10, "{}"), fresh, "forward CODE_JS_CB {}"},
        {"11 calendar \"1\"",
         {},
         Envelope(11, "1"),
         with(fresh, "calendar:0", "calendar:1"),
         "forward CODE_Calendar_Permissions 1"},
        {"11 calendar empty clears",
         {Envelope(11, "1")},
         Envelope(11, ""),
         fresh,
         "forward CODE_Calendar_Permissions "},
        {"11 calendar \"01\" is not \"1\"", {Envelope(11, "1")}, Envelope(11, "01"), fresh, ""},
        {"12 installed", {}, Envelope(12, "0"), fresh, "forward CODE_IS_IN_App_Installed 0"},
        {"13 download permission \"1\"",
         {},
         Envelope(13, "1"),
         with(fresh, "permissions:0", "permissions:1"),
         "forward CODE_Download_Permissions 1"},
        {"13 download permission \"0\" clears what 17 set",
         {Envelope(17, "")},
         Envelope(13, "0"),
         fresh,
         ""},
        {"14 install end", {}, Envelope(14, ""), fresh, "forward CODE_Install_Apk_END "},
        {"15 notify \"YES\"",
         {},
         Envelope(15, "YES"),
         with(fresh, "notify:0", "notify:1"),
         "forward CODE_IS_Notify_Enabled YES"},
        {"15 notify \"yes\" is not \"YES\"",
         {Envelope(15, "YES")},
         Envelope(15, "yes"),
         fresh,
         "forward CODE_IS_Notify_Enabled yes"},
        {"16 calendar event", {}, Envelope(16, "e"), fresh, "forward CODE_ADD_CalendarEvent_CB e"},
        {"17 storage sets permissions whatever the message",
         {},
         Envelope(17, "0"),
         with(fresh, "permissions:0", "permissions:1"),
         "forward CODE_hand_add_Storage_CB 0"},
        {"18 channel id as it came",
         {},
         Envelope(18, " ch\xE9\x80\x9A-7 "),
         with(fresh, "tt:", "tt: ch\xE9\x80\x9A-7 "),
         "forward CODE_Get_TT_Channel_Id  ch\xE9\x80\x9A-7 "},
        {"18 a later channel id replaces it",
         {Envelope(18, "a")},
         Envelope(18, ""),
         fresh,
         "forward CODE_Get_TT_Channel_Id "},
        {"18 an integer msg counts as its text",
         {},
         R"({"code":18,"msg":-42})",
         with(fresh, "tt:", "tt:-42"),
         "forward CODE_Get_TT_Channel_Id -42"},
        {"99 unknown: forwarded unchanged", {}, Envelope(99, "m"), fresh, "forward 99 m"},
        {"the 32-bit limits are codes",
         {},
         R"({"code":-2147483648,"msg":"m"})",
         fresh,
         "forward -2147483648 m"},
        {"members in any order, others ignored",
         {},
         R"({"msg":"YES","extra":[1],"code":15})",
         with(fresh, "notify:0", "notify:1"),
         "forward CODE_IS_Notify_Enabled YES"},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new dispatcher for each case, named SDKMgr-0, SDKMgr-1 and so on, so no state is
        // carried from one case to the next.
        Create("SDKMgr-" + std::to_string(index++));
        for (const auto& envelope : c.before) Send(envelope);
        // Drops the lines of creation and of the `before` envelopes; the two lines counted below
        // belong to the case's own envelope.
        ClearJournal();
        Send(c.envelope);
        EXPECT_EQ(StateOf(*sdk), c.state);
        const auto journal = Journal();
        // Has to hold before journal[0] and journal[1] are read. Being an ASSERT, it ends the
        // whole test, and the remaining cases don't run.
        ASSERT_EQ(journal.size(), 2u) << "the callback's line and the forward";
        EXPECT_EQ(journal[0].find("info: " + Tag() + CallbackLine), 0u) << journal[0];
        if (!c.forwarded.empty()) {
            EXPECT_EQ(journal[1], c.forwarded);
        }
        EXPECT_TRUE(journal[1].starts_with("forward ")) << journal[1];
        // The old dispatcher is gone before the next case creates its own. Otherwise two would be
        // subscribed to the requests.
        scene().Destroy(&sdk->gameObject());
        clock().Frame();
    }
}

TEST_F(SDKMgrTest, OnlyTheFirstInitWinRequestsTheChannelMovesTheBootAndRequestsALoginInThatOrder) {
    Create();
    ClearJournal();
    const std::string envelope = Envelope(3, "");
    Send(envelope);
    // The forward comes last, so when the logic hears of the CODE_Init_Win, the channel request,
    // the step and the login request have already been made.
    EXPECT_EQ(Journal(), (std::vector<std::string>{
                             "info: " + Tag() + CallbackLine + envelope,
                             RequestLine("CODE_GetTTChannel"),
                             "step GetServerConfig",
                             RequestLine("CODE_Login"),
                             "forward CODE_Init_Win ",
                         }));
    ClearJournal();
    // The second one is forwarded with its own message but makes no request and moves no step.
    Send(Envelope(3, "again"));
    EXPECT_EQ(JournalWithout(CallbackLine),
              std::vector<std::string>{"forward CODE_Init_Win again"});
    EXPECT_EQ(Errors(), 0u);
}

// An answer that comes at once, before the first frame, waits until the boot driver (which
// subscribes in its Start) is listening, and the answers keep the order they came in.
TEST_F(SDKMgrTest, AnInitWinDeliveredBeforeTheFirstFrameStillMovesTheBoot) {
    std::vector<std::string> started;
    auto* main = scene().CreateObject("Main")->AddComponent<Downloader::Main>(
        Downloader::Main::Services{.stages = {{Downloader::eGameStep::GetServerConfig,
                                               [&] { started.push_back("GetServerConfig"); }}}});
    Create();
    // Posted straight to the queue with no frame in between, so all three are waiting when the
    // first frame runs. The channel id goes ahead of the CODE_Init_Win to make the order visible.
    runtime().messages().Post("SDKMgr", "OnJavaCB", Envelope(18, "first"));
    runtime().messages().Post("SDKMgr", "OnJavaCB", Envelope(3, ""));
    runtime().messages().Post("SDKMgr", "DeviceCB",
                              R"({"jsonString":"{\"udid\":\"u\",\"clientVersion\":\"v\"}"})");
    ClearJournal();
    // A single frame has to do everything: start the driver, deliver the three messages in order
    // and run the stage.
    clock().Frame();
    EXPECT_EQ(started, std::vector<std::string>{"GetServerConfig"});
    EXPECT_EQ(main->curGameStep(), Downloader::eGameStep::GetServerConfigWait);
    // Both callback lines, OnJavaCB's and DeviceCB's, contain "str: ", so one filter removes them
    // and the first line left is the first forward.
    const auto journal = JournalWithout("str: ");
    ASSERT_GE(journal.size(), 2u);
    EXPECT_EQ(journal[0], "forward CODE_Get_TT_Channel_Id first") << "in the order they came";
    EXPECT_EQ(sdk->GetDeviceUdid(), "u");
}

TEST_F(SDKMgrTest, InitWinWithoutSubscribersToTheStepStillLogsInAndIsForwarded) {
    Create();
    // Removes all subscribers, the one that writes the journal's "step" line among them. That is
    // why three lines remain below and not the four of a normal first CODE_Init_Win.
    Downloader::ActionMain::OnChangeGameStep.Clear();
    ClearJournal();
    Send(Envelope(3, ""));
    EXPECT_EQ(JournalWithout(CallbackLine),
              (std::vector<std::string>{RequestLine("CODE_GetTTChannel"), RequestLine("CODE_Login"),
                                        "forward CODE_Init_Win "}));
}

// What the Android side is not meant to send: one error line, no state change, nothing
// forwarded, no step. The dispatcher is logged in beforehand, so that "no change" means
// something.
TEST_F(SDKMgrTest, AMalformedCallbackIsOneErrorLineAndChangesAndForwardsNothing) {
    Create();
    Send(Envelope(5, LoginRecord("u-1", "Nick", "tok-abcdef")));
    // Storage permission is set as well, so the state compared later has a flag that a wrongly
    // accepted callback could clear.
    Send(Envelope(17, ""));
    const std::string before = StateOf(*sdk);
    struct Case {
        std::string text;
        const char* reason;
    };
    // The code must be written as an integer: 7.0 and 7e0 equal 7 and are still refused.
    // 2147483648 and -2147483649 lie one past each end of the 32-bit range. The rows with code 7
    // would log the user out if they were accepted, and the row with code 3 and no msg must not
    // count as the first CODE_Init_Win.
    const std::vector<Case> cases = {
        {"not json", "JSON decoding failed"},
        {R"({"code":3,"msg":"")", "JSON decoding failed"},
        {"\xFF", "invalid UTF-8"},
        {"[3,\"\"]", "an array, not an object"},
        {"\"text\"", "a string, not an object"},
        {"7", "a number, not an object"},
        {R"({"msg":"x"})", "no code member"},
        {R"({"code":3})", "no msg member"},
        {R"({"code":7})", "no msg member"},
        {R"({"code":"7","msg":""})", "code is a string"},
        {R"({"code":null,"msg":""})", "code is null"},
        {R"({"code":true,"msg":""})", "code is a boolean"},
        {R"({"code":7.0,"msg":""})", "not written as an integer"},
        {R"({"code":7e0,"msg":""})", "not written as an integer"},
        {R"({"code":2147483648,"msg":""})", "outside the 32-bit range"},
        {R"({"code":-2147483649,"msg":""})", "outside the 32-bit range"},
        {R"({"code":99999999999999999999999,"msg":""})", "outside the 32-bit range"},
        {R"({"code":7,"msg":1.5})", "msg is a number"},
        {R"({"code":7,"msg":true})", "msg is a boolean"},
        {R"({"code":7,"msg":{}})", "msg is an object"},
        {R"({"code":5,"msg":{"uid":"2"}})", "msg is an object"},
        {Envelope(5, "not a record"), "not a login record"},
        {Envelope(5, "null"), "not a login record"},
        {Envelope(5, "[]"), "not a login record"},
        {Envelope(5, R"({"uid":2})"), "not a login record"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ClearJournal();
        Send(c.text);
        EXPECT_EQ(StateOf(*sdk), before);
        // The callback's own line is written before the text is parsed, so it appears for
        // malformed texts too and is taken out here.
        const auto rest = JournalWithout(CallbackLine);
        ASSERT_EQ(rest.size(), 1u) << "one line, nothing forwarded, no step";
        EXPECT_TRUE(rest[0].starts_with("error: " + Tag() + "OnJavaCB: ")) << rest[0];
        EXPECT_NE(rest[0].find(c.reason), std::string::npos) << rest[0];
    }

    // Dropped without a word: an empty text and a JSON null; a null msg has its own line.
    for (const char* silent : {"", "null", " null "}) {
        SCOPED_TRACE(silent);
        ClearJournal();
        Send(silent);
        // The text is logged as it came: " null " keeps its spaces in the line, though it is
        // parsed as null.
        EXPECT_EQ(Journal(), std::vector<std::string>{"info: " + Tag() + CallbackLine + silent});
    }
    ClearJournal();
    // A null msg gives an info line and not an error, unlike a missing one. The code is 3, so this
    // callback too must leave the first CODE_Init_Win unused.
    Send(R"({"code":3,"msg":null})");
    EXPECT_EQ(JournalWithout(CallbackLine),
              std::vector<std::string>{"info: " + Tag() + " error OnJavaCB:date[msg] = null "});
    EXPECT_EQ(StateOf(*sdk), before);

    // The dispatcher still works: the first CODE_Init_Win is still the first.
    ClearJournal();
    Send(Envelope(3, ""));
    // Four lines: the channel request, the step, the login request and the forward. A used-up
    // first CODE_Init_Win would leave the forward alone.
    EXPECT_EQ(JournalWithout(CallbackLine).size(), 4u);
}

TEST_F(SDKMgrTest, ADeviceInfoAnswerSetsUdidAndVersionAndAMalformedOneChangesNothing) {
    Create();
    // jsonString holds JSON as a string, with its quotes escaped, so the answer is parsed twice:
    // the outer object, then the text inside it.
    const std::string good =
        R"({"jsonString":"{\"udid\":\"dev-udid-1\",\"clientVersion\":\"1.0.0\"}"})";
    ClearJournal();
    Send(good, "DeviceCB");
    EXPECT_EQ(Journal(),
              std::vector<std::string>{"info: " + Tag() +
                                       "  \xE5\x9B\x9E\xE8\xB0\x83 DeviceCB  str: " + good});
    EXPECT_EQ(sdk->GetDeviceUdid(), "dev-udid-1");
    EXPECT_EQ(sdk->GetDeviceClientVersion(), "1.0.0");
    const std::string before = StateOf(*sdk);

    // The cases fail at different depths: the outer text, the missing or wrongly typed jsonString,
    // the inner text, and the members of the inner object. Both members have to be there before
    // either is stored: {"udid":"new"} without a clientVersion leaves "dev-udid-1" in place.
    const std::vector<std::string> malformed = {
        "{",
        R"({"other":1})",
        R"({"jsonString":{"udid":"u","clientVersion":"v"}})",
        R"({"jsonString":"{"})",
        R"({"jsonString":"[]"})",
        R"({"jsonString":"{\"clientVersion\":\"2\"}"})",
        R"({"jsonString":"{\"udid\":\"new\"}"})",  // no half update: udid stays too
        R"({"jsonString":"{\"udid\":null,\"clientVersion\":\"2\"}"})",
    };
    for (const auto& text : malformed) {
        SCOPED_TRACE(text);
        ClearJournal();
        Send(text, "DeviceCB");
        EXPECT_EQ(StateOf(*sdk), before);
        const auto rest = JournalWithout("DeviceCB  str: ");
        ASSERT_EQ(rest.size(), 1u);
        EXPECT_TRUE(rest[0].starts_with("error: " + Tag() + "DeviceCB: ")) << rest[0];
    }
    // An empty text and an inner null are dropped like their OnJavaCB counterparts: the callback's
    // line is the only one, and the earlier values stay.
    for (const char* silent : {"", R"({"jsonString":"null"})"}) {
        SCOPED_TRACE(silent);
        ClearJournal();
        Send(silent, "DeviceCB");
        EXPECT_EQ(Journal().size(), 1u);
        EXPECT_EQ(StateOf(*sdk), before);
    }
    // An empty clientVersion is a value, unlike a null or missing one, and replaces "1.0.0". The
    // dispatcher also still takes answers after the malformed ones.
    Send(R"({"jsonString":"{\"udid\":\"u2\",\"clientVersion\":\"\"}"})", "DeviceCB");
    EXPECT_EQ(sdk->GetDeviceUdid(), "u2");
    EXPECT_EQ(sdk->GetDeviceClientVersion(), "");
}

TEST_F(SDKMgrTest, TheDeviceQueriesLogTheirCalls) {
    Create();
    ClearJournal();
    sdk->GetDeviceBrand();
    sdk->GetCutLauguage();
    sdk->GetCutDevice();
    const std::string call = "info: " + Tag() + "  \xE8\xB0\x83\xE7\x94\xA8 ";  // "  调用 "
    // Compared without running a frame. Each query logs its call and, on this platform, no request
    // line or error with it.
    EXPECT_EQ(Journal(), (std::vector<std::string>{call + "GetDeviceBrand", call + "GetCutLauguage",
                                                   call + "GetCutDevice"}));
}

TEST_F(SDKMgrTest, TheAccessTokenIsInNoLogLine) {
    Create();
    const std::string token = "tok-Zq81-secret";
    Send(Envelope(5, LoginRecord("u-1", "Nick", token)));
    // Checks the stored record first: the token may be missing from the lines only because they
    // hide it, not because it was lost on the way in.
    EXPECT_TRUE(sdk->GetSkdLoginInfo() && sdk->GetSkdLoginInfo()->accessToken == token)
        << "the record keeps it; only the lines leave it out";
    // The logic hands the token on in requests of its own, plain and as a member.
    SdkPFAction::OnHandleSDK.Raise(eSdkHandleCode::CODE_Shop,
                                   R"({"accessToken":")" + token + "\"}");
    // Here the token is part of a URL and not the value of a member, so a rule that goes by the
    // member's name alone would not find it.
    SdkPFAction::OnHandleSDK.Raise(eSdkHandleCode::CODE_WV_LoadURL_Center,
                                   "https://pay.invalid/?t=" + token);
    // A second login with another token, and a login record that fails with a token in it.
    const std::string second = "second-token-77";
    Send(Envelope(5, LoginRecord("u-1", "Nick", second)));
    // uid is a number, so this record is refused and its token never becomes the logged-in one.
    // The callback's line shows the envelope all the same and has to hide it.
    Send(Envelope(5, R"({"accessToken":"broken-token-55","uid":5})"));
    // The first token again, after the second login has replaced it: an earlier token must stay
    // hidden as well.
    sdk->SetGuestFid(token);

    // Counts lines, not marks: a line with several marks adds one.
    size_t hidden = 0;
    for (const auto& entry : Journal()) {
        if (entry.starts_with("forward ")) continue;  // the logic receives the record as it came
        EXPECT_EQ(entry.find(token), std::string::npos) << entry;
        EXPECT_EQ(entry.find(second), std::string::npos) << entry;
        EXPECT_EQ(entry.find("broken-token-55"), std::string::npos) << entry;
        hidden += entry.find("(hidden)") != std::string::npos;
    }
    // The six are the callback lines of the three login envelopes, the two requests and the
    // guestFid line. A token that was simply cut out without the mark would lower the count.
    EXPECT_EQ(hidden, 6u) << "every line that carried a token says where it was";
}

}  // namespace
