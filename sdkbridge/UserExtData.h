#pragma once
// The tracking rewrite: turns a tracking record (what the boot layer and the downloaded logic send
// with CODE_UserExtData or CODE_AF) into the user-ext record that the Android side's
// SetUserExtData receives. SDKMgr's GetUserExtData logs around it; this is the pure part, so
// that the exact output text can be checked without a platform.
//
// Input: the JSON text of an object with ACTION ("1" role created, "2" server entered, "3" level
// up, anything else: a customer event, type 4), for type 4 also EXTEND_ACTION and PHYLUM, and
// optionally ROLE_LEVEL and VIP. Members are found by name, so their order does not matter, and
// a JSON number counts as its decimal text. Output: compact JSON, pure ASCII (upper-case \u
// escapes), members in this order:
//
//   eventTypeSdk, extendAction, phylum (type 4 only), roleLevel ("1" when absent), vip ("0"
//   when absent), roleId and roleName (from the login record: "0" and "" when there is none,
//   the record's uid and nickName, JSON null for a null field, once there is one), then the
//   fixed zoneId "1", zoneName "1服务", serverId "100", serverName "100区", balance "",
//   partyName "", extra "".
//
//   UserExtDataOf(R"({"PHYLUM":"101","EXTEND_ACTION":"hotupdate","ACTION":"4"})", nullptr);
//   // {"eventTypeSdk":"4","extendAction":"hotupdate","phylum":"101","roleLevel":"1",...}
//
// An empty message gives "" (nothing to send). Malformed JSON, a record without ACTION, a type 4
// record without EXTEND_ACTION or PHYLUM, or one of these members (or ROLE_LEVEL, VIP) that is
// neither a string nor a number throws Engine::Json::DecodeError, which names the member. A pure
// function; any thread.
#include <string>
#include <string_view>

#include "sdkbridge/SdkLoginInfo.h"

namespace Platform::And {

// `login` is the dispatcher's current login record, or nullptr before the first login success.
std::string UserExtDataOf(std::string_view msg, const SdkLoginInfo* login);

}  // namespace Platform::And
