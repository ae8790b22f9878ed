// The script host on the real managed runtime, with logic assemblies that the build compiles
// against the managed face (tests/scripthost/logic/).
#include "scripthost/AppDomainMgr.h"

#include <gtest/gtest.h>
#include <mono/metadata/appdomain.h>
#include <mono/metadata/object.h>

#include <string>
#include <vector>

#include "BuildPaths.h"
#include "boot/ActionMain.h"
#include "boot/Main.h"
#include "boot/PlatformDefine.h"
#include "boot/SdkPFAction.h"
#include "boot/TimerMgr.h"
#include "engine/core/FileRead.h"
#include "engine/managed/ManagedDomain.h"
#include "engine/managed/ManagedScope.h"
#include "engine/managed/ManagedString.h"
#include "engine/scene/GameObject.h"
#include "engine/scene/VideoClip.h"
#include "engine/ui/Button.h"
#include "engine/ui/InputField.h"
#include "engine/ui/Slider.h"
#include "engine/ui/Toggle.h"
#include "engine/ui/VideoPlayer.h"
#include "tests/scripthost/ManagedTestMode.h"
#include "tests/support/TestFiles.h"
#include "tests/support/TestRuntime.h"

namespace {

using Downloader::ActionMain;
using Downloader::AppDomainMgr;
using Downloader::eGameStep;
using Platform::And::eSdkCBCode;
using Platform::And::eSdkHandleCode;
using Platform::And::SdkPFAction;

std::string Assembly(const std::string& name) {
    Engine::FileRead read =
        Engine::ReadWholeFile(std::string(Testing::BuildPaths::ManagedDir) + "/" + name);
    if (!read) ADD_FAILURE() << "the build made no " << name;
    return read ? std::move(read).bytes() : std::string();
}

class AppDomainMgrTest : public Testing::RuntimeTest {
public:
    AppDomainMgrTest() { AppDomainMgr::SetRuntimeSettings(Testing::ManagedSettingsForTests()); }
    void TearDown() override {
        // The host goes before the base fixture is torn down. Some tests have already destroyed it
        // in their body, so this call also has to work when there is no instance.
        AppDomainMgr::DestroyInstance();
        RuntimeTest::TearDown();
    }

    // Calls a static method of the loaded logic's Logic.LogicMain.
    void CallLogic(const char* method, std::vector<void*> args = {}) {
        Downloader::ScriptDomain* domain = AppDomainMgr::Instance().appdomain();
        ASSERT_NE(domain, nullptr);
        Engine::ManagedScope scope;
        _MonoMethod* found = Engine::ManagedDomain::FindMethod(
            domain->logic(), "Logic", "LogicMain", method, static_cast<int>(args.size()));
        ASSERT_NE(found, nullptr) << method;
        auto failure = Engine::ManagedDomain::Invoke(found, nullptr, args.data());
        ASSERT_FALSE(failure) << *failure;
    }

    // Inside the caller's scope.
    MonoString* ManagedText(const std::string& text) { return Engine::ToManagedString(text); }

    // Keeps the info lines that contain "logic" anywhere, in the order they were logged. Error
    // lines are not among them, and neither is what C++ handlers note in their own vectors, so a
    // test can count managed handlers apart from C++ ones.
    std::vector<std::string> LogicLines() const {
        std::vector<std::string> lines;
        for (const std::string& line : log.Infos())
            if (line.find("logic") != std::string::npos) lines.push_back(line);
        return lines;
    }
};

TEST_F(AppDomainMgrTest, EntryRunsThenGamingLoopThenTheResultRecord) {
    std::vector<std::string> seen;
    Keep(ActionMain::OnChangeGameStep.Subscribe(
        +[](eGameStep) {}));  // an unrelated static subscriber keeps the event's list non-empty
    auto onStep = ActionMain::OnChangeGameStep.Subscribe(
        Downloader::HandlerId::Of(&seen, 1),
        [&](eGameStep step) { seen.push_back("step " + std::to_string(static_cast<int>(step))); });
    auto onSdk = SdkPFAction::OnHandleSDK.Subscribe(
        Downloader::HandlerId::Of(&seen, 2), [&](eSdkHandleCode code, const std::string& msg) {
            seen.push_back("sdk " + std::to_string(static_cast<int>(code)) + " " + msg);
        });

    AppDomainMgr::Instance().LoadLogicAssembly(Assembly("HubLogic.dll"), {});

    EXPECT_TRUE(log.Contains("logic: entry 1"));
    EXPECT_TRUE(log.Contains("logic: routine step 1 frame"));
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], "step 13");
    EXPECT_EQ(seen[1], "sdk " + std::to_string(static_cast<int>(eSdkHandleCode::CODE_UserExtData)) +
                           R"( {"PHYLUM":"104","EXTEND_ACTION":"game_init_result","ACTION":"4"})");
}

// Time adds up over the calls. One frame and 0.6 s is about 0.62 s, past the timeout at 0.5 but
// short of the third step. Another 0.6 s makes about 1.22 s, and the step then logs a time that
// begins with "1.".
TEST_F(AppDomainMgrTest, RoutinesAndTimersRunOnTheEngineClock) {
    AppDomainMgr::Instance().LoadLogicAssembly(Assembly("HubLogic.dll"), {});
    clock().Frames(1);
    EXPECT_TRUE(log.Contains("logic: routine step 2 frame"));
    EXPECT_FALSE(log.Contains("logic: routine step 3"));
    clock().Seconds(0.6);
    EXPECT_TRUE(log.Contains("logic: timeout at 0.5"));
    EXPECT_FALSE(log.Contains("logic: routine step 3"));
    clock().Seconds(0.6);
    EXPECT_TRUE(log.Contains("logic: routine step 3 at 1."));
    clock().Frames(2);
    const std::vector<std::string> lines = LogicLines();
    // Gives the index of the first line with the fragment, or the number of lines when there is
    // none, so a missing line sorts after all present ones.
    auto at = [&](const std::string& fragment) {
        for (size_t i = 0; i < lines.size(); ++i)
            if (lines[i].find(fragment) != std::string::npos) return i;
        return lines.size();
    };
    EXPECT_LT(at("logic: child done"), at("logic: routine done"));
    // Needed beside the check above: if "routine done" were missing, its index would be
    // lines.size() and the child would still compare as earlier.
    EXPECT_LT(at("logic: routine done"), lines.size());
}

TEST_F(AppDomainMgrTest, ManagedHandlersShareTheHubsListWithCppHandlersInBothDirections) {
    AppDomainMgr::Instance().LoadLogicAssembly(Assembly("HubLogic.dll"), {});
    std::vector<std::string> order;
    Keep(SdkPFAction::OnSDKCallback.Subscribe(
        Downloader::HandlerId::Of(&order, 1),
        [&](eSdkCBCode, const std::string& msg) { order.push_back("c++ after logic: " + msg); }));
    // The logic subscribed in its entry, before this C++ handler; one more after it.
    CallLogic("SubscribeRemoverPair");

    const int code = static_cast<int>(eSdkCBCode::CODE_Login_Win);
    log.Clear();
    SdkPFAction::OnSDKCallback.Raise(eSdkCBCode::CODE_Login_Win,
                                     "from c++ \xE2\x9C\x93 \xF0\x9F\x8E\xAE");
    std::vector<std::string> logic = LogicLines();
    ASSERT_EQ(logic.size(), 3u) << ::testing::PrintToString(logic);
    EXPECT_NE(logic[0].find("logic: sdk " + std::to_string(code) +
                            " CODE_Login_Win [from c++ \xE2\x9C\x93 \xF0\x9F\x8E\xAE]"),
              std::string::npos)
        << logic[0];
    EXPECT_NE(logic[1].find("logic: remover"), std::string::npos);
    EXPECT_NE(logic[2].find("logic: removed ran"), std::string::npos)
        << "a handler removed during a raise still runs in that raise";
    ASSERT_EQ(order.size(), 1u);

    // Raised from the logic: the same list, the same order, C++ handlers included.
    log.Clear();
    int32_t managedCode = code;
    {
        Engine::ManagedScope scope;
        CallLogic("RaiseSdk", {&managedCode, ManagedText("from logic")});
    }
    logic = LogicLines();
    ASSERT_EQ(logic.size(), 2u) << ::testing::PrintToString(logic);
    EXPECT_NE(logic[0].find("[from logic]"), std::string::npos);
    EXPECT_NE(logic[1].find("logic: remover"), std::string::npos);
    ASSERT_EQ(order.size(), 2u);
    EXPECT_EQ(order[1], "c++ after logic: from logic");

    // `-=` finds the handler `+=` added.
    CallLogic("UnsubscribeSdk");
    log.Clear();
    SdkPFAction::OnSDKCallback.Raise(eSdkCBCode::CODE_Login_Win, "again");
    EXPECT_EQ(LogicLines().size(), 1u);  // the remover only

    // A combined delegate is removed where all of it stands together, as delegates do.
    CallLogic("CombinedRemoval");
    log.Clear();
    SdkPFAction::OnSDKCallback.Raise(eSdkCBCode::CODE_Login_Win, "combined");
    EXPECT_EQ(LogicLines(), (std::vector<std::string>{"logic: remover", "logic: A"}));
}

TEST_F(AppDomainMgrTest, AThrowingManagedHandlerIsOneErrorLineAndTheOthersStillRun) {
    AppDomainMgr::Instance().LoadLogicAssembly(Assembly("HubLogic.dll"), {});
    // The thrower joins the list before the C++ counter below does. The counter reaching 1
    // therefore shows that the raise carried on past the exception, and that the exception did not
    // come out of Raise.
    CallLogic("SubscribeThrower");
    int after = 0;
    Keep(SdkPFAction::OnSDKCallback.Subscribe(Downloader::HandlerId::Of(&after, 1),
                                              [&](eSdkCBCode, const std::string&) { ++after; }));
    SdkPFAction::OnSDKCallback.Raise(eSdkCBCode::CODE_Init_Win, "x");
    EXPECT_EQ(after, 1);
    const std::vector<std::string> errors = log.Errors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("System.InvalidOperationException: handler failed on x"),
              std::string::npos)
        << errors[0];
    EXPECT_NE(errors[0].find("Logic.LogicMain.Thrower"), std::string::npos) << "the stack";
    // A managed exception with its stack normally spans several lines. They have to be joined into
    // one, since the test counts one error for one failure.
    EXPECT_EQ(errors[0].find('\n'), std::string::npos) << "one line";
}

TEST_F(AppDomainMgrTest, TheLogicRaisesRequestsThatCppReceives) {
    AppDomainMgr::Instance().LoadLogicAssembly(Assembly("HubLogic.dll"), {});
    std::vector<std::string> requests;
    // Subscribed after the load on purpose of the exact comparison below: the load itself raises a
    // result record on this same event, which would otherwise be the first entry.
    Keep(SdkPFAction::OnHandleSDK.Subscribe(
        Downloader::HandlerId::Of(&requests, 1), [&](eSdkHandleCode code, const std::string& msg) {
            requests.push_back(std::to_string(static_cast<int>(code)) + " " + msg);
        }));
    CallLogic("RequestLogin");
    EXPECT_EQ(requests,
              std::vector<std::string>{std::to_string(static_cast<int>(eSdkHandleCode::CODE_Init)) +
                                       " from logic"});
}

TEST_F(AppDomainMgrTest, ASecondLoadRunsTheEntryAgainInAFreshDomainAndTheFirstDomainIsGone) {
    int gamingLoops = 0;
    // Subscribed before the first load, so that both loads are counted and the total is 2.
    auto onStep = ActionMain::OnChangeGameStep.Subscribe(
        Downloader::HandlerId::Of(&gamingLoops, 1),
        [&](eGameStep step) { gamingLoops += step == eGameStep::GamingLoop; });
    AppDomainMgr::Instance().LoadLogicAssembly(Assembly("HubLogic.dll"), {});
    AppDomainMgr::Instance().LoadLogicAssembly(Assembly("HubLogic.dll"), {});
    EXPECT_EQ(gamingLoops, 2);
    // The number in the line is a static counter of the logic. Had the second load reused the
    // first domain, the counter would have gone on to "entry 2".
    EXPECT_EQ(log.Count("logic: entry 1"), 2u) << "statics are the new domain's";
    EXPECT_FALSE(log.Contains("logic: entry 2"));

    log.Clear();
    // Raised directly, without moving the clock. A handler left over from the first domain would
    // make the count 2.
    ActionMain::OnUpdate.Raise(0.016f);
    EXPECT_EQ(log.Count("logic: tick"), 1u) << "only the second domain's handler runs";
    // No frame has passed since the loads, so the timers and routines of both are still ahead. A
    // timer surviving from the first domain would fire here as well and double the counts.
    clock().Seconds(2);
    EXPECT_EQ(log.Count("logic: timeout"), 1u);
    EXPECT_EQ(log.Count("logic: routine step 3"), 1u);
}

TEST_F(AppDomainMgrTest, NewBytesRunTheirOwnCodeNotAnEarlierImages) {
    AppDomainMgr::Instance().LoadLogicAssembly(Assembly("HubLogic.dll"), {});
    AppDomainMgr::Instance().LoadLogicAssembly(Assembly("SecondLogic.dll"), {});
    EXPECT_TRUE(log.Contains("logic v2: entry"));
    log.Clear();
    ActionMain::OnUpdate.Raise(0.016f);
    // The first assembly's handler logs "logic: tick", which LogicLines would also pick up.
    // Comparing the whole list thus shows that the new code runs and that the old code does not.
    EXPECT_EQ(LogicLines(), std::vector<std::string>{"logic v2: tick"});
}

TEST_F(AppDomainMgrTest, AFailingEntryThrowsAndLeavesNothingBehind) {
    int gamingLoops = 0;
    auto onStep = ActionMain::OnChangeGameStep.Subscribe(
        Downloader::HandlerId::Of(&gamingLoops, 1),
        [&](eGameStep step) { gamingLoops += step == eGameStep::GamingLoop; });
    const std::string bytes = Assembly("ThrowingLogic.dll");
    // The running routines are compared with this starting count and not with zero, as the runtime
    // may have routines of its own.
    const size_t routinesBefore = runtime().routines().RunningCount();
    // Repeating the attempt makes anything that one failure leaves behind pile up, and shows that
    // a failed load does not block the next.
    for (int attempt = 0; attempt < 20; ++attempt) {
        try {
            AppDomainMgr::Instance().LoadLogicAssembly(bytes, {});
            ADD_FAILURE() << "the failing entry must throw";
        } catch (const std::exception& ex) {
            EXPECT_NE(std::string(ex.what()).find("entry failed on purpose"), std::string::npos)
                << ex.what();
        }
        // Checked before any frame has run: the failed entry's handlers must be off the event by
        // the time the exception reaches the caller.
        EXPECT_FALSE(ActionMain::OnUpdate.HasSubscribers());
    }
    EXPECT_EQ(gamingLoops, 0);
    // Objects of a dropped domain leave at the end of a frame, so the counts and the scene are
    // looked at after frames have run. These frames would also give a surviving handler the chance
    // to log its tick.
    clock().Frames(2);
    EXPECT_EQ(runtime().routines().RunningCount(), routinesBefore);
    EXPECT_FALSE(log.Contains("thrower: tick"));
    EXPECT_EQ(scene().Find("ThrowerUi"), nullptr) << "the objects of failed attempts are gone";
}

TEST_F(AppDomainMgrTest, TheBootDriverRetriesAFailingEntryWithGrowingPausesAndOneCountedLine) {
    std::string bytes = Assembly("ThrowingLogic.dll");
    std::vector<double> attempts;  // real time of each
    Downloader::Main::Services services;
    services.stages = {{eGameStep::AppDomainInital, [&] {
                            attempts.push_back(runtime().time().RealtimeSinceStartup());
                            AppDomainMgr::Instance().LoadLogicAssembly(bytes, {});
                        }}};
    auto* main = scene().CreateObject("Main")->AddComponent<Downloader::Main>(std::move(services));
    clock().Frame();
    ActionMain::OnChangeGameStep.Raise(eGameStep::AppDomainInital);
    clock().Seconds(4);
    // The first retry on the next tick, then pauses of 0.25, 0.5, 1 and 2 s: six attempts in
    // 4 s, where every frame (240) used to start one.
    ASSERT_EQ(attempts.size(), 6u);
    EXPECT_NEAR(attempts[1] - attempts[0], 1.0 / 60, 1e-9);
    for (size_t i = 2; i < attempts.size(); ++i)
        EXPECT_NEAR(attempts[i] - attempts[i - 1],
                    Downloader::Main::PauseAfter(static_cast<int>(i)), 1.0 / 60)
            << i;
    EXPECT_EQ(main->curGameStep(), eGameStep::AppDomainInital);
    EXPECT_FALSE(log.Contains("thrower: tick")) << "nothing of a failed attempt runs on";
    // The line as the engine writes a failed Update, with the managed exception, once.
    const std::vector<std::string> errors = log.Errors();
    ASSERT_EQ(errors.size(), 1u);
    const std::string head = R"(Downloader::Main.Update on "Main" failed: )" +
                             Platform::And::PlatformDefine::TAG_AND +
                             "LoadLogicAssembly: Logic.LogicMain.LoginMainInitial failed: "
                             "System.InvalidOperationException: entry failed on purpose";
    EXPECT_EQ(errors[0].rfind(head, 0), 0u) << errors[0];

    // A logic that no longer throws runs at the next attempt, and the repeats are counted.
    bytes = Assembly("HubLogic.dll");
    clock().Seconds(Downloader::Main::PauseAfter(6));
    EXPECT_EQ(log.Count("logic: entry 1"), 1u);
    EXPECT_TRUE(log.Contains("OnChangeGameStep:GamingLoop"));
    EXPECT_EQ(main->curGameStep(), eGameStep::AppDomainInitalWait)
        << "the wait step stored after the start overwrites GamingLoop, as the driver does";
    ASSERT_EQ(log.Errors().size(), 2u);
    EXPECT_EQ(log.Errors()[1].rfind("the same error 5 more times in ", 0), 0u) << log.Errors()[1];
    EXPECT_NE(log.Errors()[1].find(head + "…"), std::string::npos)
        << "the count names the line up to its stack";
    clock().Frames(2);
    EXPECT_EQ(log.Count("logic: entry"), 1u) << "no further attempt";
}

TEST_F(AppDomainMgrTest, ALogicsOwnThreadHandsItsResultToTheMainThread) {
    AppDomainMgr::Instance().LoadLogicAssembly(Assembly("ThreadLogic.dll"), {});
    EXPECT_TRUE(log.Contains("thread: computed off the main thread True"));
    EXPECT_EQ(log.Count("was called from a thread of the logic's own"), 1u)
        << ::testing::PrintToString(log.Errors());
    EXPECT_FALSE(ActionMain::OnUpdate.HasSubscribers());
    // The thread's result is looked for after a frame, because it is handed over to the main
    // thread.
    clock().Frames(1);
    EXPECT_TRUE(log.Contains("thread: result 500500 on the main thread True"));
}

// The logic's posts and the runtime's end, with a runtime of the test's own: work the runtime
// never ran lets its action go, and posts that race the end are run or dropped, never handed to a
// runtime that is gone.
TEST(MainThreadPostTest, WorkTheRuntimeNeverRanLetsItsActionGoAndLatePostsAreDropped) {
    AppDomainMgr::SetRuntimeSettings(Testing::ManagedSettingsForTests());
    auto runtime = std::make_unique<Engine::Runtime>();
    AppDomainMgr::Instance().LoadLogicAssembly(Assembly("ThreadLogic.dll"), {});
    const auto call = [](const char* method) -> _MonoObject* {
        Engine::ManagedScope scope;
        _MonoMethod* found = Engine::ManagedDomain::FindMethod(
            AppDomainMgr::Instance().appdomain()->logic(), "Logic", "LogicMain", method, 0);
        _MonoObject* result = nullptr;
        if (auto failure = Engine::ManagedDomain::Invoke(found, nullptr, nullptr, &result))
            ADD_FAILURE() << *failure;
        return result;
    };
    call("StartPosting");
    runtime->Frame(1.0 / 60);
    call("PostAndForget");  // queued for a frame that never comes
    runtime.reset();
    {
        Engine::ManagedScope scope;
        EXPECT_GT(*static_cast<int32_t*>(mono_object_unbox(call("StopPosting"))), 0);
        EXPECT_TRUE(*static_cast<MonoBoolean*>(mono_object_unbox(call("PostedActionIsGone"))))
            << "the action of a post that never ran is still held";
    }
    AppDomainMgr::DestroyInstance();
}

TEST_F(AppDomainMgrTest, ThePackagedLoaderReadsTheLogicFromPAndRunsIt) {
    Testing::WriteFile(P() / "DLL" / "Logic.dll", Assembly("HubLogic.dll"));
    // Symbols that are no symbols cost the stack traces their lines, and the logic runs.
    Testing::WriteFile(P() / "DLL" / "Logic.pdb", "not a symbol file");
    Downloader::TimerMgr::Run(AppDomainMgr::Instance().LoadHotLogicAssembly());
    ASSERT_TRUE(PumpUntil([&] { return log.Contains("logic: entry 1"); }));
    ASSERT_EQ(log.Errors().size(), 1u) << ::testing::PrintToString(log.Errors());
    EXPECT_NE(log.Errors()[0].find("neither Mono's .mdb nor a portable PDB"), std::string::npos);
    EXPECT_EQ(AppDomainMgr::Instance().pdbStream(), "not a symbol file");
}

TEST_F(AppDomainMgrTest, ThePackagedLoaderLogsAMissingFileAndGoesOnWithWhatItGot) {
    Downloader::TimerMgr::Run(AppDomainMgr::Instance().LoadHotLogicAssembly());
    // With both fetches failed the load receives empty bytes. Inside the routine the refusal ends
    // up as a log line, whereas a direct call of LoadLogicAssembly throws it.
    ASSERT_TRUE(PumpUntil([&] { return log.Contains("the logic assembly was refused"); }));
    // One line for each failed fetch (the fetch's own error text), then the load of no bytes.
    EXPECT_EQ(log.Count("Logic.dll"), 1u) << ::testing::PrintToString(log.Errors());
    EXPECT_EQ(log.Count("Logic.pdb"), 1u) << ::testing::PrintToString(log.Errors());
    EXPECT_EQ(AppDomainMgr::Instance().appdomain(), nullptr);
}

TEST_F(AppDomainMgrTest, ALogicWithoutTheEntryStillReachesTheGameLoop) {
    int gamingLoops = 0;
    auto onStep = ActionMain::OnChangeGameStep.Subscribe(
        Downloader::HandlerId::Of(&gamingLoops, 1),
        [&](eGameStep step) { gamingLoops += step == eGameStep::GamingLoop; });
    AppDomainMgr::Instance().LoadLogicAssembly(Assembly("NoEntryLogic.dll"), {});
    // A missing entry is handled differently from one that throws: it costs a log line and
    // GamingLoop is still raised, while a throwing entry stops the load before that step.
    EXPECT_EQ(gamingLoops, 1);
    EXPECT_EQ(log.Count("has no static method Logic.LogicMain.LoginMainInitial()"), 1u);
}

TEST_F(AppDomainMgrTest, BytesThatAreNoAssemblyAreRefusedWithMonosReason) {
    for (const std::string& bytes : {std::string(), std::string("not an assembly at all")}) {
        SCOPED_TRACE(bytes);
        try {
            AppDomainMgr::Instance().LoadLogicAssembly(bytes, {});
            ADD_FAILURE() << "refused bytes must throw";
        } catch (const std::exception& ex) {
            EXPECT_NE(std::string(ex.what()).find("the logic assembly was refused"),
                      std::string::npos)
                << ex.what();
        }
        // A refusal leaves no current domain, so the next round of the loop starts from the same
        // state as the first.
        EXPECT_EQ(AppDomainMgr::Instance().appdomain(), nullptr);
    }
}

TEST_F(AppDomainMgrTest, AManagedComponentGetsItsFourCallbacksAndNoOthers) {
    AppDomainMgr::Instance().LoadLogicAssembly(Assembly("ComponentLogic.dll"), {});
    // Awake has already run inside the load, before any frame. Start is counted after the frames
    // below.
    EXPECT_TRUE(log.Contains("component: Awake on LogicHost"));
    EXPECT_TRUE(log.Contains("component: found True True"));
    // Three frames are 0.05 s, which holds two whole fixed steps, so a fixed-step callback would
    // have had its chance to log "must not be called".
    clock().Frames(3);  // 3 frames of 1/60 s hold fixed steps of 0.02 s
    EXPECT_EQ(log.Count("component: Start"), 1u);
    EXPECT_EQ(log.Count("component: Update "), 3u);
    EXPECT_EQ(log.Count("component: OnGUI"), 3u);
    EXPECT_GE(log.Count("component: routine"), 3u);
    EXPECT_FALSE(log.Contains("must not be called"));

    // A throwing callback is one error line naming the managed class, every frame it throws.
    CallLogic("AddFailing");
    log.Clear();
    clock().Frames(2);
    EXPECT_EQ(log.Count("Logic.Failing"), 2u) << ::testing::PrintToString(log.Errors());
    // The failing component does not keep the other one from its update in the same frames.
    EXPECT_EQ(log.Count("component: Update "), 2u);

    // A child routine started by a component's routine ends with the component.
    EXPECT_GE(log.Count("component: child routine"), 2u);
    CallLogic("DestroyCounter");
    // The destroyed component may still log until this frame is over. Clearing the log before it
    // would let such lines fail the checks below.
    clock().Frames(1);
    log.Clear();
    clock().Frames(2);
    EXPECT_FALSE(log.Contains("component: child routine"));
    EXPECT_FALSE(log.Contains("component: routine"));

    // The domain goes: its components and the object it made go at the end of the frame and
    // never call back.
    AppDomainMgr::DestroyInstance();
    // Cleared before the frames run, so the checks also cover the frame in which the objects are
    // still waiting to be removed.
    log.Clear();
    clock().Frames(2);
    EXPECT_FALSE(log.Contains("component:"));
    EXPECT_FALSE(log.Contains("must not be called"));
    EXPECT_EQ(scene().Find("LogicHost"), nullptr);
}

TEST_F(AppDomainMgrTest, TheLogicsUiListenersAreEngineCallbacksThatGoWithItsDomain) {
    AppDomainMgr::Instance().LoadLogicAssembly(Assembly("UiLogic.dll"), {});
    EXPECT_TRUE(log.Contains("ui: position (1.00, 2.00, 3.00) found again True True"))
        << ::testing::PrintToString(log.Lines().size()) << ::testing::PrintToString(log.Errors());
    // The pointer is borrowed from the scene and stays usable until the object is removed, which
    // here is after the domain has gone and a frame has ended.
    Engine::GameObject* menu = scene().Find("Menu");
    ASSERT_NE(menu, nullptr);
    auto* button = menu->GetComponent<Engine::Button>();
    ASSERT_NE(button, nullptr);
    button->Click();
    button->Click();
    EXPECT_EQ(log.Count("ui: start clicked"), 2u) << "once per click";
    // The trailing number is the logic's own count. It shows that both clicks reached the same
    // listener with its state kept.
    EXPECT_TRUE(log.Contains("ui: start clicked 2"));
    menu->GetComponent<Engine::Slider>()->SetValue(0.25f);
    menu->GetComponent<Engine::Toggle>()->SetIsOn(true);
    menu->GetComponent<Engine::InputField>()->SetText("Ann \xF0\x9F\x8E\xAE");
    menu->GetComponent<Engine::InputField>()->EndEdit();
    EXPECT_TRUE(log.Contains("ui: volume 0.25"));
    EXPECT_TRUE(log.Contains("ui: music True"));
    EXPECT_TRUE(log.Contains("ui: name [Ann \xF0\x9F\x8E\xAE]"));

    menu->GetComponent<Engine::VideoPlayer>()->SetClip(
        std::make_shared<Engine::VideoClip>("intro", "frames"));
    menu->GetComponent<Engine::VideoPlayer>()->Play();
    // Long enough for the tween to log both its ends, 0.0 and 10.0, and for the looping clip to
    // pass its loop point at least twice.
    clock().Seconds(1.1);
    EXPECT_TRUE(log.Contains("ui: tween 0.0"));
    EXPECT_TRUE(log.Contains("ui: tween 10.0"));
    EXPECT_EQ(log.Count("ui: tween done"), 1u);
    EXPECT_GE(log.Count("ui: loop point, looping True"), 2u);
    // Errors are reported one by one, and at this place because the log is cleared a few lines
    // further on.
    for (const std::string& error : log.Errors()) ADD_FAILURE() << error;

    CallLogic("RemoveStart");
    log.Clear();
    button->Click();
    EXPECT_FALSE(log.Contains("ui: start clicked"));

    // The domain goes, and the object the logic made goes with it, listeners and all.
    AppDomainMgr::DestroyInstance();
    // Has to come before the next frames: the components are already gone, but the object behind
    // `menu` is still there to be asked. After the frames the pointer must not be used, so the
    // object is looked up by name instead.
    EXPECT_EQ(menu->GetComponent<Engine::Slider>(), nullptr);
    clock().Frames(2);
    EXPECT_FALSE(log.Contains("ui:"));
    EXPECT_EQ(scene().Find("Menu"), nullptr);
}

}  // namespace
