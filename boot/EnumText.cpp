// Names of the enumeration values for log lines, from the same tables as the enumerations. Each
// is a switch over the declared values, so an unknown value (made with static_cast from any
// 32-bit number) falls through to nullptr and no lookup can go out of bounds.
#include "boot/EnumText.h"

namespace Downloader {

const char* NameOf(eGameStep step) {
    switch (step) {
#define FACE_ENUM_VALUE(name, value) \
    case eGameStep::name:            \
        return #name;
#include "boot/eGameStep.def"
#undef FACE_ENUM_VALUE
    }
    return nullptr;
}

}  // namespace Downloader

namespace Platform::And {

const char* NameOf(eSdkHandleCode code) {
    switch (code) {
#define FACE_ENUM_VALUE(name, value) \
    case eSdkHandleCode::name:       \
        return #name;
#include "boot/eSdkHandleCode.def"
#undef FACE_ENUM_VALUE
    }
    return nullptr;
}

const char* NameOf(eSdkCBCode code) {
    switch (code) {
#define FACE_ENUM_VALUE(name, value) \
    case eSdkCBCode::name:           \
        return #name;
#include "boot/eSdkCBCode.def"
#undef FACE_ENUM_VALUE
    }
    return nullptr;
}

}  // namespace Platform::And
