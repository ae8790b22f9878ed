/*
 * Writes the error line for an exception caught in Event::Raise.
 */
#include "boot/Event.h"

#include <string>

#include "engine/core/Log.h"

namespace Downloader::Detail {

void LogHandlerFailure(std::string_view eventName, const char* what) {
    // The copy is needed: a literal and a string_view cannot be added.
    Engine::Log::Error("A handler of " + std::string(eventName) +
                       " failed; the other handlers still ran: " + what);
}

}  // namespace Downloader::Detail
