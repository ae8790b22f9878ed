// The UI components: what their events report and when, their clones, and the template
// factories that make them from an archive's scene template.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "engine/scene/GameObject.h"
#include "engine/scene/SceneTemplate.h"
#include "engine/scene/TemplateInstantiate.h"
#include "engine/ui/Button.h"
#include "engine/ui/Image.h"
#include "engine/ui/InputField.h"
#include "engine/ui/Slider.h"
#include "engine/ui/Text.h"
#include "engine/ui/Toggle.h"
#include "engine/ui/Transform.h"
#include "engine/ui/UiTemplateComponents.h"
#include "tests/support/TestRuntime.h"

namespace {

using Engine::GameObject;
using Engine::Subscription;

using ButtonTest = Testing::RuntimeTest;
using SliderTest = Testing::RuntimeTest;
using UiComponentsTest = Testing::RuntimeTest;
using UiTemplateTest = Testing::RuntimeTest;

// UI components are built on scene objects, driven through their setters, and checked against both
// the value they hold and what their events reported. Recording listeners write into a counter or
// vector local to the test, so an expectation can compare the exact number and order of calls.
// Later tests copy a whole object with Instantiate, or go from JSON text through
// ParseSceneTemplate and InstantiateTemplate, which needs RegisterUiTemplateComponents to have
// run. The setters clamp and compare against the current state, so the order of calls within a
// test matters.
TEST_F(ButtonTest, ClickInvokesOnceOnlyWhenInteractableAndActiveInHierarchy) {
    // The field clicks is the expected number of events for one Click, 0 or 1, and so also decides
    // whether Click must return true.
    struct Case {
        const char* name;
        bool interactable;
        bool selfActive;
        bool parentActive;
        int clicks;
    };
    const Case cases[] = {
        {"interactable and active", true, true, true, 1},
        {"not interactable", false, true, true, 0},
        {"object inactive", true, false, true, 0},
        {"parent inactive", true, true, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GameObject* parent = scene().CreateObject("Panel");
        GameObject* go = scene().CreateObject("Start", parent);
        auto* button = go->AddComponent<Engine::Button>();
        int clicks = 0;
        Subscription counted = button->onClick.AddListener([&] { ++clicks; });
        button->SetInteractable(c.interactable);
        // The object's own flag and the parent's are set apart, so the last row has an active
        // button under an inactive panel. A button that looked at its own flag alone would count 1
        // there instead of 0.
        go->SetActive(c.selfActive);
        parent->SetActive(c.parentActive);
        EXPECT_EQ(button->Click(), c.clicks == 1);
        EXPECT_EQ(clicks, c.clicks);
        // A second Click shows that nothing is used up by the first: a working button stands at 2
        // * 1 = 2, a blocked one still at 2 * 0 = 0.
        button->Click();
        EXPECT_EQ(clicks, 2 * c.clicks) << "once per Click";
    }
}

TEST_F(ButtonTest, ADestroyedButtonNoLongerClicks) {
    GameObject* go = scene().CreateObject("Start");
    auto* button = go->AddComponent<Engine::Button>();
    int clicks = 0;
    Subscription counted = button->onClick.AddListener([&] { ++clicks; });
    // No frame runs between Destroy and Click. The pointer may be used here for that reason only;
    // after the frame ends it would dangle.
    scene().Destroy(go);
    EXPECT_FALSE(button->Click()) << "still in memory until the frame ends, but going";
    EXPECT_EQ(clicks, 0);
}

TEST_F(SliderTest, ValuesAreClampedAndOnlyChangesAreReported) {
    auto* slider = scene().CreateObject("Progress")->AddComponent<Engine::Slider>();
    std::vector<float> seen;
    Subscription watch = slider->onValueChanged.AddListener([&](float v) { seen.push_back(v); });
    // One SetValue call: its argument, the value the slider must hold afterwards, and the events
    // that this call alone may raise.
    struct Step {
        float set;
        float value;
        std::vector<float> events;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The rows run on one slider, so each starts from the value the row before it left, and they
    // can't be reordered freely. With the default range 0 to 1, setting 2 stores and reports 1;
    // setting 5 clamps to 1 again, which is no change, so nothing is reported. NaN must leave the
    // old value 0 in place without an event, although it compares unequal to everything and a
    // plain "differs from the current value" test would let it through.
    const Step steps[] = {
        {0.5f, 0.5f, {0.5f}},  {0.5f, 0.5f, {}}, {2.0f, 1.0f, {1.0f}}, {5.0f, 1.0f, {}},
        {-1.0f, 0.0f, {0.0f}}, {0.0f, 0.0f, {}}, {nan, 0.0f, {}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.set);
        seen.clear();
        slider->SetValue(step.set);
        EXPECT_EQ(slider->value(), step.value);
        EXPECT_EQ(seen, step.events);
    }

    // 0.8 lies inside 0 to 1 and raises its own event. The clear drops it, so the next expectation
    // sees just the event caused by narrowing the range.
    slider->SetValue(0.8f);
    seen.clear();
    slider->SetMaxValue(0.5f);  // the value moves into the new range
    EXPECT_EQ(seen, (std::vector<float>{0.5f}));
    // The lower bound wins: the maximum goes from 0.5 up to 2, and the value 0.5 is then clamped
    // into the range 2 to 2.
    slider->SetMinValue(2.0f);  // above the upper bound: both are 2
    EXPECT_EQ(slider->maxValue(), 2.0f);
    EXPECT_EQ(slider->value(), 2.0f);
    // Dividing by the width of this range would be 0 / 0, so the result for it is fixed at 0.
    EXPECT_EQ(slider->normalizedValue(), 0.0f) << "an empty range";
    seen.clear();
    // The silent setter clamps like the other one: -3 becomes 2 in the range 2 to 2.
    slider->SetValueWithoutNotify(-3.0f);
    EXPECT_EQ(slider->value(), 2.0f);
    EXPECT_TRUE(seen.empty());
}

TEST_F(UiComponentsTest, ToggleAndInputFieldReportChangesAndTheEndOfAnEdit) {
    GameObject* go = scene().CreateObject("Form");
    auto* toggle = go->AddComponent<Engine::Toggle>();
    auto* field = go->AddComponent<Engine::InputField>();
    // All three listeners write into the same vector, which lets one comparison check the order
    // across both components.
    std::vector<std::string> seen;
    Subscription onToggle =
        toggle->onValueChanged.AddListener([&](bool on) { seen.push_back(on ? "on" : "off"); });
    Subscription onChange = field->onValueChanged.AddListener(
        [&](const std::string& text) { seen.push_back("changed:" + text); });
    Subscription onEnd = field->onEndEdit.AddListener(
        [&](const std::string& text) { seen.push_back("end:" + text); });

    // A new toggle is off and a new field holds empty text, so the first call on each sets what is
    // already there.
    toggle->SetIsOn(false);  // no change
    toggle->SetIsOn(true);
    toggle->SetIsOn(true);
    field->SetText("");  // no change
    field->SetText("Ada");
    field->SetText("Ada");
    field->EndEdit();
    field->EndEdit();  // every end of an edit, changed or not
    // Eight calls leave four entries: one of the three SetIsOn calls and one of the three SetText
    // calls changed something, while both EndEdit calls count.
    EXPECT_EQ(seen, (std::vector<std::string>{"on", "changed:Ada", "end:Ada", "end:Ada"}));
}

TEST_F(UiComponentsTest, ClonesKeepTheSettingsButNoListeners) {
    GameObject* original = scene().CreateObject("Panel");
    auto* slider = original->AddComponent<Engine::Slider>();
    // The maximum has to go up before the value is set. In the default range SetValue(4) would be
    // clamped to 1, and the clone would be compared with the wrong number.
    slider->SetMaxValue(10);
    slider->SetValue(4);
    auto* button = original->AddComponent<Engine::Button>();
    button->SetInteractable(false);
    // The original needs a live listener here, or the count of 0 on the copy would prove nothing.
    Subscription listening = button->onClick.AddListener([] {});
    original->AddComponent<Engine::Text>("Hello")->SetColor({1, 0, 0, 1});
    original->AddComponent<Engine::Image>()->SetFillAmount(0.25f);
    original->AddComponent<Engine::Toggle>()->SetIsOn(true);
    original->AddComponent<Engine::InputField>()->SetText("name");
    original->AddComponent<Engine::Transform>()->SetLocalPosition({1, 2, 3});

    GameObject* copy = scene().Instantiate(*original);
    // This is an ASSERT because the lines below use the result of GetComponent without a null
    // check.
    ASSERT_EQ(copy->components().size(), original->components().size()) << "every one cloned";
    EXPECT_EQ(copy->GetComponent<Engine::Slider>()->value(), 4.0f);
    EXPECT_EQ(copy->GetComponent<Engine::Slider>()->maxValue(), 10.0f);
    EXPECT_FALSE(copy->GetComponent<Engine::Button>()->interactable());
    EXPECT_EQ(copy->GetComponent<Engine::Button>()->onClick.ListenerCount(), 0u);
    EXPECT_EQ(copy->GetComponent<Engine::Text>()->text(), "Hello");
    EXPECT_EQ(copy->GetComponent<Engine::Text>()->color(), (Engine::Color{1, 0, 0, 1}));
    EXPECT_EQ(copy->GetComponent<Engine::Image>()->fillAmount(), 0.25f);
    EXPECT_TRUE(copy->GetComponent<Engine::Toggle>()->isOn());
    EXPECT_EQ(copy->GetComponent<Engine::InputField>()->text(), "name");
    EXPECT_EQ(copy->GetComponent<Engine::Transform>()->localPosition(), (Engine::Vector3{1, 2, 3}));
    // The scale was not set on the original, so both carry the default of 1 on each axis.
    EXPECT_EQ(copy->GetComponent<Engine::Transform>()->localScale(), (Engine::Vector3{1, 1, 1}));
}

TEST_F(UiTemplateTest, TheFactoriesMakeTheComponentsWithTheirFields) {
    Engine::RegisterUiTemplateComponents();
    Engine::RegisterUiTemplateComponents();  // idempotent
    // The tree mixes three situations: components with their fields given, a slider whose value
    // 250 lies outside its own range 0 to 100, and, under Form, a Text and a Slider with nothing
    // but a type.
    const auto tree = Engine::ParseSceneTemplate(R"({"name":"Login","components":[
        {"type":"Image","sprite":"bg","fillAmount":0.5},{"type":"Button","interactable":false}],
      "children":[
        {"name":"Title","components":[{"type":"Text","text":"Hello"}]},
        {"name":"Bar","components":[{"type":"Slider","minValue":0,"maxValue":100,"value":250}]},
        {"name":"Form","components":[{"type":"Toggle","isOn":true},{"type":"InputField","text":"Ada"},
                                     {"type":"Text"},{"type":"Slider"}]}]})");
    GameObject* root = Engine::InstantiateTemplate(scene(), tree);
    // An empty error log also shows that leaving out an optional field is not reported.
    EXPECT_TRUE(log.Errors().empty());

    auto* image = root->GetComponent<Engine::Image>();
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->spriteName(), "bg");
    EXPECT_EQ(image->sprite(), nullptr) << "resolved by whoever holds the archive";
    EXPECT_EQ(image->fillAmount(), 0.5f);
    ASSERT_NE(root->GetComponent<Engine::Button>(), nullptr);
    EXPECT_FALSE(root->GetComponent<Engine::Button>()->interactable());
    EXPECT_EQ(root->FindChild("Title")->GetComponent<Engine::Text>()->text(), "Hello");
    auto* bar = root->FindChild("Bar")->GetComponent<Engine::Slider>();
    EXPECT_EQ(bar->maxValue(), 100.0f);
    // The result depends on the range being in place before the value is clamped for good. Clamped
    // to the default range first, 250 would become 1 and stay 1 when the maximum rises to 100.
    EXPECT_EQ(bar->value(), 100.0f) << "clamped";
    GameObject* form = root->FindChild("Form");
    EXPECT_TRUE(form->GetComponent<Engine::Toggle>()->isOn());
    EXPECT_EQ(form->GetComponent<Engine::InputField>()->text(), "Ada");
    EXPECT_EQ(form->GetComponent<Engine::Text>()->text(), "") << "fields are optional";
    EXPECT_EQ(form->GetComponent<Engine::Slider>()->maxValue(), 1.0f);
}

TEST_F(UiTemplateTest, AFieldOfTheWrongTypeLeavesTheComponentOutWithAnErrorLine) {
    Engine::RegisterUiTemplateComponents();
    // The faulty Text stands before the Button, so finding the Button shows that instantiation
    // goes on after a failed component.
    const auto tree = Engine::ParseSceneTemplate(
        R"({"name":"Title","components":[{"type":"Text","text":5},{"type":"Button"}]})");
    GameObject* root = Engine::InstantiateTemplate(scene(), tree);
    EXPECT_EQ(root->GetComponent<Engine::Text>(), nullptr);
    EXPECT_NE(root->GetComponent<Engine::Button>(), nullptr) << "the rest is made";
    // Exactly one line is expected for the one bad field. The ASSERT also guards the index 0 used
    // next.
    ASSERT_EQ(log.Errors().size(), 1u);
    EXPECT_NE(log.Errors()[0].find("text: expected a string, found a number"), std::string::npos)
        << log.Errors()[0];
}

}  // namespace
