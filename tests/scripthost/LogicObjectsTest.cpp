// What a logic holds of the boot layer and reaches through it: the boot layer's own records, the
// components of a scene object by message name, and web requests on the engine's transport.
// Each logic here is compiled against the face (tests/scripthost/logic/ObjectsLogic.cs).
#include <gtest/gtest.h>
#include <mono/metadata/object.h>

#include <atomic>
#include <string>
#include <vector>

#include "BuildPaths.h"
#include "engine/core/FileRead.h"
#include "engine/core/Json.h"
#include "engine/io/HttpService.h"
#include "engine/managed/ManagedDomain.h"
#include "engine/managed/ManagedScope.h"
#include "engine/managed/ManagedString.h"
#include "engine/scene/Component.h"
#include "engine/scene/GameObject.h"
#include "pipeline/AssetBundleMgr.h"
#include "pipeline/Path.h"
#include "scripthost/AppDomainMgr.h"
#include "sdkbridge/SDKMgr.h"
#include "tests/scripthost/ManagedTestMode.h"
#include "tests/support/LocalHttpServer.h"
#include "tests/support/TestRuntime.h"

namespace {

using Downloader::AppDomainMgr;
using Downloader::AssetBundleMgr;

class LogicObjectsTest : public Testing::RuntimeTest {
public:
    LogicObjectsTest() {
        AppDomainMgr::SetRuntimeSettings(Testing::ManagedSettingsForTests());
        AssetBundleMgr::Instance().Initial();
        Engine::FileRead read = Engine::ReadWholeFile(std::string(Testing::BuildPaths::ManagedDir) +
                                                      "/ObjectsLogic.dll");
        if (!read) ADD_FAILURE() << "the build made no ObjectsLogic.dll";
        AppDomainMgr::Instance().LoadLogicAssembly(read ? std::move(read).bytes() : "", {});
    }
    void TearDown() override {
        AppDomainMgr::DestroyInstance();
        AssetBundleMgr::DestroyInstance();
        RuntimeTest::TearDown();
    }

    // Calls Logic.LogicMain.`method` with text arguments (nullptr for a null one); its text
    // result, or "" for none.
    std::string Call(const char* method, const std::vector<const char*>& texts = {}) {
        Downloader::ScriptDomain* domain = AppDomainMgr::Instance().appdomain();
        if (!domain) {
            ADD_FAILURE() << "no logic is loaded";
            return "";
        }
        Engine::ManagedScope scope;
        std::vector<void*> args;
        args.reserve(texts.size());
        for (const char* text : texts)
            args.push_back(text ? Engine::ToManagedString(text) : nullptr);
        _MonoMethod* found = Engine::ManagedDomain::FindMethod(
            domain->logic(), "Logic", "LogicMain", method, static_cast<int>(args.size()));
        if (!found) {
            ADD_FAILURE() << "the logic has no " << method;
            return "";
        }
        _MonoObject* result = nullptr;
        if (auto failure = Engine::ManagedDomain::Invoke(found, nullptr, args.data(), &result)) {
            ADD_FAILURE() << method << ": " << *failure;
            return "";
        }
        return result ? Engine::FromManagedString(reinterpret_cast<MonoString*>(result)) : "";
    }

    Downloader::Path& Paths() { return *AssetBundleMgr::Instance().PathConfig(); }

    // The info lines that contain `fragment`.
    std::vector<std::string> InfosWith(const std::string& fragment) const {
        std::vector<std::string> found;
        for (const std::string& line : log.Infos())
            if (line.find(fragment) != std::string::npos) found.push_back(line);
        return found;
    }
    bool Logged(const std::string& line) const { return log.Contains(line); }
};

// ---- records ----

TEST_F(LogicObjectsTest, TheRemoteConfigurationIsTheBootLayersOwnRecord) {
    EXPECT_EQ(Call("WriteTheConfiguration"), "no configuration");
    Downloader::AssetBundleServer remote;
    remote.serverUrl = "http://game.test/api/";
    remote.version = "7";
    remote.resurl = "http://cdn.test/res";
    remote.extend = "x";
    Paths().RemoteAssetBundleConfig = remote;

    // Two reads are one object, and what the logic writes is what the next read and the boot
    // layer see.
    EXPECT_EQ(Call("WriteTheConfiguration"),
              "same True serverUrl http://game.test/api/ version 8 extend null");
    const Downloader::AssetBundleServer& record = *Paths().RemoteAssetBundleConfig;
    EXPECT_EQ(record.version, "8");
    EXPECT_EQ(record.lottery, "\xE6\x8A\xBD\xE5\xA5\x96");  // 抽奖
    EXPECT_FALSE(record.extend);
    EXPECT_EQ(Paths().strRemoteMD5Path(), "http://cdn.test/res/8/MD5/MD5Diff.json");

    // The boot layer's writes reach the object the logic holds; its JSON is the C++ record's.
    Paths().RemoteAssetBundleConfig->version = "9";
    EXPECT_EQ(Call("ReadTheHeldConfiguration"), "version 9 resurl http://cdn.test/res same True");
    EXPECT_EQ(Call("WriteTheHeldConfiguration"),
              Engine::Json::WriteRecord(*Paths().RemoteAssetBundleConfig));

    // A record the logic makes is its own.
    EXPECT_EQ(Call("MakeAConfiguration"), "own r null boot 9");
    EXPECT_EQ(Paths().RemoteAssetBundleConfig->version, "9");
    EXPECT_TRUE(log.Errors().empty()) << ::testing::PrintToString(log.Errors());
}

TEST_F(LogicObjectsTest, TheLoginRecordIsTheDispatchersOwnUntilTheDispatcherGoes) {
    auto* holder = scene().CreateObject("SDKMgr");
    auto* sdk = holder->AddComponent<::SDKMgr>();
    EXPECT_EQ(Call("ReadTheLogin"), "no login");
    sdk->OnJavaCB(R"({"code":5,"msg":"{\"uid\":\"u1\",\"nickName\":\"Nick\"}"})");
    EXPECT_EQ(Call("ReadTheLogin"), "same True uid u1 nickName Nick");

    Call("WriteTheLogin", {"Renamed"});
    ASSERT_NE(sdk->GetSkdLoginInfo(), nullptr);
    EXPECT_EQ(sdk->GetSkdLoginInfo()->nickName, "Renamed");
    EXPECT_EQ(sdk->GetSkdLoginInfo()->serverArea, "s1");
    EXPECT_EQ(Call("ReadTheLogin"), "same True uid u1 nickName Renamed");

    // A logout leaves a record of null fields: the same object reads it.
    sdk->OnJavaCB(R"({"code":7,"msg":""})");
    EXPECT_EQ(Call("ReadTheLogin"), "same True uid null nickName null");
    EXPECT_TRUE(log.Errors().empty()) << ::testing::PrintToString(log.Errors());

    // Without a dispatcher the held object reads null, and a write is one line that says so.
    scene().Destroy(holder);
    clock().Frames(1);
    EXPECT_EQ(Call("ReadTheLogin"), "no sdk; held uid null");
    Call("WriteTheLogin", {"Lost"});
    ASSERT_EQ(log.Errors().size(), 2u) << ::testing::PrintToString(log.Errors());
    EXPECT_NE(log.Errors()[0].find("SDKMgr.GetSkdLoginInfo is gone"), std::string::npos)
        << log.Errors()[0];
    EXPECT_NE(log.Errors()[0].find("nickName was not written"), std::string::npos)
        << log.Errors()[0];
}

// ---- messages by name ----

// An engine component with messages of its own, as the loading screen's AudioPlayFinished.
class Receiver final : public Engine::Component {
public:
    Receiver() {
        ExposeMessage("Ping",
                      [this](const std::string& text) { received.push_back("Ping:" + text); });
        ExposeMessage("AudioVolume", [this](const std::string& text) {
            received.push_back("AudioVolume:" + text);
        });
    }
    std::vector<std::string> received;
};

TEST_F(LogicObjectsTest, SendMessageReachesTheEnginesAndTheLogicsComponentsByName) {
    auto* target = scene().CreateObject("Target");
    auto* receiver = target->AddComponent<Receiver>();
    Call("AddListeners", {"Target"});

    struct Case {
        const char* method;
        const char* value;
        std::vector<std::string> engine;  // what the engine component received
        std::vector<std::string> logic;   // the logic's lines
    };
    const Case cases[] = {
        {"Ping", nullptr, {"Ping:"}, {"logic: Listener.Ping", "logic: Listener.Ping"}},
        {"Ping", "ignored", {"Ping:ignored"}, {"logic: Listener.Ping", "logic: Listener.Ping"}},
        {"AudioVolume", "", {"AudioVolume:"}, {}},
        {"Echo",
         "\xC3\xA9!",
         {},
         {"logic: Listener.Echo [\xC3\xA9!]", "logic: Listener.Echo [\xC3\xA9!]"}},
        {"Echo", nullptr, {}, {"logic: Listener.Echo []", "logic: Listener.Echo []"}},
        // The override answers for its base, once.
        {"Hit", nullptr, {}, {"logic: Listener.Hit", "logic: LoudListener.Hit"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.method) + " " + (c.value ? c.value : "(no value)"));
        receiver->received.clear();
        log.Clear();
        Call("Send", {"Target", c.method, c.value});
        EXPECT_EQ(receiver->received, c.engine);
        EXPECT_EQ(InfosWith("logic: "), c.logic);
        EXPECT_TRUE(log.Errors().empty()) << ::testing::PrintToString(log.Errors());
    }

    // The engine's message queue reaches the logic's components the same way.
    log.Clear();
    runtime().messages().Post("Target", "Echo", "queued");
    clock().Frames(1);
    EXPECT_EQ(InfosWith("logic: Listener.Echo"),
              (std::vector<std::string>{"logic: Listener.Echo [queued]",
                                        "logic: Listener.Echo [queued]"}));
}

TEST_F(LogicObjectsTest, AMessageNoComponentTakesIsOneLineAndAThrowingReceiverIsOneLineEach) {
    scene().CreateObject("Target")->AddComponent<Receiver>();
    Call("AddListeners", {"Target"});
    for (const char* method : {"Missing", "Level"}) {  // Level takes an int: not a receiver
        SCOPED_TRACE(method);
        log.Clear();
        Call("Send", {"Target", method, "3"});
        ASSERT_EQ(log.Errors().size(), 1u) << ::testing::PrintToString(log.Errors());
        EXPECT_NE(log.Errors()[0].find(std::string("SendMessage(\"") + method +
                                       "\") reached no component: \"Target\" has none"),
                  std::string::npos)
            << log.Errors()[0];
        EXPECT_TRUE(InfosWith("must not be reached").empty());
    }
    log.Clear();
    Call("Send", {"Target", "Throw", nullptr});
    ASSERT_EQ(log.Errors().size(), 2u) << ::testing::PrintToString(log.Errors());
    for (const std::string& line : log.Errors())
        EXPECT_NE(line.find("thrown by Listener.Throw"), std::string::npos) << line;
}

// ---- web requests ----

class LogicWebRequestTest : public LogicObjectsTest {
public:
    LogicWebRequestTest() {
        local.server.Get("/hello", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("hi \xC3\xA9", "text/plain");
        });
        local.server.Post("/echo", [](const httplib::Request& req, httplib::Response& res) {
            res.set_content(req.get_header_value("Content-Type") + " " +
                                req.get_header_value("X-Token") + " " + req.body,
                            "text/plain");
        });
        local.server.Get("/endless", [this](const httplib::Request&, httplib::Response& res) {
            res.set_chunked_content_provider("text/plain", [this](size_t, httplib::DataSink& sink) {
                static const std::string piece(16 << 10, 'e');
                sending = true;
                if (sink.write(piece.data(), piece.size())) return true;
                cut = true;
                return false;
            });
        });
        base = local.Start();
    }

    // A URL on a loopback port that nothing listens on.
    std::string ClosedPortUrl() {
        Testing::LocalHttpServer<> closed;
        std::string url = closed.Start() + "/gone";
        closed.Stop();
        return url;
    }

    std::atomic<bool> sending{false}, cut{false};
    Testing::LocalHttpServer<> local;
    std::string base;
};

// The logic's line for a done request.
std::string Done(int status, const std::string& text, bool error) {
    return "logic: web done True status " + std::to_string(status) + " text [" + text + "] bytes " +
           std::to_string(text.size()) + " error " + (error ? "set" : "null");
}

TEST_F(LogicWebRequestTest, ARequestYieldedInARoutineEndsWithItsStatusTextAndError) {
    struct Case {
        const char* method;
        std::string url;
        std::string done;       // the logic's line once the request is done
        std::string errorPart;  // in the error it reads; empty for none
    };
    const Case cases[] = {
        {"GET", base + "/hello", Done(200, "hi \xC3\xA9", false), ""},
        {"POST", base + "/echo", Done(200, "application/json t-1 {\"n\":\"\xC3\xA9\"}", false), ""},
        {"GET", base + "/missing", Done(404, "", true), "404"},
        {"GET", ClosedPortUrl(), Done(0, "", true), "127.0.0.1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method + (" " + c.url));
        log.Clear();
        Call("Fetch", {c.method, c.url.c_str()});
        EXPECT_TRUE(Logged("logic: web sending " + c.url));
        EXPECT_TRUE(InfosWith("logic: web done").empty()) << "done before the network phase";
        EXPECT_TRUE(PumpUntil([&] { return !InfosWith("logic: web done").empty(); }));
        EXPECT_EQ(InfosWith("logic: web done"), std::vector<std::string>{c.done});
        const std::vector<std::string> error = InfosWith("logic: web error");
        if (c.errorPart.empty()) {
            EXPECT_TRUE(error.empty()) << ::testing::PrintToString(error);
        } else {
            ASSERT_EQ(error.size(), 1u);
            EXPECT_NE(error[0].find(c.errorPart), std::string::npos) << error[0];
        }
        EXPECT_TRUE(log.Errors().empty()) << ::testing::PrintToString(log.Errors());
    }
}

TEST_F(LogicWebRequestTest, ARequestCanBePolledAndAborted) {
    Call("StartPolled", {(base + "/hello").c_str()});
    Call("HearPolled");
    EXPECT_EQ(Call("Poll"), "pending");
    ASSERT_TRUE(PumpUntil([&] { return Call("Poll") != "pending"; }));
    EXPECT_EQ(Call("Poll"), "status 200 text [hi \xC3\xA9] bytes 5 error null");
    // Its completed handlers ran once, in order; the one that threw is one line.
    EXPECT_EQ(InfosWith("logic: completed"), std::vector<std::string>{"logic: completed True 200"});
    ASSERT_EQ(log.Errors().size(), 1u) << ::testing::PrintToString(log.Errors());
    EXPECT_NE(log.Errors()[0].find("A completed handler of the logic's web request to " + base +
                                   "/hello failed: System.InvalidOperationException: thrown by a "
                                   "completed handler"),
              std::string::npos)
        << log.Errors()[0];
    Call("HearPolledLate");
    EXPECT_TRUE(Logged("logic: completed late 200"));
    log.Clear();

    Call("StartPolled", {(base + "/endless").c_str()});
    ASSERT_TRUE(PumpUntil([&] { return sending.load(); }));
    Call("AbortPolled");
    EXPECT_EQ(Call("Poll"), "status 0 text [] bytes 0 error set");
    EXPECT_TRUE(PumpUntil([&] { return cut.load(); })) << "the server did not see the end";

    // A routine waiting on an aborted request goes on with its reason.
    cut = sending = false;
    log.Clear();
    Call("FetchAndAbort", {(base + "/endless").c_str()});
    ASSERT_TRUE(PumpUntil([&] { return !InfosWith("logic: web done").empty(); }));
    EXPECT_EQ(InfosWith("logic: web done"),
              std::vector<std::string>{"logic: web done True status 0 text [] bytes 0 error set"});
    EXPECT_TRUE(Logged("logic: web error the web request to " + base + "/endless was aborted"));
    EXPECT_TRUE(log.Errors().empty()) << ::testing::PrintToString(log.Errors());
}

TEST_F(LogicWebRequestTest, AnUnsafeHeaderIsRefusedBeforeAnythingIsSent) {
    const std::string result = Call("SendAnUnsafeHeader", {(base + "/hello").c_str()});
    EXPECT_NE(result.find("done True status 0 error the request header \"X-Bad\""),
              std::string::npos)
        << result;
    EXPECT_NE(result.find("the request was not sent late header refused"), std::string::npos)
        << result;
    EXPECT_EQ(runtime().Service<Engine::HttpService>().activeTransfers(), 0u);
}

TEST_F(LogicWebRequestTest, UnloadingTheLogicMidRequestCancelsItAndNothingOfItRuns) {
    Call("Fetch", {"GET", (base + "/endless").c_str()});
    ASSERT_TRUE(PumpUntil([&] { return sending.load(); }));
    clock().Frames(2);
    AppDomainMgr::DestroyInstance();
    EXPECT_TRUE(PumpUntil([&] { return cut.load(); })) << "the server did not see the end";
    clock().Frames(3);
    EXPECT_TRUE(InfosWith("logic: web done").empty());
    EXPECT_EQ(runtime().Service<Engine::HttpService>().activeTransfers(), 0u);
    EXPECT_TRUE(log.Errors().empty()) << ::testing::PrintToString(log.Errors());
}

}  // namespace
