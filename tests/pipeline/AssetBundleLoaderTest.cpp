/*
 * Tests how archives on disk become loaded assets: the registry from Mgr().ABLoader() opens what
 * the manifest names and raises AppDomainInital once the whole main set has completed.
 * WriteArchive puts the content under W, ReachLoadAssetBundle serves and stores matching manifests
 * and runs the earlier stages, then Run starts the opens and look-ups go by archive and object
 * name. Opens complete in later frames, so the tests pump frames until the step or state they wait
 * for. The recorded steps and the log are shared with the fixture and are cleared where a count
 * must start from zero. Several tests replace the registry with Initial() while its work is under
 * way, after which the earlier stages must run again.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <utility>

#include "boot/ActionResource.h"
#include "boot/TimerMgr.h"
#include "engine/authoring/ContentArchiveWriter.h"
#include "tests/pipeline/PipelineFixture.h"

namespace {

using Testing::WriteFile;

using Downloader::ActionResource;
using Downloader::eAssetBundleState;
using Strings = std::vector<std::string>;

// Archives written into W by the engine's own writer, and the boot at LoadAssetBundle.
class AssetBundleLoaderTest : public Testing::PipelineTest {
public:
    // Writes one archive with a text, a sprite and a template. The text holds the archive's name,
    // so a look-up that returned the object of another archive would show: "a" gives "logic of a".
    // A failed ASSERT in here ends this helper, not the test that called it.
    void WriteArchive(const std::string& name) {
        std::filesystem::create_directories(W() / "AssetBundles");
        std::vector<Engine::ArchiveObjectData> objects;
        objects.push_back({.name = "Logic",
                           .type = Engine::ArchiveObjectType::TextAsset,
                           .bytes = "logic of " + name});
        objects.push_back({.name = "icon",
                           .type = Engine::ArchiveObjectType::Sprite,
                           .bytes = "png",
                           .width = 4,
                           .height = 2});
        // The child Title is inactive in the template, so a clone can show that the flag is
        // carried over and not reset to active.
        objects.push_back(
            {.name = "Panel",
             .type = Engine::ArchiveObjectType::SceneTemplate,
             .bytes = R"({"name":"Panel","children":[{"name":"Title","active":false}]})"});
        auto error = Engine::WriteContentArchive(W() / "AssetBundles" / name, std::move(objects));
        ASSERT_FALSE(error) << *error;
    }
    // The manifest stage against a served manifest listing `names`, so the loader sees it.
    void ReachLoadAssetBundle(const Strings& names, const Strings& external = {}) {
        // Builds manifest text with the same value "d" for each key. The names a and b give
        // {"AssetsBundleMD5List":[{"key":"a","value":"d"},{"key":"b","value":"d"}]}; no names give
        // an empty list, which is still valid JSON.
        auto list = [](const Strings& keys) {
            std::string text = R"({"AssetsBundleMD5List":[)";
            for (size_t i = 0; i < keys.size(); ++i)
                text += std::string(i ? "," : "") + R"({"key":")" + keys[i] + R"(","value":"d"})";
            return text + "]}";
        };
        // Served and local manifests are all in place before the stages run, because the manifest
        // stage compares the two. Equal lists make it pass over DownLoadAssetBundle and go
        // straight to LoadAssetBundle.
        PackageChannel(base);
        ServeConfig();
        ServeManifest(list(names));
        ServeExternalManifest(list(external));
        WriteFile(W() / "MD5" / "MD5Diff.json", list(names));  // nothing to download
        WriteFile(W() / "MD5" / "ExternalMD5Diff.json", list(external));
        Initial();
        Downloader::TimerMgr::Run(Mgr().ServerConfig()->ReadServerConfig());
        ASSERT_TRUE(UntilSteps(1));
        Mgr().Md5Config()->Run();
        // The list of steps is not cleared after the first stage, so the wait is for two in all:
        // one from the server configuration and one from the manifest stage.
        ASSERT_TRUE(UntilSteps(2));
        ASSERT_EQ(steps.back(), "LoadAssetBundle");
        // From here a test sees just the steps and lines of the loader itself, and UntilSteps(1)
        // waits for the loader's first step.
        steps.clear();
        log.Clear();
    }
};

TEST_F(AssetBundleLoaderTest, OpensTheMainSetAndRaisesAppDomainInitalOnceAfterTheLast) {
    for (const char* name : {"a", "b", "c"}) WriteArchive(name);
    ReachLoadAssetBundle({"a", "b", "c"});
    auto* loader = Mgr().ABLoader();
    loader->Run();
    // The registry knows the loader as soon as Run returns, although its archive is not open yet;
    // the same pointer is used again after the step.
    auto* a = loader->GetSingleAssetBundleLoaderByName("a");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->State(), eAssetBundleState::Loading);
    EXPECT_EQ(a->LoadAssetBundleObj<Engine::TextAsset>("Logic"), nullptr)
        << "nothing while loading";
    EXPECT_TRUE(steps.empty()) << "no completion inside Run";
    ASSERT_TRUE(UntilSteps(1));
    EXPECT_EQ(LinesWith("Game Loading Bundle:"),
              (Strings{"Game Loading Bundle:" + W().string() + "/AssetBundles/a",
                       "Game Loading Bundle:" + W().string() + "/AssetBundles/b",
                       "Game Loading Bundle:" + W().string() + "/AssetBundles/c"}));
    // Extra frames after the step give a second raise the time to show up before the steps are
    // compared.
    clock().Frames(3);
    EXPECT_EQ(steps, Strings{"AppDomainInital"});
    EXPECT_EQ(LinesWith("strABName\xEF\xBC\x9A").size(), 3u);
    ASSERT_NE(a->LoadAssetBundleObj<Engine::TextAsset>("Logic"), nullptr);
    EXPECT_EQ(a->LoadAssetBundleObj<Engine::TextAsset>("Logic")->bytes, "logic of a");
    EXPECT_EQ(a->LoadAssetBundleObj<Engine::Sprite>("Logic"), nullptr)
        << "name and type both count";
    EXPECT_TRUE(log.Errors().empty());

    // Releasing drops the archive but leaves the state at Complete. Complete therefore means that
    // the load has ended, not that an archive is there; callers must still expect null.
    a->ReleaseAssetBundle();
    EXPECT_EQ(a->LoadAssetBundleObj<Engine::TextAsset>("Logic"), nullptr);
    EXPECT_EQ(a->AssetBundleValue(), nullptr);
    EXPECT_EQ(a->State(), eAssetBundleState::Complete);
}

TEST_F(AssetBundleLoaderTest, ALongMainSetIsOpenedASliceAFrameAndRaisesOnlyAfterItsLast) {
    // Archives of the first slices complete before the last slice is asked for: only the whole
    // set's end raises the step. With no budget left a frame still asks for one archive; with
    // all the time in the world it asks for no more than may be under way at once.
    struct Case {
        const char* name;
        std::chrono::microseconds budget;
        size_t count;
        size_t firstSlice, secondSlice;  // asked for by Run, and by then the next frame at most
    };
    // The limit is read from the loader, so the expected slices follow when it changes.
    const size_t most = Downloader::AssetBundleLoader::MaxUnanswered;
    const Case cases[] = {
        {"no budget", std::chrono::microseconds(0), 40, 1, 2},
        {"an endless budget", std::chrono::seconds(10), most * 2 + 10, most, most * 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The fixture is set up once for both cases, so the registries of the first must go before
        // the second. The old steps go too: a leftover AppDomainInital would satisfy the first
        // UntilSteps at once.
        Downloader::AssetBundleMgr::DestroyInstance();
        Downloader::ExternalAssetBundleDownLoader::DestroyInstance();
        steps.clear();
        Strings names;
        // Starting at 1000 keeps the numbers equally long, so the names sort as text in the order
        // of their index: with 40 archives they run from ab1000 to ab1039.
        for (size_t i = 0; i < c.count; ++i) names.push_back("ab" + std::to_string(1000 + i));
        for (const auto& name : names) WriteArchive(name);
        ReachLoadAssetBundle(names);
        auto* loader = Mgr().ABLoader();
        // The budget must be set before Run, because Run already asks for the first slice.
        loader->SetOpenBudget(c.budget);
        loader->Run();
        EXPECT_EQ(LinesWith("Game Loading Bundle:").size(), c.firstSlice);
        clock().Frames(1);
        // An upper bound and not an exact count: with the endless budget a frame can ask for new
        // archives just as far as earlier ones have been answered, and that depends on the worker.
        // With no budget the total goes from 1 to at most 2.
        EXPECT_LE(LinesWith("Game Loading Bundle:").size(), c.secondSlice);
        ASSERT_TRUE(UntilSteps(1));
        EXPECT_EQ(loader->LoadedAssetBundleArray().size(), names.size()) << "raised at the last";
        clock().Frames(3);
        EXPECT_EQ(steps, Strings{"AppDomainInital"});
        Strings asked;
        for (const auto& name : names)
            asked.push_back("Game Loading Bundle:" + W().string() + "/AssetBundles/" + name);
        EXPECT_EQ(LinesWith("Game Loading Bundle:"), asked) << "in manifest order";
        EXPECT_TRUE(log.Errors().empty());
    }
}

TEST_F(AssetBundleLoaderTest, ABrokenArchiveStillCompletesAndAnEarlyRaiseByTheLogicCounts) {
    WriteArchive("good");
    // Two ways to fail: this file exists but is no archive, while "missing" is listed and never
    // written.
    WriteFile(W() / "AssetBundles" / "broken", "not a zip at all");
    ReachLoadAssetBundle({"good", "broken", "missing"});
    Mgr().ABLoader()->Run();
    // Three archives are listed. This raise counts for "missing", so the step comes once "good"
    // and "broken" have ended as well, whether or not the real open of "missing" is over.
    ActionResource::OnAssetBundleComplete.Raise("missing");  // the logic, before the load ended
    ASSERT_TRUE(UntilSteps(1));
    EXPECT_EQ(steps, Strings{"AppDomainInital"});
    auto* broken = Mgr().ABLoader()->GetSingleAssetBundleLoaderByName("broken");
    EXPECT_EQ(broken->State(), eAssetBundleState::Complete);
    EXPECT_EQ(broken->LoadAssetBundleObj<Engine::TextAsset>("Logic"), nullptr);
    // "missing" may still be opening on the worker when the step comes (the logic counted it).
    ASSERT_TRUE(PumpUntil([&] { return log.Errors().size() >= 2; }));
    // Leaves time for a third error line, which would mean that one archive was reported twice.
    clock().Frames(2);
    EXPECT_EQ(log.Errors().size(), 2u) << "one line for each archive that did not open";
}

TEST_F(AssetBundleLoaderTest, TheExternalSetWinsLookUpsAndUnknownNamesAreOneErrorLine) {
    WriteArchive("shared");
    ReachLoadAssetBundle({"shared"}, {"shared"});
    auto* loader = Mgr().ABLoader();
    loader->Run();
    // Taken before the external set is there, so this is the loader of the main set. Both
    // manifests list the same name, which lets the next look-up show which set is asked first.
    auto* main = loader->GetSingleAssetBundleLoaderByName("shared");
    ActionResource::OnExternalDownLoadABComplete.Raise();
    auto* external = loader->GetSingleAssetBundleLoaderByName("shared");
    EXPECT_NE(external, main);
    ActionResource::OnExternalDownLoadABComplete.Raise();  // a second time: the first loader stays
    EXPECT_EQ(loader->GetSingleAssetBundleLoaderByName("shared"), external);
    EXPECT_EQ(log.Count("is already in the external set"), 1u);

    log.Clear();
    EXPECT_EQ(loader->GetSingleAssetBundleLoaderByName("nope"), nullptr);
    ASSERT_EQ(log.Errors().size(), 1u);
    // Only the end of the line is compared, so text may stand before the message.
    EXPECT_TRUE(log.Errors()[0].ends_with("GetSingleAssetBundleLoaderByName.abName: nope"));
}

TEST_F(AssetBundleLoaderTest, TheFacadeClonesTemplatesAndSharesAssets) {
    WriteArchive("ui");
    ReachLoadAssetBundle({"ui"});
    Mgr().ABLoader()->Run();
    // The archive must be open first: until then a look-up of an object gives null.
    ASSERT_TRUE(UntilSteps(1));
    Engine::GameObject* one = Mgr().GetInstanceGo("ui", "Panel");
    Engine::GameObject* two = Mgr().GetInstanceGo("ui", "Panel");
    ASSERT_NE(one, nullptr);
    EXPECT_NE(one, two);
    ASSERT_NE(one->FindChild("Title"), nullptr);
    EXPECT_FALSE(one->FindChild("Title")->activeSelf());
    // A sprite is shared, so two calls give the same pointer, whereas each GetInstanceGo call
    // above made an object of its own.
    EXPECT_EQ(Mgr().GetSprite("ui", "icon"), Mgr().GetSprite("ui", "icon"));
    EXPECT_EQ(Mgr().GetSprite("ui", "icon")->width, 4u);
    EXPECT_EQ(Mgr().GetInstanceGo("ui", "NoSuchTemplate"), nullptr);
    // Drops whatever the look-up of the unknown template may have logged, so the count below
    // belongs to the unknown archive.
    log.Clear();
    EXPECT_EQ(Mgr().GetAudioClip("elsewhere", "music"), nullptr);
    EXPECT_EQ(log.Count("GetSingleAssetBundleLoaderByName.abName: elsewhere"), 1u);
}

TEST_F(AssetBundleLoaderTest, AnEmptyManifestSaysSoAndDoesNotHangTheBoot) {
    ReachLoadAssetBundle({});
    Mgr().ABLoader()->Run();
    // No frame is pumped here. With nothing to open, no completion will ever come to raise the
    // step, so Run raises it before it returns.
    EXPECT_EQ(steps, Strings{"AppDomainInital"});
    ASSERT_EQ(log.Errors().size(), 1u);
    EXPECT_NE(log.Errors()[0].find("lists no archive"), std::string::npos);
}

TEST_F(AssetBundleLoaderTest, ARegistryReplacedWhileItsArchivesOpenRaisesNothingAndTheNewOneLoads) {
    for (const char* name : {"a", "b"}) WriteArchive(name);
    ReachLoadAssetBundle({"a", "b"});
    Mgr().ABLoader()->Run();
    Initial();  // the opens are under way; their loaders are gone
    clock().Frames(5);
    // Background work is finished between two runs of frames: opens that end there hand over their
    // result in a later frame, and that is when a completion from the old set would appear.
    runtime().FinishBackgroundWork();
    clock().Frames(2);
    EXPECT_TRUE(steps.empty());
    EXPECT_TRUE(LinesWith("strABName\xEF\xBC\x9A").empty()) << "no completion from the old set";

    // The new registry needs the manifest stage's remote manifest again.
    Downloader::TimerMgr::Run(Mgr().ServerConfig()->ReadServerConfig());
    ASSERT_TRUE(UntilSteps(1));
    Mgr().Md5Config()->Run();
    ASSERT_TRUE(UntilSteps(2));
    steps.clear();
    Mgr().ABLoader()->Run();
    ASSERT_TRUE(UntilSteps(1));
    EXPECT_EQ(steps, Strings{"AppDomainInital"});
    auto* a = Mgr().ABLoader()->GetSingleAssetBundleLoaderByName("a");
    ASSERT_NE(a, nullptr);
    EXPECT_NE(a->LoadAssetBundleObj<Engine::TextAsset>("Logic"), nullptr);
}

TEST_F(AssetBundleLoaderTest, ARegistryReplacedByAnEarlierHandlerOfItsOwnRaiseIsSkippedInIt) {
    WriteArchive("a");
    // Subscribed before the registry: in the raise of a's completion it runs first and replaces
    // the registry, which is still on that raise's list of handlers.
    bool armed = false;
    // The order of subscription matters: this comes before ReachLoadAssetBundle, whose Initial()
    // creates the registry that subscribes after it.
    Keep(ActionResource::OnAssetBundleComplete.Subscribe(Downloader::HandlerId::Of(this, 3),
                                                         [&](const std::string&) {
                                                             // The flag is put down before Initial() runs, so the
                                                             // registry is replaced once, and completions of the
                                                             // new registry pass through this handler without
                                                             // effect.
                                                             if (std::exchange(armed, false))
                                                                 Initial();
                                                         }));
    ReachLoadAssetBundle({"a"});
    armed = true;
    Mgr().ABLoader()->Run();
    // Waits for the handler itself, since the replaced registry is expected to raise no step that
    // could be waited for.
    ASSERT_TRUE(PumpUntil([&] { return !armed; }));
    clock().Frames(3);
    EXPECT_TRUE(steps.empty()) << "the replaced registry counts nothing and raises nothing";
    EXPECT_TRUE(LinesWith("strABName\xEF\xBC\x9A").empty());

    Downloader::TimerMgr::Run(Mgr().ServerConfig()->ReadServerConfig());
    ASSERT_TRUE(UntilSteps(1));
    Mgr().Md5Config()->Run();
    ASSERT_TRUE(UntilSteps(2));
    steps.clear();
    Mgr().ABLoader()->Run();
    ASSERT_TRUE(UntilSteps(1));
    EXPECT_EQ(steps, Strings{"AppDomainInital"});
}

// A loader's asynchronous load: before its archive is open, once open, and dropped while the
// object is still being read (the archive goes with it; the read's file stays open under it).
TEST_F(AssetBundleLoaderTest, AnAsyncObjectLoadComesInALaterFrameAndNotAtAllForADroppedLoader) {
    WriteArchive("a");
    // 12 MiB of varying bytes, large enough that the read is still going on when the loader is
    // dropped. For i = 1 the product shifted by 13 is 324027, whose low byte is 187.
    std::string big(12 << 20, '\0');
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>((i * 2654435761u) >> 13);
    ASSERT_FALSE(Engine::WriteContentArchive(
        W() / "AssetBundles" / "big",
        {{.name = "intro", .type = Engine::ArchiveObjectType::VideoClip, .bytes = big}}));
    // The manifest leaves out "big", so the registry does not open it and the test can own, and
    // drop, its loader.
    ReachLoadAssetBundle({"a"});
    Mgr().ABLoader()->Run();
    auto* a = Mgr().ABLoader()->GetSingleAssetBundleLoaderByName("a");
    ASSERT_NE(a, nullptr);
    // A request made too early is not held until the archive opens: it ends in a later frame with
    // a null object, so a caller must ask again after the load.
    auto early = a->LoadAssetBundleObjAsync<Engine::TextAsset>("Logic");
    EXPECT_FALSE(early->IsDone());
    ASSERT_TRUE(PumpUntil([&] { return early->IsDone(); }));
    EXPECT_EQ(early->object(), nullptr) << "asked while the archive was still loading";
    ASSERT_TRUE(UntilSteps(1));

    auto logic = a->LoadAssetBundleObjAsync<Engine::TextAsset>("Logic");
    EXPECT_FALSE(logic->IsDone()) << "never inside the call";
    ASSERT_TRUE(PumpUntil([&] { return logic->IsDone(); }));
    ASSERT_NE(logic->As<Engine::TextAsset>(), nullptr);
    EXPECT_EQ(logic->As<Engine::TextAsset>()->bytes, "logic of a");
    // The direct and the asynchronous look-up give the same object, not two copies.
    EXPECT_EQ(a->LoadAssetBundleObj<Engine::TextAsset>("Logic"), logic->object());

    // Constructing the loader is enough to start the open; pumping frames brings it to Complete.
    auto loader = std::make_unique<Downloader::SingleAssetBundleLoader>("big");
    ASSERT_TRUE(PumpUntil([&] { return loader->State() == eAssetBundleState::Complete; }));
    auto intro = loader->LoadAssetBundleObjAsync<Engine::VideoClip>("intro");
    bool delivered = false;
    intro->OnComplete([&] { delivered = true; });
    // The request outlives its loader through intro, but it must stay unfinished: neither IsDone
    // nor the callback may report an object whose archive is gone.
    loader.reset();
    // Queued on the reader after the dropped one, so its hand-over comes after that one's.
    auto after = a->LoadAssetBundleObjAsync<Engine::Sprite>("icon");
    ASSERT_TRUE(PumpUntil([&] { return after->IsDone(); }));
    clock().Frames(2);
    EXPECT_FALSE(intro->IsDone());
    EXPECT_FALSE(delivered);
    EXPECT_NE(after->object(), nullptr);
    EXPECT_TRUE(log.Errors().empty());
}

}  // namespace
