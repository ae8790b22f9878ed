#pragma once
// Requests to the HTTP JSON client and its answers (see Event.h for the rules).
#include <string>

#include "boot/Event.h"

namespace Downloader {

struct NetAction {
    // URL.
    static inline Event<const std::string&> OnGet{"NetAction.OnGet"};
    // URL, JSON body, header JSON.
    static inline Event<const std::string&, const std::string&, const std::string&> OnPost{
        "NetAction.OnPost"};
    // URL of the finished request as the engine reports it, response text.
    static inline Event<const std::string&, const std::string&> OnResMessage{
        "NetAction.OnResMessage"};
    // URL exactly as the caller passed it.
    static inline Event<const std::string&> OnResErrorMessage{"NetAction.OnResErrorMessage"};
};

}  // namespace Downloader
