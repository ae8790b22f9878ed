#pragma once
// Web addresses that come from outside (a server configuration, a remote answer): the one check
// of what the engine will request or open, and the one escape of a name that becomes part of a
// path. Pure functions, any thread.
//
// A web URL is "http://" or "https://" (the scheme in any case) followed by a non-empty
// authority (host, optional port), with no control character anywhere (C0 with NUL, CR and LF,
// DEL, C1): a "file://" URL, a bare path or a text cut by a NUL would make a request read a
// local file, and a line break would smuggle a header.
//
//   if (auto problem = Engine::WebUrlProblem(config.resurl)) return Refuse("resurl " + *problem);
//   url = base + "/AssetBundles/" + Engine::EscapeUrlSegment(name);
#include <optional>
#include <string>
#include <string_view>

namespace Engine {

// Why `url` is not a web URL (a phrase: "is not an http or https URL"), or nothing when it is.
std::optional<std::string> WebUrlProblem(std::string_view url);

// `segment` as one path segment: every byte but the unreserved A-Z a-z 0-9 - . _ ~ becomes %XX
// (upper-case hex), so "?", "#", "/" and "%" in a name can neither end the path nor make the
// server read another one ("%2e%2e%2f" arrives as those nine characters). A server decodes it
// back to the same bytes.
std::string EscapeUrlSegment(std::string_view segment);

}  // namespace Engine
