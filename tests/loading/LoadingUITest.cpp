/*
 * Moves the loading screen frame by frame on a test clock and compares what it shows with float
 * sums repeated in the test. Boot steps and the OnNetDataGetOver event raise a target, numStep;
 * the passes run by later frames move the bar towards a tenth of it at the current speed, and the
 * end of loading hides the screen and counts in loadingOver. View() reads what is shown,
 * Progress() the counters behind it. A packaged template has to be written before Screen() is
 * called. The last tests cover the error dialog and its texts.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "boot/NetAction.h"
#include "boot/TimerMgr.h"
#include "engine/audio/AudioSource.h"
#include "engine/io/Preferences.h"
#include "engine/scene/AudioClip.h"
#include "engine/scene/GameObject.h"
#include "engine/ui/Slider.h"
#include "engine/ui/Text.h"
#include "loading/FailureTexts.h"
#include "loading/LoadingUI.h"
#include "loading/LoadingUITemplate.h"
#include "pipeline/DownLoadManager.h"
#include "tests/loading/LoadingFixture.h"

namespace {

using Downloader::eGameStep;
using Downloader::LoadingUI;
using Testing::WriteFile;

// The bar's arithmetic, in the 32-bit floats the screen uses: from `from`, steps of `speed`
// until the first value not below target × 0.1.
float RestingValue(float from, int target, float speed) {
    // Adding step by step instead of multiplying keeps the rounding of the screen's own sum, which
    // is what lets the tests compare with EXPECT_EQ. From 0 with target 8 and speed 0.05 the sum
    // stops near 0.8, after about sixteen additions. A speed of 0 would loop forever if the start
    // lies below the target.
    float value = from;
    while (value < static_cast<float>(target) * 0.1f) value += speed;
    return value;
}

// Adds to the shared loading fixture a boot sequence that leaves the target short of 10, so that
// the bar has to wait.
class LoadingUITest : public Testing::LoadingTest {
public:
    // The steps of a boot that downloads: target 8.
    void BootToGamingLoop() {
        // The order decides the speed as well as the target: DownLoadAssetBundle takes the target
        // from 2 to 5 and slows the bar, and LoadAssetBundle has to follow to bring back 0.05. The
        // last three steps carry the target from 5 to 8.
        for (eGameStep step : {eGameStep::GetServerConfig, eGameStep::CompareMd5Config,
                               eGameStep::DownLoadAssetBundle, eGameStep::LoadAssetBundle,
                               eGameStep::AppDomainInital, eGameStep::GamingLoop})
            Step(step);
    }
};

TEST_F(LoadingUITest, BuildsTheScreenHiddenUntilTheBarMoves) {
    // The snapshot is taken before the test runs a frame, so the zeros below are the state the
    // screen was built in.
    auto view = View();
    EXPECT_TRUE(view.shown);
    EXPECT_FALSE(view.stripShown);
    EXPECT_FALSE(view.panelOpen);
    EXPECT_FALSE(view.dialogShown);
    EXPECT_EQ(view.mainBar, 0.0f);
    EXPECT_EQ(view.percentText, "0%");
    // The lookup has to reach inactive objects too: the end image exists from the start and is
    // switched on when loading ends.
    EXPECT_FALSE(Screen().gameObject().FindChild(LoadingUI::PathImageDJPM)->activeSelf());
    EXPECT_EQ(Screen().gameObject().name(), "LoadingUI");
    EXPECT_TRUE(Screen().gameObject().survivesSceneLoad());
    EXPECT_EQ(log.Errors(), std::vector<std::string>{}) << "the built-in template has every part";
}

TEST_F(LoadingUITest, RestsAtEightyPercentUntilTheLogicSaysItsDataIsThere) {
    Screen();
    BootToGamingLoop();
    EXPECT_EQ(Progress().numStep, 8);
    // The way to 0.8 takes about sixteen frames; the rest of the 120 show that the bar stays there
    // and that loading does not end.
    clock().Frames(120);
    const float resting = RestingValue(0, 8, 0.05f);
    // The download slowed the bar to 0.01 per frame until LoadAssetBundle, all inside one raise
    // here, so the whole way was made at 0.05.
    EXPECT_EQ(Progress().addStep, resting);
    EXPECT_EQ(View().percentText, "80%");
    EXPECT_EQ(View().mainBar, resting);
    EXPECT_TRUE(View().shown);
    EXPECT_EQ(loadingOver, 0);

    // The event sets the target to 10, which is 1.0 on the bar.
    Downloader::ActionMain::OnNetDataGetOver.Raise();
    EXPECT_EQ(Progress().numStep, 10);
    int frames = 0;
    // The limit of 100 turns a bar that does not fill into a failed check instead of an endless
    // loop; from 0.8 about four passes are enough.
    while (View().mainBar < 1 && frames < 100) {
        clock().Frame();
        ++frames;
    }
    // The sum goes on from the resting value and not from a fresh 0.8f, so the rounding of the
    // first stretch is carried along.
    EXPECT_EQ(Progress().addStep, RestingValue(resting, 10, 0.05f));
    EXPECT_EQ(View().percentText, "100%");
    EXPECT_TRUE(View().shown) << "the screen hides one frame after the bar is full";
    EXPECT_EQ(loadingOver, 0);
    clock().Frame();
    EXPECT_FALSE(View().shown);
    EXPECT_FALSE(View().stripShown);
    EXPECT_TRUE(View().over);
    EXPECT_EQ(loadingOver, 1);
    EXPECT_TRUE(Screen().gameObject().FindChild(LoadingUI::PathImageDJPM)->activeSelf())
        << "the end image is on, under the hidden background";

    // Nothing restarts the bar: later steps move the target only.
    Step(eGameStep::GamingLoop);
    clock().Frames(10);
    EXPECT_EQ(loadingOver, 1);
    EXPECT_EQ(Progress().numStep, 11);
}

// Once for each target, the log says where the bar has come to rest: what a person or a test
// watching the log waits for instead of a quiet spell. Resting longer says nothing more, and a
// full bar is over, not at rest.
TEST_F(LoadingUITest, TheLogSaysOnceWhereTheBarRestsForEachTarget) {
    auto rests = [&] {
        // The tests below compare the whole list, so a repeated line fails them just as a missing
        // one does.
        std::vector<std::string> lines;
        for (const auto& line : log.Lines())
            if (line.text.starts_with("LoadingUI: the bar rests at ")) lines.push_back(line.text);
        return lines;
    };
    auto percentAt = [](int target) {
        // The cast cuts the fraction off. For target 1 the sum is 0.05 + 0.05 = 0.1, which gives
        // 10%. Higher targets are computed the same way and not written out, because rounding can
        // carry the bar one step past its target.
        return std::to_string(static_cast<int>(RestingValue(0, target, 0.05f) * 100.0f)) + "%";
    };
    auto restLine = [](const std::string& percent, int numStep) {
        return "LoadingUI: the bar rests at " + percent +
               " until the next step (numStep:" + std::to_string(numStep) + ")";
    };
    Screen();
    // With a target of 0 a bar at 0 has already arrived, so the first rest is reported without a
    // step.
    clock().Frames(3);
    std::vector<std::string> expected = {restLine("0%", 0)};
    EXPECT_EQ(rests(), expected) << "before the first step";
    Step(eGameStep::GetServerConfig);
    // One frame brings the bar to 0.05, still short of 0.1, so no new line may appear.
    clock().Frame();
    EXPECT_EQ(rests(), expected) << "on its way";
    clock().Frames(60);
    expected.push_back(restLine(percentAt(1), 1));
    EXPECT_EQ(rests(), expected);
    Step(eGameStep::CompareMd5Config);
    clock().Frames(120);
    // percentAt starts from 0 although the bar moves on from its rest at target 1. The result is
    // the same, since at an unchanged speed both make the same additions in the same order.
    expected.push_back(restLine(percentAt(2), 2));
    EXPECT_EQ(rests(), expected) << "once, however long it rests";
    Downloader::ActionMain::OnNetDataGetOver.Raise();
    clock().Frames(100);
    EXPECT_TRUE(View().over);
    EXPECT_EQ(rests(), expected);
}

TEST_F(LoadingUITest, DownloadingSlowsTheBarUntilTheNextStep) {
    Screen();
    Step(eGameStep::GetServerConfig);
    Step(eGameStep::CompareMd5Config);
    clock().Frames(30);
    const float atTwo = RestingValue(0, 2, 0.05f);
    // An ASSERT, because the frame-by-frame sums below start from this value and would otherwise
    // fail one after another.
    ASSERT_EQ(Progress().addStep, atTwo);

    Step(eGameStep::DownLoadAssetBundle);
    EXPECT_EQ(Progress().numStep, 5);
    EXPECT_EQ(Progress().speed, 0.01f);
    float expected = atTwo;
    // From 0.2 to the new limit of 0.5 the slow bar would need about 30 frames. After five it
    // stands near 0.25, so the next step changes the speed of a bar that is still moving.
    for (int frame = 0; frame < 5; ++frame) {
        clock().Frame();
        expected += 0.01f;
        EXPECT_EQ(Progress().addStep, expected) << "frame " << frame;
    }
    Step(eGameStep::LoadAssetBundle);
    // The raise itself restores the speed, before another frame runs; the frame after it then
    // makes a full 0.05 step.
    EXPECT_EQ(Progress().speed, 0.05f);
    clock().Frame();
    EXPECT_EQ(Progress().addStep, expected + 0.05f);
}

TEST_F(LoadingUITest, StepsThatAreNoActionChangeNothingButAreTraced) {
    Screen();
    // The cast lets through numbers that have no enumerator. The trace prints such a value as a
    // number, as with 14 and -1, and a known step by its name.
    for (int value : {14, -1, 0, 6, 12}) {
        SCOPED_TRACE(value);
        Step(static_cast<eGameStep>(value));
        EXPECT_EQ(Progress().numStep, 0);
        EXPECT_EQ(Progress().speed, 0.05f);
    }
    EXPECT_TRUE(log.Contains("LoadingUI step 14, numStep:0"));
    EXPECT_TRUE(log.Contains("LoadingUI step -1, numStep:0"));
    EXPECT_TRUE(log.Contains("LoadingUI step CompareMd5ConfigWait, numStep:0"));
}

TEST_F(LoadingUITest, ATargetOfTwelveFinishesAtTheNextPassWithTheBarShort) {
    Screen();
    Step(eGameStep::GetServerConfig);
    // Two passes take the bar to 0.1, where target 1 holds it, so it is at rest and far from full
    // when the target jumps.
    clock().Frames(3);
    Downloader::ActionMain::OnNetDataGetOver.Raise();
    Step(eGameStep::GamingLoop);
    Step(eGameStep::GamingLoop);
    // The event sets 10 whatever the target was, here 1, and the two GamingLoop steps add one
    // each: 10, 11, 12.
    EXPECT_EQ(Progress().numStep, 12);
    const float before = Progress().addStep;
    clock().Frame();
    EXPECT_EQ(Progress().addStep, before) << "the pass ends before it adds";
    EXPECT_LT(View().mainBar, 1.0f);
    EXPECT_TRUE(View().over);
    EXPECT_FALSE(View().shown);
    EXPECT_EQ(loadingOver, 1);
}

TEST_F(LoadingUITest, TheStripShowsOnThePassThatPassesPointZeroEight) {
    Screen();
    Downloader::ActionMain::OnNetDataGetOver.Raise();
    // The first pass gives 0.05, below the limit of 0.08, and the second gives 0.1, above it. The
    // sums are written as additions to keep the rounding of the bar.
    clock().Frame();
    EXPECT_EQ(Progress().addStep, 0.05f);
    EXPECT_FALSE(View().stripShown);
    clock().Frame();
    EXPECT_EQ(Progress().addStep, 0.05f + 0.05f);
    EXPECT_TRUE(View().stripShown);
    EXPECT_EQ(View().percentText, "10%");
}

TEST_F(LoadingUITest, SmallBarFillsEverySecondFrameRestsFullThenEmptyUntilTheMainBarPassesNinety) {
    Screen();
    const float first = Progress().smallNum;
    // The step is one of six values and may differ from run to run, so the test reads it once and
    // derives the later values from it.
    const std::vector<float> allowed{0.02f, 0.03f, 0.04f, 0.05f, 0.06f, 0.07f};
    EXPECT_NE(std::find(allowed.begin(), allowed.end(), first), allowed.end()) << first;
    EXPECT_TRUE(Progress().smallMove);
    EXPECT_EQ(View().smallBar, first) << "the first pass runs before the first frame";

    // One value per frame from here on; the main bar stays at 0.
    std::vector<float> seen;
    // Enough for the slowest step: 0.02 needs about 50 passes, one in two frames, so the bar is
    // full after about 100 frames and the five checked after that still fit.
    for (int frame = 0; frame < 120; ++frame) {
        clock().Frame();
        seen.push_back(View().smallBar);
    }
    // seen[i] is frame i + 2: the passes come on odd i, each adding smallNum, until full...
    const size_t frame = std::find(seen.begin(), seen.end(), 1.0f) - seen.begin();
    // If the bar never filled, find returns the end and frame equals seen.size(). This check stops
    // the test there, before seen is read out of range.
    ASSERT_LT(frame + 5, seen.size());
    for (size_t i = 1; i <= frame; ++i) {
        // Even i repeat the value before them. The cap matters for steps that do not divide 1
        // evenly: with 0.03 the sum goes from 0.99 to 1.02, and the bar shows 1.
        const float expected = i % 2 == 1 ? std::min(seen[i - 1] + first, 1.0f) : seen[i - 1];
        ASSERT_EQ(seen[i], expected) << i;
    }
    // ...rests full for three frames, shows empty for two, and starts again with a new step.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(seen[frame + i], 1.0f) << frame + i;
    EXPECT_EQ(seen[frame + 3], 0.0f);
    EXPECT_EQ(seen[frame + 4], 0.0f);
    EXPECT_EQ(seen[frame + 5], Progress().smallNum);
    EXPECT_TRUE(log.Contains("----------smallNum: "));

    Downloader::ActionMain::OnNetDataGetOver.Raise();
    // The main bar passes 0.9 in fewer than 20 frames, so 30 leave time for the small bar to be
    // filled and stopped.
    clock().Frames(30);
    EXPECT_FALSE(Progress().smallMove);
    EXPECT_EQ(View().smallBar, 1.0f);
}

TEST_F(LoadingUITest, TheLoadingTextCyclesItsDotsEveryHalfSecondUntilTheEnd) {
    Screen();
    const std::string plain(LoadingUI::ExplainText);
    const std::string dot(LoadingUI::ExplainDot);
    std::vector<std::string> texts;
    // Changes come at multiples of half a second. The offset puts the readings at 0.75, 1.25 and
    // so on up to 3.75, where a small shift in time cannot pick up the neighbouring text.
    clock().Seconds(0.25);  // between two changes
    for (int change = 0; change < 7; ++change) {
        clock().Seconds(0.5);
        texts.push_back(View().loadingText);
    }
    std::vector<std::string> expected;
    // Six different texts and then the first again, which shows the return from five dots to none.
    for (int dots : {0, 1, 2, 3, 4, 5, 0}) {
        std::string text = plain;
        for (int i = 0; i < dots; ++i) text += dot;
        expected.push_back(text);
    }
    EXPECT_EQ(texts, expected);

    Downloader::ActionMain::OnNetDataGetOver.Raise();
    clock().Frames(40);
    ASSERT_TRUE(View().over);
    EXPECT_FALSE(Progress().isExplain);
    const std::string last = View().loadingText;
    // Two seconds would hold four changes if the text were still cycling.
    clock().Seconds(2);
    EXPECT_EQ(View().loadingText, last);
}

TEST_F(LoadingUITest, PanelButtons) {
    Screen();
    // ASSERT_TRUE leaves the lambda and not the test, so after a failed click the test is marked
    // as failed but goes on with the next one.
    auto click = [&](std::string_view path) { ASSERT_TRUE(ButtonAt(path).Click()) << path; };
    click(LoadingUI::PathBtnBg);
    EXPECT_FALSE(View().panelOpen);
    click(LoadingUI::PathBtnSLTS_Icon);
    EXPECT_TRUE(View().panelOpen);
    click(LoadingUI::PathBtnSLTS_Icon);
    EXPECT_TRUE(View().panelOpen) << "the icon twice leaves it open";
    click(LoadingUI::PathBtn_slts_close);
    EXPECT_FALSE(View().panelOpen);
    click(LoadingUI::PathBtnSLTS_Icon);
    click(LoadingUI::PathBtn_slts_bg_close);
    EXPECT_FALSE(View().panelOpen);
    click(LoadingUI::PathBtnBg);
    EXPECT_FALSE(View().panelOpen);
}

TEST_F(LoadingUITest, TheFadeLowersTheVolumeEverySecondFrameAndASilentSourceEndsAtOnce) {
    auto& screen = Screen();
    // The message names its method by a string, so the compiler does not notice when that method
    // is renamed; this test does.
    screen.gameObject().SendMessage("AudioVolume", "");
    clock().Frames(2);
    EXPECT_EQ(screen.soundVolume(), 0.99f) << "one pass of two frames";

    // Silence it by fading it to the end, then fade again: nothing is left to do.
    int frames = 2;
    // The count starts at 2 because the two frames above belong to the same fade.
    while (screen.soundVolume() > 0 && frames < 1000) {
        clock().Frame();
        ++frames;
    }
    float volume = 1;
    int passes = 0;
    while (volume > 0) {
        // The same subtraction as the fade's, in the same float type. After 100 passes rounding
        // may leave a tiny rest instead of 0, which costs one more pass; hence 100 or 101.
        volume = std::max(volume - 0.01f, 0.0f);
        ++passes;
    }
    EXPECT_EQ(frames, 2 * passes);
    EXPECT_GE(passes, 100);
    EXPECT_LE(passes, 101);
    const size_t running = runtime().routines().RunningCount();
    screen.gameObject().SendMessage("AudioVolume", "");
    EXPECT_EQ(runtime().routines().RunningCount(), running) << "it ended inside its start";
    clock().Frames(4);
    EXPECT_EQ(screen.soundVolume(), 0.0f);

    // The source plays what the scene put into it.
    auto* source = screen.gameObject().GetComponent<Engine::AudioSource>();
    ASSERT_NE(source, nullptr) << "the screen's object has its audio source";
    source->SetClip(std::make_shared<Engine::AudioClip>("jingle", "", 2.0, 1, 8000));
    // The fade left the volume at 0, so this also shows that playing the sound puts it back to 1.
    screen.gameObject().SendMessage("AudioPlayFinished", "");
    EXPECT_EQ(screen.soundVolume(), 1.0f);
    EXPECT_TRUE(screen.soundPlaying());
}

// A template in P restyles the screen; parts it leaves out are named once in a warning and then do
// nothing, and the bar still counts.
TEST_F(LoadingUITest, APackagedTemplateReplacesTheBuiltInOne) {
    // Written before Screen(), since the template is read while the screen is built. It keeps the
    // path down to TextSlider, so the percentage can still be read, but has no slider and no
    // dialogs.
    WriteFile(P() / std::string(Downloader::LoadingUITemplateFile),
              R"({"name":"Mine","children":[{"name":"ImageBg","children":[
                    {"name":"Logo","components":[{"type":"Text","text":"my game"}]},
                    {"name":"ImageDown","children":[{"name":"LoadingGB","children":[
                      {"name":"TextSlider","components":[{"type":"Text"}]}]}]}]}]})");
    auto& screen = Screen();
    EXPECT_NE(screen.gameObject().FindChild("ImageBg/Logo"), nullptr);
    EXPECT_TRUE(
        WarningWith("LoadingUI: the loading screen's template has no object \"ForcedUpdatingGB\""));
    EXPECT_TRUE(WarningWith("\"ImageBg/ImageDown/LoadingGB/SliderLoading\""));
    EXPECT_EQ(log.Errors(), std::vector<std::string>{}) << "the screen goes on without them";
    Downloader::ActionMain::OnNetDataGetOver.Raise();
    clock().Frames(3);
    EXPECT_EQ(View().percentText, "15%");
    EXPECT_EQ(View().mainBar, 0.05f + 0.05f + 0.05f) << "the bar without a slider still counts";
    Downloader::ActionMain::OnForcedUpdating.Raise();  // no dialog: nothing to show
    EXPECT_FALSE(View().dialogShown);
}

TEST_F(LoadingUITest, ABrokenPackagedTemplateIsNamedAndTheBuiltInOneShown) {
    // This is well-formed JSON, so what gets refused is its shape as a template and not its
    // syntax.
    WriteFile(P() / std::string(Downloader::LoadingUITemplateFile), R"({"children":[]})");
    auto& screen = Screen();
    EXPECT_TRUE(ErrorWith("LoadingUI.prefab.json\" is not a scene template"));
    EXPECT_NE(screen.gameObject().FindChild(LoadingUI::PathSliderLoading), nullptr);
}

}  // namespace

// A configuration server that answers 500: the error dialog (built in, since the template has
// none) stays hidden through the first two failures and shows the server's reason from the
// third on; its Retry hides it and reads again at once, without waiting for the backoff.
TEST_F(LoadingUITest, TheErrorDialogShowsAfterTheThirdFailureAndRetryReadsAtOnce) {
    PackageChannel(base);
    ServeConfig();
    // In place before the first read starts, so that the failures are counted from the first
    // request on.
    server.SetFaults({StatusFault("/ServerConfig.json", 500)});
    Initial();
    Screen();
    EXPECT_FALSE(View().errorShown);
    Downloader::TimerMgr::Run(Mgr().ServerConfig()->ReadServerConfig());
    // Held by reference, so failures() below follows the live count while the reads go on.
    Downloader::RetryBackoff& backoff = Mgr().ServerConfig()->RemoteBackoff();
    for (int failure = 1; failure <= 3; ++failure) {
        SCOPED_TRACE("failure " + std::to_string(failure));
        ASSERT_TRUE(PumpUntil([&] { return backoff.failures() == failure; }));
        // The dialog is checked one frame after the failure is counted, which gives the screen a
        // pass to notice it.
        clock().Frame();
        EXPECT_EQ(View().errorShown, failure == 3);
        // Passing the delay lets the next read begin. It is left out after the third failure, so
        // the read that follows can come from the button alone.
        if (failure < 3) clock().Seconds(backoff.NextDelay());
    }
    const Downloader::LoadingScreenView shown = View();
    EXPECT_EQ(shown.errorText, Downloader::FailureText(Downloader::eFailReason::ServerError,
                                                       Downloader::eLanguage::Chinese));
    // The check above would still hold if the table's wording changed, as both sides come from it.
    // These bytes pin the wording itself.
    EXPECT_EQ(shown.errorText,
              "\xE6\x9C\x8D\xE5\x8A\xA1\xE5\x99\xA8\xE6\x9A\x82\xE6\x97\xB6\xE6"
              "\x97\xA0\xE6\xB3\x95\xE5\x93\x8D\xE5\xBA\x94\xEF\xBC\x8C\xE8\xAF"
              "\xB7\xE7\xA8\x8D\xE5\x90\x8E\xE9\x87\x8D\xE8\xAF\x95");
    EXPECT_EQ(shown.retryText, "\xE9\x87\x8D\xE8\xAF\x95");
    EXPECT_TRUE(steps.empty());

    // Cleared before the click, because the read that Retry starts goes out at once and would meet
    // the fault again.
    server.SetFaults({});
    server.ClearRequests();
    ASSERT_TRUE(ButtonAt(LoadingUI::PathBtnRetry).Click());
    EXPECT_FALSE(View().errorShown);
    ASSERT_TRUE(UntilSteps(1)) << "no game time passed";
    EXPECT_EQ(steps, std::vector<std::string>{"CompareMd5Config"});
    // A successful read sets the count back to 0, so a later failure starts again at one and the
    // dialog stays hidden.
    EXPECT_EQ(backoff.failures(), 0);
    clock().Frame();
    EXPECT_FALSE(View().errorShown);
}

// A template with an error dialog of its own keeps it (its look and its button's label), and no
// built-in one is added beside it.
TEST_F(LoadingUITest, ATemplatesOwnErrorDialogIsUsedAndAMissingOneIsBuiltIn) {
    WriteFile(P() / std::string(Downloader::LoadingUITemplateFile),
              R"({"name":"Mine","children":[{"name":"ErrorGB","children":[
                    {"name":"ErrImg","children":[
                      {"name":"Icon","components":[{"type":"Image"}]},
                      {"name":"TextError","components":[{"type":"Text"}]},
                      {"name":"BtnRetry","components":[{"type":"Button"},
                                                       {"type":"Text","text":"Again!"}]}]}]}]})");
    auto& screen = Screen();
    // Icon and the label "Again!" are this template's own marks; a dialog built in its place would
    // lack them.
    EXPECT_NE(screen.gameObject().FindChild("ErrorGB/ErrImg/Icon"), nullptr);
    EXPECT_EQ(View().retryText, "Again!");
    EXPECT_FALSE(View().errorShown);
    EXPECT_FALSE(ErrorWith("ErrorGB"));
    // FindChild returns a single object and would not reveal a second dialog, so the children are
    // counted.
    size_t dialogs = 0;
    for (const auto& child : screen.gameObject().children())
        if (child->name() == "ErrorGB") ++dialogs;
    EXPECT_EQ(dialogs, 1u);
}

// Every reason has its text in both languages, and the full disk names what to free.
TEST(FailureTextsTest, EveryReasonHasATextInEachLanguage) {
    using Downloader::eFailReason;
    for (auto reason : {eFailReason::NoConnection, eFailReason::ServerError, eFailReason::Damaged,
                        eFailReason::NoSpace, eFailReason::NotWritable}) {
        SCOPED_TRACE(Downloader::NameOf(reason));
        for (auto language : {Downloader::eLanguage::Chinese, Downloader::eLanguage::English}) {
            // The size is passed for every reason, though the placeholder check matters just for
            // texts that name an amount.
            const std::string text = Downloader::FailureText(reason, language, 2'500'000);
            EXPECT_FALSE(text.empty());
            EXPECT_EQ(text.find("{MB}"), std::string::npos) << text;
        }
    }
    // The amount is rounded up to whole megabytes: 2,500,000 bytes is more than 2 MB, so the text
    // asks for 3.
    EXPECT_EQ(
        Downloader::FailureText(eFailReason::NoSpace, Downloader::eLanguage::English, 2'500'000),
        "Not enough space. Free at least 3 MB and try again.");
    // One byte still asks for 1 MB and not 0. The space before the digit keeps an amount such as
    // 11 MB from matching.
    EXPECT_NE(Downloader::FailureText(eFailReason::NoSpace, Downloader::eLanguage::English, 1)
                  .find(" 1 MB"),
              std::string::npos);
}
