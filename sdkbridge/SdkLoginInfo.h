#pragma once
// SdkLoginInfo: the platform SDK's login record, as the Android side reports it with a login
// success (the JSON text of an object carried in the callback's message). Eight string fields,
// each null (an empty optional) until the record's JSON sets it: a key sets the field of the same
// name, a missing key leaves it null, a key that names no field is ignored. A record read from a
// JSON null member keeps that field null.
//
// The downloaded logic reads uid, channelId, channel, nickName, accessToken, channelUid and
// productId by name; the tracking rewrite puts uid and nickName into the role data. So the names
// are a fixed contract. accessToken is a secret: it never reaches a log line (see
// AccessTokenMask.h).
//
//   auto login = Engine::Json::ReadRecord<Platform::And::SdkLoginInfo>(R"({"uid":"42"})");
//   login.uid;        // "42"
//   login.nickName;   // null
//
// A plain value; no threading rules of its own.
#include <optional>
#include <string>
#include <tuple>

#include "engine/core/Json.h"

namespace Platform::And {

// The fields: sdkbridge/SdkLoginInfo.def.
struct SdkLoginInfo {
#define JSON_RECORD_ROWS "sdkbridge/SdkLoginInfo.def"
#include "engine/core/JsonRecordMembers.inl"
};

}  // namespace Platform::And

template <>
struct Engine::Json::Fields<::Platform::And::SdkLoginInfo> {
    using R = ::Platform::And::SdkLoginInfo;
#define JSON_RECORD_ROWS "sdkbridge/SdkLoginInfo.def"
#include "engine/core/JsonRecordFields.inl"
};
