#pragma once
// What the loading screen's error dialog says, in the words a player can act on: one table of
// texts keyed by the failure's reason, in each language the screen speaks (a strings table in
// the package may say it otherwise: LoadingStrings.h). The developer's log lines say the rest. Pure
// functions, any thread.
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

}  // namespace Downloader
