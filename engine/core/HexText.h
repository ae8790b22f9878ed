#pragma once
// Bytes as lower-case hex digits, two per byte: how the engine writes digests. Any thread.
#include <cstddef>
#include <string>

namespace Engine {

inline std::string LowerHex(const unsigned char* bytes, size_t size) {
    static constexpr char Hex[] = "0123456789abcdef";
    std::string text;
    text.reserve(size * 2);
    for (size_t i = 0; i < size; ++i) {
        text += Hex[bytes[i] >> 4];
        text += Hex[bytes[i] & 15];
    }
    return text;
}

}  // namespace Engine
