/*
 * Decodes, checks and converts UTF-8 around one strict decoder: the search for invalid bytes and
 * the conversion to UTF-16 both step through a text by the length that DecodeUtf8 returns. A
 * length of 0 means malformed input, at which the search stops, while the conversion substitutes
 * U+FFFD and carries on. The way back joins surrogate pairs itself and hands each code point to
 * AppendUtf8. No state is kept between calls.
 */
#include "engine/core/Utf8.h"

#include <cstdint>
#include <cstring>

namespace Engine {

size_t DecodeUtf8(std::string_view text, char32_t& codePoint) {
    if (text.empty()) return 0;
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const unsigned char lead = bytes[0];
    if (lead < 0x80) {
        codePoint = lead;
        return 1;
    }
    // The range of the second byte excludes overlong forms (after E0, F0), surrogates (after
    // ED) and code points above U+10FFFF (after F4); C0, C1 and F5..FF never start one.
    size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    char32_t value = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        value = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        value = lead & 0x0Fu;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        value = lead & 0x07u;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    // The size test comes first, so bytes[1] is read only when it exists. A sequence cut short by
    // the end of the text gives 0, and codePoint is left untouched on failure.
    if (text.size() < length || bytes[1] < low || bytes[1] > high) return 0;
    for (size_t i = 1; i < length; ++i) {
        if ((bytes[i] & 0xC0u) != 0x80u) return 0;
        // Each continuation byte adds six bits: E2 82 AC starts as 0x2, becomes 0x82 and ends as
        // 0x20AC.
        value = (value << 6) | (bytes[i] & 0x3Fu);
    }
    codePoint = value;
    return length;
}

size_t FindInvalidUtf8(std::string_view text) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const size_t size = text.size();
    size_t i = 0;
    while (i < size) {
        // Runs of ASCII, the bulk of most texts, pass eight bytes at a time.
        if (size - i >= 8) {
            std::uint64_t word = 0;
            // Copying avoids an unaligned read. The mask tests the top bit of all eight bytes, so
            // byte order does not matter.
            std::memcpy(&word, bytes + i, sizeof word);
            if ((word & 0x8080808080808080u) == 0) {
                i += 8;
                continue;
            }
        }
        if (bytes[i] < 0x80) {
            ++i;
            continue;
        }
        char32_t codePoint = 0;
        const size_t length = DecodeUtf8(text.substr(i), codePoint);
        if (length == 0) return i;
        i += length;
    }
    return std::string_view::npos;
}

bool IsValidUtf8(std::string_view text) { return FindInvalidUtf8(text) == std::string_view::npos; }

std::u16string Utf8ToUtf16(std::string_view text) {
    // A byte gives at most one unit (four bytes give two), so the result fits in text.size().
    std::u16string out(text.size(), u'\0');
    size_t units = 0;
    size_t at = 0;
    while (at < text.size()) {
        // Runs of ASCII, most of what crosses (JSON, URLs, names), one unit per byte.
        while (at < text.size() && static_cast<unsigned char>(text[at]) < 0x80)
            out[units++] = static_cast<char16_t>(text[at++]);
        if (at == text.size()) break;
        char32_t c = 0;
        size_t length = DecodeUtf8(text.substr(at), c);
        // Only one byte is skipped, so a good sequence right after a bad byte is still found; a
        // text ending in E2 82 gives two U+FFFD.
        if (length == 0) {
            c = 0xFFFD;
            length = 1;
        }
        if (c >= 0x10000) {
            // U+1F600 leaves 0xF600 here: its upper bits 0x3D give D83D, its low ten bits 0x200
            // give DE00.
            c -= 0x10000;
            out[units++] = static_cast<char16_t>(0xD800 + (c >> 10));
            out[units++] = static_cast<char16_t>(0xDC00 + (c & 0x3FF));
        } else {
            out[units++] = static_cast<char16_t>(c);
        }
        at += length;
    }
    out.resize(units);
    return out;
}

std::string Utf16ToUtf8(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        // The length test guards the look-ahead. A high surrogate without a low one right after it
        // falls to the next branch, so AppendUtf8 gets no surrogate from here.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        AppendUtf8(out, c);
    }
    return out;
}

// The lead byte's marker tells the length, and each later byte carries six bits: U+00E9 becomes C3
// A9.
void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

}  // namespace Engine
