#pragma once
// Work done in the network-pump phase of every frame (see Runtime.h), after what worker threads
// handed over through Runtime::PostToMainThread: the HTTP transport delivers its news this way.
// Registered with Runtime::AddPump.

namespace Engine {

class FramePump {
public:
    virtual ~FramePump() = default;
    virtual void Pump() = 0;
};

}  // namespace Engine
