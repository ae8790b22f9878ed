#pragma once
// Strict UTF-8 checks: a well-formed sequence has no overlong form, encodes no surrogate
// (U+D800..U+DFFF) and nothing above U+10FFFF. The one UTF-8 check of the engine, for JSON text,
// preference keys and values, and log text. Pure functions, any thread.
//
//   if (!Engine::IsValidUtf8(key)) return Refuse("the key is not valid UTF-8");
#include <cstddef>
#include <string>
#include <string_view>

namespace Engine {

// Length of the well-formed UTF-8 sequence at the start of `text` (1 for ASCII), with its code
// point in `codePoint`; 0 when `text` is empty or does not start with one.
size_t DecodeUtf8(std::string_view text, char32_t& codePoint);

// Offset of the first byte that does not start a well-formed sequence, or npos.
size_t FindInvalidUtf8(std::string_view text);

bool IsValidUtf8(std::string_view text);

// Appends the UTF-8 sequence of `codePoint` (a scalar value: not a surrogate, at most U+10FFFF).
void AppendUtf8(std::string& out, char32_t codePoint);

// UTF-8 to UTF-16 and back, for runtimes whose strings are UTF-16 (the managed runtime, Java).
// Characters outside the BMP become surrogate pairs and come back whole; each byte that starts no
// well-formed sequence, and each lone surrogate, becomes U+FFFD. NUL characters are kept.
std::u16string Utf8ToUtf16(std::string_view text);
std::string Utf16ToUtf8(std::u16string_view text);

}  // namespace Engine
