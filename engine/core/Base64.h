#pragma once
// Base64 (the standard alphabet, with "=" padding, no line breaks), for the signatures that sit
// beside a release's files. Decoding is strict: only the alphabet and correct padding, so one
// signature has exactly one text. Plain functions; any thread.
//
//   std::string text = Engine::Base64Encode(signature);     // 64 bytes -> 88 characters
//   std::optional<std::string> bytes = Engine::Base64Decode(text);
#include <optional>
#include <string>
#include <string_view>

namespace Engine {

std::string Base64Encode(std::string_view bytes);

// The bytes of `text`, or nullopt when it is not base64 as Base64Encode writes it.
std::optional<std::string> Base64Decode(std::string_view text);

}  // namespace Engine
