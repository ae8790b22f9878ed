#pragma once
// Work done in the network-pump phase of every frame (see Runtime.h): the HTTP transport,
// completions of file fetches. Registered with Runtime::AddPump.

namespace Engine {

class FramePump {
public:
    virtual ~FramePump() = default;
    virtual void Pump() = 0;
};

}  // namespace Engine
