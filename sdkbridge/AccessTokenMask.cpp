#include "sdkbridge/AccessTokenMask.h"

namespace Platform::And {

namespace {

constexpr std::string_view Key = "accessToken";

size_t SkipBlanks(std::string_view text, size_t at) {
    while (at < text.size() &&
           (text[at] == ' ' || text[at] == '\t' || text[at] == '\n' || text[at] == '\r'))
        ++at;
    return at;
}

// The backslashes that run up to (not including) position `at`.
size_t BackslashesBefore(std::string_view text, size_t at) {
    size_t count = 0;
    while (at > count && text[at - count - 1] == '\\') ++count;
    return count;
}

// Hides the value after one occurrence of the key, which ends at `afterKey`: appends to `out` what
// it replaces the text from `afterKey` on with, and returns where copying `text` goes on
// (`afterKey` itself when this occurrence is no member name).
size_t MaskValue(std::string_view text, size_t afterKey, std::string& out) {
    // The key's closing quote, escaped as deep as the key itself sits: n backslashes and a quote.
    size_t at = afterKey;
    size_t depth = 0;
    while (at < text.size() && text[at] == '\\') ++depth, ++at;
    if (at >= text.size() || text[at] != '"') return afterKey;  // not a member name
    at = SkipBlanks(text, at + 1);
    if (at >= text.size() || text[at] != ':') return afterKey;
    at = SkipBlanks(text, at + 1);

    // A string value opens with the same escaped quote as the key closed with.
    size_t open = at;
    size_t openDepth = 0;
    while (open < text.size() && text[open] == '\\') ++openDepth, ++open;
    if (open < text.size() && text[open] == '"' && openDepth == depth) {
        const size_t start = open + 1;
        for (size_t end = start; end < text.size(); ++end) {
            if (text[end] == '"' && BackslashesBefore(text, end) == depth) {
                out += std::string(text.substr(afterKey, start - afterKey));
                out += HiddenText;
                return end - depth;  // the closing quote and its escapes are copied as they are
            }
        }
        out += std::string(text.substr(afterKey, start - afterKey));
        out += HiddenText;
        return text.size();
    }
    // A number or a literal (or something stranger): hide it up to the next delimiter.
    size_t end = at;
    while (end < text.size() && text[end] != ',' && text[end] != '}' && text[end] != ']' &&
           text[end] != '\\' && text[end] != '"' && text[end] != ' ')
        ++end;
    if (end == at) return afterKey;
    out += std::string(text.substr(afterKey, at - afterKey));
    out += HiddenText;
    return end;
}

std::string MaskKeys(std::string_view text) {
    std::string out;
    size_t copied = 0;
    for (size_t found = text.find(Key); found != std::string_view::npos;
         found = text.find(Key, copied)) {
        const size_t afterKey = found + Key.size();
        out += std::string(text.substr(copied, afterKey - copied));
        copied = MaskValue(text, afterKey, out);
        if (copied < afterKey) copied = afterKey;
    }
    out += std::string(text.substr(copied));
    return out;
}

}  // namespace

std::string MaskAccessTokens(std::string_view text, const std::vector<std::string>& known) {
    std::string out = MaskKeys(text);
    for (const std::string& token : known) {
        if (token.size() < MinKnownLength) continue;
        for (size_t at = out.find(token); at != std::string::npos;
             at = out.find(token, at + HiddenText.size()))
            out.replace(at, token.size(), HiddenText);
    }
    return out;
}

}  // namespace Platform::And
