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

struct SdkLoginInfo {
    std::optional<std::string> productId;
    std::optional<std::string> channelId;
    std::optional<std::string> accessToken;
    std::optional<std::string> uid;
    std::optional<std::string> channel;
    std::optional<std::string> channelUid;
    std::optional<std::string> nickName;
    std::optional<std::string> serverArea;
};

}  // namespace Platform::And

template <>
struct Engine::Json::Fields<::Platform::And::SdkLoginInfo> {
    using R = ::Platform::And::SdkLoginInfo;
    static constexpr auto List =
        std::make_tuple(Field("productId", &R::productId), Field("channelId", &R::channelId),
                        Field("accessToken", &R::accessToken), Field("uid", &R::uid),
                        Field("channel", &R::channel), Field("channelUid", &R::channelUid),
                        Field("nickName", &R::nickName), Field("serverArea", &R::serverArea));
};
