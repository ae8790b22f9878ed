#include "engine/core/LogText.h"

#include <charconv>

#include "engine/core/Utf8.h"

namespace Engine {
namespace {

enum class Quotes { Escape, Keep };

// The length of the well-formed character at the start of `text` that may stand as it is in a
// log line, or 0 when the next byte must be escaped. C1 controls (U+0080..U+009F) are escaped
// too: some terminals take U+0085 for a line break, and U+009B opens a control sequence.
size_t PlainCharacter(std::string_view text) {
    char32_t codePoint = 0;
    const size_t length = DecodeUtf8(text, codePoint);
    if (length == 0 || codePoint < 0x20 || (codePoint >= 0x7F && codePoint < 0xA0)) return 0;
    return length;
}

// Appends `text` escaped to `out` up to `limit` bytes of it; returns how many bytes it took.
size_t AppendEscaped(std::string& out, std::string_view text, size_t limit, Quotes quotes) {
    static constexpr char Hex[] = "0123456789ABCDEF";
    size_t i = 0;
    while (i < text.size()) {
        const size_t plain = PlainCharacter(text.substr(i));
        if (plain == 0) {
            // A byte that starts a character (a control one) goes with its whole sequence, so
            // the cut never splits it; a stray byte goes alone.
            char32_t ignored = 0;
            const size_t length = DecodeUtf8(text.substr(i), ignored);
            const size_t step = length == 0 ? 1 : length;
            if (i + step > limit) break;
            for (const char c : text.substr(i, step)) {
                const auto byte = static_cast<unsigned char>(c);
                out += "\\x";
                out += Hex[byte >> 4];
                out += Hex[byte & 0xF];
            }
            i += step;
            continue;
        }
        if (i + plain > limit) break;
        if (quotes == Quotes::Escape && (text[i] == '"' || text[i] == '\\')) out += '\\';
        out.append(text.substr(i, plain));
        i += plain;
    }
    return i;
}

std::string CutMarker(size_t wholeLength) {
    return "\xE2\x80\xA6 (" + std::to_string(wholeLength) + " bytes)";
}

}  // namespace

std::string Quoted(std::string_view text, size_t limit) {
    std::string out = "\"";
    const size_t taken = AppendEscaped(out, text, limit, Quotes::Escape);
    out += '"';
    if (taken < text.size()) out += CutMarker(text.size());
    return out;
}

std::string LogLine(std::string_view text, size_t limit) {
    std::string out;
    out.reserve(text.size() < limit ? text.size() : limit);
    const size_t taken = AppendEscaped(out, text, limit, Quotes::Keep);
    if (taken < text.size()) out += CutMarker(text.size());
    return out;
}

bool IsLogLine(std::string_view text, size_t limit) {
    if (text.size() > limit) return false;
    for (size_t i = 0; i < text.size();) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte >= 0x20 && byte < 0x7F) {  // printable ASCII: the usual case, decoded inline
            ++i;
            continue;
        }
        const size_t plain = PlainCharacter(text.substr(i));
        if (plain == 0) return false;
        i += plain;
    }
    return true;
}

std::string Decimal(float value) {
    char text[32];
    const auto result = std::to_chars(text, text + sizeof text, value);
    return std::string(text, result.ptr);
}

}  // namespace Engine
