/*
 * Checks the scene tree and the life of what hangs in it: lookup, activation, deferred
 * destruction, loading, cloning and shutdown. Most tests attach a component that writes each
 * callback to a list owned by the fixture, run frames through the test clock and compare the list.
 * Destroying and loading take effect at the end of a frame, so the tests look at the state both
 * before and after one.
 */
#include <gtest/gtest.h>

#include "engine/scene/GameObject.h"
#include "engine/scene/Scene.h"
#include "tests/support/TestRuntime.h"

namespace {

using Engine::Component;
using Engine::GameObject;
using Engine::Handle;
using Engine::SceneLoadMode;

// Appends "<tag>:<callback>" to a shared journal for every lifecycle callback.
struct Journal : Component {
    // Only the pointer is kept, so components with different tags write to one list and their
    // relative order shows.
    Journal(std::vector<std::string>* journal, std::string name)
        : out(journal), tag(std::move(name)) {}
    Journal(const Journal&) = default;
    void Awake() override { out->push_back(tag + ":Awake"); }
    void Start() override { out->push_back(tag + ":Start"); }
    void Update() override { out->push_back(tag + ":Update"); }
    void OnDestroy() override { out->push_back(tag + ":OnDestroy"); }
    void OnApplicationQuit() override { out->push_back(tag + ":Quit"); }
    // The clone copies the pointer and the tag, so it writes to the same list under the same name
    // as its original.
    std::unique_ptr<Component> Clone() const override { return std::make_unique<Journal>(*this); }
    std::vector<std::string>* out;
    std::string tag;
};

// It does not override Clone, and the cloning test relies on that to get a component that is left
// out.
struct Plain : Component {};

// Throws in every Update, to show that a failure stays within its own component.
struct Throwing : Component {
    void Update() override { throw std::runtime_error("update broke"); }
};

class SceneTest : public Testing::RuntimeTest {
public:
    std::vector<std::string> journal;
};

TEST_F(SceneTest, FindsObjectsByNameAndByPath) {
    GameObject* ui = scene().CreateObject("UI");
    GameObject* panel = scene().CreateObject("Panel", ui);
    GameObject* bar = scene().CreateObject("Bar", panel);
    scene().CreateObject("Bar");  // a root of the same name, created later

    // FindChild takes a path relative to the object it is called on, while the scene's Find starts
    // at the roots. A path that matches nothing, or an empty one given to FindChild, yields null.
    EXPECT_EQ(ui->FindChild("Panel/Bar"), bar);
    EXPECT_EQ(ui->FindChild("Panel/Nope"), nullptr);
    EXPECT_EQ(ui->FindChild(""), nullptr);
    EXPECT_EQ(scene().Find("UI/Panel/Bar"), bar);
    EXPECT_EQ(scene().Find("Bar"), bar) << "depth first below the earlier root";
    EXPECT_EQ(scene().Find("Missing"), nullptr);
    EXPECT_EQ(bar->root(), ui);
}

TEST_F(SceneTest, LifecycleRunsInOrderAndOnlyWhileActive) {
    GameObject* parent = scene().CreateObject("parent");
    GameObject* child = scene().CreateObject("child", parent);
    parent->AddComponent<Journal>(&journal, "a");
    child->AddComponent<Journal>(&journal, "b");
    EXPECT_EQ(journal, (std::vector<std::string>{"a:Awake", "b:Awake"})) << "Awake inside Add";

    // Switching off the parent leaves the child's own flag set; only its state in the hierarchy
    // changes.
    parent->SetActive(false);
    clock().Frame();
    EXPECT_EQ(journal.size(), 2u) << "an inactive hierarchy neither starts nor updates";
    EXPECT_FALSE(child->activeInHierarchy());
    EXPECT_TRUE(child->activeSelf());

    parent->SetActive(true);
    clock().Frame();
    // Both Start calls come before the first Update, so an Update can rely on what another
    // component's Start prepared. Awake is not repeated on reactivation.
    EXPECT_EQ(journal, (std::vector<std::string>{"a:Awake", "b:Awake", "a:Start", "b:Start",
                                                 "a:Update", "b:Update"}));
}

TEST_F(SceneTest, DestroyIsDeferredToTheEndOfTheFrameAndHandlesTurnStale) {
    GameObject* go = scene().CreateObject("go");
    GameObject* kid = scene().CreateObject("kid", go);
    auto* component = go->AddComponent<Journal>(&journal, "a");
    // Handles are taken to the object, its child and its component, because destroying the object
    // must end all three.
    Handle<GameObject> goHandle(go), kidHandle(kid);
    Handle<Journal> componentHandle(component);

    scene().Destroy(go);
    // Until the frame ends the handle still resolves, so code holding one must check destroying()
    // to learn that the object is on its way out.
    EXPECT_EQ(goHandle.Get(), go) << "still there until the end of the frame";
    EXPECT_TRUE(go->destroying());
    clock().Frame();
    EXPECT_FALSE(goHandle.Alive());
    EXPECT_FALSE(kidHandle.Alive());
    EXPECT_FALSE(componentHandle.Alive());
    EXPECT_EQ(journal.back(), "a:OnDestroy");
    EXPECT_EQ(std::count(journal.begin(), journal.end(), "a:Update"), 0)
        << "a destroyed object is not ticked";

    // A new object may take the freed slot; the old handle must not resolve to it.
    GameObject* reused = scene().CreateObject("reused");
    EXPECT_FALSE(goHandle.Alive());
    EXPECT_TRUE(Handle<GameObject>(reused).Alive());
}

TEST_F(SceneTest, DestroyingOneComponentKeepsItsObject) {
    GameObject* go = scene().CreateObject("go");
    auto* plain = go->AddComponent<Plain>();
    auto* other = go->AddComponent<Plain>();
    scene().Destroy(plain);
    // The lookup skips the first component at once, although it is removed only by the frame
    // below.
    EXPECT_EQ(go->GetComponent<Plain>(), other) << "a destroying component is not found";
    clock().Frame();
    EXPECT_EQ(go->components().size(), 1u);
}

TEST_F(SceneTest, SceneLoadKeepsOnlyMarkedRootsAndBuildsTheNewScene) {
    GameObject* keep = scene().CreateObject("keep");
    GameObject* keepChild = scene().CreateObject("keepChild", keep);
    scene().DontDestroyOnLoad(keepChild);  // marks the root
    scene().CreateObject("drop")->AddComponent<Journal>(&journal, "drop");
    Handle<GameObject> keepHandle(keep);
    std::vector<std::string> loaded;
    // The listener counts roots after the old ones are gone and the new scene is built. "Game" has
    // keep and fresh, so 2; "drop" is no longer counted, and keepChild is not a root. The additive
    // load adds hud, which makes 3.
    auto listening = scene().sceneLoaded.AddListener([&](Engine::Scene& s, SceneLoadMode mode) {
        loaded.push_back(s.name() + (mode == SceneLoadMode::Single ? " single " : " additive ") +
                         std::to_string(s.roots().size()));
    });

    // The builder function runs with the load, not inside this call, so "fresh" does not exist
    // until the frame ends.
    scene().Load("Game", [](Engine::Scene& s) { s.CreateObject("fresh"); });
    EXPECT_TRUE(loaded.empty()) << "a load waits for the end of the frame";
    clock().Frame();
    ASSERT_TRUE(keepHandle.Alive());
    EXPECT_TRUE(keep->survivesSceneLoad());
    EXPECT_EQ(scene().Find("drop"), nullptr);
    EXPECT_NE(scene().Find("fresh"), nullptr);
    EXPECT_EQ(journal.back(), "drop:OnDestroy");

    scene().Load(
        "Overlay", [](Engine::Scene& s) { s.CreateObject("hud"); }, SceneLoadMode::Additive);
    clock().Frame();
    EXPECT_NE(scene().Find("fresh"), nullptr) << "an additive load keeps what is there";
    EXPECT_NE(scene().Find("hud"), nullptr);
    EXPECT_EQ(scene().name(), "Overlay");
    EXPECT_EQ(loaded, (std::vector<std::string>{"Game single 2", "Overlay additive 3"}));
}

TEST_F(SceneTest, InstantiateClonesTheTreeAndReportsComponentsThatCannotBeCloned) {
    GameObject* original = scene().CreateObject("Template");
    original->SetHideFlags(Engine::HideFlags::HideAndDontSave);
    original->AddComponent<Journal>(&journal, "t");
    original->AddComponent<Plain>();
    GameObject* child = scene().CreateObject("Child", original);
    // The flag is set on the child alone, to show that a clone copies the state of each object
    // below the root.
    child->SetActive(false);

    GameObject* copy = scene().Instantiate(*original);
    ASSERT_NE(copy, original);
    EXPECT_EQ(copy->name(), "Template");
    EXPECT_EQ(copy->hideFlags(), Engine::HideFlags::HideAndDontSave);
    ASSERT_NE(copy->FindChild("Child"), nullptr);
    EXPECT_FALSE(copy->FindChild("Child")->activeSelf());
    ASSERT_NE(copy->GetComponent<Journal>(), nullptr);
    EXPECT_NE(copy->GetComponent<Journal>(), original->GetComponent<Journal>());
    // A component that cannot be cloned is left out of the copy with one log line, and the rest of
    // the tree is still built.
    EXPECT_EQ(copy->GetComponent<Plain>(), nullptr);
    EXPECT_EQ(log.Count("cannot be cloned"), 1u);
    // The second Awake belongs to the clone and has run without a frame in between.
    EXPECT_EQ(journal, (std::vector<std::string>{"t:Awake", "t:Awake"}));
}

TEST_F(SceneTest, AFailingCallbackIsLoggedAndTheOthersStillRun) {
    scene().CreateObject("bad")->AddComponent<Throwing>();
    scene().CreateObject("good")->AddComponent<Journal>(&journal, "g");
    clock().Frames(2);
    // The failing object was created first and throws in both frames, yet the other gets both of
    // its updates. Two errors also show that a throw does not switch the component off.
    EXPECT_EQ(std::count(journal.begin(), journal.end(), "g:Update"), 2);
    ASSERT_EQ(log.Errors().size(), 2u);
    EXPECT_NE(log.Errors()[0].find("Update on \"bad\" failed: update broke"), std::string::npos);
}

TEST_F(SceneTest, QuitReachesEveryComponentAndShutDownDestroysThem) {
    scene().CreateObject("a")->AddComponent<Journal>(&journal, "a");
    // No frame has run, so the component has not started, and still it is told of the quit.
    runtime().Quit();
    EXPECT_EQ(journal.back(), "a:Quit");
    // Unlike Destroy, this acts at once and needs no frame.
    scene().DestroyAll();
    EXPECT_EQ(journal.back(), "a:OnDestroy");
    EXPECT_TRUE(scene().roots().empty());
}

}  // namespace
