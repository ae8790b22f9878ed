// The layout of UI rectangles and the drawing steps the window takes from a scene: anchors and
// offsets, the letterboxed scale, hierarchy order, hidden objects, and the template's layout
// members on the way in.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/render/UiDrawList.h"
#include "engine/render/UiLayout.h"
#include "engine/scene/SceneTemplate.h"
#include "engine/scene/TemplateInstantiate.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Image.h"
#include "engine/ui/RectTransform.h"
#include "engine/ui/Slider.h"
#include "engine/ui/UiTemplateComponents.h"
#include "tests/support/TestRuntime.h"

namespace {

using Engine::UiDrawStep;
using Engine::UiRect;

// Compares with a tolerance of a thousandth of a pixel, since fractions and scales are computed in
// floating point.
void ExpectRect(const UiRect& actual, const UiRect& expected) {
    EXPECT_NEAR(actual.x, expected.x, 1e-3);
    EXPECT_NEAR(actual.y, expected.y, 1e-3);
    EXPECT_NEAR(actual.width, expected.width, 1e-3);
    EXPECT_NEAR(actual.height, expected.height, 1e-3);
}

TEST(UiLayoutTest, AnchorsAreFractionsOfTheParentAndOffsetsMoveTheCorners) {
    const UiRect parent{100, 50, 400, 200};
    struct Case {
        const char* name = nullptr;
        Engine::Vector2 anchorMin, anchorMax, offsetMin, offsetMax;
        UiRect expected;
    };
    // An edge lies at the parent's start plus anchor times the parent's size plus offset. For the
    // bottom strip the left is 100 + 0 * 400 + 10 = 110 and the right 100 + 400 - 10 = 490, so the
    // width is 380; the top is 50 + 200 - 40 = 210 and the bottom 250 - 20 = 230, so the height is
    // 20. With crossed corners the rectangle stays at the minimum corner (500, 250) and its size
    // is held at zero.
    const Case cases[] = {
        {"the defaults fill the parent", {0, 0}, {1, 1}, {}, {}, parent},
        {"a bottom strip inset by offsets",
         {0, 1},
         {1, 1},
         {10, -40},
         {-10, -20},
         {110, 210, 380, 20}},
        {"a fixed box centred on the parent",
         {0.5f, 0.5f},
         {0.5f, 0.5f},
         {-30, -10},
         {30, 10},
         {270, 140, 60, 20}},
        {"the right half, y growing downwards", {0.5f, 0}, {1, 0.25f}, {}, {}, {300, 50, 200, 50}},
        {"crossed corners give no area, never a negative one",
         {1, 1},
         {0, 0},
         {},
         {},
         {500, 250, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Engine::RectTransform rect;
        rect.anchorMin = c.anchorMin;
        rect.anchorMax = c.anchorMax;
        rect.offsetMin = c.offsetMin;
        rect.offsetMax = c.offsetMax;
        ExpectRect(Engine::LayoutRect(parent, rect), c.expected);
    }
}

TEST(UiLayoutTest, TheScreenIsScaledToFitAndLetterboxed) {
    struct Case {
        int width, height;
        float scale, offsetX, offsetY;
    };
    // The scale is the smaller of width / 1280 and height / 720, and the space left over is split
    // evenly between the two sides. For 800x800 that is min(0.625, 1.11) = 0.625; the picture is
    // 450 pixels high, so each bar is (800 - 450) / 2 = 175. A window without area gives zero
    // offsets as well, where plain centring would give 360 for the height of 720.
    const Case cases[] = {
        {1280, 720, 1, 0, 0},        // the reference size itself
        {640, 360, 0.5f, 0, 0},      // same aspect, smaller
        {1280, 1000, 1, 0, 140},     // taller: bars above and below
        {2000, 720, 1, 360, 0},      // wider: bars at the sides
        {800, 800, 0.625f, 0, 175},  // square
        {0, 720, 0, 0, 0},           // no area: nothing shows
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        const auto fit = Engine::FitScreen({1280, 720}, c.width, c.height);
        EXPECT_FLOAT_EQ(fit.scale, c.scale);
        EXPECT_FLOAT_EQ(fit.offsetX, c.offsetX);
        EXPECT_FLOAT_EQ(fit.offsetY, c.offsetY);
    }
}

class UiDrawListTest : public Testing::RuntimeTest {
protected:
    // The templates name their components by type, so the types have to be registered before one
    // is instantiated. This runs before each test, so registering again in the same process has to
    // be harmless.
    void SetUp() override { Engine::RegisterUiTemplateComponents(); }
    // Errors surface in two ways here: a template of the wrong shape makes the parser throw, while
    // a bad value inside a component or rect ends up in the log.
    Engine::GameObject* Instantiate(const std::string& json) {
        return Engine::InstantiateTemplate(scene(), Engine::ParseSceneTemplate(json));
    }
};

TEST_F(UiDrawListTest, StepsFollowTheHierarchyInWindowPixelsAndSkipHiddenObjects) {
    Engine::GameObject* root = Instantiate(R"({"name":"Screen","referenceSize":[400,200],
      "components":[{"type":"Image","color":"#102030"}],
      "children":[
        {"name":"Bar","rect":{"anchorMin":[0,1],"anchorMax":[1,1],"offsetMin":[20,-30],
                              "offsetMax":[-20,-10]},
         "components":[{"type":"Slider","value":0.25,"fillColor":"#00FF00","backColor":"#0000FF"}],
         "children":[{"name":"Label","components":[{"type":"Text","text":"25%","fontSize":10,
                                                    "align":"right"}]}]},
        {"name":"Hidden","active":false,"components":[{"type":"Image"}],
         "children":[{"name":"Child","components":[{"type":"Image"}]}]},
        {"name":"Clear","components":[{"type":"Image","color":"#FFFFFF00"}]}]})");
    EXPECT_TRUE(log.Errors().empty());

    // 800x600: scale 2, bars of 100 above and below.
    const auto steps = Engine::CollectUiDrawSteps(scene(), 800, 600);
    // The four steps are the root's image, the slider's back, its filled part and the label: a
    // parent comes before its children, so children are painted over it. ASSERT stops the test
    // here if the count is wrong, before the indexing below.
    ASSERT_EQ(steps.size(), 4u) << "the hidden subtree and the transparent image draw nothing";
    EXPECT_EQ(steps[0].kind, UiDrawStep::Kind::Fill);
    ExpectRect(steps[0].rect, {0, 100, 800, 400});
    EXPECT_NEAR(steps[0].color.g, 0x20 / 255.0, 1e-6);
    // In reference units the bar is at x 20, y 200 - 30 = 170 and measures 360 by 20. Scaled by 2
    // and moved down by the bar of 100 it becomes 40, 440, 720, 40.
    ExpectRect(steps[1].rect, {40, 440, 720, 40});  // the slider's back
    EXPECT_EQ(steps[1].color, (Engine::Color{0, 0, 1, 1}));
    ExpectRect(steps[2].rect, {40, 440, 180, 40});  // a quarter filled from the left
    EXPECT_EQ(steps[2].color, (Engine::Color{0, 1, 0, 1}));
    EXPECT_EQ(steps[3].kind, UiDrawStep::Kind::Text);
    ExpectRect(steps[3].rect, {40, 440, 720, 40});  // no rect: fills its parent
    // The font size is scaled like the rectangles: 10 * 2 = 20.
    EXPECT_EQ(steps[3].pixelSize, 20);
    EXPECT_EQ(steps[3].align, Engine::Text::Align::Right);

    // What the window compares to decide whether to draw.
    EXPECT_EQ(Engine::CollectUiDrawSteps(scene(), 800, 600), steps);
    // Half a value widens the filled step from 180 to 360 pixels, which is enough to make the
    // lists unequal.
    root->FindChild("Bar")->GetComponent<Engine::Slider>()->SetValue(0.5f);
    EXPECT_NE(Engine::CollectUiDrawSteps(scene(), 800, 600), steps);
    // Hiding the bar also removes its label, so three of the four steps go and the root's image
    // remains.
    root->FindChild("Bar")->SetActive(false);
    EXPECT_EQ(Engine::CollectUiDrawSteps(scene(), 800, 600).size(), 1u);
}

TEST_F(UiDrawListTest, ARootWithoutCanvasUsesTheDefaultReferenceSize) {
    Instantiate(R"({"name":"Box","rect":{"anchorMin":[0,0],"anchorMax":[0,0],
                    "offsetMin":[0,0],"offsetMax":[640,360]},"components":[{"type":"Image"}]})");
    const auto steps = Engine::CollectUiDrawSteps(scene(), 640, 360);
    ASSERT_EQ(steps.size(), 1u);
    // The default reference is 1280x720, so a 640x360 window has scale 0.5 and the 640x360 box
    // shrinks to 320x180.
    ExpectRect(steps[0].rect, {0, 0, 320, 180});
}

TEST_F(UiDrawListTest, TheTemplateLayoutMembersBecomeComponentsAndBadOnesAreRefused) {
    Engine::GameObject* root = Instantiate(R"({"name":"Root","referenceSize":[800,600],
      "rect":{"anchorMin":[0.1,0.2],"offsetMax":[-5,-6]},
      "children":[{"name":"Child","referenceSize":[10,10]}]})");
    auto* canvas = root->GetComponent<Engine::Canvas>();
    ASSERT_NE(canvas, nullptr);
    EXPECT_EQ(canvas->referenceSize, (Engine::Vector2{800, 600}));
    auto* rect = root->GetComponent<Engine::RectTransform>();
    ASSERT_NE(rect, nullptr);
    EXPECT_EQ(rect->anchorMin, (Engine::Vector2{0.1f, 0.2f}));
    EXPECT_EQ(rect->anchorMax, (Engine::Vector2{1, 1})) << "an absent member keeps its default";
    EXPECT_EQ(rect->offsetMax, (Engine::Vector2{-5, -6}));
    EXPECT_EQ(root->FindChild("Child")->GetComponent<Engine::Canvas>(), nullptr)
        << "only the root's reference size counts";

    // A rect that is not an object is refused while parsing, before anything is created. The cases
    // below parse, and are reported in the log when they are instantiated.
    EXPECT_THROW(Engine::ParseSceneTemplate(R"({"name":"R","rect":[0,0]})"),
                 Engine::Json::DecodeError);
    struct Case {
        const char* json;
        const char* error;  // a part of the one error line
    };
    // The two colours fail for different reasons: one has five digits, the other six characters
    // that are not all hexadecimal. Eight digits are accepted, as "#FFFFFF00" above shows, with
    // the last pair as alpha.
    const Case cases[] = {
        {R"({"name":"R","rect":{"anchorMin":[0]}})", "anchorMin: expected an array of two numbers"},
        {R"({"name":"R","rect":{"offsetMax":"0,0"}})", "offsetMax: expected an array"},
        {R"({"name":"R","referenceSize":[0,720]})", "referenceSize: expected a width and height"},
        {R"({"name":"R","components":[{"type":"Image","color":"#12345"}]})",
         "color: expected a colour"},
        {R"({"name":"R","components":[{"type":"Image","color":"#GG0000"}]})",
         "color: expected a colour"},
        {R"({"name":"R","components":[{"type":"Text","align":"middle"}]})",
         "align: expected \"left\", \"center\" or \"right\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        // The log keeps growing across cases, so it is emptied to count this template's errors
        // alone. Exactly one is expected: a bad member must not be reported twice or set off
        // further errors.
        log.Clear();
        Instantiate(c.json);
        ASSERT_EQ(log.Errors().size(), 1u);
        EXPECT_NE(log.Errors()[0].find(c.error), std::string::npos) << log.Errors()[0];
    }
}

}  // namespace
