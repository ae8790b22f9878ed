#pragma once
// How the boot layer writes its enumeration values to log lines: by name, as the value is
// spelled in its declaration, and a value that has no name by its decimal number. The SDK
// bridge and the boot driver log request codes, callback codes and steps this way, and the
// downloaded logic may hand over any 32-bit number as a code, so every value must print.
//
//   ToLogText(eSdkHandleCode::RefreshImageToGallery)  // "RefreshImageToGallery"
//   ToLogText(static_cast<eSdkHandleCode>(36))        // "36"
//
// Pure functions without state; safe on any thread.
#include <concepts>
#include <string>
#include <type_traits>

#include "boot/eGameStep.h"
#include "boot/eSdkCBCode.h"
#include "boot/eSdkHandleCode.h"

namespace Downloader {

// The declared name of `step`, or nullptr when the value has no name.
const char* NameOf(eGameStep step);

}  // namespace Downloader

namespace Platform::And {

// The declared name of `code`, or nullptr when the value has no name (0, 36, negatives ...).
const char* NameOf(eSdkHandleCode code);
const char* NameOf(eSdkCBCode code);

}  // namespace Platform::And

namespace Downloader {

// The enumerations above have a NameOf in their own namespace, found by argument lookup.
template <class E>
concept NamedEnum = std::is_enum_v<E> && requires(E value) {
    { NameOf(value) } -> std::convertible_to<const char*>;
};

// The text of `value` for a log line: its name, or else its number in decimal, with a minus
// sign for negative values.
template <NamedEnum E>
std::string ToLogText(E value) {
    if (const char* name = NameOf(value)) {
        return name;
    }
    return std::to_string(static_cast<std::underlying_type_t<E>>(value));
}

}  // namespace Downloader
