#pragma once
// Keeps access tokens out of log lines. The SDK dispatcher writes what it receives and sends
// (callback envelopes, request messages, error texts that quote them), and a login record's
// accessToken may be in any of them: in the login callback's envelope it sits inside a JSON
// string (\"accessToken\":\"...\"), and the downloaded logic may put the token it read into a
// request of its own. MaskAccessTokens replaces
//
//   - the value of every member named accessToken, at any depth of JSON-in-a-string escaping
//     (a string value, or a bare number or literal), with "(hidden)", and
//   - every occurrence of a token the dispatcher has seen (`known`; texts shorter than
//     MinKnownLength are left to the first rule, as they would match ordinary words).
//
// It errs on the side of hiding: when the end of a value cannot be told (a token with escapes of
// its own, a cut text), everything from the value's start to the end of the line is hidden.
//
//   MaskAccessTokens(R"({"code":5,"msg":"{\"accessToken\":\"s3cret\"}"})", {})
//   // {"code":5,"msg":"{\"accessToken\":\"(hidden)\"}"}
//
// A pure function; any thread.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace Platform::And {

inline constexpr std::string_view HiddenText = "(hidden)";
inline constexpr size_t MinKnownLength = 6;

std::string MaskAccessTokens(std::string_view text, const std::vector<std::string>& known);

}  // namespace Platform::And
