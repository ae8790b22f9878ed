// Every payload the boot layer hands to the logic's handlers crosses from C++ whole: the logic
// gives its delegate, C++ calls it with its own types, the handler sees the values. A delegate of
// another shape is refused with one clear reason.
#include <gtest/gtest.h>

#include "BuildPaths.h"
#include "engine/core/FileRead.h"
#include "engine/managed/ManagedDomain.h"
#include "engine/managed/ManagedScope.h"
#include "engine/scene/GameObject.h"
#include "engine/ui/VideoPlayer.h"
#include "scripthost/AppDomainMgr.h"
#include "scripthost/ManagedCall.h"
#include "tests/scripthost/ManagedTestMode.h"
#include "tests/support/TestRuntime.h"

namespace {

using Downloader::AppDomainMgr;
using namespace Downloader::ManagedCall;

class SignatureTest : public Testing::RuntimeTest {
public:
    SignatureTest() {
        AppDomainMgr::SetRuntimeSettings(Testing::ManagedSettingsForTests());
        AppDomainMgr::Instance().LoadLogicAssembly(
            Engine::ReadWholeFile(std::string(Testing::BuildPaths::ManagedDir) +
                                  "/SignatureLogic.dll")
                .bytes(),
            {});
    }
    void TearDown() override {
        AppDomainMgr::DestroyInstance();
        RuntimeTest::TearDown();
    }
    // The logic's handler made by its static method `maker`.
    // The caller holds the object inside a scope of its own.
    MonoObject* Handler(const char* maker) {
        Engine::ManagedScope scope;
        Downloader::ScriptDomain* domain = AppDomainMgr::Instance().appdomain();
        MonoMethod* method =
            Engine::ManagedDomain::FindMethod(domain->logic(), "Logic", "LogicMain", maker, 0);
        EXPECT_NE(method, nullptr) << maker;
        MonoObject* handler = nullptr;
        auto failure = Engine::ManagedDomain::Invoke(method, nullptr, nullptr, &handler);
        EXPECT_FALSE(failure) << *failure;
        return handler;
    }
    template <class... Args>
    std::function<void(Args...)> Take(const char* maker) {
        Engine::ManagedScope scope;
        return Callback<Args...>(*AppDomainMgr::Instance().appdomain(), Handler(maker));
    }
};

// Each handler logs what it received, and the whole log is compared in order, so a new payload
// needs its expected line at the same position as its call.
TEST_F(SignatureTest, EveryPayloadReachesTheLogicsHandlerWhole) {
    Engine::GameObject* a = scene().CreateObject("A");
    Engine::GameObject* b = scene().CreateObject("B");
    auto sprite = std::make_shared<Engine::Sprite>("icon", "png", 4, 2);
    auto* player = b->AddComponent<Engine::VideoPlayer>();

    Take<int>("I")(7);
    Take<int, const ByteStream&>("IZ")(3, ByteStream{{9, 8, 7}});
    Take<Engine::GameObject*>("O")(a);
    Take<bool>("B")(true);
    Take<const std::vector<Engine::GameObject*>&>("OA")({a, b});
    Take<const std::vector<std::shared_ptr<const Engine::Sprite>>&>("SA")({sprite});
    Take<Engine::PointerEventData>("P")(Engine::PointerEventData{{1.5f, 2}, 1, 2});
    Take<float>("F")(0.25f);
    Take<const std::map<std::string, std::string>&>("M")({{"k", "v"}, {"x", "y"}});
    Take<const std::string&>("S")("caf\xC3\xA9");
    Take<const std::string&, const std::string&>("SS")("a", "b");
    Take<int, const std::vector<uint8_t>&>("IY")(1, {0, 1, 200});
    Take<int, int, float>("IIF")(1, 2, 3.5f);
    Take<int, int>("II")(4, 5);
    Take<int, int, int>("III")(6, 7, 8);
    Take<float, float>("FF")(1.25f, 2.25f);
    // 2 to the power of 40 needs more than 32 bits, so a value cut to an int would log 0 instead
    // of 1099511627776.
    Take<int64_t, float>("LF")(int64_t{1} << 40, 0.5f);
    Take<Engine::Vector3>("W")(Engine::Vector3{1, 2, 3});
    Take<Platform::And::eSdkCBCode, const std::string&>("CS")(
        Platform::And::eSdkCBCode::CODE_Login_Win, "{}");
    Take<Engine::VideoPlayer*>("V")(player);
    Take<bool, const std::string&>("BS")(false, "x");
    Take<Engine::Vector2>("VV")(Engine::Vector2{0.5f, -1});
    Take<Engine::Scene&, Engine::SceneLoadMode>("N")(scene(), Engine::SceneLoadMode::Additive);
    // One handler takes six values in turn and logs the managed type beside each, which shows that
    // an int32 arrives as Int32, an int64 as Int64 and an empty AnyValue as null.
    auto ix = Take<int, const AnyValue&>("IX");
    ix(1, AnyValue{});
    ix(2, AnyValue{int32_t{5}});
    ix(3, AnyValue{int64_t{1} << 40});
    ix(4, AnyValue{true});
    ix(5, AnyValue{std::string("caf\xC3\xA9")});
    // The static type is Object, yet the expected line says GameObject: the logic sees the
    // object's real type.
    ix(6, AnyValue{static_cast<Engine::Object*>(a)});
    // The null element keeps its place, so the array still counts 3.
    Take<const std::vector<Engine::Object*>&>("EA")({a, player, nullptr});

    // Some lines combine their inputs: 1.25 and 2.25 give "ff 3.5", while 1 and 2 stand side by
    // side in "iif 12 3.5".
    const std::vector<std::string> expected = {"sig: i 7",
                                               "sig: iz 3 3 9",
                                               "sig: o A",
                                               "sig: b True",
                                               "sig: oa 2 B",
                                               "sig: sa 1 icon 4",
                                               "sig: p (1.50, 2.00) 1 2",
                                               "sig: f 0.25",
                                               "sig: m 2 v",
                                               "sig: s caf\xC3\xA9",
                                               "sig: ss ab",
                                               "sig: iy 1 3 200",
                                               "sig: iif 12 3.5",
                                               "sig: ii 45",
                                               "sig: iii 678",
                                               "sig: ff 3.5",
                                               "sig: lf 1099511627776 0.5",
                                               "sig: w (1.00, 2.00, 3.00)",
                                               "sig: cs CODE_Login_Win {}",
                                               "sig: v True B",
                                               "sig: bs False x",
                                               "sig: vv (0.50, -1.00)",
                                               "sig: n  Additive",
                                               "sig: ix 1 null",
                                               "sig: ix 2 Int32:5",
                                               "sig: ix 3 Int64:1099511627776",
                                               "sig: ix 4 Boolean:True",
                                               "sig: ix 5 String:caf\xC3\xA9",
                                               "sig: ix 6 GameObject:A",
                                               "sig: ea 3 GameObject:A VideoPlayer:B null"};
    EXPECT_EQ(log.Infos(), expected);
    for (const std::string& error : log.Errors()) ADD_FAILURE() << error;
}

TEST_F(SignatureTest, AFunctionOfTheLogicGivesTheSceneObjectItReturns) {
    Engine::GameObject* b = scene().CreateObject("B");
    Downloader::ScriptDomain& domain = *AppDomainMgr::Instance().appdomain();
    Engine::ManagedScope scope;
    EXPECT_EQ(Function<Engine::GameObject*>(domain, Handler("FO"))(), b);
    EXPECT_EQ(Function<Engine::GameObject*>(domain, Handler("FNull"))(), nullptr);
    scene().Destroy(b);
    clock().Frame();
    EXPECT_EQ(Function<Engine::GameObject*>(domain, Handler("FO"))(), nullptr)
        << "a destroyed object is found no more";
}

// Handler is used here just to run the logic's static methods; what they return is ignored.
TEST_F(SignatureTest, TheLogicListensToSceneLoadsOnTheEnginesList) {
    Handler("ListenToSceneLoads");
    EXPECT_EQ(scene().sceneLoaded.ListenerCount(), 1u);
    // The first load is asked for by C++ and the second by the logic, and both must reach the same
    // listener.
    scene().Load("Battle", {}, Engine::SceneLoadMode::Additive);
    clock().Frame();
    Handler("LoadMenu");
    clock().Frame();
    EXPECT_EQ(log.Infos(), (std::vector<std::string>{"sig: loaded Battle Additive active Battle",
                                                     "sig: loaded Menu Single active Menu"}));
    for (const std::string& error : log.Errors()) ADD_FAILURE() << error;

    // Destroyed by hand while the scene still exists, so the listener count can be read. TearDown
    // calls DestroyInstance again, so a second call has to be harmless.
    AppDomainMgr::DestroyInstance();
    EXPECT_EQ(scene().sceneLoaded.ListenerCount(), 0u) << "the listener goes with its domain";
}

TEST_F(SignatureTest, AHandlerOfAnotherShapeIsRefusedWithTheReason) {
    const std::pair<const char*, const char*> cases[] = {
        {"WrongShape", "(System.Int32) returning System.Int32 cannot cross"},
        {"WrongResult", "() returning System.String cannot cross"},
    };
    for (const auto& [maker, reason] : cases) {
        Engine::ManagedScope scope;
        try {
            if (std::string(maker) == "WrongShape")
                Take<int>(maker);
            else
                Function<Engine::GameObject*>(*AppDomainMgr::Instance().appdomain(),
                                              Handler(maker));
            ADD_FAILURE() << maker << " crossed";
        } catch (const std::invalid_argument& ex) {
            EXPECT_NE(std::string(ex.what()).find(reason), std::string::npos) << ex.what();
        }
    }
}

}  // namespace
