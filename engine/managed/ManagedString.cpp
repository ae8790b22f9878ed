#include "engine/managed/ManagedString.h"

#include <mono/metadata/appdomain.h>
#include <mono/metadata/object.h>

#include "engine/core/Utf8.h"
#include "engine/managed/ManagedScope.h"

namespace Engine {

MonoString* ToManagedString(std::string_view text) {
    ENGINE_CHECK_MANAGED_SCOPE();
    // Mono's own UTF-8 entry points take bytes one by one or stop at a NUL: convert here.
    const std::u16string wide = Utf8ToUtf16(text);
    return mono_string_new_utf16(mono_domain_get(),
                                 reinterpret_cast<const mono_unichar2*>(wide.data()),
                                 static_cast<int32_t>(wide.size()));
}

std::string FromManagedString(MonoString* text) {
    ENGINE_CHECK_MANAGED_SCOPE();
    if (!text) return {};
    const auto* chars = reinterpret_cast<const char16_t*>(mono_string_chars(text));
    return Utf16ToUtf8(std::u16string_view(chars, static_cast<size_t>(mono_string_length(text))));
}

}  // namespace Engine
