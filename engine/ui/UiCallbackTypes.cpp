#include <string>

#include "engine/core/Vector.h"
#include "engine/scene/UiEvent.h"
#include "engine/ui/PointerEventData.h"

namespace Engine {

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
