#pragma once
// eSdkCBCode: the callback codes that the platform SDK reports back and that
// SdkPFAction::OnSDKCallback carries to its subscribers (init and login results, payment
// results, device information, permission answers ...).
//
// The downloaded game logic passes these values across the interpreter boundary and log lines
// show them by name, so every name and value here is a fixed contract, including the
// spellings CODE_Lauguage and CODE_hand_add_Storage_CB. There is no value 0; a value without
// a name is logged as its number (see EnumText.h).
#include <cstdint>

namespace Platform::And {

enum class eSdkCBCode : int32_t {
#define FACE_ENUM_VALUE(name, value) name = (value),
#include "boot/eSdkCBCode.def"
#undef FACE_ENUM_VALUE
};

}  // namespace Platform::And
