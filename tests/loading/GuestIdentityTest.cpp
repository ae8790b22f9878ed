#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "boot/NetAction.h"
#include "boot/PlatformDefine.h"
#include "boot/TimerMgr.h"
#include "engine/core/LogText.h"
#include "engine/io/Preferences.h"
#include "engine/runtime/Runtime.h"
#include "loading/GuestIdentity.h"
#include "loading/LoadingUI.h"
#include "loading/Msg_SC_GuestDto.h"
#include "net/NetControl.h"
#include "sdkbridge/SDKMgr.h"
#include "tests/loading/LoadingFixture.h"
#include "tests/support/LocalHttpServer.h"

namespace {

using Downloader::eGameStep;
using Downloader::GuestIdentity;
using Downloader::LoadingUI;
using Downloader::NetAction;
using Strings = std::vector<std::string>;

// The prefix of the log lines that the tests search for, including the dispatcher's identity
// lines.
const std::string Tag = Platform::And::PlatformDefine::TAG_AND;

// A first scene without an SDK dispatcher.
class GuestIdentityWorld : public Testing::LoadingTest {
public:
    GuestIdentityWorld() {
        PackageChannel(base);
        Initial();
        Downloader::NetControl::Instance().Initial();
    }
    // The guest identity beside the screen.
    GuestIdentity& Guest() { return *Screen().gameObject().GetComponent<GuestIdentity>(); }

    // Reads the server configuration as the boot does: the stage then raises CompareMd5Config,
    // or the forced update.
    void ReadConfig(const std::string& extraMembers = "") {
        ServeConfig(extraMembers);
        Downloader::TimerMgr::Run(Mgr().ServerConfig()->ReadServerConfig());
        ASSERT_TRUE(UntilSteps(1));
    }
    // The remote configuration as the stage would have stored it, without reading it, with the
    // game server at `gameServer`.
    void AssumeConfig(const std::string& gameServer = "") {
        Downloader::AssetBundleServer remote;
        remote.version = "v1";
        remote.serverUrl = (gameServer.empty() ? base : gameServer) + "/api/";
        remote.productId = "42";
        Mgr().PathConfig()->RemoteAssetBundleConfig = remote;
    }
    std::string GuestUrl() const { return base + "/api/user/generate_fid"; }
    Engine::Preferences& Prefs() { return runtime().Service<Engine::Preferences>(); }
    std::optional<std::string> Stored() {
        if (!Prefs().HasKey("PP_GenerateFid")) return std::nullopt;
        return Prefs().GetString("PP_GenerateFid");
    }
    // The identities handed to the SDK dispatcher, in order (it logs each).
    Strings HandedOver() const {
        Strings fids;
        const std::string mark = Tag + "guestFid:";
        for (const auto& line : log.Infos())
            if (line.starts_with(mark)) fids.push_back(line.substr(mark.size()));
        return fids;
    }
    std::vector<App::RequestRecord> GuestRequests() const {
        std::vector<App::RequestRecord> out;
        for (auto& request : server.Requests())
            if (request.path == "/api/user/generate_fid") out.push_back(request);
        return out;
    }
};

class GuestIdentityTest : public GuestIdentityWorld {
public:
    GuestIdentityTest() {
        // The first scene's SDK dispatcher, which takes the identity.
        scene().CreateObject("SDKMgr")->AddComponent<SDKMgr>();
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

// A stored value that is no identity, or one past the bounds (kept by an earlier version), is
// never handed to the SDK side; the store keeps it for whoever looks into it.
TEST_F(GuestIdentityTest, AStoredIdentityThatCannotBeReadIsNamedAndNotReplaced) {
    struct Case {
        std::string stored;
        std::string reason;
    };
    const std::vector<Case> cases = {
        {"{broken", ""},
        {R"({"fid":")" + std::string(8 << 20, 'g') + R"("})",
         "it is 8388618 bytes, more than the 4096"},
        {R"({"fid":")" + std::string(257, 'g') + R"("})",
         "its fid is 257 bytes, longer than the 256"},
        {R"({"fid":"a\u001Bb"})", "its fid holds the byte 0x1B at 1"},
    };
    Screen();
    AssumeConfig();
    int raised = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(Engine::Quoted(c.stored, 100));
        log.Clear();
        Prefs().SetString("PP_GenerateFid", c.stored);
        Step(eGameStep::CompareMd5Config);
        clock().Frames(5);
        EXPECT_EQ(GuestRequests().size(), 0u);
        EXPECT_EQ(tracking, Strings{});
        EXPECT_EQ(HandedOver(), Strings{});
        EXPECT_EQ(SDKMgr::Instance()->GetGuestFid(), std::nullopt);
        EXPECT_EQ(Progress().numStep, ++raised) << "the progress change still happens";
        ASSERT_EQ(log.Errors().size(), 1u);
        EXPECT_TRUE(
            ErrorWith("the stored guest identity (PP_GenerateFid) cannot be read: " + c.reason));
        EXPECT_EQ(Stored(), c.stored);
    }
}

// The reply to the guest identity's own request decides, by its code and data; a reply to
// another request of the app, the logic's, moves nothing here whatever it says.
TEST_F(GuestIdentityTest, RepliesByCodeDataAndUrl) {
    // A game server that answers every POST with the case's reply, status 200.
    std::mutex mutex;
    std::string answer;  // guarded by mutex
    Testing::LocalHttpServer<> game;
    game.server.Post(".*", [&](const httplib::Request&, httplib::Response& response) {
        std::lock_guard lock(mutex);
        response.set_content(answer, "application/json");
    });
    const std::string gameUrl = game.Start();
    Screen();
    AssumeConfig(gameUrl);
    int laterReceiver = 0;
    Keep(NetAction::OnResMessage.Subscribe(
        Downloader::HandlerId::Of(this, 30),
        [&](const std::string&, const std::string&) { ++laterReceiver; }));
    const std::string ours = gameUrl + "/api/user/generate_fid";
    const std::string other = gameUrl + "/api/user/other";
    struct Case {
        std::string url;
        std::string reply;
        Strings tracking;
        std::optional<std::string> stored;
        std::string line;   // a line the case writes, or empty
        size_t errors = 0;  // error lines it writes
    };
    const std::string noRecord = Tag + " Msg_SC_GuestDto";
    // A data object of exactly `size` bytes with the fid "g".
    auto recordOf = [](size_t size) {
        const std::string head = R"({"fid":"g","pad":")";
        return head + std::string(size - head.size() - 2, 'p') + "\"}";
    };
    const std::string longest(256, 'g');
    const std::string refused = "gives no identity this device keeps: ";
    const std::vector<Case> cases = {
        {ours, R"({"code":500,"data":{"fid":"a"}})", {"brel_guest_fid_fail"}, {}, ""},
        {ours, R"({"msg":"no code"})", {"brel_guest_fid_fail"}, {}, ""},
        {ours, R"([200])", {"brel_guest_fid_fail"}, {}, ""},
        {ours, R"({"code":"200","data":{"fid":"a"}})", {}, {}, "is not an integer", 1},
        {ours, R"({"code":200.0,"data":{"fid":"a"}})", {}, {}, "is not an integer", 1},
        {ours, R"({"code":2e2,"data":{"fid":"a"}})", {}, {}, "is not an integer", 1},
        {ours, R"({"code":4294967496,"data":{"fid":"a"}})", {}, {}, "is not an integer", 1},
        {ours, R"({"code":200})", {}, {}, ""},
        {ours, R"({"code":200,"data":null})", {"brel_guest_fid_win"}, {}, noRecord, 1},
        {ours, R"({"code":200,"data":{"fid":7}})", {"brel_guest_fid_win"}, {}, noRecord, 1},
        {ours, R"({"code":200,"data":{"name":"x"}})", {"brel_guest_fid_win"}, {}, noRecord, 1},
        // The identity is 1 to 256 bytes of printable ASCII, its record at most 4 KiB: past
        // that a reply goes the way of one without an fid, and says why.
        {ours,
         R"({"code":200,"data":{"fid":")" + longest + R"("}})",
         {"brel_guest_fid_win"},
         R"({"fid":")" + longest + R"("})",
         ""},
        {ours,
         R"({"code":200,"data":{"fid":")" + longest + R"(g"}})",
         {"brel_guest_fid_win"},
         {},
         refused + "its fid is 257 bytes, longer than the 256",
         1},
        {ours,
         R"({"code":200,"data":{"fid":")" + std::string(8 << 20, 'g') + R"("}})",
         {"brel_guest_fid_win"},
         {},
         refused + "it is 8388618 bytes, more than the 4096",
         1},
        {ours,
         R"({"code":200,"data":)" + recordOf(4096) + "}",
         {"brel_guest_fid_win"},
         recordOf(4096),
         ""},
        {ours,
         R"({"code":200,"data":)" + recordOf(4097) + "}",
         {"brel_guest_fid_win"},
         {},
         refused + "it is 4097 bytes",
         1},
        {ours,
         R"({"code":200,"data":{"fid":"a\u0001b"}})",
         {"brel_guest_fid_win"},
         {},
         "holds the byte 0x01 at 1; a guest identity is printable ASCII only",
         1},
        {ours,
         R"({"code":200,"data":{"fid":"g\u007F"}})",
         {"brel_guest_fid_win"},
         {},
         "holds the byte 0x7F at 1",
         1},
        {ours,
         R"({"code":200,"data":{"fid":"访客"}})",
         {"brel_guest_fid_win"},
         {},
         "holds the byte 0xE8 at 0",
         1},
        {ours, R"({"code":200,"data":{"fid":""}})", {"brel_guest_fid_win"}, {}, "fid is empty", 1},
        {ours,
         R"({"code":200,"data":{"fid":" ~"}})",
         {"brel_guest_fid_win"},
         R"({"fid":" ~"})",
         ""},
        {ours, "<html>busy</html>", {}, {}, "is not JSON", 1},
        {ours, "null", {}, {}, ""},
        {ours, "", {}, {}, ""},
        {other, R"({"code":200,"data":{"fid":"a"}})", {}, {}, ""},
        {other, R"({"code":500})", {}, {}, ""},
        {other, "<html>busy</html>", {}, {}, ""},
        {ours,
         R"({"code":200,"data":{ "fid" : "g-1", "name":"访客"}})",
         {"brel_guest_fid_win"},
         R"({"fid":"g-1","name":"\u8BBF\u5BA2"})",
         ""},
    };
    int raised = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url + " " + Engine::Quoted(c.reply, 200));
        tracking.clear();
        log.Clear();
        Prefs().DeleteKey("PP_GenerateFid");
        {
            std::lock_guard lock(mutex);
            answer = c.reply;
        }
        // The guest identity asks, or the logic asks another URL of the game server.
        if (c.url == ours) {
            Guest().SendGetFidMessage();
        } else {
            NetAction::OnPost.Raise(c.url, "{}", "");
        }
        ++raised;
        ASSERT_TRUE(PumpUntil([&] { return laterReceiver == raised; }))
            << "the other receivers get every reply";
        EXPECT_EQ(tracking, c.tracking);
        EXPECT_EQ(Stored(), c.stored);
        EXPECT_EQ(HandedOver().size(), c.stored ? 1u : 0u);
        if (!c.line.empty()) {
            EXPECT_TRUE(log.Contains(c.line));
        }
        EXPECT_EQ(log.Errors().size(), c.errors);
        if (c.url == other) {
            // The client's request and answer lines, and nothing of the guest identity. The
            // loading screen's own bar may log a line in any frame: it is not a reply's.
            for (const auto& line : log.Lines()) {
                if (!line.text.starts_with("----------smallNum:") &&
                    line.text.find("LoadingUI: the bar rests at") == std::string::npos) {
                    EXPECT_TRUE(line.text.find("CS_NetMod: " + other) != std::string::npos ||
                                line.text.find("SC_strUrl: " + other) != std::string::npos)
                        << "another request's business: " << line.text;
                }
            }
        }
    }
}

// The logic's own POST to a URL that holds the guest identity's, answered while the guest
// identity's request still waits: its reply goes to the logic and to the hub, never to the guest
// identity, which takes the reply of its own request when that comes.
TEST_F(GuestIdentityTest, TheLogicsReplyToALikeUrlNeverReachesTheGuestIdentity) {
    // The game server answers the logic at once and the guest identity once the test says so.
    std::promise<void> answerOwn;
    const std::shared_future<void> released = answerOwn.get_future().share();
    Testing::LocalHttpServer<> game;
    game.server.Post("/api/user/generate_fid",
                     [&](const httplib::Request& request, httplib::Response& response) {
                         const bool logic = request.has_param("by");
                         if (!logic) released.wait();
                         response.set_content(std::string(R"({"code":200,"data":{"fid":")") +
                                                  (logic ? "logic-fid" : "own-fid") + "\"}}",
                                              "application/json");
                     });
    // Never leaves the handler waiting when the test ends early.
    struct Release {
        std::promise<void>& promise;
        ~Release() {
            try {
                promise.set_value();
            } catch (const std::future_error&) {
            }
        }
    } releaseAtEnd{answerOwn};
    const std::string gameUrl = game.Start();
    Screen();
    AssumeConfig(gameUrl);
    Strings replies;
    Keep(NetAction::OnResMessage.Subscribe(
        Downloader::HandlerId::Of(this, 33),
        [&](const std::string& url, const std::string&) { replies.push_back(url); }));

    Step(eGameStep::CompareMd5Config);
    const std::string logicUrl = gameUrl + "/api/user/generate_fid?by=logic";
    NetAction::OnPost.Raise(logicUrl, "{}", "");
    ASSERT_TRUE(PumpUntil([&] { return replies.size() == 1; }));
    EXPECT_EQ(replies, Strings{logicUrl});
    EXPECT_EQ(tracking, Strings{"brel_guest_fid_start"});
    EXPECT_EQ(Stored(), std::nullopt);
    EXPECT_EQ(HandedOver(), Strings{});

    answerOwn.set_value();
    ASSERT_TRUE(PumpUntil([&] { return replies.size() == 2; }));
    EXPECT_EQ(tracking, (Strings{"brel_guest_fid_start", "brel_guest_fid_win"}));
    EXPECT_EQ(Stored(), R"({"fid":"own-fid"})");
    EXPECT_EQ(HandedOver(), Strings{"own-fid"});
}

// A reply that comes after its guest identity has gone reaches nobody, and the hub still has it.
TEST_F(GuestIdentityTest, AReplyAfterTheScreenHasGoneDoesNothing) {
    Screen();
    AssumeConfig();
    int replies = 0;
    Keep(NetAction::OnResMessage.Subscribe(
        Downloader::HandlerId::Of(this, 34),
        [&](const std::string&, const std::string&) { ++replies; }));
    Guest().SendGetFidMessage();
    scene().Destroy(&Screen().gameObject());
    ASSERT_TRUE(PumpUntil([&] { return replies == 1; }));
    clock().Frames(2);
    EXPECT_EQ(tracking, Strings{});
    EXPECT_EQ(Stored(), std::nullopt);
    EXPECT_EQ(log.Errors(), Strings{});
}

TEST_F(GuestIdentityWorld, WithoutAnSdkDispatcherTheIdentityIsKeptForTheNextStart) {
    Testing::LocalHttpServer<> game;
    game.server.Post("/api/user/generate_fid", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(R"({"code":200,"data":{"fid":"g-9"}})", "application/json");
    });
    Downloader::AssetBundleServer remote;
    remote.serverUrl = game.Start() + "/api/";
    Mgr().PathConfig()->RemoteAssetBundleConfig = remote;
    Screen();
    Step(eGameStep::CompareMd5Config);
    ASSERT_TRUE(PumpUntil([&] { return Stored().has_value(); }));
    EXPECT_TRUE(WarningWith("there is no SDK dispatcher (SDKMgr) in the scene"));
    EXPECT_EQ(Stored(), R"({"fid":"g-9"})");
}

// A game may have no game server: its boot reads a configuration without serverUrl, and the
// identity step is one info line, with no request and no tracking event of a request that never
// starts.
TEST_F(GuestIdentityTest, AGameWithoutAGameServerAsksNobodyInOneInfoLine) {
    const std::string withoutServer = R"({"version":"v1","resurl":")" + base + R"("})";
    const std::string emptyServer = R"({"version":"v1","resurl":")" + base + R"(","serverUrl":""})";
    Screen();
    for (const std::string& config : {withoutServer, emptyServer}) {
        SCOPED_TRACE(config);
        steps.clear();
        log.Clear();
        Testing::WriteFile(release.path() / "ServerConfig.json", config);
        Downloader::TimerMgr::Run(Mgr().ServerConfig()->ReadServerConfig());
        ASSERT_TRUE(UntilSteps(1));
        ASSERT_EQ(steps, Strings{"CompareMd5Config"});
        clock().Frames(5);
        std::vector<Engine::LogCapture::Line> said;
        for (auto& line : log.Lines())
            if (line.text.find("guest identity") != std::string::npos) said.push_back(line);
        ASSERT_EQ(said.size(), 1u) << log.Count("guest identity");
        EXPECT_EQ(said[0].level, Engine::LogLevel::Info);
        EXPECT_EQ(said[0].text, Tag +
                                    "LoadingUI: no guest identity is asked for: the server "
                                    "configuration names no game server (serverUrl); a game with "
                                    "one adds \"serverUrl\" (with its trailing slash) to "
                                    "ServerConfig.json");
        EXPECT_EQ(log.Errors(), Strings{});
        EXPECT_EQ(log.Warnings(), Strings{});
        EXPECT_EQ(tracking, Strings{});
        EXPECT_FALSE(log.Contains("CS_NetMod"));
    }
    EXPECT_EQ(GuestRequests().size(), 0u);
    EXPECT_EQ(Stored(), std::nullopt);
}

TEST_F(GuestIdentityTest, NoRequestWithoutAGameServerToAskOrAClientToSendIt) {
    Screen();
    Step(eGameStep::CompareMd5Config);
    EXPECT_EQ(tracking, Strings{}) << "no request starts";
    EXPECT_TRUE(
        ErrorWith("no guest identity request is sent: the remote server configuration "
                  "has not been read yet"));
    Mgr().PathConfig()->RemoteAssetBundleConfig = Downloader::AssetBundleServer{};
    log.Clear();
    Guest().SendGetFidMessage();
    EXPECT_EQ(log.Errors(), Strings{});
    EXPECT_EQ(log.Count("names no game server (serverUrl)"), 1u);
    EXPECT_FALSE(log.Contains("CS_NetMod"));
    AssumeConfig();
    Downloader::NetControl::Instance().Destroy();
    log.Clear();
    Guest().SendGetFidMessage();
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
