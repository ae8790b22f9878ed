#pragma once
// Text messages addressed to a named scene object and method, sendable from any thread and
// delivered on the main thread at the start of the next frame, in the order they were sent.
// This is how the Java side answers the boot layer. Delivery finds the object with
// Scene::Find and calls the method on every component of it that exposes the method; an unknown
// object or method gives one error line and the message is dropped.
//
//   runtime.messages().Post("SDKMgr", "OnJavaCB", R"({"code":3,"msg":""})");   // any thread
#include <string>
#include <vector>

#include "engine/core/ThreadAnnotations.h"

namespace Engine {

class Scene;

class MessageQueue {
public:
    // Thread-safe.
    void Post(std::string objectName, std::string method, std::string text);

    // Main thread: delivers every message posted so far. Messages posted by a receiver wait for
    // the next frame.
    void Deliver(Scene& scene);

private:
    struct Message {
        std::string objectName;
        std::string method;
        std::string text;
    };
    Mutex _mutex;
    std::vector<Message> _queue GUARDED_BY(_mutex);
};

}  // namespace Engine
