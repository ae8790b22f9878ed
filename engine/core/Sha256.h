#pragma once
// SHA-256 of a whole text, as 64 lower-case hex digits: what a signed release configuration
// names its manifests by, so that a manifest of another release cannot stand in for one. Any
// thread.
#include <string>
#include <string_view>

namespace Engine {

std::string Sha256Hex(std::string_view bytes);

}  // namespace Engine
