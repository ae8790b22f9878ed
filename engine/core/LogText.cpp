#include "engine/core/LogText.h"

#include "engine/core/Utf8.h"

namespace Engine {

std::string Quoted(std::string_view text, size_t limit) {
    static constexpr char Hex[] = "0123456789ABCDEF";
    std::string out = "\"";
    size_t i = 0;
    while (i < text.size()) {
        char32_t codePoint = 0;
        const size_t length = DecodeUtf8(text.substr(i), codePoint);
        const size_t step = length == 0 ? 1 : length;
        if (i + step > limit) break;
        // C1 controls (U+0080..U+009F) count too: some terminals take U+0085 for a line break.
        if (length == 0 || codePoint < 0x20 || (codePoint >= 0x7F && codePoint < 0xA0)) {
            for (const char c : text.substr(i, step)) {
                const auto byte = static_cast<unsigned char>(c);
                out += "\\x";
                out += Hex[byte >> 4];
                out += Hex[byte & 0xF];
            }
            i += step;
            continue;
        }
        if (codePoint == '"' || codePoint == '\\') out += '\\';
        out.append(text.substr(i, step));
        i += step;
    }
    out += '"';
    if (i < text.size()) out += "... (+" + std::to_string(text.size() - i) + " bytes)";
    return out;
}

}  // namespace Engine
