#pragma once
// EventTypeSDK: the kinds of role event the platform SDK's user-ext record names. Its numbers are
// the values of a tracking record's ACTION member (PlatformDefine::ACTION_CREATE_ROLE ...
// ACTION_CUSTOMER) and of the user-ext record's eventTypeSdk member; the SDK side reads them, so
// names and values are fixed.
#include <cstdint>

namespace Platform::And {

enum class EventTypeSDK : int32_t {
    CreateRole = 1,
    EnterServer = 2,
    LevelUp = 3,
    CustomerAction = 4,
};

}  // namespace Platform::And
