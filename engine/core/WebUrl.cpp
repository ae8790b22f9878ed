/*
 * Judges web addresses, links and scheme names, and escapes text for use inside a URL. The checks
 * return nullopt for acceptable input, or else a phrase without a subject ("is empty...", "has no
 * host...") that says what is wrong. LinkUrlProblem goes from general to specific: control
 * characters, the scheme, the barred schemes, the caller's list, and at last WebUrlProblem for
 * http and https. The table of barred schemes also serves LinkSchemeProblem, so both refuse the
 * same ones.
 */
#include "engine/core/WebUrl.h"

#include <algorithm>

#include "engine/core/LogText.h"

namespace Engine {
namespace {

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// RFC 3986's scheme: a letter, then letters, digits, '+', '-' or '.'.
bool IsSchemeName(std::string_view name) {
    if (name.empty() || !IsLetter(name.front())) return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        return IsLetter(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
    });
}

std::string LowerCase(std::string_view text) {
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(), Lower);
    return lower;
}

// The schemes no link may have, with what the handler would do with one.
struct NeverOpened {
    std::string_view scheme;
    std::string_view why;
};
constexpr NeverOpened NeverOpenedSchemes[] = {
    {"file", "it would open a file of this device"},
    {"content", "it would read the data of another app"},
    {"javascript", "it would run script in the handler"},
    {"data", "it would open a page that the link itself carries"},
    {"intent", "it would start any part of any app"},
};

// The comparison is exact, so callers lower the scheme first. The returned view points into the
// table's string literals and stays valid after the argument is gone.
std::optional<std::string_view> WhyNeverOpened(std::string_view lowerScheme) {
    for (const NeverOpened& never : NeverOpenedSchemes)
        if (never.scheme == lowerScheme) return never.why;
    return std::nullopt;
}

std::string Listed(std::span<const std::string> schemes) {
    std::string text;
    for (const std::string& scheme : schemes) text += (text.empty() ? "" : ", ") + scheme;
    return text;
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() &&
           std::equal(prefix.begin(), prefix.end(), text.begin(),
                      [](char lower, char c) { return Lower(c) == lower; });
}

// The offset of the first control character (C0, DEL, or a C1 character in UTF-8), or npos.
size_t FindControl(std::string_view text) {
    for (size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x20 || byte == 0x7F) return i;
        // U+0080 to U+009F are encoded as C2 80 to C2 9F, so the lead byte alone decides nothing:
        // C2 A0, a no-break space, passes.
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

std::optional<std::string> UrlScheme(std::string_view url) {
    const size_t colon = url.find(':');
    // The first colon decides: "/a:b" has none because "/a" is no scheme name, whereas
    // "localhost:80" yields "localhost".
    if (colon == std::string_view::npos || !IsSchemeName(url.substr(0, colon))) return std::nullopt;
    return LowerCase(url.substr(0, colon));
}

std::optional<std::string> LinkUrlProblem(std::string_view url,
                                          std::span<const std::string> schemes) {
    if (url.empty()) return "is empty; give a link such as https://..., mailto:... or tel:...";
    if (const size_t at = FindControl(url); at != std::string_view::npos)
        return "holds a control character at byte " + std::to_string(at) +
               "; give the link without it";
    const std::optional<std::string> scheme = UrlScheme(url);
    if (!scheme)
        return std::string(
            "has no scheme; give a link that starts with one, such as https://, mailto: or tel:");
    // This comes before the caller's list, so a barred scheme is refused even when `schemes`
    // contains it.
    if (const auto why = WhyNeverOpened(*scheme))
        return "has the scheme " + Quoted(*scheme) +
               ", which is never opened: " + std::string(*why) +
               "; give an http or https link instead";
    // `scheme` is already in lower case and the comparison is exact, so an entry with a capital
    // matches no link. An empty list refuses everything that gets this far.
    if (std::find(schemes.begin(), schemes.end(), *scheme) == schemes.end())
        return "has the scheme " + Quoted(*scheme) +
               ", which this program does not open (it opens " + Listed(schemes) +
               "); give a link of one of those, or allow the scheme with the link-scheme setting "
               "(hotboot run --link-scheme " +
               *scheme + ")";
    // Lowering keeps the length, so the size of `scheme` also measures the original text; the
    // extra 1 skips the colon.
    const std::string_view rest = url.substr(scheme->size() + 1);
    if (*scheme == "http" || *scheme == "https") {
        // WebUrlProblem would say that "http:example.com" is not an http URL; this test answers
        // first with the form to use.
        if (!rest.starts_with("//"))
            return "has no host after its scheme; give it as " + *scheme + "://HOST/...";
        return WebUrlProblem(url);
    }
    // Other schemes need only some text after the colon: "mailto:" is refused and "tel:1" passes,
    // with no look at the address or number itself.
    if (rest.empty())
        return std::string(
            "has nothing after its scheme; give the address, number or page it opens");
    return std::nullopt;
}

std::optional<std::string> LinkSchemeProblem(std::string_view name) {
    if (!IsSchemeName(name))
        return std::string(
            "is not a scheme's name: a letter, then letters, digits, '+', '-' or '.', without "
            "the colon (itms-apps, not itms-apps:)");
    // The lowered copy lasts only for this condition, which is enough because `why` refers to the
    // table.
    if (const auto why = WhyNeverOpened(LowerCase(name)))
        return "is never opened: " + std::string(*why) + "; links of it are always refused";
    return std::nullopt;
}

// Works byte by byte, so a character of several bytes gives several escapes: U+00E9 becomes
// %C3%A9. A '/' turns into %2F and cannot split the segment. A '%' turns into %25, so text that is
// already escaped would be escaped twice.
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
            // `byte` is unsigned, which keeps both halves within 0 to 15 as indices into Hex, even
            // for bytes from 0x80 up.
            out += '%';
            out += Hex[byte >> 4];
            out += Hex[byte & 0xF];
        }
    }
    return out;
}

}  // namespace Engine
