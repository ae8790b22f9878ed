/*
 * Checks that a URL is http or https with something in the host position and no control
 * characters, and percent-encodes names for use in a path. The check tests scheme, control
 * characters and host in that order and reports only the first failure.
 */
#include "engine/core/WebUrl.h"

#include <algorithm>

namespace Engine {
namespace {

// `prefix` must be lower case, since only the characters of `text` are folded.
bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() &&
           std::equal(prefix.begin(), prefix.end(), text.begin(), [](char lower, char c) {
               return (c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) == lower;
           });
}

// The offset of the first control character (C0, DEL, or a C1 character in UTF-8), or npos.
size_t FindControl(std::string_view text) {
    for (size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x20 || byte == 0x7F) return i;
        // U+0080..U+009F are encoded as C2 80..C2 9F; C2 A0, the no-break space, passes.
        if (byte == 0xC2 && i + 1 < text.size()) {
            const auto next = static_cast<unsigned char>(text[i + 1]);
            if (next >= 0x80 && next < 0xA0) return i;
        }
    }
    return std::string_view::npos;
}

}  // namespace

std::optional<std::string> WebUrlProblem(std::string_view url) {
    if (url.empty()) return "is empty; give an http or https URL";
    size_t rest = 0;
    if (StartsWithNoCase(url, "https://"))
        rest = 8;
    else if (StartsWithNoCase(url, "http://"))
        rest = 7;
    else
        return std::string("is not an http or https URL");
    if (const size_t at = FindControl(url); at != std::string_view::npos)
        return "holds a control character at byte " + std::to_string(at) +
               "; give the URL without it";
    const size_t end = url.find_first_of("/?#", rest);
    if ((end == std::string_view::npos ? url.size() : end) == rest)
        return std::string("has no host after its scheme");
    return std::nullopt;
}

std::string EscapeUrlSegment(std::string_view segment) {
    static constexpr char Hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(segment.size());
    for (const char c : segment) {
        const auto byte = static_cast<unsigned char>(c);
        const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                                (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' ||
                                c == '~';
        if (unreserved) {
            out += c;
        } else {
            // The unsigned byte keeps both table indexes within 0..15 even where char is signed:
            // E9 becomes "%E9".
            out += '%';
            out += Hex[byte >> 4];
            out += Hex[byte & 0xF];
        }
    }
    return out;
}

}  // namespace Engine
