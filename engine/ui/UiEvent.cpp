#include "engine/ui/UiEvent.h"

#include <string>

#include "engine/core/Log.h"
#include "engine/core/Vector.h"
#include "engine/ui/PointerEventData.h"

namespace Engine {

namespace Detail {

void LogListenerFailure(std::string_view eventName, const char* what) {
    Log::Error("A listener of " + std::string(eventName) +
               " failed; the other listeners still ran: " + what);
}

}  // namespace Detail

class VideoPlayer;

// The UI's callback types, compiled here once in full, so that each of them is known to build.
template class UiEvent<>;
template class UiEvent<bool>;
template class UiEvent<float>;
template class UiEvent<const std::string&>;
template class UiEvent<PointerEventData>;
template class UiEvent<Vector2>;
template class UiEvent<VideoPlayer*>;

}  // namespace Engine
