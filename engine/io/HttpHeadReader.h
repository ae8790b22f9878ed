#pragma once
// How the engine's HTTP transport reads the head of a response: which line starts a response
// (each redirect's too), the header fields a stream sink is told (validators, Accept-Ranges,
// Content-Range), the Location of a redirect, and whether that redirect may be followed. Plain
// functions of the text the server sent, so that tests and the fuzz targets can drive them
// without a server; everything here tolerates any bytes (a server is outside input).
//
// This is the engine transport's internal (HttpService and its transfers use it); nothing above
// engine/io includes it. Any thread.
//
//   HttpResponseHead head;
//   ReadHeaderLine(head, "Content-Range: bytes 100-199/1000");  // head.rangeStart == 100
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "engine/io/HttpService.h"

namespace Engine {

// A header line as libcurl hands it over, without its line end ("\r\n", "\n"). An empty result
// is the blank line that ends a head.
std::string_view HeaderLineText(std::string_view raw);

// The line starts a response ("HTTP/1.1 200 OK"): what was read of the one before (a redirect)
// no longer counts.
bool IsStatusLine(std::string_view line);

// `text` equals `lower` (a lower-case ASCII name) without regard to ASCII case.
bool SameHeaderName(std::string_view text, std::string_view lower);

// Takes one header line (no line end) into the head fields a sink is told: ETag,
// Last-Modified, Accept-Ranges and Content-Range; any other line changes nothing.
void ReadHeaderLine(HttpResponseHead& head, std::string_view line);

// A Content-Range value: "bytes START-END/TOTAL" (TOTAL may be "*") gives the start and, when
// known, the total; a 416's "bytes */TOTAL" gives the total alone. Anything else gives neither.
// END is not read: the sink checks the start against what it asked for.
struct HttpContentRange {
    std::optional<uint64_t> start;
    std::optional<uint64_t> total;
};
HttpContentRange ReadContentRange(std::string_view value);

// The value of a Location line (leading blanks removed), nullopt for another line.
std::optional<std::string_view> LocationOf(std::string_view line);

// Scheme, host and port of a URL (the port filled in from the scheme when not given), lower
// case; what two URLs must share to be the same origin.
struct HttpOrigin {
    std::string scheme, host, port;
    bool operator==(const HttpOrigin&) const = default;
};

// Where `location` (a Location header, maybe relative) leads from `base`, and its origin;
// nullopt when it is no URL.
std::optional<std::pair<std::string, HttpOrigin>> ResolveLocation(const std::string& base,
                                                                  const std::string& location);

// The origin of `url`; nullopt when it is no URL.
std::optional<HttpOrigin> OriginOf(const std::string& url);

// A redirect as the transfer that is told it sees it.
struct HttpRedirect {
    std::string sentUrl{};   // the transfer's URL, escaped, as sent
    std::string from{};      // where this hop starts (where earlier redirects led)
    std::string location{};  // the Location of the redirect
    bool secure = false;     // the transfer was sent over https
    HttpRedirects policy = HttpRedirects::Follow;
    HttpOrigin origin{};  // of the sent URL; read for HttpRedirects::SameOrigin only
};

// Why the redirect may not be followed, as the transfer's error text (empty: it may): the
// target is no URL, not http(s), leads from https to plain http, or leaves the origin of a
// same-origin transfer.
std::string RedirectRefusal(const HttpRedirect& redirect);

}  // namespace Engine
