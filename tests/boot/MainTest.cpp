/*
 * Drives Main frame by frame on a manual clock and checks how a step raised on OnChangeGameStep
 * becomes the start of a stage. A raise logs the step and makes it current; the next tick relays
 * OnUpdate, sends the step's tracking record, runs the stage and then moves to the wait step. A
 * stage reports its outcome through StageDone, which raises the next step on the road. Main
 * initialises in its first frame, so the tests give it one before they raise a step.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <optional>

#include "boot/ActionMain.h"
#include "boot/Main.h"
#include "boot/SdkPFAction.h"
#include "engine/core/RepeatedLines.h"
#include "engine/scene/GameObject.h"
#include "tests/support/TestRuntime.h"

namespace {

using Downloader::ActionMain;
using Downloader::eGameStep;
using Downloader::HandlerId;
using Downloader::Main;
using Platform::And::eSdkHandleCode;
using Platform::And::SdkPFAction;

// The boot driver on a scene object, with stages that journal their starts, and a watcher of
// the per-frame relay and the tracking records, all into one ordered journal.
class MainTest : public Testing::RuntimeTest {
protected:
    std::vector<std::string> journal;
    // Belongs to its scene object, so it must not be used once that object is destroyed.
    Main* main = nullptr;

    void Create(Main::Services services) {
        main = scene().CreateObject("Main")->AddComponent<Main>(std::move(services));
    }
    // Such a stage takes no StageDone and reports nothing, so the driver rests on the wait step
    // until the test raises another. The name is captured by value, as the function outlives this
    // call.
    std::function<void()> Stage(const std::string& name) {
        return [this, name] { journal.push_back("start " + name); };
    }
    void WatchUpdatesAndTracking() {
        Keep(ActionMain::OnUpdate.Subscribe(HandlerId::Of(this, 1),
                                            [this](float) { journal.push_back("update"); }));
        Keep(SdkPFAction::OnHandleSDK.Subscribe(
            HandlerId::Of(this, 2), [this](eSdkHandleCode code, const std::string& msg) {
                // Writes a record as "sdk", the number of its code and its text, the form the
                // tests compare with.
                journal.push_back("sdk " + std::to_string(static_cast<int>(code)) + " " + msg);
            }));
    }
    static void Raise(eGameStep step) { ActionMain::OnChangeGameStep.Raise(step); }
};

TEST_F(MainTest, SubscribesAndInitialisesInOrderBeforeItsFirstFrame) {
    // The first initialiser notes whether the hub has a subscriber yet. No one else subscribes in
    // this test, so it can only be the driver.
    Create({.initialisers = {[this] {
                                 journal.push_back(ActionMain::OnChangeGameStep.HasSubscribers()
                                                       ? "facade after subscribing"
                                                       : "facade before subscribing");
                             },
                             [this] { journal.push_back("http client"); },
                             [this] { journal.push_back("audio"); }}});
    EXPECT_TRUE(journal.empty());
    EXPECT_TRUE(main->gameObject().survivesSceneLoad());
    clock().Frame();
    EXPECT_EQ(journal,
              (std::vector<std::string>{"facade after subscribing", "http client", "audio"}));
}

TEST_F(MainTest, ActsOnAStepOnlyAtTheNextTickAfterOnUpdate) {
    Create({.stages = {{eGameStep::GetServerConfig, Stage("GetServerConfig")}}});
    WatchUpdatesAndTracking();
    clock().Frame();
    EXPECT_EQ(journal, std::vector<std::string>{"update"}) << "idle: only the relay";

    journal.clear();
    Raise(eGameStep::GetServerConfig);
    EXPECT_TRUE(journal.empty()) << "nothing starts inside the raise";
    // The raise itself already changes the current step; what waits for the tick is the start.
    EXPECT_EQ(main->curGameStep(), eGameStep::GetServerConfig);
    clock().Frame();
    // The order within one tick: the relay, then the tracking record, then the start. The wait
    // step is set last, after the stage has returned.
    EXPECT_EQ(journal,
              (std::vector<std::string>{
                  "update", R"(sdk 7 {"PHYLUM":"101","EXTEND_ACTION":"hotupdate","ACTION":"4"})",
                  "start GetServerConfig"}));
    EXPECT_EQ(main->curGameStep(), eGameStep::GetServerConfigWait);

    journal.clear();
    clock().Frames(3);
    EXPECT_EQ(journal, (std::vector<std::string>{"update", "update", "update"}))
        << "a wait step starts nothing";
}

// An action step has the next frame come as early as the runner allows (its tick acts on the
// step); other steps leave the pace alone. Nothing runs sooner for it: the stage still starts at
// the next tick.
TEST_F(MainTest, AnActionStepAsksForTheNextFrameEarlyAndStillStartsAtTheNextTick) {
    using Clock = std::chrono::steady_clock;
    Create({.stages = {{eGameStep::GetServerConfig, Stage("GetServerConfig")}}});
    clock().Frame();
    // The step that asks for a frame comes last, as it stays pending and is started by the frame
    // after the loop.
    for (auto [step, early] :
         {std::pair{eGameStep::GetServerConfigWait, false}, std::pair{eGameStep::GamingLoop, false},
          std::pair{eGameStep::GetServerConfig, true}}) {
        SCOPED_TRACE(static_cast<int>(step));
        // Uses up what an earlier raise has asked for, so that the result below belongs to this
        // step alone.
        clock().Frame();
        journal.clear();
        Raise(step);
        const auto now = Clock::now();
        // IdleUntil returns true when it ends before its deadline. The early case gets 20 s, so a
        // slow machine cannot reach the deadline by chance; the others wait theirs out and get 20
        // ms to keep the test short.
        EXPECT_EQ(runtime().IdleUntil(now + std::chrono::milliseconds(early ? 20'000 : 20), now),
                  early);
        EXPECT_TRUE(journal.empty());
    }
    clock().Frame();
    EXPECT_EQ(journal, std::vector<std::string>{"start GetServerConfig"});
}

TEST_F(MainTest, EveryStepChangeIsLoggedWithTheTagNameAndRealTime) {
    Create({});
    clock().Frames(30);  // half a second of real time on the manual clock
    Raise(eGameStep::GetServerConfig);
    // The number 14 has no name, so the log shows the number itself. No frame passes between the
    // raises, which is why both lines read 0.5.
    Raise(static_cast<eGameStep>(14));
    EXPECT_EQ(log.Infos().at(0),
              "Qelvan_SDK \xEF\xBC\x9A"
              "OnChangeGameStep:GetServerConfig realtimeSinceStartup:0.5");
    EXPECT_EQ(log.Infos().at(1),
              "Qelvan_SDK \xEF\xBC\x9A"
              "OnChangeGameStep:14 realtimeSinceStartup:0.5");
}

TEST_F(MainTest, OnlyTheLaterOfTwoStepsRaisedBetweenTicksIsActedOn) {
    Create({.stages = {{eGameStep::CompareMd5Config, Stage("CompareMd5Config")},
                       {eGameStep::DownLoadAssetBundle, Stage("DownLoadAssetBundle")}}});
    clock().Frame();
    // The driver holds one current step and no queue. The second raise replaces the first before a
    // tick has seen it, so the first stage does not start at all.
    Raise(eGameStep::CompareMd5Config);
    Raise(eGameStep::DownLoadAssetBundle);
    clock().Frame();
    EXPECT_EQ(journal, std::vector<std::string>{"start DownLoadAssetBundle"});
}

TEST_F(MainTest, TheSameStepRaisedTwiceWithATickBetweenStartsTwice) {
    Create({.stages = {{eGameStep::CompareMd5Config, Stage("CompareMd5Config")}}});
    clock().Frame();
    Raise(eGameStep::CompareMd5Config);
    clock().Frame();
    // The first start has left the driver on the wait step. Raising the action step again makes it
    // current once more, and the driver does not remember that it has already run.
    Raise(eGameStep::CompareMd5Config);
    clock().Frame();
    EXPECT_EQ(journal,
              (std::vector<std::string>{"start CompareMd5Config", "start CompareMd5Config"}));
}

TEST_F(MainTest, IdleWaitAndUnknownStepsStartNothing) {
    Create({.stages = {{eGameStep::GetServerConfig, Stage("GetServerConfig")}}});
    clock().Frame();
    // The value 13 is GamingLoop. Even a number without a name, such as 14, is kept as the current
    // step, with no start and no error.
    for (int value : {0, 4, 13, 14, -1, 99}) {
        SCOPED_TRACE(value);
        Raise(static_cast<eGameStep>(value));
        clock().Frame();
        EXPECT_EQ(static_cast<int>(main->curGameStep()), value);
    }
    EXPECT_TRUE(journal.empty());
    EXPECT_TRUE(log.Errors().empty());
}

// The driver sets the wait step after the stage returns, so GamingLoop is current only until then.
// The log still shows it, because the raise writes its line at once.
TEST_F(MainTest, AStepRaisedInsideTheStartIsOverwrittenByTheWaitStep) {
    // As the script host does: GamingLoop is raised (and logged) inside the start.
    Create({.stages = {{eGameStep::AppDomainInital, [] { Raise(eGameStep::GamingLoop); }}}});
    WatchUpdatesAndTracking();
    clock().Frame();
    Raise(eGameStep::AppDomainInital);
    clock().Frames(2);
    EXPECT_EQ(main->curGameStep(), eGameStep::AppDomainInitalWait);
    EXPECT_TRUE(log.Contains("OnChangeGameStep:GamingLoop"));
    // Entries 0 and 1 are the updates of the first two frames; the record of the second frame's
    // start follows them.
    EXPECT_EQ(journal.at(2), R"(sdk 7 {"EXTEND_ACTION":"game_init","PHYLUM":"103","ACTION":"4"})");
}

// A failed start leaves the action step current, so later ticks try it again, and each try sends
// its tracking record first. Here the first two tries throw and the third goes through.
TEST_F(MainTest, AStartThatThrowsKeepsTheActionStepAndIsRetriedWithItsRecord) {
    int attempts = 0;
    Create({.stages = {{eGameStep::LoadAssetBundle, [&] {
                            if (++attempts < 3) throw std::runtime_error("no archives yet");
                        }}}});
    WatchUpdatesAndTracking();
    clock().Frame();
    Raise(eGameStep::LoadAssetBundle);
    clock().Frames(2);
    EXPECT_EQ(attempts, 2) << "the first retry comes on the next tick";
    EXPECT_EQ(main->curGameStep(), eGameStep::LoadAssetBundle);
    // The pause after the second failure lasts FirstPauseSeconds; the extra 0.05 s is a few frames
    // of room for the tick that ends it.
    clock().Seconds(Main::FirstPauseSeconds + 0.05);
    EXPECT_EQ(main->curGameStep(), eGameStep::LoadAssetBundleWait);
    EXPECT_EQ(attempts, 3);
    const std::string record =
        R"(sdk 7 {"EXTEND_ACTION":"hotupdate_result","PHYLUM":"102","ACTION":"4"})";
    EXPECT_EQ(std::count(journal.begin(), journal.end(), record), 3);
    // The line the engine writes for a failed Update, once; its repeat is counted when the start
    // goes through.
    const std::string line = R"(Downloader::Main.Update on "Main" failed: no archives yet)";
    // The second failure came one frame after the first, which is about 0.02 s and prints as 0.0.
    // The first was written in full, so the summary counts 1.
    EXPECT_EQ(log.Errors(),
              (std::vector<std::string>{line, "the same error 1 more time in 0.0 s: " + line}));
}

TEST_F(MainTest, AStartThatKeepsThrowingPausesLongerEachTimeUpToFiveSeconds) {
    std::vector<double> attempts;  // real time of each
    bool failing = true;
    Create({.stages = {{eGameStep::AppDomainInital, [&] {
                            attempts.push_back(runtime().time().RealtimeSinceStartup());
                            if (failing) throw std::runtime_error("entry failed");
                        }}}});
    WatchUpdatesAndTracking();
    // Frames of 1/16 s: every pause is a whole number of them and every time is exact, so an
    // attempt a tick early or late shows in its gap.
    constexpr double Frame = 1.0 / 16;
    clock().Frame(Frame);
    Raise(eGameStep::AppDomainInital);
    // The first attempt comes in the first of these frames. The gaps 1/16, 0.25, 0.5, 1, 2 and 4 s
    // add up to 7.8125 s, and six gaps of 5 s bring that to 37.8125 s, so 13 attempts fit into the
    // 40 s.
    clock().Seconds(40, Frame);
    std::vector<double> gaps;
    for (size_t i = 1; i < attempts.size(); ++i) gaps.push_back(attempts[i] - attempts[i - 1]);
    // The first retry comes on the next tick. The pauses then double from 0.25 s up to 4 s, and
    // the 8 s that would follow is cut to 5 s.
    const std::vector<double> expected = {Frame, 0.25, 0.5, 1, 2, 4, 5, 5, 5, 5, 5, 5};
    ASSERT_GE(gaps.size(), expected.size());
    EXPECT_EQ(std::vector<double>(gaps.begin(), gaps.begin() + expected.size()), expected);
    for (size_t i = expected.size(); i < gaps.size(); ++i) EXPECT_EQ(gaps[i], 5) << i;
    EXPECT_EQ(main->curGameStep(), eGameStep::AppDomainInital);
    const std::string record = R"(sdk 7 {"EXTEND_ACTION":"game_init","PHYLUM":"103","ACTION":"4"})";
    // The record belongs to an attempt and not to a tick, so the many frames spent in a pause add
    // none.
    EXPECT_EQ(static_cast<size_t>(std::count(journal.begin(), journal.end(), record)),
              attempts.size())
        << "no record while it pauses";
    const std::string line = R"(Downloader::Main.Update on "Main" failed: entry failed)";
    // The same line is held back while it repeats, so one error stands for all the failures so
    // far.
    EXPECT_EQ(log.Errors(), std::vector<std::string>{line});
    // Written once, when the pause has reached its limit, and not as an error: the list compared
    // above holds the failure line alone.
    EXPECT_EQ(log.Count("its start keeps failing; it is tried again every 5 s"), 1u);

    // It goes through at its next attempt: the repeats are counted, over the time they took.
    failing = false;
    const size_t failures = attempts.size();
    const double span = attempts.back() - attempts.front();
    // One longest pause is enough for exactly one more attempt, and as that succeeds no other
    // follows.
    clock().Seconds(Main::MaxPauseSeconds, Frame);
    EXPECT_EQ(attempts.size(), failures + 1);
    EXPECT_EQ(main->curGameStep(), eGameStep::AppDomainInitalWait);
    ASSERT_EQ(log.Errors().size(), 2u);
    // The first failure was written in full, so the summary counts the other failures - 1, over
    // the time from the first to the last of them.
    EXPECT_EQ(log.Errors()[1],
              Engine::RepeatedLines::SummaryOf(line, failures - 1, span, Engine::LogLevel::Error));
    EXPECT_NE(
        log.Errors()[1].find("the same error " + std::to_string(failures - 1) + " more times in "),
        std::string::npos);
}

// The failure count belongs to the step being tried. Raising another step ends the pause at once,
// and a return to the failed step begins with a quick retry again.
TEST_F(MainTest, AnotherStepRaisedStartsTheFailureCountAgain) {
    int failingStarts = 0;
    int otherStarts = 0;
    Create({.stages = {{eGameStep::AppDomainInital,
                        [&] {
                            ++failingStarts;
                            throw std::runtime_error("entry failed");
                        }},
                       {eGameStep::LoadAssetBundle, [&] { ++otherStarts; }}}});
    clock().Frame();
    Raise(eGameStep::AppDomainInital);
    // After 20 s of failures the pauses are at 5 s. A count carried over would leave no room for
    // the second attempt in the two frames below.
    clock().Seconds(20);
    const int pausedAt = failingStarts;
    Raise(eGameStep::LoadAssetBundle);
    clock().Frame();
    EXPECT_EQ(otherStarts, 1) << "another step does not wait for the failed one's pause";
    Raise(eGameStep::AppDomainInital);
    clock().Frames(2);
    EXPECT_EQ(failingStarts, pausedAt + 2) << "its first retry is on the next tick again";
    // The other step's start went through, so the count was told and the line is written anew.
    const std::vector<std::string> errors = log.Errors();
    ASSERT_EQ(errors.size(), 3u);
    // The second error is the summary of the first round of failures, and the third is the full
    // line again, from the first failure after the return.
    EXPECT_EQ(errors[1].rfind("the same error ", 0), 0u) << errors[1];
    EXPECT_EQ(errors[2], errors[0]);
}

// The ready check comes before the record and the start. While it says no, the step stays current,
// and the driver asks again on each tick without a pause, a record or a log line.
TEST_F(MainTest, AStepThatIsNotReadyWaitsSilentlyAndStartsOnceOnTheFirstReadyTick) {
    bool ready = false;
    int asked = 0;
    Create({.stages = {{eGameStep::AppDomainInital, Stage("AppDomainInital")}},
            .ready = {{eGameStep::AppDomainInital, [&] {
                           ++asked;
                           return ready;
                       }}}});
    WatchUpdatesAndTracking();
    clock().Frame();
    Raise(eGameStep::AppDomainInital);
    clock().Frames(3);
    EXPECT_EQ(main->curGameStep(), eGameStep::AppDomainInital);
    EXPECT_EQ(asked, 3);
    EXPECT_EQ(journal, (std::vector<std::string>{"update", "update", "update", "update"}))
        << "no record and no start while it is not ready";
    ready = true;
    // The first of these frames asks for the fourth time, gets a yes and starts the stage; the
    // second finds a wait step.
    clock().Frames(2);
    EXPECT_EQ(main->curGameStep(), eGameStep::AppDomainInitalWait);
    EXPECT_EQ(asked, 4) << "a wait step asks nothing";
    EXPECT_EQ(std::count(journal.begin(), journal.end(), "start AppDomainInital"), 1);
    // Entries 0 to 3 are the updates of the four frames before, and entry 4 is the update of the
    // ready tick, so the record comes fifth counting from zero.
    EXPECT_EQ(journal.at(5), R"(sdk 7 {"EXTEND_ACTION":"game_init","PHYLUM":"103","ACTION":"4"})");
    EXPECT_EQ(journal.at(6), "start AppDomainInital");
    EXPECT_TRUE(log.Errors().empty());
}

// A missing stage is a warning and not a failure. The driver moves on to the wait step as after a
// start, so the next ticks neither retry nor warn again.
TEST_F(MainTest, AnActionStepWithoutAStageLogsOnceAndMovesToItsWaitStep) {
    Create({});
    clock().Frame();
    Raise(eGameStep::CopyStreamFile);
    clock().Frames(3);
    EXPECT_EQ(main->curGameStep(), eGameStep::CopyStreamFileWait);
    EXPECT_TRUE(log.Errors().empty());
    ASSERT_EQ(log.Warnings().size(), 1u);
    EXPECT_NE(log.Warnings()[0].find("CopyStreamFile: no stage is installed"), std::string::npos);
}

TEST_F(MainTest, RelaysFixedStepsAndQuitAndUnsubscribesWhenDestroyed) {
    Create({});
    std::vector<float> fixed;
    int quits = 0;
    // These watchers are held in variables of the test and not by the driver, so they do not touch
    // the check on OnChangeGameStep below.
    const Engine::Subscription watchFixed = ActionMain::OnFixedUpdate.Subscribe(
        HandlerId::Of(this, 1), [&](float dt) { fixed.push_back(dt); });
    const Engine::Subscription watchQuit =
        ActionMain::OnApplicationQuit.Subscribe(HandlerId::Of(this, 2), [&] { ++quits; });
    clock().Frame(0.02);  // Main starts: its fixed steps begin with the next frame
    clock().Frames(3, 0.02);
    // Each frame of 0.02 s gives one fixed step, and the frame in which the driver started gives
    // none.
    EXPECT_EQ(fixed, std::vector<float>(3, 0.02f));
    runtime().Quit();
    EXPECT_EQ(quits, 1);

    // Checked before the destruction as well, so that the false at the end shows the driver's own
    // handler leaving and not a hub that was empty from the start.
    EXPECT_TRUE(ActionMain::OnChangeGameStep.HasSubscribers());
    scene().Destroy(&main->gameObject());
    clock().Frame();
    EXPECT_FALSE(ActionMain::OnChangeGameStep.HasSubscribers());
}

// Goes through the pairs of stage and outcome twice: NextStepOf only answers, while the function
// from DoneOf acts on the answer and raises the step.
TEST_F(MainTest, TheRoadGivesTheNextStepOfEveryStageAndOutcome) {
    using Downloader::eStageOutcome;
    struct Case {
        eGameStep stage = eGameStep::None;
        eStageOutcome outcome = eStageOutcome::Done;
        // Empty means that no step follows and nothing is raised.
        std::optional<eGameStep> next;
    };
    const Case cases[] = {
        {eGameStep::None, eStageOutcome::Done, eGameStep::GetServerConfig},
        {eGameStep::None, eStageOutcome::PackagedContent, eGameStep::CopyStreamFile},
        {eGameStep::CopyStreamFile, eStageOutcome::Done, eGameStep::GetServerConfig},
        {eGameStep::GetServerConfig, eStageOutcome::Done, eGameStep::CompareMd5Config},
        {eGameStep::GetServerConfig, eStageOutcome::ForcedUpdate, std::nullopt},
        {eGameStep::CompareMd5Config, eStageOutcome::Done, eGameStep::DownLoadAssetBundle},
        {eGameStep::CompareMd5Config, eStageOutcome::NothingToDownload, eGameStep::LoadAssetBundle},
        {eGameStep::DownLoadAssetBundle, eStageOutcome::Done, eGameStep::LoadAssetBundle},
        {eGameStep::LoadAssetBundle, eStageOutcome::Done, eGameStep::AppDomainInital},
        {eGameStep::AppDomainInital, eStageOutcome::Done, eGameStep::GamingLoop},
        {eGameStep::AppDomainInital, eStageOutcome::Repaired, eGameStep::AppDomainInital},
        // Off the road: a wait step, an outcome another stage has, the end of the boot.
        {eGameStep::CompareMd5ConfigWait, eStageOutcome::Done, std::nullopt},
        {eGameStep::LoadAssetBundle, eStageOutcome::NothingToDownload, std::nullopt},
        {eGameStep::GamingLoop, eStageOutcome::Done, std::nullopt},
        {eGameStep::GetServerConfig, eStageOutcome::PackagedContent, std::nullopt},
        {eGameStep::LoadAssetBundle, eStageOutcome::Repaired, std::nullopt},
    };
    Create({});
    clock().Frame();
    std::vector<eGameStep> raised;
    Keep(ActionMain::OnChangeGameStep.Subscribe(HandlerId::Of(this, 3),
                                                [&](eGameStep step) { raised.push_back(step); }));
    for (const Case& c : cases) {
        // Puts stage and outcome into one number, so a failing row can be told from the others
        // that share its stage.
        SCOPED_TRACE(static_cast<int>(c.stage) * 10 + static_cast<int>(c.outcome));
        raised.clear();
        log.Clear();
        EXPECT_EQ(Main::NextStepOf(c.stage, c.outcome), c.next);
        // The driver hears this raise too, but no frame runs inside the loop, so no stage is
        // started by it.
        Main::DoneOf(c.stage)(c.outcome);
        EXPECT_EQ(raised, c.next ? std::vector<eGameStep>{*c.next} : std::vector<eGameStep>{})
            << "raised at once, inside the report";
        // ForcedUpdate has no next step and is still an expected end, so it logs nothing. The
        // other pairs without a next step are mistakes of the caller and log one error each.
        const bool onTheRoad = c.next || c.outcome == eStageOutcome::ForcedUpdate;
        EXPECT_EQ(log.Errors().size(), onTheRoad ? 0u : 1u);
    }
}

// A stage may keep the function it is given and call it frames later. Until then the driver rests
// on the wait step, and the report then changes the step just as a raise from outside would.
TEST_F(MainTest, AStageReportsToTheDriversStageDoneAndTheDriverRaisesTheNextStep) {
    Downloader::StageDone given;
    Create({.stages = {{eGameStep::CompareMd5Config, [&](Downloader::StageDone done) {
                            journal.push_back("start CompareMd5Config");
                            // Moved out of the call, as the parameter ends when the stage returns
                            // and the report comes later.
                            given = std::move(done);
                        }}}});
    clock().Frame();
    Raise(eGameStep::CompareMd5Config);
    clock().Frame();
    ASSERT_TRUE(given);
    EXPECT_EQ(main->curGameStep(), eGameStep::CompareMd5ConfigWait);
    clock().Frames(2);
    given(Downloader::eStageOutcome::NothingToDownload);  // a later frame, as the reads end
    // NothingToDownload leaves out DownLoadAssetBundle and goes from CompareMd5Config straight to
    // LoadAssetBundle.
    EXPECT_EQ(main->curGameStep(), eGameStep::LoadAssetBundle);
    EXPECT_TRUE(log.Contains("OnChangeGameStep:LoadAssetBundle"));
    EXPECT_EQ(journal, std::vector<std::string>{"start CompareMd5Config"})
        << "the next stage starts at the next tick, not inside the report";
}

}  // namespace
