#pragma once
// eSdkHandleCode: the request codes that SdkPFAction::OnHandleSDK carries to the platform SDK
// dispatcher, one per kind of request (login, payment, tracking record, calendar, sharing ...).
//
// The downloaded game logic passes these values across the interpreter boundary and log lines
// show them by name, so every name and value here is a fixed contract. All names carry the
// prefix CODE_ except value 33, RefreshImageToGallery, which never had it. There is no
// value 0; a value without a name is logged as its number (see EnumText.h).
#include <cstdint>

namespace Platform::And {

enum class eSdkHandleCode : int32_t {
#define FACE_ENUM_VALUE(name, value) name = (value),
#include "boot/eSdkHandleCode.def"
#undef FACE_ENUM_VALUE
};

}  // namespace Platform::And
