#include "engine/core/CallbackList.h"

#include <string>

#include "engine/core/Log.h"

namespace Engine::Detail {

void LogCallbackFailure(CallbackRole role, std::string_view listName, const char* what) {
    const std::string one = role == CallbackRole::Handler ? "handler" : "listener";
    Log::Error("A " + one + " of " + std::string(listName) + " failed; the other " + one +
               "s still ran: " + what);
}

}  // namespace Engine::Detail
