#pragma once
// Web addresses that come from outside (a server configuration, a remote answer, the game's
// logic): the one check of what the engine will request or open, and the one escape of a name
// that becomes part of a path. Pure functions, any thread.
//
// A web URL is "http://" or "https://" (the scheme in any case) followed by a non-empty
// authority (host, optional port), with no control character anywhere (C0 with NUL, CR and LF,
// DEL, C1): a "file://" URL, a bare path or a text cut by a NUL would make a request read a
// local file, and a line break would smuggle a header.
//
// A link is what the game may hand to the system's link handler: a web URL, or a URL of another
// scheme from a given list (mailto, tel, sms, market by default) with something after its colon,
// under the same control-character rule. Schemes that would open local files or content, run
// script or start another app's parts (file, content, javascript, data, intent) are never links,
// whatever the list says.
//
//   if (auto problem = Engine::WebUrlProblem(config.resurl)) return Refuse("resurl " + *problem);
//   url = base + "/AssetBundles/" + Engine::EscapeUrlSegment(name);
//   if (auto problem = Engine::LinkUrlProblem(url, platform.LinkSchemes())) Refuse(*problem);
#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace Engine {

// Why `url` is not a web URL (a phrase: "is not an http or https URL"), or nothing when it is.
std::optional<std::string> WebUrlProblem(std::string_view url);

// The schemes of links that the game may open before any a setting adds, in lower case.
inline constexpr std::array<std::string_view, 6> DefaultLinkSchemes{"http", "https", "mailto",
                                                                    "tel",  "sms",   "market"};

// The scheme of `url` in lower case: the text before its first ':' when that is a scheme's name
// (a letter, then letters, digits, '+', '-' or '.'), else nothing ("/etc/passwd", "--help").
std::optional<std::string> UrlScheme(std::string_view url);

// Why `url` is not a link of one of `schemes` (lower-case names), as a phrase that says what to do
// ("has the scheme \"ftp\", which ..."), or nothing when it is one.
std::optional<std::string> LinkUrlProblem(std::string_view url,
                                          std::span<const std::string> schemes);

// Why `name` cannot join the link schemes (it is no scheme's name, or one never opened), as a
// phrase, or nothing when it can.
std::optional<std::string> LinkSchemeProblem(std::string_view name);

// `segment` as one path segment: every byte but the unreserved A-Z a-z 0-9 - . _ ~ becomes %XX
// (upper-case hex), so "?", "#", "/" and "%" in a name can neither end the path nor make the
// server read another one ("%2e%2e%2f" arrives as those nine characters). A server decodes it
// back to the same bytes.
std::string EscapeUrlSegment(std::string_view segment);

}  // namespace Engine
