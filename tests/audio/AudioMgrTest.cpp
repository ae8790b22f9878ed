/*
 * Boots on real archives, raises sound events on ActionAudio and checks what the manager holds
 * afterwards: the running effects, the parked items of a clip name, the one music item and the
 * engine sources on its scene object. Tests call Audio() before they expect a sound, because the
 * handlers exist only once Initial has run. Game time moves through the fixture's clock in quarter
 * seconds, since both the end of a clip and the sweep that parks it are measured in it. The
 * preferences file carries the two sound switches from one manager to the next.
 */
#include "audio/AudioMgr.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "boot/ActionAudio.h"
#include "boot/TimerMgr.h"
#include "engine/audio/AudioListener.h"
#include "engine/authoring/ContentArchiveWriter.h"
#include "engine/io/Preferences.h"
#include "tests/engine/audio/WavBytes.h"
#include "tests/pipeline/PipelineFixture.h"

namespace {

using Downloader::ActionAudio;
using Downloader::AudioItem;
using Downloader::AudioMgr;
using Downloader::eAudioType;
using Testing::WriteFile;
using Ids = std::vector<int32_t>;

// These go in as the type argument of the play events: 1 puts a sound among the running effects, 0
// makes it the held music.
constexpr int Effect = 1;
constexpr int Bgm = 0;

// The manager on real archives: "audio" (click 0.5 s, music 2 s, broken: not a WAV although its
// index says 3 s) and "sfx" (boom 0.25 s), published into W and opened by the boot's own loader,
// as they are when the logic starts.
class AudioMgrTest : public Testing::PipelineTest {
public:
    void SetUp() override {
        WriteArchive("audio", {{"click", Testing::PcmWav(0.5)},
                               {"music", Testing::PcmWav(2.0)},
                               {"broken", "ID3 not a wav"}});
        WriteArchive("sfx", {{"boom", Testing::PcmWav(0.25)}});
        // A failed assertion in WriteArchive returns from WriteArchive alone, so SetUp has to ask
        // for it before it boots on an archive that was not written.
        ASSERT_FALSE(HasFatalFailure());
        OpenArchives({"audio", "sfx"});
    }

    void WriteArchive(const std::string& name,
                      const std::vector<std::pair<std::string, std::string>>& clips) {
        std::filesystem::create_directories(W() / "AssetBundles");
        std::vector<Engine::ArchiveObjectData> objects;
        objects.reserve(clips.size());
        // The index gives each clip the same 3 s. A click that ends after 0.5 s therefore shows
        // that its length is read from the WAV bytes and not from the index.
        for (const auto& [clip, bytes] : clips)
            objects.push_back({.name = clip,
                               .type = Engine::ArchiveObjectType::AudioClip,
                               .bytes = bytes,
                               .channels = 1,
                               .frequency = 8000,
                               .lengthSeconds = 3.0});
        auto error = Engine::WriteContentArchive(W() / "AssetBundles" / name, std::move(objects));
        // An empty result means the archive was written; otherwise it holds the message that is
        // printed here.
        ASSERT_FALSE(error) << *error;
    }

    // The boot from GetServerConfig to AppDomainInital with nothing to download.
    void OpenArchives(const std::vector<std::string>& names) {
        std::vector<std::pair<std::string, std::string>> entries;
        entries.reserve(names.size());
        for (const auto& name : names) entries.emplace_back(name, "d");
        // The boot helper asserts on its own, and this macro ends OpenArchives if one of those
        // assertions fails.
        ASSERT_NO_FATAL_FAILURE(
            BootToTheLogicStep(Testing::Manifest(entries), Testing::Manifest({})));
        ASSERT_TRUE(log.Errors().empty()) << log.Errors()[0];
        // The tests compare error counts exactly, so the lines of the boot must not be among them.
        log.Clear();
    }

    // The manager as the boot driver makes it.
    AudioMgr& Audio() {
        // Repeated calls return the same manager without a second Initial. After DestroyAudioRoot,
        // Instance() gives a new manager that the handle does not match, so that one is
        // initialised too.
        AudioMgr& mgr = AudioMgr::Instance();
        if (_initialised.Get() != &mgr) {  // a handle: a new manager may take the old address
            mgr.Initial();
            _initialised = Engine::Handle<AudioMgr>(&mgr);
        }
        return mgr;
    }
    // Ends the manager with its scene object, as a scene change without its mark would.
    void DestroyAudioRoot() {
        scene().Destroy(&AudioMgr::Instance().gameObject());
        // The frame lets the engine finish the destruction; the next Instance() call then makes a
        // fresh manager.
        clock().Frame();
    }

    Engine::Preferences& Prefs() { return runtime().Service<Engine::Preferences>(); }

    // Counts the sources on the manager's object. One marked for destruction can still be in the
    // component list, so it is left out.
    size_t SourceCount() {
        size_t n = 0;
        for (auto& component : AudioMgr::Instance().gameObject().components())
            n += dynamic_cast<Engine::AudioSource*>(component.get()) && !component->destroying();
        return n;
    }
    // Keeps the order of the list, so a comparison checks which item is older as well as which
    // items are there.
    static Ids IdsOf(const std::vector<std::shared_ptr<AudioItem>>& items) {
        Ids ids;
        for (auto& item : items) ids.push_back(item->ObjId());
        return ids;
    }
    // A quarter is exact in binary, so four of these frames add up to exactly 1 s and a sweep
    // cannot slip by a frame through rounding.
    void Quarters(int count) { clock().Frames(count, 0.25); }

private:
    Engine::Handle<AudioMgr> _initialised;
};

TEST_F(AudioMgrTest, LivesOnAudioRootWithAListenerAndSurvivesSceneLoads) {
    AudioMgr& mgr = Audio();
    EXPECT_EQ(&AudioMgr::Instance(), &mgr);
    EXPECT_EQ(mgr.gameObject().name(), "AudioRoot");
    EXPECT_NE(mgr.gameObject().GetComponent<Engine::AudioListener>(), nullptr);
    EXPECT_TRUE(mgr.gameObject().survivesSceneLoad());
    EXPECT_EQ(scene().Find("AudioRoot"), &mgr.gameObject());
}

// Follows the switches from the event through the file to the next manager. The handlers store 0
// or 1 at once, with no save called by the test.
TEST_F(AudioMgrTest, SwitchesArePersistedAndReadBackAtTheNextStart) {
    EXPECT_TRUE(Audio().bSoundBkState());
    EXPECT_TRUE(Audio().bSoundEffectState());
    EXPECT_FALSE(Prefs().HasKey("SoundBkState")) << "reading writes nothing";

    ActionAudio::OnSoundBkState.Raise(false);
    ActionAudio::OnSoundEffectState.Raise(false);
    // The effect switch goes off and on again, so the 1 expected in the file comes from a write
    // and not from the default.
    ActionAudio::OnSoundEffectState.Raise(true);
    EXPECT_FALSE(Audio().bSoundBkState());
    EXPECT_TRUE(Audio().bSoundEffectState());
    Engine::Preferences onDisk(W() / "preferences.json");  // what the next process reads
    // The default of -1 would show up if the key were missing, so a 0 here was really stored.
    EXPECT_EQ(onDisk.GetInt("SoundBkState", -1), 0);
    EXPECT_EQ(onDisk.GetInt("SoundEffectState", -1), 1);

    DestroyAudioRoot();
    // Takes Instance() directly, because Audio() would call Initial at once and hide the state
    // before it.
    AudioMgr& next = AudioMgr::Instance();
    EXPECT_TRUE(next.bSoundBkState()) << "on until Initial reads the store";
    ActionAudio::OnPlaySound.Raise("click", Effect, 1.0f, false);
    EXPECT_TRUE(next.RunningAudioItems().empty()) << "the old manager's handlers are gone";
    next.Initial();
    next.Initial();  // a second call replaces the subscriptions
    EXPECT_FALSE(next.bSoundBkState());
    EXPECT_TRUE(next.bSoundEffectState());
    // If the first Initial's subscriptions were still alive beside the second's, this one raise
    // would start two items.
    ActionAudio::OnPlaySound.Raise("click", Effect, 1.0f, false);
    EXPECT_EQ(next.RunningAudioItems().size(), 1u);
}

// A missing key reads as on and so does the integer 1. Other integers read as off, and so does a 1
// stored as a float or as text, so the type of the stored value counts too.
TEST_F(AudioMgrTest, OnlyAStoredOneReadsAsOn) {
    struct Case {
        const char* name;
        std::function<void(Engine::Preferences&)> store;
        bool on;
    } cases[] = {
        {"absent", [](Engine::Preferences&) {}, true},
        {"1", [](Engine::Preferences& p) { p.SetInt("SoundBkState", 1); }, true},
        {"0", [](Engine::Preferences& p) { p.SetInt("SoundBkState", 0); }, false},
        {"2", [](Engine::Preferences& p) { p.SetInt("SoundBkState", 2); }, false},
        {"-1", [](Engine::Preferences& p) { p.SetInt("SoundBkState", -1); }, false},
        {"the float 1", [](Engine::Preferences& p) { p.SetFloat("SoundBkState", 1.0f); }, false},
        {"the text 1", [](Engine::Preferences& p) { p.SetString("SoundBkState", "1"); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Drops the key of the case before, which may have had another type.
        Prefs().DeleteAll();
        c.store(Prefs());
        // Keeps the effect switch off in each case, so a music switch that reads as on cannot have
        // been taken from the wrong key.
        Prefs().SetInt("SoundEffectState", 2);
        // The store is read in Initial, so a changed value needs a new manager to show.
        DestroyAudioRoot();
        EXPECT_EQ(Audio().bSoundBkState(), c.on);
        EXPECT_FALSE(Audio().bSoundEffectState());
    }
}

// The pool keeps two items for a clip name. Of three clicks that finish in the same sweep, 10000
// and 10001 are parked in running order and 10002 finds no place and loses its source.
TEST_F(AudioMgrTest, ThreeFinishedEffectsParkTwoDestroyOneAndTheNextReusesTheFirst) {
    AudioMgr& mgr = Audio();
    for (int i = 0; i < 3; ++i) ActionAudio::OnPlaySound.Raise("click", Effect, 1.0f, false);
    EXPECT_EQ(IdsOf(mgr.RunningAudioItems()), (Ids{10000, 10001, 10002}));
    EXPECT_EQ(SourceCount(), 3u);
    // The shared pointers keep the items alive after the manager lets go of them, so the third can
    // still be asked for its source once it is destroyed.
    const std::shared_ptr<AudioItem> first = mgr.RunningAudioItems()[0];
    const std::shared_ptr<AudioItem> third = mgr.RunningAudioItems()[2];

    Quarters(4);  // done after 0.5 s, swept at 1 s
    EXPECT_TRUE(mgr.RunningAudioItems().empty());
    EXPECT_EQ(IdsOf(mgr.WaittingAudioItems("click")), (Ids{10000, 10001}));
    EXPECT_EQ(third->Source(), nullptr);
    EXPECT_EQ(SourceCount(), 2u);
    EXPECT_FALSE(first->Source()->enabled()) << "parked items are hidden";
    EXPECT_EQ(log.Count("the finished effect item 10002 \"click\" is destroyed"), 1u);

    // Takes 10000 out of the pool and shows its source again, which leaves 10001 parked. The same
    // object comes back, not a copy with the same id.
    ActionAudio::OnPlaySound.Raise("click", Effect, 1.0f, false);
    ASSERT_EQ(mgr.RunningAudioItems().size(), 1u);
    EXPECT_EQ(mgr.RunningAudioItems()[0], first) << "the oldest parked item";
    EXPECT_EQ(SourceCount(), 2u) << "no new audio source";
    EXPECT_TRUE(first->Source()->enabled());
    EXPECT_TRUE(first->Source()->isPlaying());
    EXPECT_EQ(IdsOf(mgr.WaittingAudioItems("click")), (Ids{10001}));
    EXPECT_TRUE(log.Contains("\"audio\" \"click\" as effect item 10000 from the pool"));

    // This event names its archive, while OnPlaySound looks in "audio". Nothing is parked for this
    // clip name, so a new item is made; ids 10000 to 10002 are used up, the destroyed one
    // included, and it gets 10003.
    ActionAudio::OnPlaySoundBundle.Raise("sfx", "boom", Effect, 1.0f, false);
    EXPECT_EQ(mgr.RunningAudioItems().back()->ObjId(), 10003) << "ids go on where they were";
    EXPECT_EQ(mgr.RunningAudioItems().back()->Clip()->name, "boom");
    EXPECT_TRUE(log.Errors().empty());
}

// Finishing and being swept are two things: an item reports TimeOut as soon as its clip is over,
// but stays in the running list until the next whole second of game time.
TEST_F(AudioMgrTest, TheSweepRunsOnceASecondAndFindsFinishedEffectsFinished) {
    AudioMgr& mgr = Audio();
    ActionAudio::OnPlaySound.Raise("click", Effect, 1.0f, false);
    ActionAudio::OnPlaySoundBundle.Raise("sfx", "boom", Effect, 1.0f, true);  // loops
    auto click = mgr.RunningAudioItems()[0];
    // At 0.5 s the click is over, at 0.75 s it is still listed, and the sweep at 1 s parks it.
    Quarters(2);
    EXPECT_TRUE(click->TimeOut()) << "0.5 s of game time have passed";
    Quarters(1);
    EXPECT_EQ(mgr.RunningAudioItems().size(), 2u) << "not swept before a second has passed";
    Quarters(1);
    EXPECT_EQ(IdsOf(mgr.RunningAudioItems()), (Ids{10001})) << "a looping effect stays";
    EXPECT_EQ(IdsOf(mgr.WaittingAudioItems("click")), (Ids{10000}));

    // The parked item is taken again, so the pointer held above still names the playing click.
    // Started at 1 s, it is over at 1.5 s, still listed at 1.75 s and parked at 2 s.
    ActionAudio::OnPlaySound.Raise("click", Effect, 1.0f, false);  // right after a sweep
    Quarters(3);
    EXPECT_TRUE(click->TimeOut());
    EXPECT_EQ(mgr.RunningAudioItems().size(), 2u) << "0.75 s since the last sweep";
    Quarters(1);
    EXPECT_EQ(mgr.RunningAudioItems().size(), 1u);
    EXPECT_EQ(mgr.WaittingAudioItems("click").size(), 1u);

    runtime().time().SetTimeScale(0);
    ActionAudio::OnPlaySound.Raise("click", Effect, 1.0f, false);
    // Twenty frames of 0.25 s would be 5 s, enough for five sweeps, but at time scale 0 they add
    // nothing to game time. The two items are the looping boom and the click.
    Quarters(20);
    EXPECT_FALSE(click->TimeOut()) << "game time stands still, and so do sound and sweep";
    EXPECT_EQ(mgr.RunningAudioItems().size(), 2u);
}

// The music switch acts on the music that is playing, while the effect switch is looked at when an
// effect starts. Switching off sets the volume to 0 and lets the sound play on.
TEST_F(AudioMgrTest, VolumesFollowTheSwitchesAndStayWithinZeroAndOne) {
    AudioMgr& mgr = Audio();
    auto volume = [](const std::shared_ptr<AudioItem>& item) { return item->Source()->volume(); };

    ActionAudio::OnPlaySound.Raise("music", Bgm, 1.0f, true);
    auto music = mgr.BgmAudioItem();
    ASSERT_NE(music, nullptr);
    EXPECT_EQ(music->ObjId(), 10000);
    EXPECT_TRUE(music->Source()->loop());
    // A change is subtracted and the result is held between 0 and 1. From 1.0 the volume goes to
    // 0.75, then 0.75 + 0.5 = 1.25 is cut to 1.0, then 0.6, then 0.6 - 2.0 is cut to 0.0, then
    // 0.3. Each row starts from the one before, so their order matters.
    struct {
        float change, after;
    } changes[] = {{0.25f, 0.75f}, {-0.5f, 1.0f}, {0.4f, 0.6f}, {2.0f, 0.0f}, {-0.3f, 0.3f}};
    for (auto c : changes) {
        SCOPED_TRACE(c.change);
        ActionAudio::OnChangeSoundVolume.Raise(c.change);
        EXPECT_FLOAT_EQ(volume(music), c.after);
    }
    ActionAudio::OnPlaySound.Raise("music", Bgm, 0.6f, true);
    EXPECT_FLOAT_EQ(volume(mgr.BgmAudioItem()), 0.6f) << "music starts at the volume asked for";
    // A starting volume is cut to the same range, so 1.7 becomes 1.0.
    ActionAudio::OnPlaySound.Raise("music", Bgm, 1.7f, true);
    EXPECT_FLOAT_EQ(volume(mgr.BgmAudioItem()), 1.0f);

    ActionAudio::OnSoundBkState.Raise(false);
    EXPECT_FLOAT_EQ(volume(mgr.BgmAudioItem()), 0.0f);
    ActionAudio::OnPlaySound.Raise("music", Bgm, 0.6f, true);
    EXPECT_FLOAT_EQ(volume(mgr.BgmAudioItem()), 0.0f) << "music switched off stays off";
    EXPECT_TRUE(mgr.BgmAudioItem()->Source()->isPlaying());
    // Switching on gives full volume, not the 0.6 that was asked for when this music started.
    ActionAudio::OnSoundBkState.Raise(true);
    EXPECT_FLOAT_EQ(volume(mgr.BgmAudioItem()), 1.0f);

    ActionAudio::OnPlaySound.Raise("click", Effect, 0.3f, false);
    EXPECT_FLOAT_EQ(volume(mgr.RunningAudioItems().back()), 1.0f) << "an effect's volume is unused";
    ActionAudio::OnSoundEffectState.Raise(false);
    EXPECT_FLOAT_EQ(volume(mgr.RunningAudioItems().back()), 1.0f) << "playing effects keep theirs";
    ActionAudio::OnPlaySound.Raise("click", Effect, 0.8f, false);
    auto silent = mgr.RunningAudioItems().back();
    EXPECT_FLOAT_EQ(volume(silent), 0.0f);
    EXPECT_TRUE(silent->Source()->isPlaying());
    Quarters(4);
    EXPECT_EQ(mgr.WaittingAudioItems("click").size(), 2u) << "a silent effect plays through too";
}

// Pause, resume, stop and volume changes act on the held music item. Without one they do nothing
// and, above all, make no item or source.
TEST_F(AudioMgrTest, CommandsReachTheMusicOnly) {
    AudioMgr& mgr = Audio();
    ActionAudio::OnPauseSound.Raise();  // no music held: nothing happens
    ActionAudio::OnUnPauseSound.Raise();
    ActionAudio::OnStopSound.Raise();
    ActionAudio::OnChangeSoundVolume.Raise(0.5f);
    ActionAudio::OnSoundBkState.Raise(true);
    EXPECT_EQ(mgr.BgmAudioItem(), nullptr);
    EXPECT_EQ(SourceCount(), 0u);

    // The effect loops so that it is still playing at the end of the test, after two more seconds
    // of sweeps.
    ActionAudio::OnPlaySound.Raise("click", Effect, 1.0f, true);
    ActionAudio::OnPlaySoundBundle.Raise("audio", "music", Bgm, 1.0f, true);
    auto effect = mgr.RunningAudioItems()[0];
    auto music = mgr.BgmAudioItem();
    ActionAudio::OnPauseSound.Raise();
    EXPECT_EQ(music->Source()->state(), Engine::AudioSource::State::Paused);
    EXPECT_TRUE(effect->Source()->isPlaying());
    ActionAudio::OnUnPauseSound.Raise();
    EXPECT_TRUE(music->Source()->isPlaying());
    ActionAudio::OnChangeSoundVolume.Raise(0.5f);
    EXPECT_FLOAT_EQ(effect->Source()->volume(), 1.0f);
    ActionAudio::OnStopSound.Raise();
    EXPECT_FALSE(music->Source()->isPlaying());
    EXPECT_EQ(mgr.BgmAudioItem(), music) << "a stopped music item stays held";
    EXPECT_TRUE(effect->Source()->isPlaying());
    // The one item left is the looping click. The stopped music is held apart from the running
    // list, so the sweep does not see it.
    Quarters(8);
    EXPECT_EQ(mgr.RunningAudioItems().size(), 1u) << "the music is never swept";
}

TEST_F(AudioMgrTest, MusicTakesAParkedItemOnlyWhenNoneIsHeldAndTheNextMusicEndsTheHeldOne) {
    AudioMgr& mgr = Audio();
    // Two clicks are parked so that one is still there for the second music, which must leave it
    // alone.
    ActionAudio::OnPlaySound.Raise("click", Effect, 1.0f, false);
    ActionAudio::OnPlaySound.Raise("click", Effect, 1.0f, false);
    Quarters(4);
    ASSERT_EQ(IdsOf(mgr.WaittingAudioItems("click")), (Ids{10000, 10001}));

    // Asks for a loop and half volume. The volume is applied to the parked item, but its loop flag
    // stays false from the click it was made for.
    ActionAudio::OnPlaySound.Raise("click", Bgm, 0.5f, true);
    auto first = mgr.BgmAudioItem();
    EXPECT_EQ(first->ObjId(), 10000) << "no music held: the parked item";
    EXPECT_FALSE(first->Source()->loop()) << "a parked item keeps the loop flag it was made with";
    EXPECT_FLOAT_EQ(first->Source()->volume(), 0.5f);

    // Because 10000 is held as music, the manager makes 10002 although 10001 is parked. The new
    // item gets the loop flag asked for, and 10000 gives up its source.
    ActionAudio::OnPlaySound.Raise("click", Bgm, 1.0f, true);
    auto second = mgr.BgmAudioItem();
    EXPECT_EQ(second->ObjId(), 10002) << "music held: a new item, the pool stays";
    EXPECT_EQ(IdsOf(mgr.WaittingAudioItems("click")), (Ids{10001}));
    EXPECT_TRUE(second->Source()->loop());
    EXPECT_EQ(first->Source(), nullptr) << "the music it replaces ends with its source";
    clock().Frame();
    EXPECT_EQ(SourceCount(), 2u) << "the parked one and the new music";
    EXPECT_TRUE(log.Contains("the music item 10000 \"click\" ends for the next one"));
}

// A play that fails still gets a running item, with a source or clip that gives no sound. Its
// length counts as 0, so the next sweep parks it like a finished effect.
TEST_F(AudioMgrTest, AClipThatCannotBeFoundOrReadPlaysNothingAndIsParked) {
    AudioMgr& mgr = Audio();
    ActionAudio::OnPlaySound.Raise("nope", Effect, 1.0f, false);
    ASSERT_EQ(log.Errors().size(), 1u);
    EXPECT_NE(log.Errors()[0].find("the archive \"audio\" gives no audio clip \"nope\""),
              std::string::npos);
    // An archive that is not open gives two lines: one names the archive alone, the other the
    // archive and the clip.
    ActionAudio::OnPlaySoundBundle.Raise("elsewhere", "boom", Effect, 1.0f, false);
    EXPECT_EQ(log.Count("GetSingleAssetBundleLoaderByName.abName: elsewhere"), 1u);
    EXPECT_EQ(log.Count("the archive \"elsewhere\" gives no audio clip \"boom\""), 1u);
    // Raised as a loop, and yet parked below: a clip that cannot be read does not stay for its
    // loop flag.
    ActionAudio::OnPlaySound.Raise("broken", Effect, 1.0f, true);
    EXPECT_EQ(log.Count("the audio clip \"broken\" is not a clip that can be read"), 1u);
    ASSERT_EQ(mgr.RunningAudioItems().size(), 3u);
    // The running list is in the order of the raises. The missing clip leaves a null Clip, while
    // the broken one was found in its archive and has a Clip that cannot be read.
    EXPECT_EQ(mgr.RunningAudioItems()[0]->Clip(), nullptr);
    EXPECT_NE(mgr.RunningAudioItems()[2]->Clip(), nullptr);

    Quarters(4);  // the broken clip's index says 3 s; its header, which does not read, says 0
    EXPECT_TRUE(mgr.RunningAudioItems().empty());
    // Items are parked under the clip name asked for, even when no clip was found. Three items in
    // three lists also show that the limit of two is for each name and not for the whole pool.
    EXPECT_EQ(mgr.WaittingAudioItems("nope").size(), 1u);
    EXPECT_EQ(mgr.WaittingAudioItems("boom").size(), 1u);
    EXPECT_EQ(mgr.WaittingAudioItems("broken").size(), 1u);
}

}  // namespace
