#include "engine/core/LogText.h"

#include <algorithm>
#include <charconv>
#include <iterator>

#include "engine/core/Utf8.h"

namespace Engine {
namespace {

enum class Quotes { Escape, Keep };

// Characters that are well-formed and printable to a decoder but that change how a line is read:
// the line and paragraph separators, which readers that split lines the Unicode way (JavaScript,
// Python's splitlines, many editors) take for a line break, and the format characters (general
// category Cf: bidirectional controls that reverse what follows, zero-width characters that hide
// text, tags), but the two joiners that words and emoji are made with. Sorted, for a binary
// search; as of Unicode 15.1.
struct CodeRange {
    char32_t first, last;
};
constexpr CodeRange Unshown[] = {
    {0x00AD, 0x00AD},  // soft hyphen
    {0x0600, 0x0605},  // Arabic number signs
    {0x061C, 0x061C},  // Arabic letter mark
    {0x06DD, 0x06DD},  // Arabic end of ayah
    {0x070F, 0x070F},  // Syriac abbreviation mark
    {0x0890, 0x0891},  // Arabic pound and piastre marks above
    {0x08E2, 0x08E2},  // Arabic disputed end of ayah
    {0x180E, 0x180E},  // Mongolian vowel separator
    {0x200B, 0x200B},  // zero-width space
    // Not the zero-width non-joiner and joiner (U+200C, U+200D): Persian, Indic scripts and emoji
    // sequences (families, flags) need them to read right, and they neither break nor reorder.
    {0x200E, 0x200F},    // left-to-right, right-to-left mark
    {0x2028, 0x2029},    // line and paragraph separators
    {0x202A, 0x202E},    // bidirectional embeddings and overrides
    {0x2060, 0x2064},    // word joiner, invisible operators
    {0x2066, 0x206F},    // bidirectional isolates, deprecated format characters
    {0xFEFF, 0xFEFF},    // zero-width no-break space (byte-order mark)
    {0xFFF9, 0xFFFB},    // interlinear annotation
    {0x110BD, 0x110BD},  // Kaithi number sign
    {0x110CD, 0x110CD},  // Kaithi number sign above
    {0x13430, 0x1343F},  // Egyptian hieroglyph format controls
    {0x1BCA0, 0x1BCA3},  // shorthand format controls
    {0x1D173, 0x1D17A},  // musical symbol beam, tie, slur and phrase controls
    {0xE0001, 0xE0001},  // language tag
    {0xE0020, 0xE007F},  // tag characters
};

bool IsUnshown(char32_t codePoint) {
    const auto* at = std::upper_bound(std::begin(Unshown), std::end(Unshown), codePoint,
                                      [](char32_t c, const CodeRange& r) { return c < r.first; });
    return at != std::begin(Unshown) && codePoint <= std::prev(at)->last;
}

// How a piece of text appears in a log line.
enum class Shown {
    Plain,      // as it is
    Bytes,      // \xNN per byte: a control character, or bytes that are no well-formed UTF-8
    CodePoint,  // \u{XXXX}: a well-formed character that must not act (IsUnshown)
};

struct Piece {
    size_t length = 0;  // bytes of text, at least 1
    Shown shown = Shown::Plain;
    char32_t codePoint = 0;
};

// The character at the start of `text` (not empty), or its first byte when it starts no
// well-formed one. C1 controls (U+0080..U+009F) are escaped as bytes too: some terminals take
// U+0085 for a line break, and U+009B opens a control sequence.
Piece NextPiece(std::string_view text) {
    char32_t codePoint = 0;
    const size_t length = DecodeUtf8(text, codePoint);
    if (length == 0) return {1, Shown::Bytes, 0};
    if (codePoint < 0x20 || (codePoint >= 0x7F && codePoint < 0xA0))
        return {length, Shown::Bytes, codePoint};
    if (codePoint >= Unshown[0].first && IsUnshown(codePoint))
        return {length, Shown::CodePoint, codePoint};
    return {length, Shown::Plain, codePoint};
}

// Appends `text` escaped to `out` up to `limit` bytes of it; returns how many bytes it took.
// A character goes whole or not at all, so the cut never splits one, escaped or not.
size_t AppendEscaped(std::string& out, std::string_view text, size_t limit, Quotes quotes) {
    static constexpr char Hex[] = "0123456789ABCDEF";
    size_t i = 0;
    while (i < text.size()) {
        const Piece piece = NextPiece(text.substr(i));
        if (i + piece.length > limit) break;
        switch (piece.shown) {
            case Shown::Bytes:
                for (const char c : text.substr(i, piece.length)) {
                    const auto byte = static_cast<unsigned char>(c);
                    out += "\\x";
                    out += Hex[byte >> 4];
                    out += Hex[byte & 0xF];
                }
                break;
            case Shown::CodePoint: {
                // At least four digits, as the code point is written in Unicode's own "U+00AD".
                out += "\\u{";
                int shift = piece.codePoint > 0xFFFF ? (piece.codePoint > 0xFFFFF ? 20 : 16) : 12;
                for (; shift >= 0; shift -= 4) out += Hex[(piece.codePoint >> shift) & 0xF];
                out += '}';
                break;
            }
            case Shown::Plain:
                if (quotes == Quotes::Escape && (text[i] == '"' || text[i] == '\\')) out += '\\';
                out.append(text.substr(i, piece.length));
                break;
        }
        i += piece.length;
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
        const Piece piece = NextPiece(text.substr(i));
        if (piece.shown != Shown::Plain) return false;
        i += piece.length;
    }
    return true;
}

std::string Decimal(float value) {
    char text[32];
    const auto result = std::to_chars(text, text + sizeof text, value);
    return std::string(text, result.ptr);
}

}  // namespace Engine
