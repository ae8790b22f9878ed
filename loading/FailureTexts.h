#pragma once
// What the loading screen's error dialog says, in the words a player can act on: one table of
// texts keyed by the failure's reason, in each language the screen speaks, and the dialog's
// button; beside them the question asked before a large update and its buttons. The developer's log
// lines say the rest. Pure functions, any thread.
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
// The dialog's button.
std::string_view RetryText(eLanguage language);

// The question before a large update: how much it fetches (`bytes`, in MB) and whether to fetch
// it now; and its two buttons.
std::string AskText(uint64_t bytes, eLanguage language);
std::string_view AskYesText(eLanguage language);
std::string_view AskNoText(eLanguage language);

}  // namespace Downloader
