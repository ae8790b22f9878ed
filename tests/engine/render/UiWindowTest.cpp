// The window under a real X server (the build runs this program under xvfb-run): what the scene
// holds, read back from the window's own pixels with tolerances. Skipped where no display can be
// opened, unless HOTBOOT_WINDOW_TESTS_REQUIRED is set (as the build sets it under xvfb-run).
#include <SDL.h>
#include <SDL_image.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/render/UiWindow.h"
#include "engine/scene/SceneTemplate.h"
#include "engine/scene/TemplateInstantiate.h"
#include "engine/ui/Image.h"
#include "engine/ui/Slider.h"
#include "engine/ui/UiTemplateComponents.h"
#include "tests/support/TestRuntime.h"

// Last: its macros (None, Bool, Status) would break the headers above.
#include <X11/Xlib.h>

namespace {

using Engine::WindowPixels;

// Edges are inclusive, so a box from 100 to 299 is 299 - 100 + 1 = 200 wide, and the default box
// has width and height 0.
struct Box {
    int left = 0, top = 0, right = -1, bottom = -1;  // inclusive; empty when right < left
    int count = 0;
    int width() const { return right - left + 1; }
    int height() const { return bottom - top + 1; }
};

// The bounding box and number of the pixels in [x0, x1) x [y0, y1) that `match` picks.
Box Find(const WindowPixels& pixels, const std::function<bool(std::array<uint8_t, 4>)>& match,
         int x0 = 0, int y0 = 0, int x1 = -1, int y1 = -1) {
    // A negative end means up to the edge of the window.
    if (x1 < 0) x1 = pixels.width;
    if (y1 < 0) y1 = pixels.height;
    // The box starts inside out, so the first match sets all four edges. If nothing matches it
    // stays that way and width() is negative, -1280 for a full search of a 1280 pixel window, so
    // callers look at count before they use a size.
    Box box{x1, y1, -1, -1, 0};
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            if (match(pixels.At(x, y))) {
                box.left = std::min(box.left, x);
                box.top = std::min(box.top, y);
                box.right = std::max(box.right, x);
                box.bottom = std::max(box.bottom, y);
                ++box.count;
            }
    return box;
}

// Allows 8 steps in each of red, green and blue and ignores alpha, so rounding in blending or
// tinting does not matter.
bool Near(std::array<uint8_t, 4> pixel, int r, int g, int b) {
    return std::abs(pixel[0] - r) <= 8 && std::abs(pixel[1] - g) <= 8 &&
           std::abs(pixel[2] - b) <= 8;
}
// The three channels are added up, so a pixel of 20, 20, 20 still counts as black and faint edge
// pixels are left out.
bool NotBlack(std::array<uint8_t, 4> pixel) { return pixel[0] + pixel[1] + pixel[2] > 60; }

class UiWindowTest : public Testing::RuntimeTest {
protected:
    // Opening comes last because it may skip or fail: gtest then leaves out the test's body, which
    // uses the window without checking that it exists.
    void SetUp() override {
        Engine::RegisterUiTemplateComponents();
        Open(1280, 720);
    }

    void Open(int width, int height) {
        // The old window is destroyed before the next one opens, so no two windows with this title
        // exist at once.
        window.reset();
        try {
            window.emplace(Engine::UiWindow::Settings{
                .title = "UiWindowTest", .width = width, .height = height, .fontFolder = {}});
        } catch (const Engine::WindowError& error) {
            if (std::getenv("HOTBOOT_WINDOW_TESTS_REQUIRED")) FAIL() << error.what();
            GTEST_SKIP() << error.what();
        }
        // The tests count pixels at fixed positions, so a window that came up in another size
        // would make their numbers meaningless.
        const auto size = window->PixelSize();
        ASSERT_EQ(size[0], width);
        ASSERT_EQ(size[1], height);
    }

    // What the desktop's close button sends: WM_DELETE_WINDOW, as a real X client message to the
    // window SDL made (the test's own window is the only one on the display).
    static void SendCloseButton(const char* title) {
        // A connection of its own, apart from SDL's, so the message reaches the window through the
        // server as it would from another program.
        Display* display = XOpenDisplay(nullptr);
        ASSERT_NE(display, nullptr);
        Window root = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        // Lists the direct children of the root window only. That finds SDL's window as long as no
        // window manager has put it inside a frame of its own.
        XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count);
        Window target = 0;
        for (unsigned i = 0; i < count; ++i) {
            char* name = nullptr;
            // Windows without a name are passed over. Xlib allocates each name, and the list of
            // children too, so both are released with XFree.
            if (XFetchName(display, children[i], &name) && name) {
                if (std::string(name) == title) target = children[i];
                XFree(name);
            }
        }
        if (children) XFree(children);
        ASSERT_NE(target, 0u) << "the window titled " << title;
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = target;
        event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
        // Format 32 means that the data is read as longs, also where a long has 64 bits. The first
        // carries the protocol's atom and the second a time stamp.
        event.xclient.format = 32;
        event.xclient.data.l[0] =
            static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
        event.xclient.data.l[1] = CurrentTime;
        // With an empty event mask the server delivers the event to the client that created the
        // window, whatever events that client has selected.
        XSendEvent(display, target, False, NoEventMask, &event);
        XSync(display, False);
        XCloseDisplay(display);
    }

    Engine::GameObject* Instantiate(const std::string& json) {
        return Engine::InstantiateTemplate(scene(), Engine::ParseSceneTemplate(json));
    }

    WindowPixels DrawAndRead() {
        // Waiting window events are handled before the scene is drawn. The result of Draw is
        // dropped here; the test that cares whether a drawing took place calls it directly.
        window->PollEvents();
        window->Draw(scene());
        return window->ReadPixels();
    }

    // Optional because the window is opened in SetUp, not in the constructor, and can be replaced
    // by one of another size.
    std::optional<Engine::UiWindow> window;
};

TEST_F(UiWindowTest, ASlidersFilledWidthFollowsItsValueWithinTwoPixels) {
    // The bar spans x 100..1180 (1080 px) and y 660..690 of the 1280x720 reference screen.
    Engine::GameObject* root = Instantiate(R"({"name":"Screen","referenceSize":[1280,720],
      "children":[{"name":"Bar","rect":{"anchorMin":[0,1],"anchorMax":[1,1],
                   "offsetMin":[100,-60],"offsetMax":[-100,-30]},
        "components":[{"type":"Slider","fillColor":"#00FF00","backColor":"#0000FF"}]}]})");
    auto* slider = root->FindChild("Bar")->GetComponent<Engine::Slider>();
    // The values include both ends, where one of the two colours vanishes, and 0.999, whose
    // 1078.92 pixels lie within the tolerance of a full bar.
    for (float value : {0.0f, 0.1f, 0.37f, 0.5f, 0.999f, 1.0f}) {
        SCOPED_TRACE("value " + std::to_string(value));
        slider->SetValue(value);
        const WindowPixels pixels = DrawAndRead();
        const Box fill = Find(pixels, [](auto p) { return Near(p, 0, 255, 0); });
        const Box back = Find(pixels, [](auto p) { return Near(p, 0, 0, 255); });
        // The count is tested first because an empty Box has a negative width. The filled part
        // covers the back, so the back shows only in the remainder: at 0.37 about 399.6 pixels are
        // green and 680.4 blue.
        EXPECT_NEAR(fill.count > 0 ? fill.width() : 0, 1080 * value, 2);
        if (fill.count > 0) {
            EXPECT_NEAR(fill.left, 100, 1);
            EXPECT_NEAR(fill.top, 660, 1);
            EXPECT_NEAR(fill.height(), 30, 1);
        }
        EXPECT_NEAR(back.count > 0 ? back.width() : 0, 1080 * (1 - value), 2);
        // The search ends at row 654, five pixels short of the bar's top at 660, which leaves room
        // for a soft edge.
        EXPECT_EQ(Find(pixels, NotBlack, 0, 0, 1280, 655).count, 0) << "nothing above the bar";
    }
}

TEST_F(UiWindowTest, AHiddenObjectDrawsNothingAndAnUnchangedSceneIsNotDrawnAgain) {
    Engine::GameObject* root = Instantiate(R"({"name":"Screen","children":[
      {"name":"Panel","rect":{"anchorMin":[0.25,0.25],"anchorMax":[0.75,0.75]},
       "components":[{"type":"Image","color":"#FF0000"}],
       "children":[{"name":"Inner","components":[{"type":"Image","color":"#00FF00"}]}]}]})");
    Engine::GameObject* panel = root->FindChild("Panel");
    Engine::GameObject* inner = panel->FindChild("Inner");
    auto red = [](auto p) { return Near(p, 255, 0, 0); };
    auto green = [](auto p) { return Near(p, 0, 255, 0); };

    WindowPixels pixels = DrawAndRead();
    // The panel covers the middle half of the default 1280x720 screen, x 320 to 960 and y 180 to
    // 540. The inner object has no rect and so takes the same area.
    const Box shown = Find(pixels, green);
    EXPECT_NEAR(shown.left, 320, 1);
    EXPECT_NEAR(shown.width(), 640, 1);
    EXPECT_NEAR(shown.height(), 360, 1);
    EXPECT_EQ(Find(pixels, red).count, 0) << "the child covers its parent";
    EXPECT_FALSE(window->Draw(scene())) << "nothing changed";

    inner->SetActive(false);
    EXPECT_TRUE(window->Draw(scene()));
    pixels = window->ReadPixels();
    EXPECT_EQ(Find(pixels, green).count, 0);
    // The allowance of 700 pixels is a little more than one row of 640, so an edge may be off by a
    // line.
    EXPECT_NEAR(Find(pixels, red).count, 640 * 360, 700);

    inner->SetActive(true);
    // The inner object is active again by its own flag, so only the parent's state can keep it
    // from being drawn.
    panel->SetActive(false);  // the child is hidden with its parent
    pixels = DrawAndRead();
    EXPECT_EQ(Find(pixels, NotBlack).count, 0);
}

TEST_F(UiWindowTest, ChineseJapaneseKoreanAndLatinTextsHaveGlyphPixelsInTheirRectangles) {
    // Each text alone in its own box, white on black, on a 1280x720 screen.
    const char* texts[] = {"中文汉字", "ひらがなカタカナ", "한국어", "Latin text",
                           "中文 日本語 한국어 Latin"};
    // Builds one JSON list with a comma before each entry but the first. The boxes are 60 high and
    // start 120 apart, at 40, 160 and so on to 520, so the last ends at 580, inside the screen.
    std::string children;
    for (int i = 0; i < 5; ++i) {
        const int top = 40 + i * 120;
        children += std::string(i ? "," : "") + R"({"name":"T)" + std::to_string(i) +
                    R"(","rect":{"anchorMin":[0,0],"anchorMax":[0,0],"offsetMin":[100,)" +
                    std::to_string(top) + R"(],"offsetMax":[900,)" + std::to_string(top + 60) +
                    R"(]},"components":[{"type":"Text","fontSize":40,"color":"#FFFFFF","text":")" +
                    texts[i] + R"("}]})";
    }
    Instantiate(R"({"name":"Screen","children":[)" + children + "]}");
    const WindowPixels pixels = DrawAndRead();
    // The message after << is evaluated only when the check fails, so the first error is not read
    // from an empty list.
    EXPECT_TRUE(log.Errors().empty()) << log.Errors()[0];
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(texts[i]);
        const int top = 40 + i * 120;
        // Searches 20 pixels beyond the box above and below, since glyphs may reach past it. The
        // ranges are 100 high and 120 apart, so one text's pixels are never counted for another.
        const Box glyphs = Find(pixels, NotBlack, 100, top - 20, 900, top + 80);
        EXPECT_GT(glyphs.count, 300) << "glyph pixels";
        EXPECT_GE(glyphs.left, 100);
        EXPECT_LE(glyphs.right, 899);
        EXPECT_GT(glyphs.height(), 15) << "glyphs, not a line";
    }
    EXPECT_EQ(Find(pixels, NotBlack, 0, 0, 99, 720).count, 0) << "left-aligned in the box";
}

// A PNG of width x height, the left half red and the right half blue.
std::string TwoColourPng(int width, int height) {
    SDL_Surface* surface =
        SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_RGBA32);
    const SDL_Rect left{0, 0, width / 2, height};
    // Takes what the left half leaves, so an odd width is covered too: 7 splits into 3 and 4.
    const SDL_Rect right{width / 2, 0, width - width / 2, height};
    SDL_FillRect(surface, &left, SDL_MapRGBA(surface->format, 255, 0, 0, 255));
    SDL_FillRect(surface, &right, SDL_MapRGBA(surface->format, 0, 0, 255, 255));
    std::vector<char> buffer(1 << 16);
    // The stream writes into the fixed 64 KiB buffer and cannot grow it, so the encoded picture
    // has to fit.
    SDL_RWops* out = SDL_RWFromMem(buffer.data(), static_cast<int>(buffer.size()));
    // The last argument keeps the stream open, because its position afterwards gives the length of
    // the PNG. The bytes are copied out before the stream is closed.
    EXPECT_EQ(IMG_SavePNG_RW(surface, out, 0), 0) << IMG_GetError();
    std::string png(buffer.data(), static_cast<size_t>(SDL_RWtell(out)));
    SDL_RWclose(out);
    SDL_FreeSurface(surface);
    return png;
}

TEST_F(UiWindowTest, SpritesAreDecodedStretchedTintedAndABrokenOneIsSaidOnce) {
    Engine::GameObject* root = Instantiate(R"({"name":"Screen","children":[
      {"name":"Picture","rect":{"anchorMin":[0,0],"anchorMax":[0,0],"offsetMin":[100,100],
                                "offsetMax":[500,300]},"components":[{"type":"Image"}]},
      {"name":"Broken","components":[{"type":"Image"}]}]})");
    auto* picture = root->FindChild("Picture")->GetComponent<Engine::Image>();
    picture->SetSprite(std::make_shared<Engine::Sprite>("two", TwoColourPng(8, 4), 8, 4));
    // This object has no rect and would fill the whole screen, so anything drawn for it would show
    // in the rows above the picture.
    root->FindChild("Broken")->GetComponent<Engine::Image>()->SetSprite(
        std::make_shared<Engine::Sprite>("broken", "not a png", 8, 8));

    WindowPixels pixels = DrawAndRead();
    // The 8x4 sprite is stretched to 400x200 at (100, 100), so each colour is 200 wide and the
    // blue half ends at column 499.
    Box red = Find(pixels, [](auto p) { return Near(p, 255, 0, 0); });
    Box blue = Find(pixels, [](auto p) { return Near(p, 0, 0, 255); });
    EXPECT_NEAR(red.left, 100, 1);
    EXPECT_NEAR(red.width(), 200, 2);
    EXPECT_NEAR(blue.right, 499, 1);
    EXPECT_NEAR(blue.height(), 200, 1);
    EXPECT_EQ(Find(pixels, NotBlack, 0, 0, 1280, 99).count, 0) << "the broken sprite: nothing";
    ASSERT_EQ(log.Errors().size(), 1u);
    EXPECT_NE(log.Errors()[0].find("\"broken\" could not be decoded"), std::string::npos);

    // The tint multiplies the colour, 255 * 0.5 = 127.5, hence red near 128. A fill of 0.5 cuts
    // the picture off and does not squeeze it: red keeps its 200 pixels and no blue is left.
    picture->SetColor({0.5f, 0.5f, 0.5f, 1});
    picture->SetFillAmount(0.5f);
    pixels = DrawAndRead();
    red = Find(pixels, [](auto p) { return Near(p, 128, 0, 0); });
    EXPECT_NEAR(red.width(), 200, 2) << "tinted, the left half shown";
    EXPECT_EQ(Find(pixels, [](auto p) { return p[2] > 60; }).count, 0);
    // The scene has been drawn again with the sprite still in it, so the failed decoding must be
    // remembered, not tried and reported at each drawing.
    EXPECT_EQ(log.Errors().size(), 1u) << "said once";
}

TEST_F(UiWindowTest, TheLayoutFollowsTheWindowSizeLetterboxed) {
    Instantiate(R"({"name":"Screen","children":[{"name":"Box",
      "rect":{"anchorMin":[0.5,0.5],"anchorMax":[0.5,0.5],"offsetMin":[-200,-100],
              "offsetMax":[200,100]},"components":[{"type":"Image","color":"#FFFF00"}]}]})");
    auto yellow = [](auto p) { return Near(p, 255, 255, 0); };
    struct Case {
        int width = 0, height = 0;
        Box expected;  // left, top, right, bottom
    };
    // Edges are inclusive, so 400 pixels from 440 end at 839. At 800x800 the box measures 400 *
    // 0.625 = 250 by 125 around (400, 400), giving 275 to 524 and about 338 to 462. At 1000x300 it
    // is about 167 by 83 around (500, 150).
    const Case cases[] = {
        {1280, 720, {440, 260, 839, 459}},
        {800, 800, {275, 338, 524, 462}},   // scale 0.625, 175 px bars above and below
        {1000, 300, {417, 108, 583, 191}},  // scale 5/12, bars at the sides
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        // Only the window is replaced; the scene belongs to the fixture and stays as it is, so the
        // layout must come from the new size.
        Open(c.width, c.height);
        const Box box = Find(DrawAndRead(), yellow);
        EXPECT_NEAR(box.left, c.expected.left, 1);
        EXPECT_NEAR(box.top, c.expected.top, 1);
        EXPECT_NEAR(box.right, c.expected.right, 1);
        EXPECT_NEAR(box.bottom, c.expected.bottom, 1);
    }
}

TEST_F(UiWindowTest, TheCloseButtonAsksToEnd) {
    // Makes sure that no request is waiting already, which would let the loop below succeed
    // without the message.
    EXPECT_FALSE(window->PollEvents().closeRequested);
    SendCloseButton("UiWindowTest");
    bool closed = false;
    // The message crosses the X server; SDL reads it on a later poll.
    for (int i = 0; i < 500 && !closed; ++i) {
        closed = window->PollEvents().closeRequested;
        // With a null event SDL waits but leaves what arrives in the queue, so the next PollEvents
        // still finds it. At up to 10 ms a round, 500 rounds wait about five seconds at most.
        if (!closed) SDL_WaitEventTimeout(nullptr, 10);
    }
    EXPECT_TRUE(closed);
}

}  // namespace
