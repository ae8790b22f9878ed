// The hub events as the logic reads and assigns them, like static fields of their delegate types,
// against the C++ side of the same lists: a logic compiled against the face
// (tests/scripthost/logic/HubFieldLogic.cs) and C++ handlers, steps of both interleaved.
#include <gtest/gtest.h>
#include <mono/metadata/object.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "BuildPaths.h"
#include "boot/ActionAudio.h"
#include "boot/ActionMain.h"
#include "boot/NetAction.h"
#include "boot/SdkPFAction.h"
#include "engine/core/FileRead.h"
#include "engine/core/Log.h"
#include "engine/managed/ManagedDomain.h"
#include "engine/managed/ManagedScope.h"
#include "engine/managed/ManagedString.h"
#include "engine/scene/GameObject.h"
#include "scripthost/AppDomainMgr.h"
#include "tests/scripthost/ManagedTestMode.h"
#include "tests/support/TestRuntime.h"

namespace {

using Downloader::ActionMain;
using Downloader::AppDomainMgr;
using Downloader::HandlerId;
using Platform::And::eSdkCBCode;
using Platform::And::eSdkHandleCode;
using Platform::And::SdkPFAction;

std::vector<std::string> Words(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> words;
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

class ManagedHubsTest : public Testing::RuntimeTest {
public:
    ManagedHubsTest() {
        AppDomainMgr::SetRuntimeSettings(Testing::ManagedSettingsForTests());
        Engine::FileRead read = Engine::ReadWholeFile(std::string(Testing::BuildPaths::ManagedDir) +
                                                      "/HubFieldLogic.dll");
        if (!read) ADD_FAILURE() << "the build made no HubFieldLogic.dll";
        AppDomainMgr::Instance().LoadLogicAssembly(read ? std::move(read).bytes() : "", {});
    }
    void TearDown() override {
        AppDomainMgr::DestroyInstance();
        RuntimeTest::TearDown();
    }

    // Calls a static method of the logic with string arguments; its string result, if any.
    std::string CallLogic(const char* method, const std::vector<std::string>& texts = {}) {
        Engine::ManagedScope scope;
        _MonoMethod* found = Engine::ManagedDomain::FindMethod(
            AppDomainMgr::Instance().appdomain()->logic(), "Logic", "LogicMain", method,
            static_cast<int>(texts.size()));
        if (!found) {
            ADD_FAILURE() << "the logic has no " << method;
            return {};
        }
        std::vector<void*> args;
        args.reserve(texts.size());
        for (const std::string& text : texts) args.push_back(Engine::ToManagedString(text));
        MonoObject* result = nullptr;
        if (auto failure = Engine::ManagedDomain::Invoke(found, nullptr, args.data(), &result))
            ADD_FAILURE() << method << ": " << *failure;
        return result ? Engine::FromManagedString(reinterpret_cast<MonoString*>(result)) : "";
    }

    // Runs the steps in order: C++ steps here, the others in the logic (HubFieldLogic.Do).
    //   c1+ c2+   a C++ handler subscribed (its Subscription kept here)
    //   c1~       its Subscription reset        c1-   unsubscribed by its identity
    //   k+        a C++ handler that resets c2's Subscription when it runs
    //   x+        a C++ handler that throws
    //   C:msg     raised from C++               C?    logs how many handlers C++ counts
    void Run(const std::string& steps) {
        for (const std::string& step : Words(steps)) {
            SCOPED_TRACE(step);
            if (step == "c1+" || step == "c2+") {
                const std::string name = step.substr(0, 2);
                _subscriptions[name] = SdkPFAction::OnSDKCallback.Subscribe(
                    Identity(name), [name](eSdkCBCode, const std::string& msg) {
                        Engine::Log::Info(
                            std::string("hub: ").append(name).append(" ").append(msg));
                    });
            } else if (step == "c1~" || step == "c2~") {
                _subscriptions[step.substr(0, 2)].Reset();
            } else if (step == "c1-" || step == "c2-") {
                SdkPFAction::OnSDKCallback.Unsubscribe(Identity(step.substr(0, 2)));
            } else if (step == "k+") {
                _subscriptions["k"] = SdkPFAction::OnSDKCallback.Subscribe(
                    Identity("k"), [this](eSdkCBCode, const std::string& msg) {
                        Engine::Log::Info("hub: k " + msg);
                        _subscriptions["c2"].Reset();
                    });
            } else if (step == "x+") {
                _subscriptions["x"] = SdkPFAction::OnSDKCallback.Subscribe(
                    Identity("x"), [](eSdkCBCode, const std::string& msg) {
                        throw std::runtime_error("c++ handler failed on " + msg);
                    });
            } else if (step.rfind("C:", 0) == 0) {
                SdkPFAction::OnSDKCallback.Raise(eSdkCBCode::CODE_Login_Win, step.substr(2));
            } else if (step == "C?") {
                Engine::Log::Info("hub: c++ count " +
                                  std::to_string(SdkPFAction::OnSDKCallback.SubscriberCount()));
            } else {
                CallLogic("Do", {step});
            }
        }
    }

    // What the handlers wrote, in order, without the "hub: " prefix.
    std::vector<std::string> Ran() const {
        std::vector<std::string> ran;
        for (const std::string& line : log.Infos())
            if (line.rfind("hub: ", 0) == 0) ran.push_back(line.substr(5));
        return ran;
    }

    static HandlerId Identity(const std::string& name) {
        return HandlerId::Of(nullptr, static_cast<int>(name[0]) * 256 + name.back());
    }

private:
    std::map<std::string, Engine::Subscription> _subscriptions;
};

using Lines = std::vector<std::string>;

TEST_F(ManagedHubsTest, EachFormOfAStaticFieldAgainstTheCppHandlersOfTheSameList) {
    struct Case {
        const char* what;
        const char* steps;
        Lines ran;
    };
    const Case cases[] = {
        {"one order for C++ and logic handlers, raised from either side",
         "c1+ +m1 c2+ C:a L:b",
         {"c1 a", "m1 a", "c2 a", "c1 b", "m1 b", "c2 b"}},
        {"?.Invoke raises the same list", "+m1 c1+ L?:a", {"m1 a", "c1 a"}},
        {"?.Invoke on an empty list does nothing", "+m1 -m1 L?:a C?", {"c++ count 0"}},
        {"-= takes off the logic's handler and leaves the C++ ones",
         "c1+ +m1 +m2 -m1 C:a",
         {"c1 a", "m2 a"}},
        {"-= of a handler the list does not hold changes nothing",
         "c1+ +m1 -m2 C:a",
         {"c1 a", "m1 a"}},
        {"= makes the list the one handler, the C++ ones gone",
         "c1+ +m1 =m2 C:a L:b C?",
         {"m2 a", "m2 b", "c++ count 1"}},
        {"= null empties the list, the boot layer's handlers too",
         "c1+ +m1 =null null? C:a L?:b C?",
         {"null True", "c++ count 0"}},
        {"== null follows the C++ list",
         "null? c1+ null? c1~ null?",
         {"null True", "null False", "null True"}},
        {"a C++ handler off by assignment stays off until it subscribes again",
         "c1+ =m1 C:a c1~ C:b c1+ C:c",
         {"m1 a", "m1 b", "m1 c", "c1 c"}},
        {"a copy is the list when it was read: later subscribes do not reach it",
         "+m1 save c1+ +m2 S:a",
         {"m1 a"}},
        {"a copy still calls the handlers that leave the list after it was read",
         "c1+ +m1 save -m1 =null S:a",
         {"c1 a", "m1 a"}},
        {"a copy does not call a C++ handler whose subscription has ended",
         "c1+ +m1 save c1~ S:a",
         {"m1 a"}},
        {"assigning a copy back puts the C++ handler back in its place",
         "c1+ +m1 save =null C:a =saved C:b",
         {"c1 b", "m1 b"}},
        {"a C++ handler set aside and then unsubscribed does not come back with the copy",
         "c1+ save =null c1- =saved C:a C?",
         {"c++ count 0"}},
        {"-= of a copy takes off its run, C++ handlers included",
         "c1+ +m1 save +m2 -saved C:a",
         {"m2 a"}},
        {"assigning a copy back drops what was added after it",
         "c1+ +m1 save +m2 =saved L:a",
         {"c1 a", "m1 a"}},
        {"X += X doubles the list, C++ handlers too",
         "c1+ +m1 save +saved C:a",
         {"c1 a", "m1 a", "c1 a", "m1 a"}},
        {"a handler subscribed during a raise runs from the next raise on, either side",
         "+adder C:a -m2 L:b C:c",
         {"adder a", "adder b", "adder c", "m2 c"}},
        {"a handler taken off during a raise still runs in it, either side",
         "+remover +m2 C:a +m2 L:b C:c",
         {"remover a", "m2 a", "remover b", "m2 b", "remover c"}},
        {"emptying the list during a raise leaves that raise whole, either side",
         "+emptier c1+ C:a +emptier c1+ L:b C:c",
         {"emptier a", "c1 a", "emptier b", "c1 b"}},
        {"a C++ handler ended during a raise of the logic's is not called", "k+ c2+ L:a", {"k a"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SdkPFAction::OnSDKCallback.Clear();
        CallLogic("Do", {"=null"});
        log.Clear();
        Run(c.steps);
        EXPECT_EQ(Ran(), c.ran) << c.steps;
        EXPECT_TRUE(log.Errors().empty()) << ::testing::PrintToString(log.Errors());
    }
}

TEST_F(ManagedHubsTest, RaisesWrittenAsCallsReachTheBootLayersHandlersWithTheirPayloads) {
    std::vector<std::string> seen;
    Keep(ActionMain::OnLoadingOver.Subscribe(HandlerId::Of(&seen, 1),
                                             [&] { seen.push_back("loading over"); }));
    Keep(SdkPFAction::OnHandleSDK.Subscribe(
        HandlerId::Of(&seen, 2), [&](eSdkHandleCode code, const std::string& msg) {
            seen.push_back("sdk " + std::to_string(static_cast<int>(code)) + " " + msg);
        }));
    Keep(Downloader::NetAction::OnPost.Subscribe(
        HandlerId::Of(&seen, 3),
        [&](const std::string& url, const std::string& body, const std::string& header) {
            seen.push_back(url + " " + body + " " + header);
        }));
    Keep(Downloader::ActionAudio::OnPlaySoundBundle.Subscribe(
        HandlerId::Of(&seen, 4),
        [&](const std::string& bundle, const std::string& name, int type, float volume, bool loop) {
            seen.push_back(bundle + "/" + name + " " + std::to_string(type) + " " +
                           std::to_string(volume) + " " + (loop ? "loop" : "once"));
        }));
    CallLogic("RaiseRequests", {"\xE2\x9C\x93 \xF0\x9F\x8E\xAE"});
    EXPECT_EQ(seen, (Lines{"loading over",
                           "sdk " + std::to_string(static_cast<int>(eSdkHandleCode::CODE_Login)) +
                               " \xE2\x9C\x93 \xF0\x9F\x8E\xAE",
                           "http://127.0.0.1/u \xE2\x9C\x93 \xF0\x9F\x8E\xAE {}",
                           "audio/click 1 0.500000 loop"}));
    EXPECT_TRUE(log.Errors().empty()) << ::testing::PrintToString(log.Errors());
}

TEST_F(ManagedHubsTest, AFailureInARaiseOfTheLogicsFollowsWhoFailed) {
    // A C++ handler's failure is one error line, and the raise goes on to the logic's handler.
    Run("x+ +m1 L:a");
    EXPECT_EQ(Ran(), Lines{"m1 a"});
    ASSERT_EQ(log.Errors().size(), 1u);
    EXPECT_NE(log.Errors()[0].find("c++ handler failed on a"), std::string::npos);

    // A handler of the logic's that throws ends the raise and reaches the raiser, as a
    // delegate's does; raised from C++, it is one error line and the others run.
    SdkPFAction::OnSDKCallback.Clear();
    log.Clear();
    CallLogic("AddThrower");
    Run("+m1");
    EXPECT_EQ(CallLogic("RaiseCatching", {"b"}), "thrown on b");
    EXPECT_TRUE(Ran().empty());
    Run("C:c");
    EXPECT_EQ(Ran(), Lines{"m1 c"});
    EXPECT_EQ(log.Errors().size(), 1u);
}

TEST_F(ManagedHubsTest, AnEventsDelegateAssignedToAnotherCallsTheFirstEventsCppHandlers) {
    int updates = 0;
    std::vector<float> payloads;
    Keep(ActionMain::OnUpdate.Subscribe(HandlerId::Of(&updates, 1), [&](float dt) {
        ++updates;
        payloads.push_back(dt);
    }));
    CallLogic("CopyUpdateToFixedUpdate");
    EXPECT_EQ(ActionMain::OnFixedUpdate.SubscriberCount(), 1u);
    ActionMain::OnFixedUpdate.Raise(0.02f);
    CallLogic("RaiseFixedUpdate");
    EXPECT_EQ(payloads, (std::vector<float>{0.02f, 0.02f}));
    EXPECT_EQ(ActionMain::OnUpdate.SubscriberCount(), 1u) << "the first event keeps its own";
}

struct Listener : Engine::Component {
    void OnStep(float) { Engine::Log::Info("hub: component"); }
};

TEST_F(ManagedHubsTest, AHandlerOfADestroyedComponentLeavesTheLogicsListToo) {
    auto* listener = scene().CreateObject("listener")->AddComponent<Listener>();
    Keep(ActionMain::OnUpdate.Subscribe(listener, &Listener::OnStep));
    CallLogic("CopyUpdateToFixedUpdate");
    scene().Destroy(&listener->gameObject());
    clock().Frame();
    CallLogic("RaiseFixedUpdate");  // must not reach the freed component (ASan)
    CallLogic("CopyUpdateToFixedUpdate");
    EXPECT_FALSE(ActionMain::OnFixedUpdate.HasSubscribers());
    EXPECT_TRUE(Ran().empty());
}

}  // namespace
