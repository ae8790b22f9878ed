/*
 * Turns the raw text of response heads into typed fields and decides whether a redirect may be
 * followed. A raw line is first stripped of its line end, then either recognised as the start of a
 * response or split at its colon, and the fields it carries are written into a head that the
 * caller keeps from line to line. Redirects take a second path: the Location value is resolved
 * against the URL the hop starts from, and the resulting origin is tested against the redirect's
 * rules. The functions keep no state between calls.
 */
#include "engine/io/HttpHeadReader.h"

#include <curl/curl.h>

#include <cctype>
#include <charconv>

#include "engine/core/LogText.h"

namespace Engine {
namespace {

std::string Lower(std::string text) {
    // The cast to unsigned char matters: std::tolower is undefined for negative values, which a
    // byte above 0x7F becomes where char is signed.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

}  // namespace

std::string_view HeaderLineText(std::string_view raw) {
    while (!raw.empty() && (raw.back() == '\n' || raw.back() == '\r')) raw.remove_suffix(1);
    return raw;
}

bool IsStatusLine(std::string_view line) { return line.starts_with("HTTP/"); }

// Folds only `text`, so an upper-case letter in `lower` would never match.
bool SameHeaderName(std::string_view text, std::string_view lower) {
    if (text.size() != lower.size()) return false;
    for (size_t i = 0; i < text.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != lower[i]) return false;
    return true;
}

void ReadHeaderLine(HttpResponseHead& head, std::string_view line) {
    const size_t colon = line.find(':');
    // A line without a colon, such as a status line or the blank line, leaves the head as it was.
    if (colon == std::string_view::npos) return;
    const std::string_view name = line.substr(0, colon);
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
        value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
    if (SameHeaderName(name, "etag")) {
        head.etag = value;
    } else if (SameHeaderName(name, "last-modified")) {
        head.lastModified = value;
    } else if (SameHeaderName(name, "accept-ranges")) {
        // Assigned for both outcomes, so the last such line counts: "none" after "bytes" turns it
        // back to false.
        head.acceptsRanges = SameHeaderName(value, "bytes");
    } else if (SameHeaderName(name, "content-range")) {
        // A line that does not read leaves what an earlier one gave.
        const HttpContentRange range = ReadContentRange(value);
        if (range.start) head.rangeStart = range.start;
        if (range.total) head.rangeTotal = range.total;
    }
}

HttpContentRange ReadContentRange(std::string_view value) {
    HttpContentRange range;
    if (!value.starts_with("bytes ")) return range;
    value.remove_prefix(6);
    uint64_t start = 0, total = 0;
    const char* end = value.data() + value.size();
    if (value.starts_with("*/")) {
        auto [afterTotal, totalError] = std::from_chars(value.data() + 2, end, total);
        // The number must fill the rest of the value: "1000x" gives no total, nor does one too
        // large for 64 bits.
        if (totalError == std::errc() && afterTotal == end) range.total = total;
        return range;
    }
    auto [afterStart, startError] = std::from_chars(value.data(), end, start);
    // Tests for the end before reading the character there, since a view has no terminator to stop
    // at.
    if (startError != std::errc() || afterStart == end || *afterStart != '-') return range;
    range.start = start;
    const size_t slash = value.find('/');
    if (slash == std::string_view::npos) return range;
    auto [afterTotal, totalError] = std::from_chars(value.data() + slash + 1, end, total);
    if (totalError == std::errc() && afterTotal == end) range.total = total;
    return range;
}

std::optional<std::string_view> LocationOf(std::string_view line) {
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos || !SameHeaderName(line.substr(0, colon), "location"))
        return std::nullopt;
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
        value.remove_prefix(1);
    // Unlike ReadHeaderLine, this keeps trailing blanks. The view points into `line` and is valid
    // only as long as that text is.
    return value;
}

std::optional<std::pair<std::string, HttpOrigin>> ResolveLocation(const std::string& base,
                                                                  const std::string& location) {
    CURLU* handle = curl_url();
    if (!handle) return std::nullopt;
    std::optional<std::pair<std::string, HttpOrigin>> result;
    // Writes `out` only on success. libcurl allocates `text`, so it is copied and then released
    // with curl_free, which accepts null.
    auto part = [&](CURLUPart which, unsigned flags, std::string& out) {
        char* text = nullptr;
        const bool ok = curl_url_get(handle, which, &text, flags) == CURLUE_OK && text;
        if (ok) out = Lower(text);
        curl_free(text);
        return ok;
    };
    // Setting a URL on a handle that already holds one resolves it as relative: base path "/a/b"
    // with location "c" gives "/a/c". Only the location is URL-encoded here, so the base has to be
    // escaped already.
    if (curl_url_set(handle, CURLUPART_URL, base.c_str(), 0) == CURLUE_OK &&
        curl_url_set(handle, CURLUPART_URL, location.c_str(), CURLU_URLENCODE) == CURLUE_OK) {
        std::pair<std::string, HttpOrigin> r;
        char* text = nullptr;
        if (curl_url_get(handle, CURLUPART_URL, &text, 0) == CURLUE_OK && text) r.first = text;
        curl_free(text);
        // The result is set only once all three parts are read, so a caller never gets a partial
        // origin. CURLU_DEFAULT_PORT fills in 443 for https, which makes a URL with that port
        // written out equal to one without it.
        if (!r.first.empty() && part(CURLUPART_SCHEME, 0, r.second.scheme) &&
            part(CURLUPART_HOST, 0, r.second.host) &&
            part(CURLUPART_PORT, CURLU_DEFAULT_PORT, r.second.port))
            result = std::move(r);
    }
    curl_url_cleanup(handle);
    return result;
}

std::optional<HttpOrigin> OriginOf(const std::string& url) {
    auto resolved = ResolveLocation(url, url);
    if (!resolved) return std::nullopt;
    return resolved->second;
}

std::string RedirectRefusal(const HttpRedirect& redirect) {
    const std::string& location = redirect.location;
    auto target = ResolveLocation(redirect.from, location);
    // A hostile Location may be of any length: the line shows its start.
    const std::string shown =
        location.size() > 300 ? Quoted(location.substr(0, 300)) + "..." : Quoted(location);
    const std::string head = "the server answered " + redirect.sentUrl + " with a redirect to " +
                             shown + ", which was not followed: ";
    // Has to come first, as the later tests read the target's origin.
    if (!target) return head + "it is no URL";
    if (target->second.scheme != "http" && target->second.scheme != "https")
        return head + "only http and https are followed";
    // From where this hop starts: a chain that reached https never goes back to http.
    if ((redirect.secure || redirect.from.starts_with("https:")) &&
        target->second.scheme != "https")
        return head +
               "it leads from https to plain http, where anyone on the way can read "
               "and change the answer; the server should redirect to https";
    // The whole origin is compared, so even a move from http to https on the same host is refused
    // under this policy.
    if (redirect.policy == HttpRedirects::SameOrigin && target->second != redirect.origin)
        return head +
               "this request's headers are credentials for the server it was sent to "
               "and never go to another scheme, host or port; that server should answer "
               "it itself";
    return {};
}

}  // namespace Engine
