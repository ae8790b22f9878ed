#pragma once
// The shape of a JSON number text, shared by the value tree (a number made from text), the
// numbers' conversions and the parser (its stand-ins for numbers beyond double). Any thread.
#include <cstddef>
#include <string_view>

namespace Engine::Json::Detail {

inline bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Length of the JSON number at the start of `text`, or 0 when the text does not start with one.
size_t ScanNumber(std::string_view text);

}  // namespace Engine::Json::Detail
