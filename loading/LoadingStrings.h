#pragma once
// The loading screen's texts in the player's language: a strings table in the package folder,
// P/Strings/<language>.json (a flat JSON object of keys to texts, docs/LoadingStrings.md), over
// the built-in Chinese and English texts.
//
// The language is a tag (Engine::NormalizeLanguageTag): the one chosen for the run (`hotboot run
// --language`), else the device's (the SDK's CODE_Lauguage answer), else the desktop's locale;
// "" when none is known. The table read for it is the first that exists of the tag, the tag
// without its last subtags ("zh-Hant-TW", "zh-Hant", "zh"), then "en" for another language than
// Chinese ("zh" when none is known). The built-in texts beneath it are Chinese for Chinese and
// for no known language (the screen's own texts are Chinese), English for every other.
//
// A table that cannot be read or is not a flat object of texts (at most 1 MiB) is one warning
// line naming the file and what is wrong, and the built-in texts are used; keys it has that the
// screen does not know are one warning line, and the others are used.
//
// Pure values; the load reads one or a few small files, on the thread that calls it (the main
// thread, as the screen is created or its language changes).
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "loading/FailureTexts.h"

namespace Downloader {

// The keys of a strings table.
namespace StringKey {
inline constexpr std::string_view Loading = "loading";        // the loading text before its dots
inline constexpr std::string_view LoadingDot = "loadingDot";  // one dot of the animation
inline constexpr std::string_view Retry = "retry";            // the error dialog's button
inline constexpr std::string_view Confirm = "confirm";        // the forced-update dialog's button
// The forced-update dialog's text when no server configuration gives one.
inline constexpr std::string_view UpdateRequired = "updateRequired";
// The question before a large update ("{size}" stands for its size, e.g. "45.8 MB"), and its
// two buttons.
inline constexpr std::string_view Ask = "ask";
inline constexpr std::string_view AskYes = "askYes";
inline constexpr std::string_view AskNo = "askNo";
}  // namespace StringKey

// The built-in Chinese texts, the design's own words: 正在加载初始化中 (with its space), 。, 重试,
// 确定, 已发布最新版本，请先更新.
namespace ChineseText {
inline constexpr std::string_view Loading =
    "\xE6\xAD\xA3\xE5\x9C\xA8\xE5\x8A\xA0\xE8\xBD\xBD\xE5\x88\x9D\xE5\xA7\x8B\xE5\x8C\x96"
    "\xE4\xB8\xAD ";
inline constexpr std::string_view LoadingDot = "\xE3\x80\x82";
inline constexpr std::string_view Retry = "\xE9\x87\x8D\xE8\xAF\x95";
inline constexpr std::string_view Confirm = "\xE7\xA1\xAE\xE5\xAE\x9A";
inline constexpr std::string_view UpdateRequired =
    "\xE5\xB7\xB2\xE5\x8F\x91\xE5\xB8\x83\xE6\x9C\x80\xE6\x96\xB0\xE7\x89\x88\xE6\x9C\xAC"
    "\xEF\xBC\x8C\xE8\xAF\xB7\xE5\x85\x88\xE6\x9B\xB4\xE6\x96\xB0";
}  // namespace ChineseText

// The folder of the tables in P, and a table's file name for a language tag.
inline constexpr std::string_view StringsFolder = "Strings";
std::string StringsFileName(std::string_view language);

// The language the screen speaks, from the chosen one, the device's and the locale's (each a tag
// or ""), in that order of precedence; "" when none is given.
std::string ChooseScreenLanguage(std::string_view chosen, std::string_view device,
                                 std::string_view locale);

// The built-in texts for a language tag: Chinese for "zh..." and for "", English otherwise.
eLanguage BuiltInLanguageOf(std::string_view language);

class LoadingStrings {
public:
    // The built-in texts of `builtIn` alone.
    explicit LoadingStrings(eLanguage builtIn = eLanguage::Chinese) : _builtIn(builtIn) {}

    // The texts for `language` (a tag or ""), with the package folder's table.
    static LoadingStrings Load(const std::string& packagePath, const std::string& language);

    eLanguage builtIn() const { return _builtIn; }
    // The table's file, "" when the built-in texts stand alone.
    const std::string& tableFile() const { return _tableFile; }

    // The table's text for `key`, or nullptr when it has none.
    const std::string* FromTable(std::string_view key) const;
    // The table's text for `key`, else the built-in one ("" for an unknown key).
    std::string Text(std::string_view key) const;
    // The error dialog's message for `reason` (the table's key "error.<reason>", else the
    // built-in one); "{MB}" in it stands for the megabytes to free.
    std::string Failure(eFailReason reason, uint64_t bytesToFree = 0) const;
    // The question before an update of `bytes` (the table's key "ask", else the built-in one).
    std::string Ask(uint64_t bytes) const;

    // Every key a table may have.
    static const std::vector<std::string>& Keys();

private:
    eLanguage _builtIn;
    std::string _tableFile;
    std::map<std::string, std::string, std::less<>> _table;
};

}  // namespace Downloader
