/*
 * Shows a scene in an SDL window and redraws it when something visible has changed. Draw collects
 * the scene's steps, compares them with the ones drawn last, and on a difference renders, presents
 * and remembers them. Decoded sprites and rendered texts are cached as textures between drawings,
 * and DropUnused removes those no longer needed. PollEvents feeds the same decision: a resized or
 * uncovered window sets needsDraw, so the next Draw renders even an unchanged list. State owns the
 * SDL objects, and the order of its members is the order in which they depend on each other.
 */
#include "engine/render/UiWindow.h"

#include <SDL.h>
#include <SDL_image.h>
#include <SDL_ttf.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "engine/core/Log.h"
#include "engine/core/LogText.h"
#include "engine/core/Threads.h"
#include "engine/render/FontLibrary.h"
#include "engine/render/UiDrawList.h"

namespace Engine {
namespace {

// SDL's video, image and font libraries, for as long as the window lives.
class SdlLibraries {
public:
    SdlLibraries() {
        // The command owns the stop signals (Ctrl-C ends the run between two frames); SDL
        // must not install handlers of its own for them.
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
            throw WindowError(std::string("the window could not be opened: ") + SDL_GetError() +
                              "; run on a desktop (or under xvfb-run), or leave out --window");
        // With no display SDL falls back to drawing off screen; a person who asked for a window
        // would see nothing, so that counts as no window unless SDL_VIDEODRIVER asked for it.
        const char* driver = SDL_GetCurrentVideoDriver();
        if (driver && !std::getenv("SDL_VIDEODRIVER") &&
            (std::string_view(driver) == "offscreen" || std::string_view(driver) == "dummy")) {
            // The destructor does not run when a constructor throws, so what was started is
            // stopped by hand here and after a failed TTF_Init.
            SDL_QuitSubSystem(SDL_INIT_VIDEO);
            throw WindowError(
                "the window could not be opened: no display was found (DISPLAY and "
                "WAYLAND_DISPLAY are unset); run on a desktop (or under xvfb-run), or leave out "
                "--window");
        }
        if (TTF_Init() != 0) {
            // Copied before the video subsystem is shut down, since SDL's error text lives in a
            // buffer that later calls may change.
            const std::string error = TTF_GetError();
            SDL_QuitSubSystem(SDL_INIT_VIDEO);
            throw WindowError("the window's font library could not start: " + error);
        }
        // PNG is what sprites are; a failed init leaves IMG_Load to say why per sprite.
        IMG_Init(IMG_INIT_PNG);
    }
    ~SdlLibraries() {
        IMG_Quit();
        TTF_Quit();
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
    SdlLibraries(const SdlLibraries&) = delete;
    SdlLibraries& operator=(const SdlLibraries&) = delete;
};

// A texture belongs to its renderer and has to be destroyed before it; SDL_DestroyRenderer frees
// the textures that are left, and a TexturePtr outliving it would free its own a second time.
struct TextureDestroyer {
    void operator()(SDL_Texture* texture) const { SDL_DestroyTexture(texture); }
};
using TexturePtr = std::unique_ptr<SDL_Texture, TextureDestroyer>;

Uint8 Channel(float value) {
    // Clamped first so that the result fits a byte; 0.5 becomes 127.5 and rounds to 128.
    return static_cast<Uint8>(std::lround(std::clamp(value, 0.0f, 1.0f) * 255.0f));
}

// Edges rounded to whole pixels, each on its own, so that every renderer (the software one
// truncates sizes) draws the same pixels and neighbouring rectangles meet without a seam.
SDL_FRect ToSdl(const UiRect& rect) {
    // With x 10.4 and width 20.4 the edges 10.4 and 30.8 round to 10 and 31, so the width is 21; a
    // neighbour that starts at 30.8 starts at 31 too. Rounding the width itself would give 20 and
    // leave a gap.
    const float left = std::round(rect.x);
    const float top = std::round(rect.y);
    return {left, top, std::round(rect.x + rect.width) - left,
            std::round(rect.y + rect.height) - top};
}

}  // namespace

struct UiWindow::State {
    // First member, so SDL starts before the others are made and stops after they are gone, also
    // when the UiWindow constructor throws halfway.
    SdlLibraries libraries;
    std::unique_ptr<SDL_Window, void (*)(SDL_Window*)> window{nullptr, SDL_DestroyWindow};
    std::unique_ptr<SDL_Renderer, void (*)(SDL_Renderer*)> renderer{nullptr, SDL_DestroyRenderer};
    std::optional<FontLibrary> fonts;

    // A sprite's texture lives while its sprite does (the weak pointer says when it ended); a
    // sprite that could not be decoded keeps a null texture, so it is said once.
    struct SpriteTexture {
        std::weak_ptr<const Sprite> sprite;
        TexturePtr texture;
    };
    std::map<const Sprite*, SpriteTexture> sprites;

    struct TextTexture {
        TexturePtr texture;
        int width = 0;
        int height = 0;
        bool used = false;  // by the drawing under way
    };
    std::unordered_map<std::string, TextTexture> texts;

    // The steps drawn last. They share ownership of their sprites, so a sprite on show stays
    // alive, and its texture with it, until another list replaces this one.
    std::vector<UiDrawStep> shown;
    bool needsDraw = true;  // resized, uncovered, or never drawn

    SDL_Texture* SpriteTextureOf(const std::shared_ptr<const Sprite>& sprite);
    TextTexture* TextTextureOf(const UiDrawStep& step);
    void Render(const std::vector<UiDrawStep>& steps);
    void DropUnused();
};

SDL_Texture* UiWindow::State::SpriteTextureOf(const std::shared_ptr<const Sprite>& sprite) {
    auto it = sprites.find(sprite.get());
    // The key is a plain address, which a new sprite may get after an old one has died. Comparing
    // the locked weak pointer tells the two apart; without it the new sprite would show the old
    // picture.
    if (it != sprites.end() && it->second.sprite.lock() == sprite) return it->second.texture.get();
    // The bytes are read in place, not copied. That is enough here, because decoding ends inside
    // the next call, whose last argument makes it close the stream even on failure.
    SDL_RWops* bytes =
        SDL_RWFromConstMem(sprite->bytes.data(), static_cast<int>(sprite->bytes.size()));
    TexturePtr texture(bytes ? IMG_LoadTexture_RW(renderer.get(), bytes, 1) : nullptr);
    if (!texture)
        Log::Error("Window: the sprite " + Quoted(sprite->name) + " could not be decoded (" +
                   IMG_GetError() + "); it is not drawn. Publish it as a PNG file");
    SDL_Texture* raw = texture.get();
    // Assignment rather than insertion: an entry left by a dead sprite at the same address is
    // replaced and its texture destroyed.
    sprites[sprite.get()] = {sprite, std::move(texture)};
    return raw;
}

UiWindow::State::TextTexture* UiWindow::State::TextTextureOf(const UiDrawStep& step) {
    // Alpha is kept at 255 and out of the key. Render applies the step's alpha to the finished
    // texture, so a text that fades reuses one texture instead of being rendered anew for every
    // step of the fade.
    const SDL_Color color{Channel(step.color.r), Channel(step.color.g), Channel(step.color.b), 255};
    std::string key = step.font + '\n' + std::to_string(step.pixelSize) + '\n' +
                      std::to_string(color.r) + ',' + std::to_string(color.g) + ',' +
                      std::to_string(color.b) + '\n' + step.text;
    if (auto it = texts.find(key); it != texts.end()) {
        it->second.used = true;
        return &it->second;
    }
    // The entry is stored even when rendering fails. Its null texture makes Render skip the text
    // and keeps the failure from being tried and logged again while the text stays on show.
    TextTexture entry;
    entry.used = true;
    if (TTF_Font* font = fonts->Get(step.font, step.pixelSize)) {
        if (SDL_Surface* surface = TTF_RenderUTF8_Blended(font, step.text.c_str(), color)) {
            // The texture gets its own copy of the pixels, so the surface can be freed once its
            // size is noted.
            entry.texture.reset(SDL_CreateTextureFromSurface(renderer.get(), surface));
            entry.width = surface->w;
            entry.height = surface->h;
            SDL_FreeSurface(surface);
        }
        if (!entry.texture)
            Log::Warn("Window: a text could not be drawn (" + std::string(SDL_GetError()) +
                      "): " + Quoted(step.text.substr(0, 80)));
    }
    // Elements of an unordered_map keep their address when it grows, so the pointer holds until
    // DropUnused erases the entry.
    return &texts.emplace(std::move(key), std::move(entry)).first->second;
}

void UiWindow::State::Render(const std::vector<UiDrawStep>& steps) {
    SDL_Renderer* r = renderer.get();
    SDL_SetRenderDrawBlendMode(r, SDL_BLENDMODE_NONE);
    // Opaque black over the whole window, which is also what the letterbox bars show.
    SDL_SetRenderDrawColor(r, 0, 0, 0, 255);
    SDL_RenderClear(r);
    // Fills with an alpha below 1 have to mix with what lies beneath them; without blending they
    // would replace it.
    SDL_SetRenderDrawBlendMode(r, SDL_BLENDMODE_BLEND);
    // Start of a mark and sweep: TextTextureOf marks what this drawing uses, DropUnused erases the
    // rest.
    for (auto& [key, entry] : texts) entry.used = false;
    for (const UiDrawStep& step : steps) {
        const SDL_FRect rect = ToSdl(step.rect);
        switch (step.kind) {
            case UiDrawStep::Kind::Fill:
                SDL_SetRenderDrawColor(r, Channel(step.color.r), Channel(step.color.g),
                                       Channel(step.color.b), Channel(step.color.a));
                SDL_RenderFillRectF(r, &rect);
                break;
            case UiDrawStep::Kind::Sprite: {
                SDL_Texture* texture = SpriteTextureOf(step.sprite);
                if (!texture) break;
                int width = 0, height = 0;
                SDL_QueryTexture(texture, nullptr, nullptr, &width, &height);
                // The left part of the texture, matching the rectangle that the draw list has
                // already cut: a sprite 200 wide at 0.25 gives its first 50 columns. A very small
                // fraction would round to 0 columns, so at least one is taken.
                const SDL_Rect source{
                    0, 0,
                    std::max(1, static_cast<int>(
                                    std::lround(static_cast<float>(width) * step.spriteShown))),
                    height};
                // Tint and alpha stay set on the texture, and several steps may share one sprite,
                // so both are set before every copy.
                SDL_SetTextureColorMod(texture, Channel(step.color.r), Channel(step.color.g),
                                       Channel(step.color.b));
                SDL_SetTextureAlphaMod(texture, Channel(step.color.a));
                SDL_RenderCopyF(r, texture, &source, &rect);
                break;
            }
            case UiDrawStep::Kind::Text: {
                TextTexture* text = TextTextureOf(step);
                if (!text->texture) break;
                const float width = static_cast<float>(text->width);
                const float height = static_cast<float>(text->height);
                float x = rect.x;
                // In a rectangle at x 100 with width 200, a text 80 wide starts at 160 when
                // centred and at 220 when aligned right. A wider text runs over the sides and is
                // cut by the clip below.
                if (step.align == Text::Align::Center) x = rect.x + (rect.w - width) / 2;
                if (step.align == Text::Align::Right) x = rect.x + rect.w - width;
                const SDL_FRect target{x, rect.y + (rect.h - height) / 2, width, height};
                // Cut at the rectangle's sides; above and below, a line may be taller than its box.
                const SDL_Rect clip{static_cast<int>(std::floor(rect.x)), 0,
                                    static_cast<int>(std::ceil(rect.x + rect.w)) -
                                        static_cast<int>(std::floor(rect.x)),
                                    1 << 20};
                SDL_SetTextureAlphaMod(text->texture.get(), Channel(step.color.a));
                SDL_RenderSetClipRect(r, &clip);
                SDL_RenderCopyF(r, text->texture.get(), nullptr, &target);
                // The clip is a setting of the renderer and would otherwise cut the steps that
                // follow.
                SDL_RenderSetClipRect(r, nullptr);
                break;
            }
        }
    }
}

// Relies on the marks of the last Render, so it has to follow one. A counter that goes from 9 to
// 10 leaves the texture of "9" unmarked, and it goes here. Sprites go by lifetime instead: one
// that is hidden but still alive keeps its texture.
void UiWindow::State::DropUnused() {
    std::erase_if(texts, [](const auto& entry) { return !entry.second.used; });
    std::erase_if(sprites, [](const auto& entry) { return entry.second.sprite.expired(); });
}

UiWindow::UiWindow(const Settings& settings) : _state(std::make_unique<State>()) {
    ENGINE_CHECK_MAIN_THREAD();
    // State is already built at this point, so SDL is running; a throw from here on destroys
    // _state and shuts it down again.
    if (settings.width < 1 || settings.height < 1 || settings.width > 16384 ||
        settings.height > 16384)
        throw WindowError("the window size " + std::to_string(settings.width) + "x" +
                          std::to_string(settings.height) +
                          " cannot be used; give a width and height of 1 to 16384");
    _state->window.reset(SDL_CreateWindow(settings.title.c_str(), SDL_WINDOWPOS_CENTERED,
                                          SDL_WINDOWPOS_CENTERED, settings.width, settings.height,
                                          SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI));
    if (!_state->window)
        throw WindowError(std::string("the window could not be opened: ") + SDL_GetError());
    // Vsync where the renderer has it; SDL falls back to its software renderer without a GPU.
    _state->renderer.reset(SDL_CreateRenderer(_state->window.get(), -1, SDL_RENDERER_PRESENTVSYNC));
    if (!_state->renderer)
        _state->renderer.reset(SDL_CreateRenderer(_state->window.get(), -1, SDL_RENDERER_SOFTWARE));
    if (!_state->renderer)
        throw WindowError(std::string("the window's renderer could not start: ") + SDL_GetError());
    // Last, because finding the default font is work that a failed window or renderer would waste;
    // SDL_ttf has been running since State was built.
    _state->fonts.emplace(settings.fontFolder);
}

UiWindow::~UiWindow() {
    ENGINE_CHECK_MAIN_THREAD();
    // Textures and fonts before the renderer, the renderer before the window (member order).
    _state->texts.clear();
    _state->sprites.clear();
    _state->fonts.reset();
}

UiWindow::Events UiWindow::PollEvents() {
    ENGINE_CHECK_MAIN_THREAD();
    Events events;
    SDL_Event event;
    // Empties the queue, so several resizes since the last call lead to a single redraw.
    while (SDL_PollEvent(&event)) {
        if (event.type == SDL_QUIT) events.closeRequested = true;
        if (event.type != SDL_WINDOWEVENT) continue;
        switch (event.window.event) {
            case SDL_WINDOWEVENT_CLOSE:
                events.closeRequested = true;
                break;
            case SDL_WINDOWEVENT_SIZE_CHANGED:
            case SDL_WINDOWEVENT_EXPOSED:
            case SDL_WINDOWEVENT_RESTORED:
                _state->needsDraw = true;
                break;
            default:
                break;
        }
    }
    return events;
}

std::array<int, 2> UiWindow::PixelSize() const {
    ENGINE_CHECK_MAIN_THREAD();
    int width = 0, height = 0;
    // The renderer's size in pixels, not the window's: on a high-DPI display the two differ, and
    // layout and ReadPixels count in pixels. If the query fails the zeros stay, and a size of 0
    // yields no steps.
    SDL_GetRendererOutputSize(_state->renderer.get(), &width, &height);
    return {width, height};
}

void UiWindow::SetSize(int width, int height) {
    ENGINE_CHECK_MAIN_THREAD();
    // Out-of-range sizes are clamped here, while the constructor refuses them. The redraw comes
    // through the size event in PollEvents or through steps that differ at the new size.
    SDL_SetWindowSize(_state->window.get(), std::clamp(width, 1, 16384),
                      std::clamp(height, 1, 16384));
}

bool UiWindow::Draw(const Scene& scene) {
    ENGINE_CHECK_MAIN_THREAD();
    const auto [width, height] = PixelSize();
    std::vector<UiDrawStep> steps = CollectUiDrawSteps(scene, width, height);
    // Sprites are compared by pointer and the rest by value, so an idle scene costs the collecting
    // and one comparison but no rendering.
    if (!_state->needsDraw && steps == _state->shown) return false;
    _state->Render(steps);
    SDL_RenderPresent(_state->renderer.get());
    // Before DropUnused: replacing the old list releases its sprites, and those that nothing else
    // holds have then expired and lose their textures in the same call.
    _state->shown = std::move(steps);
    _state->needsDraw = false;
    _state->DropUnused();
    return true;
}

WindowPixels UiWindow::ReadPixels() {
    ENGINE_CHECK_MAIN_THREAD();
    WindowPixels pixels;
    const auto [width, height] = PixelSize();
    // Drawn again because the back buffer's content is undefined after a present. It takes the
    // steps of the last Draw, not the scene's present state; before any Draw the list is empty and
    // the picture is black.
    _state->Render(_state->shown);
    pixels.width = width;
    pixels.height = height;
    // Four bytes a pixel, rows without padding: 800x600 takes 1,920,000 bytes. The factors are
    // widened first so that the product is not computed in int.
    pixels.rgba.resize(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
    if (SDL_RenderReadPixels(_state->renderer.get(), nullptr, SDL_PIXELFORMAT_RGBA32,
                             pixels.rgba.data(), width * 4) != 0)
        throw WindowError(std::string("the window's pixels could not be read: ") + SDL_GetError());
    return pixels;
}

}  // namespace Engine
