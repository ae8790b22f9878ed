#pragma once
// PlayerInfoSDK: the role information the platform SDK receives with a user-ext record. Its field
// names are the member names of that record (see UserExtData.h, which writes the record); the
// boot layer itself never fills one, the downloaded logic may. A new record has every string
// empty and eventTypeSdk 0 (no kind yet).
//
// A plain value; no threading rules of its own.
#include <string>

#include "sdkbridge/EventTypeSDK.h"

namespace Platform::And {

struct PlayerInfoSDK {
    EventTypeSDK eventTypeSdk = static_cast<EventTypeSDK>(0);
    std::string roleId;
    std::string roleName;
    std::string roleLevel;
    std::string zoneId;
    std::string zoneName;
    std::string serverId;
    std::string serverName;
    std::string balance;
    std::string vip;
    std::string partyName;
    std::string extendAction;
    std::string extra;
};

}  // namespace Platform::And
