#pragma once
// The component that hosts the timer service's routines; no fields, no behaviour of its own.
#include "engine/scene/Component.h"

namespace Downloader {

class CoreCoroutines final : public Engine::Component {};

}  // namespace Downloader
