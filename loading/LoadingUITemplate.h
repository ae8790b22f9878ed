#pragma once
// The scene template of the loading screen: the package's own when P holds
// LoadingUI.prefab.json (the form of docs/ArchiveFormat.md, "Scene templates"), else the
// built-in one. A game restyles its screen by shipping that file: the parts LoadingUI binds are
// found by their child paths (LoadingUI.h), everything else in the tree is the game's own.
//
// The package's file is read once, when the screen is created, before any archive is open; a
// file that cannot be read or is no scene template is one error line that names it and says what
// is wrong, and the built-in screen is shown instead. Main thread or any: no state is kept.
#include <string>
#include <string_view>

#include "engine/scene/SceneTemplate.h"

namespace Downloader {

// The file name of the package's template, in P.
inline constexpr std::string_view LoadingUITemplateFile = "LoadingUI.prefab.json";

// The JSON text of the built-in template.
std::string_view DefaultLoadingUITemplate();

// The built-in error dialog (ErrorGB, with ErrImg/TextError and ErrImg/BtnRetry), which the
// screen adds to a tree that has none of its own (the built-in one included).
Engine::SceneNodeTemplate ErrorDialogTemplate();
// The built-in question before a large update (AskGB, with AskImg/TextAsk, AskImg/BtnAskYes and
// AskImg/BtnAskNo), added likewise to a tree that has none.
Engine::SceneNodeTemplate AskDialogTemplate();

// The template to build the screen from, for the package folder `packagePath`.
Engine::SceneNodeTemplate LoadLoadingUITemplate(const std::string& packagePath);

}  // namespace Downloader
