#pragma once
// Strings across the managed boundary: the boot layer's UTF-8 and the runtime's UTF-16, both
// ways, whole (characters outside the BMP survive; invalid sequences become U+FFFD). Managed
// strings are made in the current domain. Inside a ManagedScope of the caller's (ManagedScope.h).
#include <string>
#include <string_view>

struct _MonoString;

namespace Engine {

_MonoString* ToManagedString(std::string_view text);
// A null managed string gives "".
std::string FromManagedString(_MonoString* text);

}  // namespace Engine
