#include "loading/LoadingUITemplate.h"

#include <filesystem>

#include "engine/core/FileRead.h"
#include "engine/core/Json.h"
#include "engine/core/Log.h"
#include "engine/core/LogText.h"

namespace Downloader {

namespace {

// The screen as LoadingUI expects it: the background with its buttons, the image shown at the
// end, the bottom strip with both bars, both texts and the download line, the panel, and the
// forced-update dialog beside the background. Texts are \u escapes: 适龄提示. The loading text
// and the dialogs' buttons have none of their own: the screen sets them in the player's language.
constexpr std::string_view DefaultTemplate = R"({"name": "LoadingUI", "children": [
  {"name": "ImageBg", "components": [{"type": "Image", "sprite": "loading_bg"}], "children": [
    {"name": "BtnBg", "components": [{"type": "Button"}]},
    {"name": "ImageDJPM", "components": [{"type": "Image"}]},
    {"name": "ImageDown", "components": [{"type": "Image"}], "children": [
      {"name": "LoadingGB", "children": [
        {"name": "SliderLoading", "components": [{"type": "Slider"}]},
        {"name": "TextSlider", "components": [{"type": "Text"}]},
        {"name": "TextExplain", "components": [{"type": "Text"}]},
        {"name": "SliderSmall", "components": [{"type": "Slider"}]},
        {"name": "TextDownload", "components": [{"type": "Text"}]}]}]},
    {"name": "BtnSLTS_Icon", "components": [
      {"type": "Button"}, {"type": "Text", "text": "\u9002\u9F84\u63D0\u793A"}]},
    {"name": "ImageSLTSGB", "components": [{"type": "Image"}], "children": [
      {"name": "Btn_slts_bg_close", "components": [{"type": "Button"}]},
      {"name": "TextSLTS", "components": [{"type": "Text", "text": "\u9002\u9F84\u63D0\u793A"}]},
      {"name": "Btn_slts_close", "components": [{"type": "Button"}]}]}]},
  {"name": "ForcedUpdatingGB", "children": [
    {"name": "FUImg", "components": [{"type": "Image"}], "children": [
      {"name": "TextFUExplain", "components": [{"type": "Text"}]},
      {"name": "BtnFUSure", "components": [{"type": "Button"}, {"type": "Text"}]}]}]}]})";

// The error dialog, beside the background like the forced-update dialog; its texts are set when
// it is shown.
constexpr std::string_view ErrorDialog = R"({"name": "ErrorGB", "children": [
  {"name": "ErrImg", "components": [{"type": "Image"}], "children": [
    {"name": "TextError", "components": [{"type": "Text"}]},
    {"name": "BtnRetry", "components": [{"type": "Button"}, {"type": "Text"}]}]}]})";

// The question before a large update, beside the error dialog; its texts are set when it is
// shown.
constexpr std::string_view AskDialog = R"({"name": "AskGB", "children": [
  {"name": "AskImg", "components": [{"type": "Image"}], "children": [
    {"name": "TextAsk", "components": [{"type": "Text"}]},
    {"name": "BtnAskYes", "components": [{"type": "Button"}, {"type": "Text"}]},
    {"name": "BtnAskNo", "components": [{"type": "Button"}, {"type": "Text"}]}]}]})";

}  // namespace

Engine::SceneNodeTemplate AskDialogTemplate() { return Engine::ParseSceneTemplate(AskDialog); }

Engine::SceneNodeTemplate ErrorDialogTemplate() { return Engine::ParseSceneTemplate(ErrorDialog); }

std::string_view DefaultLoadingUITemplate() { return DefaultTemplate; }

Engine::SceneNodeTemplate LoadLoadingUITemplate(const std::string& packagePath) {
    const std::filesystem::path file = std::filesystem::path(packagePath) / LoadingUITemplateFile;
    Engine::FileRead read = Engine::ReadWholeFile(file);
    if (read) {
        try {
            return Engine::ParseSceneTemplate(read.bytes());
        } catch (const Engine::Json::DecodeError& error) {
            Engine::Log::Error("LoadingUI: " + Engine::Quoted(file) + " is not a scene template (" +
                               error.what() +
                               "); the built-in loading screen is shown instead; fix the file "
                               "or remove it");
        }
    } else if (!read.missing()) {
        // A missing file is the normal case of a package without its own screen, so it reaches the
        // fallback with no log line; other read failures are reported.
        Engine::Log::Error("LoadingUI: cannot read " + Engine::Quoted(file) + " (" +
                           read.failure().Describe() +
                           "); the built-in loading screen is shown instead");
    }
    // This parse is outside the try: a syntax error edited into DefaultTemplate would throw to the
    // caller instead of being logged.
    return Engine::ParseSceneTemplate(DefaultTemplate);
}

}  // namespace Downloader
