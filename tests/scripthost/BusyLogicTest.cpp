// A busy logic on the real managed runtime: server replies, SDK callbacks and login records cross
// into managed code while collections run, begun by the boot layer's own allocations on the main
// thread, by the logic's forced ones and by a thread of the logic's own. Any crossing made in
// the wrong thread state aborts the process inside the runtime.
//
// The counts are small enough for the sanitizer builds; HOTBOOT_BUSY_REPLIES and
// HOTBOOT_BUSY_CALLBACKS raise them for a long run of the release build:
//
//   HOTBOOT_BUSY_REPLIES=100000 HOTBOOT_BUSY_CALLBACKS=1000000
//   build/release/tests/hotboot_scripthost_tests --gtest_filter='BusyLogic*'
#include <gtest/gtest.h>
#include <mono/metadata/object.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "BuildPaths.h"
#include "engine/core/FileRead.h"
#include "engine/managed/ManagedDomain.h"
#include "engine/managed/ManagedScope.h"
#include "engine/managed/ManagedString.h"
#include "net/NetControl.h"
#include "scripthost/AppDomainMgr.h"
#include "scripthost/ManagedCall.h"
#include "sdkbridge/SDKMgr.h"
#include "tests/scripthost/ManagedTestMode.h"
#include "tests/support/LocalHttpServer.h"
#include "tests/support/TestRuntime.h"

namespace {

using Downloader::AppDomainMgr;

// A count of the run: the variable's value, or the default, of which the sanitizer builds run a
// tenth (a crossing costs them ten to fifty times as much).
int FromEnvironment(const char* name, int fallback) {
    const char* value = std::getenv(name);
    if (value && *value) return std::atoi(value);
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return fallback / 10;
#else
    return fallback;
#endif
}

class BusyLogicTest : public Testing::RuntimeTest {
public:
    BusyLogicTest() {
        AppDomainMgr::SetRuntimeSettings(Testing::ManagedSettingsForTests());
        Engine::FileRead read =
            Engine::ReadWholeFile(std::string(Testing::BuildPaths::ManagedDir) + "/BusyLogic.dll");
        if (!read) ADD_FAILURE() << "the build made no BusyLogic.dll";
        AppDomainMgr::Instance().LoadLogicAssembly(std::move(read).bytes(), {});
    }
    void TearDown() override {
        Call("StopChurn");
        AppDomainMgr::DestroyInstance();
        RuntimeTest::TearDown();
    }

    // Calls a static method of the logic; its int result, if it has one.
    int Call(const char* method, std::vector<void*> args = {}) {
        Engine::ManagedScope scope;
        Downloader::ScriptDomain* domain = AppDomainMgr::Instance().appdomain();
        if (!domain) return -1;
        _MonoMethod* found = Engine::ManagedDomain::FindMethod(
            domain->logic(), "Logic", "LogicMain", method, static_cast<int>(args.size()));
        if (!found) {
            ADD_FAILURE() << "the logic has no " << method;
            return -1;
        }
        _MonoObject* result = nullptr;
        if (auto failure = Engine::ManagedDomain::Invoke(found, nullptr, args.data(), &result)) {
            ADD_FAILURE() << *failure;
            return -1;
        }
        return result ? *static_cast<int32_t*>(mono_object_unbox(result)) : 0;
    }
    int Count(int32_t which) { return Call("Count", {&which}); }

    // The logic's handler made by its static method `maker`, as a C++ callback.
    template <class... Args>
    std::function<void(Args...)> Handler(const char* maker) {
        Engine::ManagedScope scope;
        Downloader::ScriptDomain& domain = *AppDomainMgr::Instance().appdomain();
        _MonoObject* handler = nullptr;
        if (auto failure = Engine::ManagedDomain::Invoke(
                Engine::ManagedDomain::FindMethod(domain.logic(), "Logic", "LogicMain", maker, 0),
                nullptr, nullptr, &handler))
            ADD_FAILURE() << *failure;
        return Downloader::ManagedCall::Callback<Args...>(domain, handler);
    }

    // Empties the log capture, keeping its error lines: a long run's lines would fill memory.
    void DrainLog() {
        for (std::string& line : log.Errors()) errors.push_back(std::move(line));
        log.Clear();
    }
    std::vector<std::string> errors;
};

TEST_F(BusyLogicTest, ServerRepliesCrossWhileCollectionsRun) {
    const int replies = FromEnvironment("HOTBOOT_BUSY_REPLIES", 500);
    int32_t length = 100 * 1024;
    // ASCII, then one character from outside the BMP, so the conversion is checked as well.
    const std::string body = "{" + std::string(static_cast<size_t>(length) - 4, 'a') + "😀}";
    Testing::LocalHttpServer<> server;
    server.server.Post("/poll", [&](const httplib::Request&, httplib::Response& response) {
        response.set_content(body, "application/json");
    });
    server.server.set_tcp_nodelay(true);  // no wait for a delayed acknowledgement per reply
    const std::string url = server.Start() + "/poll";
    Downloader::NetControl::Instance().Initial();
    scene().CreateObject("Busy");

    Call("StartChurn");
    {
        Engine::ManagedScope scope;
        int32_t requests = replies, parallel = 4, every = 25;
        Call("Poll", {Engine::ToManagedString(url), &requests, &parallel, &length, &every});
    }
    ASSERT_TRUE(PumpUntil(
        [&] {
            DrainLog();
            return Count(0) + Count(1) >= replies;
        },
        std::chrono::seconds(60 + replies / 50)));
    DrainLog();
    EXPECT_TRUE(errors.empty()) << errors.front();
    EXPECT_EQ(Count(0), replies);
    EXPECT_EQ(Count(1), 0) << "replies that failed";
    EXPECT_EQ(Count(2), 0) << "replies that reached the logic changed";
    EXPECT_GT(Count(6), 0) << "the scene object never crossed";
}

TEST_F(BusyLogicTest, SdkCallbacksAndLoginRecordsCrossWhileCollectionsRun) {
    const int callbacks = FromEnvironment("HOTBOOT_BUSY_CALLBACKS", 20000);
    auto* sdk = scene().CreateObject("SDKMgr")->AddComponent<SDKMgr>();
    {
        Engine::ManagedScope scope;
        int32_t none = 0, every = 50;
        Call("Poll", {nullptr, &none, &none, &none, &every});
    }
    Call("StartChurn");
    const std::string page(std::size_t{8} * 1024, 'p');
    int logins = 0;
    for (int i = 0; i < callbacks; ++i) {
        if (i % 10 == 0) {
            // A login record as the Android side sends it: the record's JSON text as a string.
            std::string uid = std::to_string(i);
            uid.insert(0, 8 - uid.size(), '0');
            sdk->OnJavaCB(R"({"code":5,"msg":"{\"uid\":\")" + uid +
                          R"(\",\"nickName\":\"Ünïcødé 玩家\",\"accessToken\":\"t\"}"})");
            ++logins;
        } else {
            // A web page's answer, as large as such answers get.
            sdk->OnJavaCB(R"({"code":10,"msg":")" + page + R"("})");
        }
        if (i % 1000 == 999) {
            clock().Frames(1);
            DrainLog();
        }
    }
    DrainLog();
    EXPECT_TRUE(errors.empty()) << errors.front();
    EXPECT_EQ(Count(3), callbacks);
    EXPECT_EQ(Count(4), logins);
    EXPECT_EQ(Count(5), 0) << "login records that reached the logic changed";
    EXPECT_GT(Count(7), 0) << "the logic's own thread never allocated";
}

TEST_F(BusyLogicTest, ArraysMapsAndObjectListsCrossWhileCollectionsRun) {
    const int calls = FromEnvironment("HOTBOOT_BUSY_CALLBACKS", 20000) / 10;
    {
        Engine::ManagedScope scope;
        int32_t none = 0, every = 50;
        Call("Poll", {nullptr, &none, &none, &none, &every});
    }
    Call("StartChurn");
    using Downloader::ManagedCall::ByteStream;
    auto bytes = Handler<const std::vector<uint8_t>&>("BytesHandler");
    auto map = Handler<const std::map<std::string, std::string>&>("MapHandler");
    auto objects = Handler<const std::vector<Engine::GameObject*>&>("ObjectsHandler");
    auto stream = Handler<const ByteStream&>("StreamHandler");
    std::vector<uint8_t> block(std::size_t{64} * 1024);
    for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<uint8_t>(i);
    const ByteStream streamed{block};
    std::map<std::string, std::string> entries;
    for (int i = 0; i < 64; ++i)
        entries["key " + std::to_string(i)] = "value \u00e9 " + std::to_string(i);
    Engine::GameObject* busy = scene().CreateObject("Busy");
    const std::vector<Engine::GameObject*> list{busy, nullptr, busy};
    for (int i = 0; i < calls; ++i) {
        bytes(block);
        map(entries);
        objects(list);
        stream(streamed);
        if (i % 100 == 99) clock().Frames(1);
    }
    EXPECT_EQ(Count(8), calls);
    EXPECT_EQ(Count(9), calls);
    EXPECT_EQ(Count(10), calls);
    EXPECT_EQ(Count(11), calls);
    EXPECT_EQ(Count(2), 0) << "payloads that reached the logic changed";
}

}  // namespace
