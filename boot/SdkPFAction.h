#pragma once
// Requests to the platform SDK and its callbacks (see Event.h for the rules).
#include <string>

#include "boot/Event.h"
#include "boot/eSdkCBCode.h"
#include "boot/eSdkHandleCode.h"

namespace Platform::And {

struct SdkPFAction {
    // Request code, message.
    static inline Downloader::Event<eSdkHandleCode, const std::string&> OnHandleSDK{
        "SdkPFAction.OnHandleSDK"};
    // Callback code, message.
    static inline Downloader::Event<eSdkCBCode, const std::string&> OnSDKCallback{
        "SdkPFAction.OnSDKCallback"};
};

}  // namespace Platform::And
