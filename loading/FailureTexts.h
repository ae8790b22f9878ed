#pragma once
// What the loading screen's error dialog says, in the words a player can act on: one table of
// texts keyed by the failure's reason, and beside them the question asked before a large update
// and its buttons, in each language the screen speaks (a strings table in the package may say them
// otherwise: LoadingStrings.h). The developer's log lines say the rest. Pure functions, any thread.
#include <cstdint>
#include <string>
#include <string_view>

#include "pipeline/RetryBackoff.h"

namespace Downloader {

// The languages of the built-in texts.
enum class eLanguage : int32_t { Chinese, English };

// The dialog's message for `reason`; for NoSpace it names at least `bytesToFree` as megabytes
// to free.
std::string FailureText(eFailReason reason, eLanguage language, uint64_t bytesToFree = 0);
// The key of `reason`'s message in a strings table (LoadingStrings.h): "error.noConnection",
// "error.serverError", "error.damaged", "error.noSpace", "error.notWritable".
std::string_view FailureKey(eFailReason reason);
// `text` with its first "{MB}" replaced by `bytesToFree` in whole megabytes, rounded up and at
// least 1.
std::string WithMegabytes(std::string text, uint64_t bytesToFree);

// The question before a large update: how much it fetches (`bytes`, in MB) and whether to fetch
// it now; and its two buttons.
std::string AskText(uint64_t bytes, eLanguage language);
// `bytes` as the question and the download line write a size: "45.8 MB" (binary megabytes).
std::string MegabytesText(uint64_t bytes);
constexpr std::string_view AskYesText(eLanguage language) {
    return language == eLanguage::English ? "Download" : "\xE4\xB8\x8B\xE8\xBD\xBD";  // 下载
}
constexpr std::string_view AskNoText(eLanguage language) {
    return language == eLanguage::English ? "Quit" : "\xE9\x80\x80\xE5\x87\xBA";  // 退出
}

}  // namespace Downloader
