/*
 * The loading screen is taken through its guest identity step and its forced update dialog,
 * against a loopback server or with replies raised by hand. On the CompareMd5Config step the
 * screen reuses the identity in Preferences or posts a request for one; a good reply is stored,
 * handed to the SDK dispatcher and tracked. The remote configuration must be present before a
 * request can be sent, so tests either read it from the server or assign it. Results are read from
 * the store, the tracking records, the server's request list and the log.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "boot/NetAction.h"
#include "boot/PlatformDefine.h"
#include "boot/TimerMgr.h"
#include "engine/io/Preferences.h"
#include "engine/runtime/Runtime.h"
#include "loading/LoadingUI.h"
#include "loading/Msg_SC_GuestDto.h"
#include "net/NetControl.h"
#include "sdkbridge/SDKMgr.h"
#include "tests/loading/LoadingFixture.h"

namespace {

using Downloader::eGameStep;
using Downloader::LoadingUI;
using Downloader::NetAction;
using Strings = std::vector<std::string>;

// The prefix of the log lines that the tests search for, including the dispatcher's identity
// lines.
const std::string Tag = Platform::And::PlatformDefine::TAG_AND;

class GuestIdentityTest : public Testing::LoadingTest {
public:
    GuestIdentityTest() {
        PackageChannel(base);
        // The first scene's SDK dispatcher, which takes the identity.
        scene().CreateObject("SDKMgr")->AddComponent<SDKMgr>();
        Initial();
        Downloader::NetControl::Instance().Initial();
    }

    // Reads the server configuration as the boot does: the stage then raises CompareMd5Config,
    // or the forced update.
    void ReadConfig(const std::string& extraMembers = "") {
        // The text is served with the configuration before the boot routine reads it. Callers pass
        // extra members with a leading comma, as in ,"updateList":"3".
        ServeConfig(extraMembers);
        Downloader::TimerMgr::Run(Mgr().ServerConfig()->ReadServerConfig());
        // An ASSERT leaves just the function it stands in, so a caller carries on after a failure
        // here.
        ASSERT_TRUE(UntilSteps(1));
    }
    // The remote configuration as the stage would have stored it, without reading it.
    void AssumeConfig() {
        // The serverUrl ends in /api/ and the request goes to GuestUrl(), so the screen appends
        // user/generate_fid to it. The version and productId are what the request's version and
        // appid headers carry.
        Downloader::AssetBundleServer remote;
        remote.version = "v1";
        remote.serverUrl = base + "/api/";
        remote.productId = "42";
        Mgr().PathConfig()->RemoteAssetBundleConfig = remote;
    }
    std::string GuestUrl() const { return base + "/api/user/generate_fid"; }
    Engine::Preferences& Prefs() { return runtime().Service<Engine::Preferences>(); }
    std::optional<std::string> Stored() {
        // Checking the key first keeps "nothing stored" apart from a stored text that happens to
        // be empty.
        if (!Prefs().HasKey("PP_GenerateFid")) return std::nullopt;
        return Prefs().GetString("PP_GenerateFid");
    }
    // The identities handed to the SDK dispatcher, in order (it logs each).
    Strings HandedOver() const {
        Strings fids;
        // The identities are recovered from the log: a line ending in guestFid:g-1 after the tag
        // yields g-1. Clearing the log therefore also empties this list.
        const std::string mark = Tag + "guestFid:";
        for (const auto& line : log.Infos())
            if (line.starts_with(mark)) fids.push_back(line.substr(mark.size()));
        return fids;
    }
    // Matches by path alone, so a request that somebody else sends to the same URL is counted too.
    std::vector<App::RequestRecord> GuestRequests() const {
        std::vector<App::RequestRecord> out;
        for (auto& request : server.Requests())
            if (request.path == "/api/user/generate_fid") out.push_back(request);
        return out;
    }
};

// Compares names without regard to case by lowering the received key, so the name passed in must
// already be in lower case. The first match wins, and nullopt means that the header is absent. The
// unsigned char parameter matters because std::tolower is undefined for negative values.
std::optional<std::string> Header(const App::RequestRecord& request, const std::string& name) {
    for (auto& [key, value] : request.headers) {
        std::string lower = key;
        std::transform(lower.begin(), lower.end(), lower.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        if (lower == name) return value;
    }
    return std::nullopt;
}

// Three stages run on one store: a first start that asks the server, a foreign request to the same
// URL, and a second screen that finds the stored identity. The number of requests goes 1, 2, 2.
TEST_F(GuestIdentityTest, TheFirstStartAsksOnceAndTheNextReusesTheStoredIdentity) {
    Screen();
    ReadConfig();
    ASSERT_EQ(steps, Strings{"CompareMd5Config"});
    EXPECT_EQ(tracking, Strings{"brel_guest_fid_start"}) << "sent before the request";
    EXPECT_EQ(trackingRecords.at(0),
              R"({"EXTEND_ACTION":"brel_guest_fid_start","PHYLUM":"","ACTION":"4"})");
    EXPECT_EQ(Progress().numStep, 1) << "the progress change follows the identity step";
    // The second record depends on the server's reply, so the clock has to be pumped until it
    // arrives; checking at once would find just the start record.
    ASSERT_TRUE(PumpUntil([&] { return tracking.size() >= 2; }));
    EXPECT_EQ(tracking, (Strings{"brel_guest_fid_start", "brel_guest_fid_win"}));

    const auto requests = GuestRequests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(Header(requests[0], "platform"), "3000");
    EXPECT_EQ(Header(requests[0], "version"), "v1");
    EXPECT_EQ(Header(requests[0], "appid"), "42");
    EXPECT_EQ(Header(requests[0], "content-type"), "application/json");
    EXPECT_EQ(Header(requests[0], "access_token"), std::nullopt);
    EXPECT_EQ(Header(requests[0], "content-length").value_or("0"), "0") << "no body";

    // The data object's text is kept, in W's store, and its fid handed over.
    const std::optional<std::string> stored = Stored();
    ASSERT_TRUE(stored);
    const auto record = Engine::Json::ReadRecord<Downloader::Msg_SC_GuestDto>(*stored);
    ASSERT_TRUE(record.fid);
    // What is kept is the reply's data object without the code around it, for instance
    // {"fid":"g-1"}.
    EXPECT_EQ(*stored, R"({"fid":")" + *record.fid + R"("})");
    EXPECT_EQ(HandedOver(), Strings{*record.fid});
    EXPECT_EQ(SDKMgr::Instance()->GetGuestFid(), record.fid);
    // A second Preferences opened on the file proves that the identity has reached the disk and
    // does not live merely in the running service.
    EXPECT_EQ(Engine::Preferences(W() / "preferences.json").GetString("PP_GenerateFid"), *stored);

    // The logic asks the same URL for an identity of its own: the screen's stays.
    bool answered = false;
    Keep(NetAction::OnResMessage.Subscribe(
        Downloader::HandlerId::Of(this, 32),
        [&](const std::string&, const std::string&) { answered = true; }));
    // Posted by hand while the screen has no request waiting. The reply comes from the very same
    // URL, so the URL alone can't decide whether the screen takes it.
    NetAction::OnPost.Raise(GuestUrl(), "{}", "");
    ASSERT_TRUE(PumpUntil([&] { return answered; }));
    EXPECT_EQ(GuestRequests().size(), 2u);
    EXPECT_EQ(Stored(), stored);
    EXPECT_EQ(HandedOver(), Strings{*record.fid});
    EXPECT_EQ(tracking, (Strings{"brel_guest_fid_start", "brel_guest_fid_win"}));

    // The next start: a new screen reads the store and asks nobody.
    scene().Destroy(&Screen().gameObject());
    clock().Frame();
    LoadingUI::Create(scene());
    clock().Frame();
    tracking.clear();
    // The step is raised directly, since the configuration is still in memory and the boot routine
    // is not run again.
    Step(eGameStep::CompareMd5Config);
    clock().Frames(10);
    EXPECT_EQ(GuestRequests().size(), 2u);
    EXPECT_EQ(tracking, Strings{});
    // The same identity twice, once from the reply and once from the store, so a new screen hands
    // it over again.
    EXPECT_EQ(HandedOver(), (Strings{*record.fid, *record.fid}));
}

TEST_F(GuestIdentityTest, AStoredIdentityThatCannotBeReadIsNamedAndNotReplaced) {
    Screen();
    AssumeConfig();
    // Cut-off JSON has to be in the store before the step, because that is when the screen looks
    // for an identity.
    Prefs().SetString("PP_GenerateFid", "{broken");
    Step(eGameStep::CompareMd5Config);
    clock().Frames(5);
    EXPECT_EQ(GuestRequests().size(), 0u);
    EXPECT_EQ(tracking, Strings{});
    EXPECT_EQ(HandedOver(), Strings{});
    EXPECT_EQ(SDKMgr::Instance()->GetGuestFid(), std::nullopt);
    // The loading progress still moves on to step 1, so an unreadable identity does not hold up
    // the start.
    EXPECT_EQ(Progress().numStep, 1);
    EXPECT_TRUE(ErrorWith("the stored guest identity (PP_GenerateFid) cannot be read"));
    EXPECT_EQ(Stored(), "{broken");
}

// Every reply of the app reaches the screen; only the reply to its own request moves anything.
TEST_F(GuestIdentityTest, RepliesByCodeDataAndUrl) {
    Screen();
    AssumeConfig();
    // The requests go nowhere: each case answers its own.
    Downloader::NetControl::Instance().Destroy();
    Strings posted;
    // With the net client destroyed, this subscriber takes the posts in its place and notes their
    // URLs, which proves that the screen did ask before a reply is raised.
    Keep(NetAction::OnPost.Subscribe(Downloader::HandlerId::Of(this, 31),
                                     [&](const std::string& url, const std::string&,
                                         const std::string&) { posted.push_back(url); }));
    int laterReceiver = 0;
    Keep(NetAction::OnResMessage.Subscribe(
        Downloader::HandlerId::Of(this, 30),
        [&](const std::string&, const std::string&) { ++laterReceiver; }));
    const std::string ours = GuestUrl();
    const std::string other = base + "/api/user/other";
    struct Case {
        // One reply and everything it may cause. An empty tracking list means no record at all,
        // and a stored value of {} means that the key stays absent.
        std::string url;
        std::string reply;
        Strings tracking;
        std::optional<std::string> stored;
        std::string line;   // a line the case writes, or empty
        bool asked = true;  // the screen's request waits for its reply
    };
    // Start of the line written when the code is 200 but the data gives no usable identity: null,
    // a fid that is a number, or no fid.
    const std::string noRecord = Tag + " Msg_SC_GuestDto";
    // A reply without the integer code 200 fails, but one whose code has the wrong form is merely
    // logged: text, 200.0, 2e2 or a number too large. 4294967496 is 2^32 + 200, so cutting it to
    // 32 bits would wrongly give 200. A 200 without a data member does nothing, whereas data that
    // is present but unusable still counts as a win in the tracking. The last row shows that a
    // query string after the URL is still the screen's own request.
    const std::vector<Case> cases = {
        {ours, R"({"code":500,"data":{"fid":"a"}})", {"brel_guest_fid_fail"}, {}, ""},
        {ours, R"({"msg":"no code"})", {"brel_guest_fid_fail"}, {}, ""},
        {ours, R"([200])", {"brel_guest_fid_fail"}, {}, ""},
        {ours, R"({"code":"200","data":{"fid":"a"}})", {}, {}, "is not an integer"},
        {ours, R"({"code":200.0,"data":{"fid":"a"}})", {}, {}, "is not an integer"},
        {ours, R"({"code":2e2,"data":{"fid":"a"}})", {}, {}, "is not an integer"},
        {ours, R"({"code":4294967496,"data":{"fid":"a"}})", {}, {}, "is not an integer"},
        {ours, R"({"code":200})", {}, {}, ""},
        {ours, R"({"code":200,"data":null})", {"brel_guest_fid_win"}, {}, noRecord},
        {ours, R"({"code":200,"data":{"fid":7}})", {"brel_guest_fid_win"}, {}, noRecord},
        {ours, R"({"code":200,"data":{"name":"x"}})", {"brel_guest_fid_win"}, {}, noRecord},
        {ours, "<html>busy</html>", {}, {}, "is not JSON"},
        {ours, "null", {}, {}, ""},
        {ours, "", {}, {}, ""},
        {other, R"({"code":200,"data":{"fid":"a"}})", {}, {}, ""},
        {other, R"({"code":500})", {}, {}, ""},
        {other, "<html>busy</html>", {}, {}, ""},
        {ours + "?retry=1",
         R"({"code":200,"data":{ "fid" : "g-1", "name":"访客"}})",
         {"brel_guest_fid_win"},
         R"({"fid":"g-1","name":"\u8BBF\u5BA2"})",
         ""},
    };
    int raised = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url + " " + c.reply);
        // The screen, log and store are shared by all rows, so what the previous row left is
        // removed first.
        tracking.clear();
        log.Clear();
        Prefs().DeleteKey("PP_GenerateFid");
        if (c.asked) {
            posted.clear();
            // Some rows leave the screen's request unanswered, and the next row sends again. The
            // ASSERT below shows that a waiting request does not block a new one.
            Screen().SendGetFidMessage();
            ASSERT_EQ(posted, Strings{ours});
            // The sending may write lines of its own. They are dropped so that the checks below
            // see what the reply caused and nothing else.
            log.Clear();
        }
        NetAction::OnResMessage.Raise(c.url, c.reply);
        ++raised;
        // Both counters run on over the rows, so a single reply swallowed by the screen would
        // break this and all later comparisons.
        EXPECT_EQ(laterReceiver, raised) << "the other receivers get every reply";
        // No row lists brel_guest_fid_start: that record belongs to the game step, and
        // SendGetFidMessage is called here without it.
        EXPECT_EQ(tracking, c.tracking);
        EXPECT_EQ(Stored(), c.stored);
        EXPECT_EQ(HandedOver().size(), c.stored ? 1u : 0u);
        if (!c.line.empty()) {
            EXPECT_TRUE(log.Contains(c.line));
        }
        if (c.url == other) {
            EXPECT_EQ(log.Lines().size(), 0u) << "another request's business";
        }
    }
}

// Three obstacles in turn: no remote configuration, one without a server address, and a complete
// one with no client subscribed. The first two are reported as errors, the third passes silently.
TEST_F(GuestIdentityTest, NoRequestWithoutAGameServerToAskOrAClientToSendIt) {
    Screen();
    Step(eGameStep::CompareMd5Config);
    // The start is tracked although no request follows, so a start record alone does not prove
    // that the server was asked.
    EXPECT_EQ(tracking, Strings{"brel_guest_fid_start"});
    EXPECT_TRUE(
        ErrorWith("no guest identity request is sent: the remote server configuration "
                  "has not been read yet"));
    // The record now exists but has not been filled in, which leads to a different error from
    // having no record.
    Mgr().PathConfig()->RemoteAssetBundleConfig = Downloader::AssetBundleServer{};
    Screen().SendGetFidMessage();
    EXPECT_TRUE(ErrorWith("names no game server (serverUrl)"));
    EXPECT_FALSE(log.Contains("CS_NetMod"));
    AssumeConfig();
    Downloader::NetControl::Instance().Destroy();
    // The errors of the first two situations are still in the log and would spoil the check for an
    // empty list.
    log.Clear();
    Screen().SendGetFidMessage();
    clock().Frames(5);
    EXPECT_FALSE(log.Contains("CS_NetMod")) << "without a subscriber nothing is sent";
    EXPECT_EQ(log.Errors(), Strings{}) << "nor reported";
    EXPECT_EQ(GuestRequests().size(), 0u);
}

class ForcedUpdateTest : public GuestIdentityTest {
public:
    // The button must still accept the click, so Click returns true, but no address is opened and
    // the dialog stays up. The text is compared as well, since it does not depend on there being
    // an address.
    void ExpectDialogWithoutAddress(const std::string& text) {
        EXPECT_TRUE(View().dialogShown);
        EXPECT_EQ(View().dialogText, text);
        EXPECT_EQ(View().dialogAddress, "");
        ASSERT_TRUE(ButtonAt(LoadingUI::PathBtnFUSure).Click());
        EXPECT_FALSE(log.Contains("OpenURL"));
        EXPECT_TRUE(View().dialogShown);
    }
};

TEST_F(ForcedUpdateTest, TheDialogShowsTheServersTextAndItsButtonOpensThePackage) {
    Screen();
    ReadConfig(R"(,"updateList":"1,3","updateUrl":"http://dl.example/pkg/","updateExplain":"")");
    ASSERT_EQ(steps, Strings{"forced update"});
    auto view = View();
    // The view is a snapshot taken by value. Checks after a click call View() again to see the
    // current state.
    EXPECT_TRUE(view.dialogShown);
    EXPECT_EQ(view.dialogText, "") << "an empty explanation is shown as it is";
    // The address is the updateUrl from the server with the package's file name ch7.apk appended.
    EXPECT_EQ(view.dialogAddress, "http://dl.example/pkg/ch7.apk");

    // Shown twice, the dialog still opens the address once per click.
    Downloader::ActionMain::OnForcedUpdating.Raise();
    ASSERT_TRUE(ButtonAt(LoadingUI::PathBtnFUSure).Click());
    // The dialog has been shown by the stage and again by the Raise above. Had the second showing
    // attached another click listener, the count would be 2.
    EXPECT_EQ(log.Count("OpenURL: http://dl.example/pkg/ch7.apk"), 1u);
    EXPECT_TRUE(log.Contains(Tag + "http://dl.example/pkg/ch7.apk"));
    EXPECT_TRUE(View().dialogShown) << "the dialog stays open";
    clock().Frames(30);
    EXPECT_EQ(steps, (Strings{"forced update", "forced update"}))
        << "the stage's and this test's; no step follows";
    // The identity step would have moved this to 1, so 0 shows that loading stays where it is
    // while an update is forced.
    EXPECT_EQ(Progress().numStep, 0);
}

// The dialog without an address: the button does nothing, and the text is the server's or,
// without a remote record, the fallback.
TEST_F(ForcedUpdateTest, WithoutARemoteRecordTheFallbackTextAndNoAddress) {
    Screen();
    // Raised without ReadConfig, so there is no remote record to take a text or an address from.
    Downloader::ActionMain::OnForcedUpdating.Raise();
    ExpectDialogWithoutAddress(std::string(LoadingUI::FallbackExplain));
}

TEST_F(ForcedUpdateTest, AnEmptyUpdateUrlOpensNothing) {
    Screen();
    // With an empty updateUrl no address is built at all; appending the file name regardless would
    // give a bare ch7.apk.
    ReadConfig(R"(,"updateList":"3","updateUrl":"","updateExplain":"go")");
    ExpectDialogWithoutAddress("go");
}

TEST_F(ForcedUpdateTest, AnAbsentUpdateUrlOpensNothing) {
    Screen();
    // The member is missing here instead of empty, and the outcome must be the same as in the test
    // above.
    ReadConfig(R"(,"updateList":"3","updateExplain":"go")");
    ExpectDialogWithoutAddress("go");
}

}  // namespace
